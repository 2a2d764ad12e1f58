// Search: the query, its kind and book, the results and "more", the letters typed as Gurmukhi, and the
// on-screen Gurmukhi keyboard.
import { $, SOURCES, errorText, fill, h, invoke, metaOf, settings, sourceName, status, t, toast,
  translationOf } from './page.js';
import { markLive, openSection } from './reader.js';

// The last search drawn: its query, kind, book, page and total. "More" continues this one.
let lastSearch = { q: '', kind: 'first_start', source: null, page: 0, total: 0 };

// Each search takes the next number; an answer whose number is no longer the newest is dropped.
let searchSeq = 0;

const NUKTA = '\u0A3C';
const KEYMAP = new Map([
  ['a', 'ੳ'], ['A', 'ਅ'], ['e', 'ੲ'], ['s', 'ਸ'], ['h', 'ਹ'], ['k', 'ਕ'], ['K', 'ਖ'], ['g', 'ਗ'], ['G', 'ਘ'],
  ['|', 'ਙ'], ['c', 'ਚ'], ['C', 'ਛ'], ['j', 'ਜ'], ['J', 'ਝ'], ['\\', 'ਞ'], ['t', 'ਟ'], ['T', 'ਠ'], ['f', 'ਡ'],
  ['F', 'ਢ'], ['x', 'ਣ'], ['q', 'ਤ'], ['Q', 'ਥ'], ['d', 'ਦ'], ['D', 'ਧ'], ['n', 'ਨ'], ['p', 'ਪ'], ['P', 'ਫ'],
  ['b', 'ਬ'], ['B', 'ਭ'], ['m', 'ਮ'], ['X', 'ਯ'], ['r', 'ਰ'], ['l', 'ਲ'], ['v', 'ਵ'], ['V', 'ੜ'],
  ['S', 'ਸ' + NUKTA], ['^', 'ਖ' + NUKTA], ['Z', 'ਗ' + NUKTA], ['z', 'ਜ' + NUKTA], ['&', 'ਫ' + NUKTA],
  ['L', 'ਲ' + NUKTA], ['<', 'ੴ'],
]);
const KB_LETTERS = [...KEYMAP.values()].slice(0, -1);
const KB_SIGNS = ['ਾ', 'ਿ', 'ੀ', 'ੁ', 'ੂ', 'ੇ', 'ੈ', 'ੋ', 'ੌ', 'ੰ', 'ਂ', 'ੱ', '੍', NUKTA, 'ਃ', 'ੴ',
  '੦', '੧', '੨', '੩', '੪', '੫', '੬', '੭', '੮', '੯', '॥'];

const KIND_HINTS = {
  first_start: 'Type the first letter of each word, as on an English keyboard. For example gmsshn finds "ਗੁਰੁ ਮੇਰੈ ਸੰਗਿ ਸਦਾ ਹੈ ਨਾਲੇ". Use * for a letter you are not sure about.',
  first_any: 'Type first letters from any part of the line. Use * for a letter you are not sure about.',
  word: 'Type whole Gurmukhi words with a Punjabi keyboard or the Gurmukhi keyboard button.',
  english: 'Type words from the English translation, for example: bird, or: true name.',
};
const KIND_LABELS = { first_start: 'search_label', first_any: 'search_label', word: 'k_word', english: 'k_english' };

const kindNow = () => (document.querySelector('input[name="kind"]:checked') || {}).value || 'first_start';

export function hints() {
  const kind = kindNow();
  $('q-hint').textContent = KIND_HINTS[kind] || '';
  $('q-label').textContent = t(KIND_LABELS[kind] || 'search_label');
}

export function updatePreviewKeys() {
  const text = $('q').value;
  const kind = kindNow();
  const preview = $('q-preview');
  if (!text || (kind !== 'first_start' && kind !== 'first_any') || /[\u0A00-\u0A7F]/.test(text)) {
    preview.textContent = '';
    return;
  }
  const letters = [];
  for (const ch of text.replace(/\s/g, '')) {
    if (ch === '*') letters.push('*');
    else if (KEYMAP.has(ch)) letters.push(KEYMAP.get(ch));
  }
  preview.textContent = letters.join(' ');
}

// A line button: its Gurmukhi, then the transliteration and translation the reader settings ask for, then
// `extra` (muted) when given. Made by cloning a ready button and setting its texts, which is several times
// quicker than making each element anew: a long Bani has 2,000 lines.
let lineSkeleton = null;
export function lineButton(v, extra) {
  lineSkeleton ||= h('button', { type: 'button', class: 'line' }, h('span', { class: 'gur', lang: 'pa' }));
  const button = lineSkeleton.cloneNode(true);
  if (v.header > 0) button.className = 'line header';
  button.setAttribute('data-id', v.id);
  button.firstChild.textContent = v.uni || '';
  if (settings.reader_translit && v.tl && v.tl.en) button.append(span('sub tl', v.tl.en));
  const translation = settings.reader_translation ? translationOf(v) : '';
  if (translation) button.append(span('sub', translation));
  if (extra) button.append(span('meta', extra));
  return button;
}

function span(className, text) {
  const el = document.createElement('span');
  el.className = className;
  el.textContent = text;
  return el;
}

export async function runSearch(more) {
  const seq = ++searchSeq;
  const typed = $('q').value.trim();
  const ask = more
    ? { q: lastSearch.q, kind: lastSearch.kind, source: lastSearch.source, page: lastSearch.page + 1 }
    : { q: typed, kind: kindNow(), source: $('q-source').value || null, page: 0 };
  const statusLine = $('search-status');
  if (!ask.q) {
    $('results').replaceChildren();
    statusLine.textContent = '';
    $('more').hidden = true;
    return;
  }
  let answer;
  try {
    answer = await invoke('search', ask);
  } catch (e) {
    if (seq !== searchSeq) return;
    statusLine.className = 'status bad';
    statusLine.textContent = errorText(e);
    return;
  }
  if (seq !== searchSeq) return;
  statusLine.className = 'status';
  const results = $('results');
  if (!more) results.replaceChildren();
  lastSearch = { ...ask, total: answer.total };
  const items = answer.items || [];
  for (const v of items) {
    const book = v.src && v.src !== 'G' ? sourceName(v.src) : '';
    const button = lineButton(v, [metaOf(v), book].filter(Boolean).join(', '));
    button.addEventListener('click', () => openFromVerse(v));
    results.append(h('li', null, button));
  }
  const shown = results.children.length;
  statusLine.textContent = answer.total === 0
    ? 'No lines found. Check the letters, or try another search type.'
    : `Showing ${shown} of ${answer.total} lines.`;
  $('more').hidden = shown >= answer.total;
  markLive();
}

function openFromVerse(v) {
  if (v.shabadId > 0) return openSection('shabad', String(v.shabadId), v.id);
  if (v.page > 0) return openSection('ang', (v.src || 'G') + ':' + v.page, v.id);
  toast('Open the Bani that has this line, or download the whole book in Settings.');
  return undefined;
}

export function buildKeyboard() {
  const q = $('q');
  const typed = () => {
    q.dispatchEvent(new Event('input', { bubbles: true }));
    q.focus();
  };
  const key = (ch) => h('button', { type: 'button', 'aria-label': ch, text: ch, onclick: () => insertAtCaret(ch) });
  $('kb').replaceChildren(
    ...KB_LETTERS.map(key), h('span', { class: 'sep' }), ...KB_SIGNS.map(key), h('span', { class: 'sep' }),
    h('button', { type: 'button', class: 'wide', text: 'Backspace', onclick: () => {
      q.value = Array.from(q.value).slice(0, -1).join('');
      typed();
    } }),
    h('button', { type: 'button', class: 'wide', text: 'Clear', onclick: () => {
      q.value = '';
      typed();
    } }));
}

function insertAtCaret(ch) {
  const q = $('q');
  const s = q.selectionStart ?? q.value.length;
  const e = q.selectionEnd ?? q.value.length;
  q.value = q.value.slice(0, s) + ch + q.value.slice(e);
  q.setSelectionRange(s + ch.length, s + ch.length);
  q.focus();
  q.dispatchEvent(new Event('input', { bubbles: true }));
}

export function fillSourceSelect(sel, onlyDownloaded) {
  const have = status ? status.sources.filter((s) => s.verses > 0).map((s) => s.id) : [];
  const kept = SOURCES.filter((s) => !onlyDownloaded || have.includes(s.id) || (!status && s.id === 'G'));
  fill(sel,
    onlyDownloaded ? null : h('option', { value: '', text: 'All books' }),
    ...kept.map((s) => h('option', { value: s.id, text: s.en })));
}
