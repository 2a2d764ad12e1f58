// The views that open a section in the reader: Banis, Ang, Hukamnama and random, History and Saved.
import { $, draws, errorText, h, invoke, settings, status, toast } from './page.js';
import { fillSourceSelect } from './search.js';
import { openSection, setSection } from './reader.js';
import { openWizard } from './wizard.js';

export let banis = [];

const BANI_LENGTHS = { short: 'Short', medium: 'Medium', long: 'Long', extra: 'Extra long' };

export async function loadBanis() {
  const draw = ++draws.banis;
  const length = settings.bani_length;
  $('bani-len-now').textContent = BANI_LENGTHS[length] || String(length);
  const list = await invoke('list_banis').catch(() => []);
  if (draw !== draws.banis) return;
  banis = Array.isArray(list) ? list : [];
  renderBanis();
}

export function renderBanis() {
  const filter = $('bani-filter').value.trim().toLowerCase();
  const list = $('bani-list');
  if (!banis.length) {
    list.replaceChildren(h('li', null,
      h('p', { class: 'hint', text: 'Banis are not saved on this computer yet.' }),
      h('button', { type: 'button', class: 'primary', text: 'Save Gurbani now', onclick: () => openWizard() })));
    return;
  }
  list.replaceChildren(...banis
    .filter((b) => !filter || [b.translit, b.uni, b.hindi].join(' ').toLowerCase().includes(filter))
    .map((b) => h('li', null, h('button', { type: 'button', onclick: () => openSection('bani', String(b.id)) },
      h('span', { class: 'gur', lang: 'pa', text: b.uni || '' }),
      h('span', { class: 'sub', text: b.translit || '' })))));
}

export function buildAngForm() {
  const sel = $('ang-source');
  fillSourceSelect(sel, true);
  const setMax = () => {
    const book = status && status.sources.find((s) => s.id === sel.value);
    $('ang-num').max = book && book.pages > 0 ? book.pages : 1430;
  };
  sel.onchange = setMax;
  setMax();
}

export async function submitAng(e) {
  e.preventDefault();
  const draw = ++draws.ang;
  const n = $('ang-num').value;
  const sec = await invoke('get_section', { kind: 'ang', key: $('ang-source').value + ':' + n }).catch(() => null);
  if (draw !== draws.ang) return;
  const line = $('ang-status');
  if (!sec) {
    line.className = 'status bad';
    line.textContent = `Ang ${n} is not saved on this computer.`;
    return;
  }
  line.className = 'status';
  line.textContent = '';
  setSection(sec);
}

export async function openHukamnama() {
  const line = $('hukam-status');
  line.className = 'status';
  line.textContent = "Looking for today's Hukamnama";
  let sec;
  try {
    sec = await invoke('hukamnama_today');
  } catch (e) {
    line.className = 'status bad';
    line.textContent = errorText(e);
    return;
  }
  if (!sec) {
    line.className = 'status bad';
    line.textContent = "Today's Hukamnama could not be saved on this computer. Try again later.";
    return;
  }
  line.textContent = '';
  setSection(sec);
}

export async function openRandom() {
  const key = await invoke('random_shabad').catch(() => null);
  if (key) openSection('shabad', String(key));
  else toast('Save Gurbani first.');
}

// One card per entry: its Gurmukhi label above a muted line; pressing it opens the line in the reader.
const card = (entry, when) => h('li', null,
  h('button', { type: 'button', onclick: () => openSection(entry.kind, entry.key, entry.verseId) },
    h('span', { class: 'gur', lang: 'pa', text: entry.label || '' }),
    h('span', { class: 'sub', text: when })));

export async function loadHistory() {
  const draw = ++draws.history;
  const list = await invoke('history_list').catch(() => []);
  if (draw !== draws.history) return;
  const rows = Array.isArray(list) ? list : [];
  $('history-empty').hidden = rows.length > 0;
  $('history-list').replaceChildren(...rows.map((r) => card(r, new Date(r.ts * 1000).toLocaleString())));
}

export async function loadSaved() {
  const draw = ++draws.saved;
  const list = await invoke('saved_list').catch(() => []);
  if (draw !== draws.saved) return;
  const rows = Array.isArray(list) ? list : [];
  $('saved-empty').hidden = rows.length > 0;
  $('saved-list').replaceChildren(...rows.map((r) => card(r, new Date(r.ts * 1000).toLocaleDateString())));
}
