// The page's shared state and the small functions every view uses: making elements, labels, messages,
// calling the core and saving the settings. Every change goes through the core's commands; the page follows
// the core's `state` event. Outside text (Gurbani, titles, labels, error texts) only ever goes in as text.

export const { invoke, listen } = window.mirevalt;

// ---- Page state -------------------------------------------------------------------------------------

export let settings = null;
export let snap = { live: {}, verse: null, next: null, display: {} };
export let status = null;
export let mediaBase = '';
let toastTimer = null;
let saveTimer = null;
export let savePending = false;
// The save the timer will send, as a promise its waiters share, and the last one sent.
let nextSave = null;
let lastSave = Promise.resolve();
// Each draw of these views takes the next number of its own; only the newest draw writes.
export const draws = { reader: 0, banis: 0, ang: 0, history: 0, saved: 0 };
// Each view that waits for the core before drawing numbers its builds; only the newest one writes.
export const builds = { screens: 0, remote: 0, lists: 0 };

// The start's answers, in this order: the settings, what is on screen, the saved Gurbani, the server.
export async function readStart() {
  settings = await invoke('get_settings');
  snap = await invoke('get_snapshot');
  status = await invoke('db_status');
  const server = await invoke('server_info').catch(() => null);
  if (server) mediaBase = server.media;
}

export const setSnap = (value) => { snap = value; };
export const setStatus = (value) => { status = value; };

export const SOURCES = [
  { id: 'G', en: 'Sri Guru Granth Sahib Ji', pa: 'ਸ੍ਰੀ ਗੁਰੂ ਗ੍ਰੰਥ ਸਾਹਿਬ ਜੀ' },
  { id: 'D', en: 'Sri Dasam Granth (with Zafarnama, Akal Ustat)', pa: 'ਸ੍ਰੀ ਦਸਮ ਗ੍ਰੰਥ' },
  { id: 'B', en: 'Bhai Gurdas Ji: Vaaran and Kabit Savaiye', pa: 'ਭਾਈ ਗੁਰਦਾਸ ਜੀ: ਵਾਰਾਂ ਅਤੇ ਕਬਿੱਤ ਸਵੱਯੇ' },
  { id: 'S', en: 'Bhai Gurdas Singh Ji Vaaran', pa: 'ਭਾਈ ਗੁਰਦਾਸ ਸਿੰਘ ਜੀ ਵਾਰਾਂ' },
  { id: 'N', en: 'Bhai Nand Lal Ji: Ghazals, Zindagi Nama, Ganj Nama and more', pa: 'ਭਾਈ ਨੰਦ ਲਾਲ ਜੀ ਦੀ ਬਾਣੀ' },
  { id: 'R', en: 'Rahitnamas, Tankhanama and other Panthic bani', pa: 'ਰਹਿਤਨਾਮੇ, ਤਨਖਾਹਨਾਮਾ ਅਤੇ ਪੰਥਕ ਬਾਣੀ' },
];

// ---- Shared functions -------------------------------------------------------------------------------

export const $ = (id) => document.getElementById(id);

export function h(tag, attrs, ...kids) {
  const el = document.createElement(tag);
  for (const [name, value] of Object.entries(attrs || {})) {
    if (value === false || value === null || value === undefined) continue;
    if (name === 'class') el.className = value;
    else if (name === 'text') el.textContent = value;
    else if (name.startsWith('on')) el.addEventListener(name.slice(2), value);
    else el.setAttribute(name, value === true ? '' : value);
  }
  for (const kid of present(kids)) el.append(typeof kid === 'string' || typeof kid === 'number' ? String(kid) : kid);
  return el;
}

// The children left out (null, undefined, false) are dropped: the DOM would write them as text, "null".
function present(kids) {
  return kids.flat(Infinity).filter((kid) => kid !== null && kid !== undefined && kid !== false);
}

// Replaces the children of `el`, leaving out what is left out, as h() does.
export function fill(el, ...kids) {
  el.replaceChildren(...present(kids));
}

export function t(key) {
  const tables = window.I18N || {};
  const lang = (settings && settings.ui_lang) || 'en';
  return (tables[lang] && tables[lang][key]) || (tables.en && tables.en[key]) || key;
}

function getPath(obj, path) {
  let at = obj;
  for (const step of path.split('.')) {
    if (at === null || at === undefined) return undefined;
    at = at[step];
  }
  return at;
}

// Commands reject with their error text; anything else thrown is shown by its message.
export const errorText = (e) => (typeof e === 'string' ? e : (e && e.message) || String(e));

export function toast(message) {
  $('toast').textContent = message;
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => { $('toast').textContent = ''; }, 5000);
}

export function say(message) {
  const region = $('announce');
  region.textContent = '';
  setTimeout(() => { region.textContent = message; }, 60);
}

export function call(name, args, options) {
  return invoke(name, args, options).catch((e) => {
    toast(errorText(e));
    throw e;
  });
}

// What changes the screens goes to the core one command at a time, in the order given: the core runs commands
// side by side, so a line still on its way could land after a later Hide and put itself back on screen.
// `send` starts one such command; with none on its way it goes at once, in the same task, ahead of the page's
// own drawing.
let liveOnItsWay = null;
export function inTurn(send) {
  const sent = liveOnItsWay ? liveOnItsWay.then(send) : send();
  const landed = sent.catch(() => {}).finally(() => {
    if (liveOnItsWay === landed) liveOnItsWay = null;
  });
  liveOnItsWay = landed;
  return sent;
}

export const liveCall = (name, args) => inTurn(() => call(name, args));

export function saveSettings(now) {
  clearTimeout(saveTimer);
  savePending = true;
  if (!nextSave) {
    let landed;
    nextSave = { promise: new Promise((r) => { landed = r; }), landed: () => landed() };
  }
  // One save on its way at a time, each sending the settings as they are when it goes: two on their way
  // could reach the core in either order, and the older would undo the newer.
  const send = () => {
    const sending = nextSave;
    nextSave = null;
    const sent = lastSave
      .then(() => invoke('save_settings', { settings }))
      .catch((e) => toast(errorText(e)))
      .finally(() => {
        if (lastSave === sent && !nextSave) savePending = false;
        sending.landed();
      });
    lastSave = sent;
  };
  if (now === true) send();
  else saveTimer = setTimeout(send, 250);
}

// Resolves once every change saved so far has reached the core, however slow it is to answer.
export const settingsSaved = () => (nextSave ? nextSave.promise : lastSave);

export function translationOf(v) {
  const first = (getPath(settings, 'display.translations') || [])[0] || 'en.bdb';
  for (const key of [first, 'en.bdb', 'en.ssk', 'en.ms']) {
    const text = getPath(v.tr, key);
    if (text) return typeof text === 'string' ? text : '';
  }
  return '';
}

export function metaOf(v) {
  return [v.page > 0 ? 'Ang ' + v.page : '', v.writer, v.raag].filter(Boolean).join(', ');
}

export function sourceName(id) {
  const book = SOURCES.find((s) => s.id === id);
  return book ? book.en : id;
}

export const deepCopy = (value) => JSON.parse(JSON.stringify(value));
