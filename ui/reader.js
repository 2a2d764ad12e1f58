// The reader: the open section's lines with the cursor, Save, stepping line by line and shabad by shabad,
// and following the line the core puts on screen.
import { $, call, draws, errorText, h, invoke, liveCall, settings, snap, t, toast } from './page.js';
import { showView, view } from './frame.js';
import { lineButton } from './search.js';

// The open section: { kind, key, sec, idx, saved, drawn }, idx being the cursor's line, saved the saved lines
// asked for beside its opening, until the reader's first draw of it takes them, and drawn set by that draw.
export let cur = null;
// The line on screen the reader last followed, as kind|key|verse id.
let lastLive = '';

// The reader's Save button and the saved line ids of the open section, from the reader's last draw.
let readerSave = null;
let readerSavedIds = new Set();
const askSaved = () => invoke('saved_list').catch(() => []);

// ---- Reader -----------------------------------------------------------------------------------------

// Rows this near the cursor are always laid out; the others only once they come near the view
// (`content-visibility` in app.css). All that shows around the cursor is then laid out when the reader
// scrolls to it, so it lands where it would with every row laid out, and a long Bani opens without
// laying out its 2,000 rows first.
const NEAR = 40;
const isNear = (n, i) => Math.abs(n - i) <= NEAR;

// Moves the rows laid out in full from around row `from` (none: no rows) to around row `to`, in `rows` whose
// first is line `first`.
function moveNear(rows, from, to, first = 0) {
  const mark = (n, on) => rows[n - first]?.classList.toggle('near', on);
  if (from !== null) {
    for (let n = Math.max(0, from - NEAR); n <= from + NEAR; n += 1) {
      if (!isNear(n, to)) mark(n, false);
    }
  }
  for (let n = Math.max(0, to - NEAR); n <= to + NEAR; n += 1) {
    if (from === null || !isNear(n, from)) mark(n, true);
  }
}

export async function openSection(kind, key, verseId) {
  let sec;
  // Both questions go at once: the saved lines then come while the long answer is still being read.
  const saved = askSaved();
  try {
    sec = await invoke('get_section', { kind, key });
  } catch (e) {
    toast(errorText(e));
    return;
  }
  if (!sec) {
    toast(kind === 'ang'
      ? 'That Ang is not saved on this computer. Download the book in Settings.'
      : 'That could not be opened from the saved Gurbani.');
    return;
  }
  await setSection(sec, verseId, saved);
}

// `saved`: the saved lines already asked for, if any.
export async function setSection(sec, verseId, saved = null) {
  const found = verseId === undefined || verseId === null ? -1 : sec.items.findIndex((v) => v.id === verseId);
  const opened = { kind: sec.kind, key: sec.key, sec, idx: Math.max(found, 0), saved };
  cur = opened;
  await showView('reader', false);
  if (cur !== opened) return;
  const line = $('lines').querySelector('.line.cursor');
  if (line) {
    line.focus({ preventScroll: true });
    line.scrollIntoView({ block: 'center' });
  }
}

export async function renderReader() {
  const draw = ++draws.reader;
  const open = cur;
  rest = null;
  $('reader-empty').hidden = open !== null;
  $('reader-head').replaceChildren();
  $('lines').replaceChildren();
  if (!open) return;
  const asked = open.saved ?? askSaved();
  open.saved = null;
  const saved = await asked;
  if (draw !== draws.reader) return;
  readerSavedIds = new Set((Array.isArray(saved) ? saved : [])
    .filter((r) => r.kind === open.kind && r.key === open.key).map((r) => r.verseId));
  const { sec } = open;
  readerSave = h('button', { type: 'button', onclick: () => toggleSaved(open) });
  $('reader-head').replaceChildren(
    h('div', { class: 'title' },
      h('span', { class: 'gur', lang: 'pa', text: sec.title || '' }),
      h('span', { class: 'meta', text: sec.meta || '' })),
    h('div', { class: 'actions' },
      h('button', { type: 'button', text: t('prev_shabad'), disabled: sec.prev === null || sec.prev === undefined, onclick: () => stepSection(-1) }),
      h('button', { type: 'button', text: t('next_shabad'), disabled: sec.next === null || sec.next === undefined, onclick: () => stepSection(1) }),
      readerSave));
  // An opening draws the rows near the cursor first and the rest once they have shown. A later draw of the
  // same section (after Save, a settings change) puts in every row at once, so the list keeps its place.
  // The cursor is taken now: it may have moved while the saved lines were asked for.
  const { items } = sec;
  const first = !open.drawn;
  open.drawn = true;
  const lo = first ? Math.max(0, open.idx - NEAR) : 0;
  const hi = first ? Math.min(items.length, open.idx + NEAR + 1) : items.length;
  const rows = readerRows(items, lo, hi);
  const line = rows.children[open.idx - lo]?.firstElementChild;
  if (line) {
    line.classList.add('cursor');
    line.tabIndex = 0;
    moveNear(rows.children, null, open.idx, lo);
  }
  $('lines').replaceChildren(rows);
  setSaveLabel();
  markLive();
  if (lo > 0 || hi < items.length) {
    const left = { items, lo, hi };
    rest = left;
    afterPaint(() => putRest(left, false));
  }
}

// The rows of the open section not yet in the list: { items, lo, hi }, rows lo..hi-1 being in it.
let rest = null;
// Rows put in at a time after an opening has shown, so that a key pressed meanwhile waits for one slice only.
const SLICE = 250;

// Runs `job` after the next frame has been drawn: a frame's callbacks run just before it is drawn, a
// timeout set from one after.
const afterPaint = (job) => requestAnimationFrame(() => setTimeout(job));

// Puts in the next slice of rows left `r` (or, given `all`, every one left), those below the ones in first;
// rows put in above keep the rows in view where they stand. The slices of an earlier drawing stop here.
function putRest(r, all) {
  if (!r || r !== rest) return;
  const list = $('lines');
  if (r.hi < r.items.length) {
    const to = all ? r.items.length : Math.min(r.items.length, r.hi + SLICE);
    list.append(readerRows(r.items, r.hi, to));
    r.hi = to;
  }
  if (r.lo > 0 && (all || r.hi === r.items.length)) {
    const from = all ? 0 : Math.max(0, r.lo - SLICE);
    const anchor = list.firstElementChild;
    const top = anchor.getBoundingClientRect().top;
    list.prepend(readerRows(r.items, from, r.lo));
    r.lo = from;
    scrollerOf(list).scrollTop += anchor.getBoundingClientRect().top - top;
  }
  markLive();
  if (r.lo === 0 && r.hi === r.items.length) rest = null;
  else afterPaint(() => putRest(r, false));
}

// What scrolls the reader: the main column, or the page itself where the narrow layout lets it grow.
function scrollerOf(list) {
  const main = list.closest('main');
  return getComputedStyle(main).overflowY === 'visible' ? document.scrollingElement : main;
}

// The reader's rows for lines `from`..`to`-1, none of them the cursor yet, in one fragment.
function readerRows(items, from, to) {
  const rows = document.createDocumentFragment();
  for (let i = from; i < to; i += 1) {
    const button = lineButton(items[i], null);
    button.dataset.i = i;
    button.tabIndex = -1;
    const row = document.createElement('li');
    row.append(button);
    rows.append(row);
  }
  return rows;
}

// The rows' clicks, heard once on the list rather than on each of its rows.
export function onLinesClick(e) {
  const button = e.target.closest('.line');
  if (!button) return;
  const i = Number(button.dataset.i);
  // A click from the keyboard (Enter or Space) carries no press count.
  if (settings.click_shows || e.detail === 0) goLive(i);
  else setCursor(i);
}

export function onLinesDblclick(e) {
  const button = e.target.closest('.line');
  if (button && !settings.click_shows) goLive(Number(button.dataset.i));
}

function setSaveLabel() {
  if (!readerSave || !cur) return;
  const v = cur.sec.items[cur.idx];
  readerSave.textContent = t(v && readerSavedIds.has(v.id) ? 'saved' : 'save');
}

async function toggleSaved(open) {
  const v = open.sec.items[open.idx];
  if (!v) return;
  let now;
  try {
    now = await call('saved_toggle', { kind: open.kind, key: open.key, verseId: v.id, label: v.uni || '' });
  } catch {
    return;
  }
  toast(now ? 'Saved.' : 'Removed from saved.');
  renderReader();
}

function setCursor(i) {
  if (!cur) return;
  // Every row is in the list before the cursor moves by its place.
  putRest(rest, true);
  cur.idx = i;
  const rows = $('lines').children;
  const hadFocus = document.activeElement && document.activeElement.matches('#lines .line');
  // Only the old and the new cursor line change: the other rows are left alone.
  const old = $('lines').querySelector('.line.cursor');
  if (old) {
    old.classList.remove('cursor');
    old.tabIndex = -1;
  }
  const line = rows[i] ? rows[i].firstElementChild : null;
  if (line) {
    line.classList.add('cursor');
    line.tabIndex = 0;
    moveNear(rows, old ? Number(old.dataset.i) : null, i);
  }
  setSaveLabel();
  if (view === 'reader' && line) {
    line.scrollIntoView({ block: 'nearest' });
    if (hadFocus) line.focus({ preventScroll: true });
  }
}

export function goLive(i) {
  if (!cur || i < 0 || i >= cur.sec.items.length) return;
  // Sent before the cursor moves: moving it lays the list out, which need not hold up the screens.
  liveCall('show_line', { kind: cur.kind, key: cur.key, verseId: cur.sec.items[i].id }).catch(() => {});
  setCursor(i);
}

export function step(delta) {
  if (!cur) {
    toast('Open a shabad first.');
    return;
  }
  const n = cur.idx + delta;
  if (n >= 0 && n < cur.sec.items.length) {
    goLive(n);
    return;
  }
  const key = delta > 0 ? cur.sec.next : cur.sec.prev;
  if (key !== null && key !== undefined) stepSection(delta, true);
  else toast(delta > 0 ? 'This is the last line.' : 'This is the first line.');
}

export async function stepSection(dir, fromLine) {
  if (!cur) return;
  const key = dir > 0 ? cur.sec.next : cur.sec.prev;
  if (key === null || key === undefined) {
    toast(dir > 0 ? 'There is no next shabad.' : 'There is no previous shabad.');
    return;
  }
  const wasVisible = Boolean(snap.live && snap.live.visible);
  const sec = await invoke('get_section', { kind: cur.kind, key }).catch(() => null);
  if (!sec) {
    toast('That shabad is not saved on this computer.');
    return;
  }
  const opened = { kind: sec.kind, key: sec.key, sec, idx: fromLine && dir < 0 ? Math.max(sec.items.length - 1, 0) : 0 };
  cur = opened;
  await showView('reader', false);
  if (cur !== opened) return;
  if (wasVisible || fromLine) goLive(opened.idx);
  const line = $('lines').querySelector('.line.cursor');
  if (line) line.scrollIntoView({ block: 'center' });
}

// ---- Following the line on screen ------------------------------------------------------------------

export function markLive() {
  const id = snap.verse && snap.live && snap.live.visible ? snap.verse.id : null;
  // Only the lines marked and the lines to mark: a long Bani's other rows are left alone.
  const key = CSS.escape(String(id));
  const now = id === null ? [] : [...document.querySelectorAll(`#lines .line[data-id="${key}"], #results .line[data-id="${key}"]`)];
  for (const b of document.querySelectorAll('#lines .line[aria-current], #results .line[aria-current]')) {
    if (!now.includes(b)) b.removeAttribute('aria-current');
  }
  for (const b of now) b.setAttribute('aria-current', 'true');
}

export async function follow(s) {
  const l = s.live || {};
  if (!s.verse || !l.key) return;
  const sig = [l.kind, l.key, s.verse.id].join('|');
  if (sig === lastLive) return;
  lastLive = sig;
  if (cur && cur.kind === l.kind && cur.key === l.key) {
    const i = cur.sec.items.findIndex((v) => v.id === s.verse.id);
    if (i >= 0 && i !== cur.idx) setCursor(i);
    return;
  }
  const sec = await invoke('get_section', { kind: l.kind, key: l.key }).catch(() => null);
  // A later line on screen has taken over while this one loaded.
  if (!sec || sig !== lastLive) return;
  cur = { kind: sec.kind, key: sec.key, sec, idx: Math.max(sec.items.findIndex((v) => v.id === s.verse.id), 0) };
  if (view === 'reader') await renderReader();
}
