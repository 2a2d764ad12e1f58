// The main window's page: the frame and its start, the look and labels, Search, the reader and the views
// that open sections in it. Every change goes through the core's commands; the page follows the core's
// `state` event. Outside text (Gurbani, titles, labels, error texts) only ever goes in as text.
(() => {
  'use strict';

  const { invoke, listen } = window.mirevalt;

  // ---- Page state -------------------------------------------------------------------------------------

  let settings = null;
  let snap = { live: {}, verse: null, next: null, display: {} };
  let status = null;
  let cur = null;
  let view = 'search';
  // The last search drawn: its query, kind, book, page and total. "More" continues this one.
  let lastSearch = { q: '', kind: 'first_start', source: null, page: 0, total: 0 };
  let lastAnnounced = null;
  let autoTimer = null;
  let mediaBase = '';
  let lastLive = '';
  let capture = null;
  let playing = null;
  let toastTimer = null;
  let saveTimer = null;
  let savePending = false;
  let banis = [];
  let searchTimer = null;
  // Each search takes the next number; an answer whose number is no longer the newest is dropped.
  let searchSeq = 0;
  // Each draw of these views takes the next number of its own; only the newest draw writes.
  const draws = { reader: 0, banis: 0, ang: 0, history: 0, saved: 0 };
  // The reader's Save button and the saved line ids of the open section, from the reader's last draw.
  let readerSave = null;
  let readerSavedIds = new Set();

  // ---- Tables -----------------------------------------------------------------------------------------

  const NAV = [
    ['grp_find', [['search', 'nav_search'], ['banis', 'nav_banis'], ['ang', 'nav_ang'], ['hukam', 'nav_hukam']]],
    ['grp_reading', [['reader', 'nav_reader'], ['lists', 'nav_lists'], ['history', 'nav_history'], ['saved', 'nav_saved']]],
    ['grp_setup', [['display', 'nav_display'], ['screens', 'nav_screens'], ['golive', 'nav_golive'],
      ['remote', 'nav_remote'], ['timed', 'nav_timed'], ['settings', 'nav_settings'], ['help', 'nav_help']]],
  ];
  const SIMPLE_VIEWS = ['search', 'banis', 'ang', 'hukam', 'reader', 'lists', 'display', 'help'];

  const SOURCES = [
    { id: 'G', en: 'Sri Guru Granth Sahib Ji', pa: 'ਸ੍ਰੀ ਗੁਰੂ ਗ੍ਰੰਥ ਸਾਹਿਬ ਜੀ' },
    { id: 'D', en: 'Sri Dasam Granth (with Zafarnama, Akal Ustat)', pa: 'ਸ੍ਰੀ ਦਸਮ ਗ੍ਰੰਥ' },
    { id: 'B', en: 'Bhai Gurdas Ji: Vaaran and Kabit Savaiye', pa: 'ਭਾਈ ਗੁਰਦਾਸ ਜੀ: ਵਾਰਾਂ ਅਤੇ ਕਬਿੱਤ ਸਵੱਯੇ' },
    { id: 'S', en: 'Bhai Gurdas Singh Ji Vaaran', pa: 'ਭਾਈ ਗੁਰਦਾਸ ਸਿੰਘ ਜੀ ਵਾਰਾਂ' },
    { id: 'N', en: 'Bhai Nand Lal Ji: Ghazals, Zindagi Nama, Ganj Nama and more', pa: 'ਭਾਈ ਨੰਦ ਲਾਲ ਜੀ ਦੀ ਬਾਣੀ' },
    { id: 'R', en: 'Rahitnamas, Tankhanama and other Panthic bani', pa: 'ਰਹਿਤਨਾਮੇ, ਤਨਖਾਹਨਾਮਾ ਅਤੇ ਪੰਥਕ ਬਾਣੀ' },
  ];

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

  const BANI_LENGTHS = { short: 'Short', medium: 'Medium', long: 'Long', extra: 'Extra long' };

  const ACCENTS = { kesri: null, blue: '#5b9dff', green: '#3fbf7f', maroon: '#d0546a', purple: '#a487f0' };
  const READER_FONTS = {
    sans: 'Noto Sans Gurmukhi', serif: 'Noto Serif Gurmukhi', mukta: 'Mukta Mahee',
    baloo: 'Baloo Paaji 2', anek: 'Anek Gurmukhi', tiro: 'Tiro Gurmukhi',
  };
  const UI_FONTS = {
    system: "system-ui, 'Segoe UI', 'Noto Sans Gurmukhi', 'Nirmala UI', sans-serif",
    serif: "Georgia, 'Noto Serif Gurmukhi', 'Nirmala UI', serif",
    atkinson: "'Atkinson Hyperlegible', 'Noto Sans Gurmukhi', 'Nirmala UI', 'Segoe UI', sans-serif",
  };
  const HIGHLIGHT_TOKENS = ['--kesri', '--kesri-ink', '--on-kesri', '--tint', '--accent', '--accent-text', '--link'];

  // ---- Shared functions -------------------------------------------------------------------------------

  const $ = (id) => document.getElementById(id);

  function h(tag, attrs, ...kids) {
    const el = document.createElement(tag);
    for (const [name, value] of Object.entries(attrs || {})) {
      if (value === false || value === null || value === undefined) continue;
      if (name === 'class') el.className = value;
      else if (name === 'text') el.textContent = value;
      else if (name.startsWith('on')) el.addEventListener(name.slice(2), value);
      else el.setAttribute(name, value === true ? '' : value);
    }
    for (const kid of kids.flat(Infinity)) {
      if (kid === null || kid === undefined || kid === false) continue;
      el.append(typeof kid === 'string' || typeof kid === 'number' ? String(kid) : kid);
    }
    return el;
  }

  function t(key) {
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
  const errorText = (e) => (typeof e === 'string' ? e : (e && e.message) || String(e));

  function toast(message) {
    $('toast').textContent = message;
    clearTimeout(toastTimer);
    toastTimer = setTimeout(() => { $('toast').textContent = ''; }, 5000);
  }

  function say(message) {
    const region = $('announce');
    region.textContent = '';
    setTimeout(() => { region.textContent = message; }, 60);
  }

  function call(name, args, options) {
    return invoke(name, args, options).catch((e) => {
      toast(errorText(e));
      throw e;
    });
  }

  function saveSettings(now) {
    clearTimeout(saveTimer);
    savePending = true;
    const send = () => {
      invoke('save_settings', { settings })
        .catch((e) => toast(errorText(e)))
        .finally(() => { savePending = false; });
    };
    if (now === true) send();
    else saveTimer = setTimeout(send, 250);
  }

  function translationOf(v) {
    const first = (getPath(settings, 'display.translations') || [])[0] || 'en.bdb';
    for (const key of [first, 'en.bdb', 'en.ssk', 'en.ms']) {
      const text = getPath(v.tr, key);
      if (text) return typeof text === 'string' ? text : '';
    }
    return '';
  }

  function metaOf(v) {
    return [v.page > 0 ? 'Ang ' + v.page : '', v.writer, v.raag].filter(Boolean).join(', ');
  }

  function sourceName(id) {
    const book = SOURCES.find((s) => s.id === id);
    return book ? book.en : id;
  }

  // ---- Form builders (the Display, Settings, screens, remote, timed-message and list views) -----------

  const freshId = () => 'f' + Math.random().toString(36).slice(2, 8).padEnd(6, '0');

  // After a value control changes: store, save soon, and show the change in the previews at once.
  function changed() {
    saveSettings();
    renderPreviews();
  }

  function field(label, control, extra) {
    control.id = freshId();
    return h('div', { class: 'field' }, h('label', { for: control.id, text: label }), control, extra);
  }

  function slider(label, min, max, step, get, set, unit) {
    const shown = (v) => String(v) + (unit || '');
    const val = h('span', { class: 'val', 'aria-hidden': 'true', text: shown(get()) });
    const input = h('input', { type: 'range', min, max, step, value: get() });
    input.addEventListener('input', () => {
      set(Number(input.value));
      val.textContent = shown(input.value);
      changed();
    });
    return field(label, input, val);
  }

  function checkbox(label, get, set, after) {
    const box = h('input', { type: 'checkbox' });
    box.checked = Boolean(get());
    box.addEventListener('change', () => {
      set(box.checked);
      changed();
      if (after) after();
    });
    return h('label', null, box, ' ', label);
  }

  function select(label, options, get, set, after) {
    const sel = h('select', null, options.map(([value, text]) => h('option', { value, text })));
    sel.value = get();
    sel.addEventListener('change', () => {
      set(sel.value);
      changed();
      if (after) after();
    });
    return field(label, sel);
  }

  function checkGroup(legend, options, get, set) {
    const boxes = options.map(([key, name]) => {
      const box = h('input', { type: 'checkbox', value: key });
      box.checked = (get() || []).includes(key);
      return [key, box, h('label', null, box, ' ', name)];
    });
    for (const [, box] of boxes) {
      box.addEventListener('change', () => {
        set(boxes.filter(([, b]) => b.checked).map(([key]) => key));
        changed();
        drawLangs();
      });
    }
    return h('fieldset', null, h('legend', { text: legend }), h('div', { class: 'checks' }, boxes.map((b) => b[2])));
  }

  function colorField(label, get, set) {
    const input = h('input', { type: 'color', value: get() });
    input.addEventListener('input', () => {
      set(input.value);
      changed();
    });
    return field(label, input);
  }

  function colorOpt(label, get, set, fallback) {
    const box = h('input', { type: 'checkbox' });
    box.checked = Boolean(get());
    const input = h('input', { type: 'color', 'aria-label': label + ': colour', value: get() || fallback() });
    input.disabled = !box.checked;
    box.addEventListener('change', () => {
      input.disabled = !box.checked;
      set(box.checked ? input.value : '');
      changed();
    });
    input.addEventListener('input', () => {
      set(input.value);
      changed();
    });
    return h('div', { class: 'field' }, h('label', { class: 'own' }, box, ' ', label), input);
  }

  function confirmButton(text, again, action, label) {
    const button = h('button', { type: 'button', text, 'aria-label': label });
    let armed = null;
    const disarm = () => {
      clearTimeout(armed);
      armed = null;
      button.textContent = text;
      if (label) button.setAttribute('aria-label', label);
    };
    button.addEventListener('click', () => {
      if (armed) {
        disarm();
        return action();
      }
      button.textContent = again;
      if (label) button.setAttribute('aria-label', again);
      armed = setTimeout(disarm, 5000);
      return undefined;
    });
    return button;
  }

  // The system's file dialog; resolves with the chosen file, or with nothing when it is closed unchosen.
  function pickFile(accept) {
    return new Promise((resolve) => {
      const input = h('input', { type: 'file', accept, hidden: true });
      const done = (file) => {
        input.remove();
        resolve(file);
      };
      input.addEventListener('change', () => done(input.files[0]));
      input.addEventListener('cancel', () => done(undefined));
      document.body.append(input);
      input.click();
    });
  }

  async function upload(accept) {
    const file = await pickFile(accept);
    if (!file) return undefined;
    toast('Adding ' + file.name);
    const bytes = await file.arrayBuffer();
    const name = await call('media_save', bytes, { headers: { 'x-name': encodeURIComponent(file.name) } });
    toast('Added ' + file.name + '.');
    return name;
  }

  function group(title, open, kids) {
    return h('details', { class: 'group', open: Boolean(open) },
      h('summary', null, h('span', { text: title })), h('div', { class: 'group-body' }, kids));
  }

  // ---- Places of later features: they keep their names and do nothing yet ----------------------------

  function buildLists() {}
  function buildDisplay() {}
  function buildScreens() {}
  function buildRemote() {}
  function buildTimed() {}

  // ---- Navigation, simple mode and chips --------------------------------------------------------------

  const BUILDERS = {
    reader: () => renderReader(), banis: () => loadBanis(), ang: () => buildAngForm(), lists: buildLists,
    history: () => loadHistory(), saved: () => loadSaved(), display: buildDisplay, screens: buildScreens,
    remote: buildRemote, timed: buildTimed, settings: buildSettings, help: buildHelp,
  };

  // Answers the builder's promise, so that callers who must wait for the draw can.
  function showView(id, focusHeading) {
    view = id;
    capture = null;
    for (const el of document.querySelectorAll('.view')) el.hidden = el.id !== 'view-' + id;
    markNav();
    const built = BUILDERS[id] ? Promise.resolve(BUILDERS[id]()) : Promise.resolve();
    if (focusHeading) {
      const heading = document.querySelector('#view-' + id + ' h2');
      if (heading) {
        heading.setAttribute('tabindex', '-1');
        heading.focus();
      }
    }
    return built;
  }

  function markNav() {
    for (const b of $('nav').querySelectorAll('button')) {
      if (b.dataset.view === view) b.setAttribute('aria-current', 'page');
      else b.removeAttribute('aria-current');
    }
  }

  function buildNav() {
    const simple = Boolean(settings && settings.simple_mode);
    const blocks = [];
    for (const [groupKey, entries] of NAV) {
      const kept = entries.filter(([v]) => !simple || SIMPLE_VIEWS.includes(v));
      if (!kept.length) continue;
      blocks.push(h('div', { class: 'nav-group', role: 'group', 'aria-labelledby': 'g-' + groupKey },
        h('p', { id: 'g-' + groupKey, class: 'nav-label', text: t(groupKey) }),
        kept.map(([v, label]) => h('button', { type: 'button', 'data-view': v, text: t(label), onclick: () => showView(v, true) }))));
    }
    $('nav').replaceChildren(...blocks);
    markNav();
    $('b-simple').setAttribute('aria-pressed', simple ? 'true' : 'false');
  }

  function setSimple(on) {
    settings.simple_mode = on;
    saveSettings();
    buildNav();
    if (on && !SIMPLE_VIEWS.includes(view)) showView('search', true);
    else if (view === 'display') buildDisplay();
    toast(on ? 'Simple mode: only the main pages and options.' : 'All pages and options are back.');
  }

  function refreshChips() {
    if (!status) return;
    const data = $('chip-data');
    const saved = status.verses > 0;
    data.textContent = t(saved ? 'data_ready' : 'data_missing');
    data.dataset.on = saved ? '1' : '0';
    const screens = $('chip-screens');
    const n = Number(screens.dataset.n) || 0;
    screens.textContent = n + ' ' + t(n === 1 ? 'screens_1' : 'screens_n');
    screens.dataset.on = n > 0 ? '1' : '0';
  }

  async function checkDataUpdate() {
    const books = await invoke('data_update_check').catch(() => []);
    const chip = $('chip-update');
    chip.hidden = !Array.isArray(books) || books.length === 0;
    chip.onclick = () => {
      chip.hidden = true;
      openWizard();
    };
  }

  // ---- Look and labels --------------------------------------------------------------------------------

  function onColour(hex) {
    const n = parseInt(hex.slice(1), 16);
    const lin = (c) => {
      const s = c / 255;
      return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    };
    const l = 0.2126 * lin((n >> 16) & 255) + 0.7152 * lin((n >> 8) & 255) + 0.0722 * lin(n & 255);
    return l > 0.25 ? '#14100a' : '#ffffff';
  }

  function applyLook() {
    const root = document.documentElement;
    const s = settings;
    root.dataset.theme = s.theme;
    root.style.setProperty('--ui-scale', String(s.ui_scale));
    const accent = /^#[0-9a-fA-F]{6}$/.test(s.accent || '') ? s.accent : ACCENTS[s.accent] || null;
    for (const token of HIGHLIGHT_TOKENS) root.style.removeProperty(token);
    if (accent && s.theme !== 'contrast') {
      const dark = s.theme === 'dark' || (s.theme === 'auto' && matchMedia('(prefers-color-scheme: dark)').matches);
      root.style.setProperty('--kesri', dark ? accent : `color-mix(in srgb, ${accent} 68%, #000)`);
      root.style.setProperty('--on-kesri', dark ? onColour(accent) : '#ffffff');
      const ink = `color-mix(in srgb, ${accent} 70%, var(--text))`;
      root.style.setProperty('--kesri-ink', ink);
      root.style.setProperty('--link', ink);
      root.style.setProperty('--tint', `color-mix(in srgb, ${accent} 16%, var(--panel))`);
      if (dark) {
        root.style.setProperty('--accent', accent);
        root.style.setProperty('--accent-text', onColour(accent));
      }
    }
    root.style.setProperty('--font-ui', UI_FONTS[s.ui_font] || UI_FONTS.atkinson);
    root.style.setProperty('--font-gur',
      `'${READER_FONTS[s.reader_font] || READER_FONTS.serif}', 'Noto Sans Gurmukhi', 'Nirmala UI', serif`);
    root.style.setProperty('--reader-size', String(s.reader_size || 1.6));
    root.dataset.density = s.density;
    root.dataset.side = s.panel_side;
    root.dataset.motion = s.reduce_motion ? 'reduce' : 'full';
    root.lang = s.ui_lang === 'pa' || s.ui_lang === 'hi' ? s.ui_lang : 'en';
    for (const el of document.querySelectorAll('[data-i18n]')) el.textContent = t(el.dataset.i18n);
    buildNav();
    refreshChips();
    updateToggle();
    drawLangs();
    hints();
  }

  // ---- Search -----------------------------------------------------------------------------------------

  const kindNow = () => (document.querySelector('input[name="kind"]:checked') || {}).value || 'first_start';

  function hints() {
    const kind = kindNow();
    $('q-hint').textContent = KIND_HINTS[kind] || '';
    $('q-label').textContent = t(KIND_LABELS[kind] || 'search_label');
  }

  function updatePreviewKeys() {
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

  function lineButton(v, extra) {
    return h('button', { type: 'button', class: v.header > 0 ? 'line header' : 'line', 'data-id': v.id },
      h('span', { class: 'gur', lang: 'pa', text: v.uni || '' }),
      settings.reader_translit && v.tl && v.tl.en ? h('span', { class: 'sub tl', text: v.tl.en }) : null,
      settings.reader_translation && translationOf(v) ? h('span', { class: 'sub', text: translationOf(v) }) : null,
      extra ? h('span', { class: 'meta', text: extra }) : null);
  }

  async function runSearch(more) {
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

  function buildKeyboard() {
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

  function fillSourceSelect(sel, onlyDownloaded) {
    const have = status ? status.sources.filter((s) => s.verses > 0).map((s) => s.id) : [];
    const kept = SOURCES.filter((s) => !onlyDownloaded || have.includes(s.id) || (!status && s.id === 'G'));
    sel.replaceChildren(
      onlyDownloaded ? null : h('option', { value: '', text: 'All books' }),
      ...kept.map((s) => h('option', { value: s.id, text: s.en })));
  }

  // ---- Reader -----------------------------------------------------------------------------------------

  async function openSection(kind, key, verseId) {
    let sec;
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
    await setSection(sec, verseId);
  }

  async function setSection(sec, verseId) {
    const found = verseId === undefined || verseId === null ? -1 : sec.items.findIndex((v) => v.id === verseId);
    const opened = { kind: sec.kind, key: sec.key, sec, idx: Math.max(found, 0) };
    cur = opened;
    await showView('reader', false);
    if (cur !== opened) return;
    const line = $('lines').querySelector('.line.cursor');
    if (line) {
      line.focus({ preventScroll: true });
      line.scrollIntoView({ block: 'center' });
    }
  }

  async function renderReader() {
    const draw = ++draws.reader;
    const open = cur;
    $('reader-empty').hidden = open !== null;
    $('reader-head').replaceChildren();
    $('lines').replaceChildren();
    if (!open) return;
    const saved = await invoke('saved_list').catch(() => []);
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
    $('lines').replaceChildren(...sec.items.map((v, i) => {
      const button = lineButton(v, null);
      button.dataset.i = i;
      button.tabIndex = i === open.idx ? 0 : -1;
      if (i === open.idx) button.classList.add('cursor');
      button.addEventListener('click', (e) => {
        // A click from the keyboard (Enter or Space) carries no press count.
        if (settings.click_shows || e.detail === 0) goLive(i);
        else setCursor(i);
      });
      button.addEventListener('dblclick', () => {
        if (!settings.click_shows) goLive(i);
      });
      return h('li', null, button);
    }));
    setSaveLabel();
    markLive();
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
    cur.idx = i;
    const buttons = $('lines').querySelectorAll('.line');
    const hadFocus = document.activeElement && document.activeElement.matches('#lines .line');
    buttons.forEach((b, n) => {
      b.classList.toggle('cursor', n === i);
      b.tabIndex = n === i ? 0 : -1;
    });
    setSaveLabel();
    const line = buttons[i];
    if (view === 'reader' && line) {
      line.scrollIntoView({ block: 'nearest' });
      if (hadFocus) line.focus({ preventScroll: true });
    }
  }

  function goLive(i) {
    if (!cur || i < 0 || i >= cur.sec.items.length) return;
    // Sent before the cursor moves: moving it lays the list out, which need not hold up the screens.
    call('show_line', { kind: cur.kind, key: cur.key, verseId: cur.sec.items[i].id }).catch(() => {});
    setCursor(i);
  }

  function step(delta) {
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

  async function stepSection(dir, fromLine) {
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

  // ---- Banis, Ang, Hukamnama, History, Saved ---------------------------------------------------------

  async function loadBanis() {
    const draw = ++draws.banis;
    const length = settings.bani_length;
    $('bani-len-now').textContent = BANI_LENGTHS[length] || String(length);
    const list = await invoke('list_banis').catch(() => []);
    if (draw !== draws.banis) return;
    banis = Array.isArray(list) ? list : [];
    renderBanis();
  }

  function renderBanis() {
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

  function buildAngForm() {
    const sel = $('ang-source');
    fillSourceSelect(sel, true);
    const setMax = () => {
      const book = status && status.sources.find((s) => s.id === sel.value);
      $('ang-num').max = book && book.pages > 0 ? book.pages : 1430;
    };
    sel.onchange = setMax;
    setMax();
  }

  async function submitAng(e) {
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

  async function openHukamnama() {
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

  async function openRandom() {
    const key = await invoke('random_shabad').catch(() => null);
    if (key) openSection('shabad', String(key));
    else toast('Save Gurbani first.');
  }

  // One card per entry: its Gurmukhi label above a muted line; pressing it opens the line in the reader.
  const card = (entry, when) => h('li', null,
    h('button', { type: 'button', onclick: () => openSection(entry.kind, entry.key, entry.verseId) },
      h('span', { class: 'gur', lang: 'pa', text: entry.label || '' }),
      h('span', { class: 'sub', text: when })));

  async function loadHistory() {
    const draw = ++draws.history;
    const list = await invoke('history_list').catch(() => []);
    if (draw !== draws.history) return;
    const rows = Array.isArray(list) ? list : [];
    $('history-empty').hidden = rows.length > 0;
    $('history-list').replaceChildren(...rows.map((r) => card(r, new Date(r.ts * 1000).toLocaleString())));
  }

  async function loadSaved() {
    const draw = ++draws.saved;
    const list = await invoke('saved_list').catch(() => []);
    if (draw !== draws.saved) return;
    const rows = Array.isArray(list) ? list : [];
    $('saved-empty').hidden = rows.length > 0;
    $('saved-list').replaceChildren(...rows.map((r) => card(r, new Date(r.ts * 1000).toLocaleDateString())));
  }

  // ---- Following the line on screen ------------------------------------------------------------------

  function markLive() {
    const id = snap.verse && snap.live && snap.live.visible ? snap.verse.id : null;
    for (const b of document.querySelectorAll('#lines .line, #results .line')) {
      if (id !== null && Number(b.dataset.id) === id) b.setAttribute('aria-current', 'true');
      else b.removeAttribute('aria-current');
    }
  }

  async function follow(s) {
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

  function onState(s) {
    snap = s;
    renderPreviews();
    updateToggle();
    follow(s).then(markLive);
    markLive();
    $('b-overview').setAttribute('aria-pressed', s.live && s.live.overview === true ? 'true' : 'false');
    // A language switched from the phone remote; while a save of the page is pending its own list stands.
    const muted = (s.display && s.display.muted) || [];
    if (!savePending && JSON.stringify(muted) !== JSON.stringify(settings.display.muted || [])) {
      settings.display.muted = muted;
      drawLangs();
      renderPreviews();
    }
    announceScreen(s);
  }

  // ---- On-screen panel and previews -------------------------------------------------------------------

  // The languages that can be switched off on screen, in the order of their buttons and of `display.muted`.
  const LANGS = [
    { k: 'gur', name: 'Gurmukhi' }, { k: 'pu', name: 'Punjabi' }, { k: 'en', name: 'English' },
    { k: 'hi', name: 'Hindi' }, { k: 'es', name: 'Spanish' }, { k: 'tl', name: 'Transliteration' },
  ];

  // What the Display view's preview draws while nothing is live: the first line of Ang 1. Its English
  // translations and transliteration are our own plain wording.
  const SAMPLE = {
    id: 1,
    page: 1,
    raag: 'Jap',
    writer: 'Guru Nanak Dev Ji',
    uni: 'ੴ ਸਤਿ ਨਾਮੁ ਕਰਤਾ ਪੁਰਖੁ ਨਿਰਭਉ ਨਿਰਵੈਰੁ ਅਕਾਲ ਮੂਰਤਿ ਅਜੂਨੀ ਸੈਭੰ ਗੁਰ ਪ੍ਰਸਾਦਿ ॥',
    tr: {
      en: {
        bdb: 'One Creator. The Name is true. The Maker, without fear, without hate, beyond time, never born, self-existent. Known by the Guru\'s grace.',
        ms: 'There is one God, whose Name is true: the Creator, fearless and free of enmity, timeless, unborn and self-existent, found by the Guru\'s grace.',
        ssk: 'One God, the true Name, the Creator, free of fear and hate, undying, unborn, self-existent, reached through the Guru\'s grace.',
      },
    },
    tl: { en: 'ik onkaar sat naam kartaa purakh nirbhau nirvair akaal moorat ajoonee saibhang gur prasaad' },
    vis: { sttm: [{ p: 1, t: 'v' }, { p: 4, t: 'y' }, { p: 7, t: 'v' }] },
  };

  function langsInUse() {
    const d = settings.display || {};
    const used = new Set(['gur']);
    for (const key of d.translations || []) used.add(String(key).split('.')[0]);
    if ((d.translit || []).length) used.add('tl');
    for (const k of d.muted || []) used.add(k);
    return LANGS.filter((l) => used.has(l.k));
  }

  // Saved at once, not after the usual pause, so that every output follows the press straight away.
  function setLang(k, on) {
    const muted = new Set(settings.display.muted || []);
    if (on) muted.delete(k);
    else muted.add(k);
    settings.display.muted = LANGS.map((l) => l.k).filter((code) => muted.has(code));
    saveSettings(true);
    renderPreviews();
    markLangs();
  }

  function markLangs() {
    const muted = (settings && settings.display && settings.display.muted) || [];
    for (const b of document.querySelectorAll('button.lang[data-k]')) {
      b.setAttribute('aria-pressed', muted.includes(b.dataset.k) ? 'false' : 'true');
    }
  }

  function langButtons(list) {
    return list.map((l) => h('button', { type: 'button', class: 'lang', 'data-k': l.k, text: l.name, onclick: (e) => {
      const on = e.currentTarget.getAttribute('aria-pressed') !== 'true';
      setLang(l.k, on);
      say(l.name + (on ? ' on.' : ' off.'));
    } }));
  }

  function drawLangs() {
    if (!settings) return;
    const box = $('langs');
    const focused = box.contains(document.activeElement) ? document.activeElement.dataset.k : null;
    box.replaceChildren(...langButtons(langsInUse()));
    markLangs();
    const again = focused && box.querySelector(`button[data-k="${CSS.escape(focused)}"]`);
    if (again) again.focus();
  }

  // The previews draw the page's own look, which can be newer than the core's while a save waits.
  function previewSnap(sample) {
    const display = settings ? settings.display : snap.display;
    if (sample) return { live: { visible: true }, verse: SAMPLE, next: null, display };
    return { ...snap, display };
  }

  function renderPreviews() {
    GurbaniRender.render($('preview'), previewSnap(false), { mode: 'bar', placeholder: t('preview_empty'), base: mediaBase });
    if (view !== 'display') return;
    const live = snap.live || {};
    const empty = !snap.verse && !(typeof live.announcement === 'string' && live.announcement !== '') && live.overview !== true;
    GurbaniRender.render($('preview-display'), previewSnap(empty), { mode: $('prev-mode').value, base: mediaBase });
  }

  function updateToggle() {
    const on = Boolean(snap.live && snap.live.visible === true);
    const button = $('b-toggle');
    button.textContent = t(on ? 'hide' : 'show');
    button.dataset.live = on ? '1' : '0';
    document.querySelector('.onair').dataset.live = on ? '1' : '0';
    $('tally').textContent = t(on ? 'on_air' : 'off_air');
  }

  // One spoken message per change of what the screen shows (the line, or the message shown instead).
  function announceScreen(s) {
    const live = s.live || {};
    const id = s.verse && live.visible === true ? s.verse.id : null;
    // A message counts only while the output shows it, so hiding a message says that the screen is empty.
    const message = live.visible === true && typeof live.announcement === 'string' ? live.announcement : '';
    const key = String(id) + '|' + message;
    if (key === lastAnnounced) return;
    lastAnnounced = key;
    if (message) {
      say('Message on screen: ' + message);
      return;
    }
    if (id === null) {
      say('Screen is empty.');
      return;
    }
    const i = cur ? cur.sec.items.findIndex((v) => v.id === id) : -1;
    const where = i >= 0 ? `Line ${i + 1} of ${cur.sec.items.length}. ` : '';
    say('On screen. ' + where + translationOf(s.verse));
  }

  function toggleVisible() {
    const on = Boolean(snap.live && snap.live.visible === true);
    if (!on && !snap.verse && cur) {
      goLive(cur.idx);
      return;
    }
    call('set_visible', { visible: !on }).catch(() => {});
  }

  function toggleOverview() {
    const live = snap.live || {};
    const on = live.overview === true;
    if (!on && !live.key) {
      toast('Put a line from a shabad on screen first.');
      return;
    }
    call('set_overview', { on: !on }).catch(() => {});
  }

  function restartAuto() {
    clearInterval(autoTimer);
    autoTimer = null;
    if (!$('auto-on').checked) return;
    const secs = Math.max(2, Number(settings && settings.autoplay_secs) || 0);
    autoTimer = setInterval(autoTick, secs * 1000);
  }

  // Moves from the reader's cursor, not from the line on screen.
  function autoTick() {
    if (!(snap.live && snap.live.visible === true) || !cur) return;
    if (cur.idx < cur.sec.items.length - 1) {
      goLive(cur.idx + 1);
    } else if ($('auto-next').checked && cur.sec.next !== null && cur.sec.next !== undefined) {
      stepSection(1, true);
    } else {
      $('auto-on').checked = false;
      restartAuto();
      toast('Reached the end, so moving by itself has stopped.');
    }
  }

  // ---- Keyboard shortcuts -----------------------------------------------------------------------------

  // The order of the key editor's rows and of Help's key table; the first action bound to a key wins.
  const ACTIONS = [
    ['next', 'Next line, on screen'],
    ['prev', 'Previous line, on screen'],
    ['show', 'Put the selected line on screen'],
    ['hide', 'Hide the screen'],
    ['toggle', 'Show or hide'],
    ['next_shabad', 'Next shabad'],
    ['prev_shabad', 'Previous shabad'],
    ['first_line', 'First line of the shabad'],
    ['last_line', 'Last line of the shabad'],
    ['overview', 'Whole shabad with QR code'],
    ['search', 'Go to Search'],
  ];
  const DEFAULT_KEYS = {
    next: 'ArrowDown|ArrowRight|PageDown',
    prev: 'ArrowUp|ArrowLeft|PageUp',
    show: 'Enter| ',
    hide: 'Escape',
    toggle: 'b',
    next_shabad: 'n',
    prev_shabad: 'p',
    search: '/',
    overview: 'o',
    first_line: 'Home',
    last_line: 'End',
  };
  const KEY_NAMES = {
    ' ': 'Space', ArrowDown: '↓', ArrowUp: '↑', ArrowLeft: '←', ArrowRight: '→', Escape: 'Esc',
    PageDown: 'Page Down', PageUp: 'Page Up',
  };
  // Keys that need a line to act on: without a section open or a line from one on screen they do nothing.
  const LINE_ACTIONS = ['next', 'prev', 'show', 'first_line', 'last_line'];
  const MODIFIER_KEYS = ['Shift', 'Control', 'Alt', 'Meta', 'CapsLock'];

  const labelOf = (action) => (ACTIONS.find(([a]) => a === action) || [action, action])[1];

  function keyName(key) {
    if (Object.prototype.hasOwnProperty.call(KEY_NAMES, key)) return KEY_NAMES[key];
    return Array.from(key).length === 1 ? key.toUpperCase() : key;
  }

  // How a key is stored and matched: one character in lower case, any other key by its name.
  const storedKey = (key) => (Array.from(key).length === 1 ? key.toLowerCase() : key);

  const keysOf = (action) => String((settings.keys || {})[action] || '').split('|').filter((k) => k !== '');

  function typing(el) {
    return Boolean(el && (['INPUT', 'TEXTAREA', 'SELECT'].includes(el.tagName) || el.isContentEditable));
  }

  function actionFor(key) {
    const k = storedKey(key);
    const found = ACTIONS.find(([a]) => keysOf(a).includes(k));
    return found ? found[0] : null;
  }

  // Runs before every other key handler of the page while a key binding waits for its key.
  function onCaptureKey(e) {
    if (!capture) return;
    const key = String(e.key || '');
    if (MODIFIER_KEYS.includes(key)) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    if (key === 'Tab') {
      const editor = document.querySelector('#settings-form .shortcuts');
      if (editor && editor.stopCapture) editor.stopCapture();
      else capture = null;
      say('Not changed.');
      return;
    }
    // "|" separates the keys of an action where they are stored, so it cannot be one of them.
    if (key === '|') {
      say('That key cannot be used. Press another key.');
      return;
    }
    capture.done(storedKey(key));
  }

  function focusSearch(selectText) {
    showView('search', false);
    $('q').focus();
    if (selectText) $('q').select();
  }

  function onShortcutKey(e) {
    if ($('wizard').open || capture) return;
    const key = String(e.key || '');
    if ((e.ctrlKey || e.metaKey) && key.toLowerCase() === 'k') {
      e.preventDefault();
      focusSearch(true);
      return;
    }
    if (!settings || !settings.shortcuts || typing(e.target) || e.ctrlKey || e.metaKey || e.altKey) return;
    const action = actionFor(key);
    if (!action) return;
    if ((key === 'Enter' || key === ' ') && e.target !== document.body && e.target.closest &&
        e.target.closest('button, a, summary, [role="button"]')) return;
    if (LINE_ACTIONS.includes(action) && !cur && !(snap.live && snap.live.key)) return;
    e.preventDefault();
    doAction(action);
  }

  // With a section open the reader moves and shows; with none the core steps its own live section.
  function doAction(action) {
    const live = (name, args) => call(name, args).catch(() => {});
    switch (action) {
      case 'next': return cur ? step(1) : live('step_live', { delta: 1 });
      case 'prev': return cur ? step(-1) : live('step_live', { delta: -1 });
      case 'show': return cur ? goLive(cur.idx) : live('set_visible', { visible: true });
      case 'hide': return live('set_visible', { visible: false });
      case 'toggle': return toggleVisible();
      case 'next_shabad': return cur ? stepSection(1) : live('step_section_live', { dir: 1 });
      case 'prev_shabad': return cur ? stepSection(-1) : live('step_section_live', { dir: -1 });
      case 'first_line': return cur ? goLive(0) : live('jump_live', { end: false });
      case 'last_line': return cur ? goLive(cur.sec.items.length - 1) : live('jump_live', { end: true });
      case 'overview': return toggleOverview();
      case 'search': return focusSearch(false);
      default: return undefined;
    }
  }

  // ---- Key editor -------------------------------------------------------------------------------------

  function shortcutsBox() {
    const box = h('div', { class: 'shortcuts' });
    const body = h('div');
    // Kept across redraws, so a screen reader hears each change of its text.
    const spoken = h('p', { class: 'sr-only', 'aria-live': 'assertive' });
    box.append(body, spoken);

    function startCapture(action, add) {
      capture = { action, add, done: (key) => take(action, add, key) };
      draw([action, 'set']);
    }

    function take(action, add, key) {
      const list = add ? keysOf(action) : [];
      settings.keys = settings.keys || {};
      for (const [other] of ACTIONS) {
        if (other !== action) settings.keys[other] = keysOf(other).filter((k) => k.toLowerCase() !== key.toLowerCase()).join('|');
      }
      if (!list.includes(key)) list.push(key);
      settings.keys[action] = list.join('|');
      capture = null;
      saveSettings();
      draw([action, 'set']);
      say(keyName(key) + ' now does: ' + labelOf(action) + '.');
    }

    box.stopCapture = () => {
      const was = capture;
      capture = null;
      draw(was ? [was.action, 'set'] : null);
    };

    function row([action, label]) {
      const keys = keysOf(action);
      const waiting = capture !== null && capture.action === action;
      const shown = waiting ? h('strong', { text: 'Press a key now' })
        : keys.length ? keys.map((k) => h('kbd', { text: keyName(k) }))
          : h('span', { class: 'hint', text: 'No key' });
      const button = (kind, text, name, onclick, disabled) => h('button', {
        type: 'button', 'data-a': action, 'data-b': kind, text, 'aria-label': name, onclick, disabled,
      });
      return h('tr', null,
        h('th', { scope: 'row', text: label }),
        h('td', { class: 'keys' }, shown),
        h('td', { class: 'act' },
          waiting
            ? button('set', 'Cancel', 'Cancel changing ' + label, () => box.stopCapture())
            : button('set', 'Change', 'Change the key for ' + label, () => startCapture(action, false)),
          button('add', 'Add key', 'Add another key for ' + label, () => startCapture(action, true)),
          button('clear', 'Remove', 'Remove the keys for ' + label, () => {
            settings.keys = settings.keys || {};
            settings.keys[action] = '';
            saveSettings();
            draw([action, 'set']);
          }, keys.length === 0)));
    }

    function draw(focus) {
      body.replaceChildren(
        checkbox('Use keyboard shortcuts', () => settings.shortcuts, (v) => { settings.shortcuts = v; }),
        h('p', { class: 'hint', text: 'Press Change, then the key you want. Tab cancels. Shortcuts do nothing while you type in a box.' }),
        h('table', { class: 'keytable' }, h('tbody', null, ACTIONS.map(row))),
        h('div', { class: 'row' }, confirmButton('Put all shortcuts back', 'Press again to put them back', () => {
          settings.keys = { ...DEFAULT_KEYS };
          saveSettings();
          draw(null);
          toast('Shortcuts are back to the start.');
        })));
      spoken.textContent = capture
        ? 'Press the key for ' + labelOf(capture.action) + '. Press Tab to cancel.' : '';
      if (!focus) return;
      const [action, kind] = focus;
      const wanted = body.querySelector(`button[data-a="${action}"][data-b="${kind}"]`);
      const target = wanted && !wanted.disabled ? wanted : body.querySelector(`button[data-a="${action}"]`);
      if (target) target.focus();
    }

    draw(null);
    return box;
  }

  // Until the other Settings groups are built, the view holds the key editor alone.
  function buildSettings() {
    $('settings-form').replaceChildren(group('Keyboard shortcuts', false, [shortcutsBox()]));
  }

  // ---- First-run download dialog ----------------------------------------------------------------------

  const END_PHASES = ['done', 'cancelled', 'error'];

  function savedBooks() {
    return status && Array.isArray(status.sources) ? status.sources.filter((s) => s.verses > 0).map((s) => s.id) : [];
  }

  function openWizard() {
    const have = savedBooks();
    const boxes = SOURCES.map((s) => {
      const box = h('input', { type: 'checkbox', value: s.id });
      box.checked = have.length === 0 || have.includes(s.id);
      return box;
    });
    const dialog = $('wizard');
    $('wiz-body').replaceChildren(
      h('p', { text: 'To use Velkoran Rere without the internet, it saves Gurbani on this computer once. This takes a few minutes and needs the internet only this one time.' }),
      h('fieldset', null, h('legend', { text: 'Books to save' }),
        h('div', { class: 'checks' }, SOURCES.map((s, i) => h('label', null,
          boxes[i], ' ', h('span', null, s.en, ' ', h('span', { lang: 'pa', text: s.pa })))))),
      h('div', { class: 'row' },
        h('button', { type: 'button', class: 'primary big', text: 'Save Gurbani now',
          onclick: () => startSync(boxes.filter((b) => b.checked).map((b) => b.value)) }),
        h('button', { type: 'button', class: 'big', text: 'Not now', onclick: () => {
          settings.setup_done = true;
          saveSettings();
          dialog.close();
        } })));
    if (!dialog.open) dialog.showModal();
  }

  function startSync(sources) {
    const line = h('p', { role: 'status', 'aria-live': 'polite', text: 'Starting' });
    const stop = h('button', { type: 'button', text: 'Stop', onclick: () => invoke('sync_cancel').catch(() => {}) });
    $('wiz-body').replaceChildren(line, h('progress', { max: 1, value: 0, 'aria-label': 'Progress' }),
      h('div', { class: 'row' }, stop));
    stop.focus();
    invoke('sync_start', { sources }).catch((e) => { line.textContent = errorText(e); });
  }

  async function onSync(p) {
    const dialog = $('wizard');
    if (!dialog.open || !p) return;
    const body = $('wiz-body');
    if (!END_PHASES.includes(p.phase)) {
      const line = body.querySelector('[role="status"]');
      if (line) line.textContent = String(p.message ?? '');
      const bar = body.querySelector('progress');
      if (bar) {
        const total = Number(p.total) || 0;
        bar.max = Math.max(1, total);
        bar.value = Math.min(Number(p.done) || 0, total);
      }
      return;
    }
    const fresh = await invoke('db_status').catch(() => null);
    if (fresh) status = fresh;
    refreshChips();
    settings.setup_done = true;
    saveSettings();
    const failed = p.phase === 'error';
    const message = String(p.message ?? '');
    const button = failed
      ? h('button', { type: 'button', class: 'primary big', text: 'Try again', onclick: openWizard })
      : h('button', { type: 'button', class: 'primary big', text: 'Start using Velkoran Rere', onclick: () => dialog.close() });
    body.replaceChildren(
      h('p', { role: 'status', class: failed ? 'status bad' : null,
        text: failed ? 'Something went wrong: ' + message + ' You can try again.' : message }),
      h('div', { class: 'row' }, button));
    button.focus();
    if (p.phase === 'done') say('Gurbani is saved on this computer.');
  }

  // ---- Help -------------------------------------------------------------------------------------------

  // Built from elements: only fixed texts and key names (as text) go in.
  function buildHelp() {
    const strong = (text) => h('strong', { text });
    const kbd = (text) => h('kbd', { text });
    const p = (...kids) => h('p', null, ...kids);
    const keys = h('table', { id: 'help-keys' }, h('tbody', null,
      ACTIONS.map(([action, label]) => h('tr', null,
        h('th', { scope: 'row' }, keysOf(action).map((k) => [kbd(keyName(k)), ' '])),
        h('td', { text: label }))),
      h('tr', null, h('th', { scope: 'row' }, kbd('Ctrl'), '+', kbd('K')), h('td', { text: 'Go to Search, from anywhere' }))));
    $('help-body').replaceChildren(
      h('h3', { text: 'Start here' }),
      h('ol', { class: 'steps' },
        h('li', null, 'Open ', strong('Search'), '. Type the first letter of each word of the line, for example ', kbd('gmsshn'), '.'),
        h('li', null, 'Pick a result. The whole shabad opens under ', strong('Current reading'), '.'),
        h('li', null, 'Press ', kbd('Enter'), ' or click a line to put it on screen. Press ', kbd('Esc'), ' to hide it.')),
      h('h3', { text: 'Keyboard' }),
      p('You can change every key in ', strong('Settings'), ', ', strong('Keyboard shortcuts'), '.'),
      keys,
      h('h3', { text: 'Phone remote and voice search' }),
      p('Open ', strong('Phone remote'), ', turn it on and scan the code with a phone on the same Wi-Fi. The phone can move lines, show and hide, open Banis and lists, and search by speaking in Punjabi.'),
      h('h3', { text: 'Programme lists' }),
      p('Ready lists for Anand Karaj, Antim Ardaas and Nitnem are under ', strong('Programme lists'), '. Make your own for any programme: add shabads, Banis and messages in order, then press Next in list as it goes.'),
      h('h3', { text: 'Without the internet' }),
      p('After Gurbani is saved on this computer, everything works offline. Only today\'s Hukamnama needs the internet.'),
      h('h3', { text: 'For people using a screen reader or a keyboard only' }),
      p('Every part of the app works with the keyboard. When a line goes on screen, a short message says which line it is and reads its translation. Use ', strong('Settings'), ' for high contrast colours and bigger text, and turn off shortcuts if they get in the way of your screen reader.'),
      h('h3', { text: 'Search types' }),
      p(strong('First letters'), ' need only the first letter of every word. Use ', kbd('*'), ' for a letter you are unsure of. ', strong('Whole words'), ' search the Gurmukhi text. ', strong('English'), ' searches the translations.'));
  }

  // ---- Start ------------------------------------------------------------------------------------------

  function wire() {
    $('search-form').addEventListener('submit', (e) => {
      e.preventDefault();
      clearTimeout(searchTimer);
      runSearch(false);
    });
    $('q').addEventListener('input', () => {
      updatePreviewKeys();
      clearTimeout(searchTimer);
      searchTimer = setTimeout(() => runSearch(false), 350);
    });
    for (const radio of document.querySelectorAll('input[name="kind"]')) {
      radio.addEventListener('change', () => {
        hints();
        updatePreviewKeys();
        clearTimeout(searchTimer);
        runSearch(false);
      });
    }
    $('q-source').addEventListener('change', () => {
      clearTimeout(searchTimer);
      runSearch(false);
    });
    $('more').addEventListener('click', () => runSearch(true));
    $('kb-toggle').addEventListener('click', () => {
      const kb = $('kb');
      kb.hidden = !kb.hidden;
      $('kb-toggle').setAttribute('aria-expanded', kb.hidden ? 'false' : 'true');
    });
    $('bani-filter').addEventListener('input', renderBanis);
    $('to-settings').addEventListener('click', (e) => {
      e.preventDefault();
      showView('settings', true);
    });
    $('ang-form').addEventListener('submit', submitAng);
    $('btn-hukam').addEventListener('click', openHukamnama);
    $('btn-random').addEventListener('click', openRandom);
    $('history-clear').addEventListener('click', () => invoke('history_clear').then(loadHistory, () => {}));
    $('b-toggle').addEventListener('click', toggleVisible);
    $('b-next').addEventListener('click', () => step(1));
    $('b-prev').addEventListener('click', () => step(-1));
    $('b-next-shabad').addEventListener('click', () => stepSection(1));
    $('b-prev-shabad').addEventListener('click', () => stepSection(-1));
    $('b-overview').addEventListener('click', toggleOverview);
    $('b-simple').addEventListener('click', () => setSimple(!settings.simple_mode));
    $('auto-on').addEventListener('change', restartAuto);
    $('ann-show').addEventListener('click', () => call('show_announcement', { text: $('ann-text').value }).catch(() => {}));
    $('ann-clear').addEventListener('click', () => call('show_announcement', { text: null }).catch(() => {}));
  }

  async function init() {
    settings = await invoke('get_settings');
    snap = await invoke('get_snapshot');
    status = await invoke('db_status');
    const server = await invoke('server_info').catch(() => null);
    if (server) mediaBase = server.media;
    const kind = document.querySelector(`input[name="kind"][value="${CSS.escape(String(settings.default_search))}"]`);
    if (kind) kind.checked = true;
    buildKeyboard();
    follow(snap);
    fillSourceSelect($('q-source'), false);
    applyLook();
    showView('search', false);
    renderPreviews();
    wire();
    await listen('state', ({ payload }) => onState(payload));
    await listen('presence', ({ payload }) => {
      $('chip-screens').dataset.n = String(payload);
      refreshChips();
    });
    await listen('sync', ({ payload }) => onSync(payload));
    const again = await invoke('server_info').catch(() => null);
    if (again) {
      $('chip-screens').dataset.n = String(again.clients);
      refreshChips();
    }
    if (status.verses === 0 && !settings.setup_done) openWizard();
    else if (status.verses > 0) checkDataUpdate();
  }

  window.addEventListener('keydown', onCaptureKey, true);
  document.addEventListener('keydown', onShortcutKey);

  init().catch((e) => {
    document.body.prepend(h('p', { class: 'status bad', role: 'alert', text: 'Velkoran Rere could not start: ' + errorText(e) }));
  });
})();
