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
  // The save the timer will send, as a promise its waiters share, and the last one sent.
  let nextSave = null;
  let lastSave = Promise.resolve();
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
    for (const kid of present(kids)) el.append(typeof kid === 'string' || typeof kid === 'number' ? String(kid) : kid);
    return el;
  }

  // The children left out (null, undefined, false) are dropped: the DOM would write them as text, "null".
  function present(kids) {
    return kids.flat(Infinity).filter((kid) => kid !== null && kid !== undefined && kid !== false);
  }

  // Replaces the children of `el`, leaving out what is left out, as h() does.
  function fill(el, ...kids) {
    el.replaceChildren(...present(kids));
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
    if (!nextSave) {
      let landed;
      nextSave = { promise: new Promise((r) => { landed = r; }), landed: () => landed() };
    }
    const send = () => {
      const sending = nextSave;
      nextSave = null;
      lastSave = invoke('save_settings', { settings })
        .catch((e) => toast(errorText(e)))
        .finally(() => { savePending = false; sending.landed(); });
    };
    if (now === true) send();
    else saveTimer = setTimeout(send, 250);
  }

  // Resolves once every change saved so far has reached the core, however slow it is to answer.
  const settingsSaved = () => (nextSave ? nextSave.promise : lastSave);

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

  // ---- Display look editor ----------------------------------------------------------------------------

  const TRANSLATIONS = [
    ['en.bdb', 'English: BaniDB'], ['en.ms', 'English: Dr. Manmohan Singh'], ['en.ssk', 'English: Sant Singh Khalsa'],
    ['pu.ss', 'Punjabi: Prof. Sahib Singh'], ['pu.bdb', 'Punjabi: BaniDB'], ['pu.ms', 'Punjabi: Dr. Manmohan Singh'],
    ['pu.pss', 'Punjabi: word meanings'], ['hi.ss', 'Hindi: Prof. Sahib Singh'], ['hi.sts', 'Hindi: second source'],
    ['es.sn', 'Spanish'], ['pu.ft', 'Punjabi: Faridkot Teeka (save it in Settings first)'],
  ];
  const TRANSLIT = [['en', 'English letters'], ['hi', 'Hindi (Devanagari)'], ['ur', 'Urdu (Shahmukhi)'], ['ipa', 'IPA']];
  const GUR_FONT_LIST = [
    ['sans', 'Noto Sans (clear, modern)'], ['serif', 'Noto Serif (book style)'], ['mukta', 'Mukta Mahee (light, round)'],
    ['baloo', 'Baloo Paaji (bold, friendly)'], ['anek', 'Anek (narrow, fits more)'], ['tiro', 'Tiro (traditional print)'],
    ['custom', 'My own font'],
  ];
  const BLOCKS = [['gur', 'Gurmukhi line'], ['tl', 'Transliteration'], ['tr', 'Translations'],
    ['info', 'Ang, writer and raag'], ['next', 'Next line']];

  const COLOUR_RESET = {
    gur_color: '', tr_color: '', tl_color: '', info_color: '', next_color: '', bar_style: 'solid', divider: false,
    show_gur: true, bar_opacity: 100, bar_width: 100, bar_offset: 0, bar_radius: 0, shadow: 'none', bar_accent: 'line',
    gur_weight: 600, muted: [], bar_pad: 1, tr_gap: 0.4, line_height: 1.45,
  };

  const DARBAR_SAHIB = {
    vishraam: 'off', bar_style: 'solid', bar_color: '#0d3a8f', bar_opacity: 100, text_color: '#ffffff',
    accent_color: '#ffffff', gur_font: 'sans', gur_weight: 500, tr_font: 'ui', tr_italic: false, size: 1.95,
    trans_size: 88, line_height: 1.4, bar_pad: 1.5, tr_gap: 1.3, translations: ['en.bdb'], translit: [],
    show_info: false, show_next: false, bar_accent: 'none', shadow: 'none', divider: false, align: 'center',
    position: 'bottom', muted: [],
  };
  const NAVY_BAR = {
    bar_color: '#0b3d91', text_color: '#ffffff', bg_color: '#0b1b33', bg_color2: '#1d3b78', bar_opacity: 100,
    bar_width: 100, bar_offset: 0, bar_radius: 0, bar_accent: 'line', accent_color: '#f2a33a', shadow: 'none',
    gur_font: 'sans', bg_mode: 'solid',
  };
  const LOOKS = [
    ['Darbar Sahib (SGPC live)', DARBAR_SAHIB],
    ['Darbar Sahib, with Punjabi', { ...DARBAR_SAHIB, trans_size: 85, bar_pad: 1.1, tr_gap: 0.8, translations: ['pu.ss', 'en.bdb'] }],
    ['Fading band, golden Gurmukhi', {
      bar_style: 'fade', bar_color: '#000000', bar_opacity: 88, text_color: '#ffffff', gur_color: '#ffd34d',
      accent_color: '#ffd34d', gur_font: 'sans', gur_weight: 700, size: 3.6, trans_size: 48,
      translations: ['pu.ss', 'en.bdb'], translit: [], show_info: false, show_next: false, bar_accent: 'none',
      shadow: 'soft', divider: true, align: 'center', position: 'bottom', muted: [],
    }],
    ['Minimal', {
      bar_style: 'none', text_color: '#ffffff', gur_weight: 600, size: 3.2, trans_size: 46, show_info: false,
      show_next: false, bar_accent: 'none', shadow: 'strong', divider: false, align: 'center',
    }],
    ['Minimal, Gurmukhi only', {
      bar_style: 'none', text_color: '#ffffff', gur_weight: 600, size: 3.6, show_info: false, show_next: false,
      bar_accent: 'none', shadow: 'strong', muted: ['pu', 'en', 'hi', 'es', 'tl'],
    }],
    ['Navy bar', NAVY_BAR],
    ['Kesri on navy', {
      bar_color: '#0b1b33', text_color: '#ffffff', gur_color: '#f2a33a', bg_color: '#0b1b33', bg_color2: '#1d3b78',
      bar_opacity: 100, bar_accent: 'line', accent_color: '#f2a33a', shadow: 'none',
    }],
    ['Floating card', {
      bar_color: '#0b1b33', text_color: '#ffffff', bar_opacity: 88, bar_width: 84, bar_offset: 3, bar_radius: 14,
      bar_accent: 'glow', accent_color: '#f2a33a', shadow: 'soft',
    }],
    ['Over video, no bar', { text_color: '#ffffff', bar_opacity: 0, bar_accent: 'none', shadow: 'strong' }],
    ['Clean white', {
      bar_color: '#ffffff', text_color: '#10213a', bg_color: '#ffffff', bg_color2: '#e8eef8', bar_opacity: 100,
      bar_accent: 'line', accent_color: '#c27400', shadow: 'none', vignette: false, bg_mode: 'solid',
    }],
    ['Yellow on black, easiest to read', {
      bar_color: '#000000', text_color: '#ffee00', tr_color: '#ffffff', tl_color: '#ffffff', bg_color: '#000000',
      bar_opacity: 100, bar_accent: 'none', shadow: 'none', bg_mode: 'solid', vignette: false,
    }],
    ['Gurdwara hall screen', {
      bg_mode: 'gradient', bg_color: '#0b1b33', bg_color2: '#3b2410', text_color: '#ffffff', gur_color: '#ffd27a',
      gur_font: 'serif', vignette: true, valign: 'center',
    }],
  ];
  const START_LOOK = {
    ...COLOUR_RESET, ...NAVY_BAR, size: 3.4, trans_size: 50, translit_size: 45, info_size: 30, next_size: 55,
    full_scale: 135, line_height: 1.45, letter_spacing: 0, gur_weight: 600, tr_font: 'ui', tr_italic: false,
    tl_italic: true, align: 'center', valign: 'center', position: 'bottom', bg_dim: 45, bg_blur: 0, vignette: true,
    transition: 'fade', animations: true, padding: [0, 0, 0, 0], ann_size: 90, order: ['gur', 'tl', 'tr', 'info', 'next'],
    vis_long_color: '#ff6b6b', vis_short_color: '#ffd23f',
  };

  // The look's sliders: field -> label, min, max, step, unit text.
  const SLIDERS = {
    size: ['Gurmukhi size', 1.5, 9, 0.1], trans_size: ['Translation size', 20, 110, 5, '%'],
    translit_size: ['Transliteration size', 20, 110, 5, '%'], info_size: ['Ang and writer size', 15, 80, 5, '%'],
    next_size: ['Next line size', 20, 100, 5, '%'], ann_size: ['Message size', 40, 160, 5, '%'],
    full_scale: ['Full screen text, bigger by', 80, 220, 5, '%'], tr_gap: ['Gap above the translation', 0, 3, 0.1],
    line_height: ['Space between lines', 1, 2.4, 0.05], letter_spacing: ['Space between letters', -0.05, 0.3, 0.01, ' em'],
    bar_width: ['Bar width', 40, 100, 1, '%'], bar_offset: ['Gap from the edge', 0, 15, 0.5, '%'],
    bar_pad: ['Bar height (space above and below the text)', 0.3, 3, 0.1],
    bar_radius: ['Rounded corners', 0, 40, 1], bar_opacity: ['Bar see-through', 0, 100, 1, '%'],
    bg_dim: ['Darken the picture', 0, 90, 1, '%'], bg_blur: ['Blur the picture', 0, 30, 1, ' px'],
    corner_size: ['Size', 50, 250, 5, '%'],
  };
  const PADDING_SIDES = ['Top', 'Right', 'Bottom', 'Left'];
  const PADDING_RANGE = [0, 30, 1, '%'];

  // The look's lists of choices: field -> [value, text] pairs.
  const CHOICES = {
    gur_font: GUR_FONT_LIST,
    tr_font: [['ui', 'Plain (sans-serif)'], ['atkinson', 'Atkinson Hyperlegible (easy to read)'],
      ['serif', 'Georgia (book style)'], ['system', "This computer's font"]],
    vishraam: [['off', 'Do not show'], ['colour', 'Coloured words'], ['underline', 'Underlined words'],
      ['mark', 'A mark after the word']],
    vishraam_source: [['sttm', 'SikhiToTheMax'], ['igurbani', 'iGurbani'], ['sttm2', 'SikhiToTheMax, alternate']],
    bar_style: [['solid', 'Solid band'], ['fade', 'Dark at the bottom, fading up (as on live broadcasts)'],
      ['none', 'No band, text only']],
    position: [['bottom', 'Bottom'], ['top', 'Top']],
    align: [['center', 'In the middle'], ['left', 'On the left'], ['right', 'On the right']],
    bar_accent: [['line', 'Accent line'], ['glow', 'Soft glow'], ['none', 'Nothing']],
    shadow: [['none', 'None'], ['soft', 'Soft'], ['strong', 'Strong, for busy video'], ['outline', 'Outline']],
    valign: [['center', 'In the middle'], ['top', 'At the top'], ['bottom', 'At the bottom']],
    bg_mode: [['solid', 'One colour'], ['gradient', 'Two colours blended'], ['image', 'A picture']],
    transition: [['fade', 'Fade in'], ['slide', 'Slide up'], ['none', 'Change at once']],
    corner_pos: [['none', 'Do not show'], ['top-left', 'Top left'], ['top-right', 'Top right'],
      ['bottom-left', 'Bottom left'], ['bottom-right', 'Bottom right']],
  };
  const WEIGHTS = [['400', 'Regular'], ['500', 'Medium'], ['600', 'Semi bold'], ['700', 'Bold'], ['800', 'Extra bold']];
  const COLOURS = ['bar_color', 'text_color', 'bg_color', 'accent_color', 'bg_color2', 'vis_long_color', 'vis_short_color'];
  const OWN_COLOURS = [['Gurmukhi', 'gur_color'], ['Translation', 'tr_color'], ['Transliteration', 'tl_color'],
    ['Ang and writer', 'info_color'], ['Next line', 'next_color']];
  const FLAGS = ['larivaar', 'show_next', 'show_info', 'show_gur', 'divider', 'corner_clock', 'tr_italic', 'tl_italic',
    'vignette', 'animations'];
  const MEDIA_FIELDS = ['bg_image', 'corner_image', 'custom_font'];
  const CORNER_TEXT_MAX = 80;

  // What a pasted value must be for each field of the look: the form's own options and ranges, so that a
  // pasted look can never hold what the form cannot make (and the core would refuse).
  const optionKeys = (pairs) => pairs.map(([k]) => k);
  const inRange = (v, [, min, max]) => typeof v === 'number' && Number.isFinite(v) && v >= min && v <= max;
  const isColour = (v) => typeof v === 'string' && /^#[0-9a-fA-F]{6}$/.test(v);
  const isMediaName = (v) => v === '' || (typeof v === 'string' && /^[A-Za-z0-9_-][A-Za-z0-9._-]{0,118}$/.test(v));
  const listOf = (keys) => (v) => Array.isArray(v) && v.every((k) => keys.includes(k)) && new Set(v).size === v.length;
  const LOOK_RULES = {
    ...Object.fromEntries(Object.entries(SLIDERS).map(([k, range]) => [k, (v) => inRange(v, range)])),
    ...Object.fromEntries(Object.entries(CHOICES).map(([k, pairs]) => [k, (v) => optionKeys(pairs).includes(v)])),
    ...Object.fromEntries(COLOURS.map((k) => [k, isColour])),
    ...Object.fromEntries(OWN_COLOURS.map(([, k]) => [k, (v) => v === '' || isColour(v)])),
    ...Object.fromEntries(FLAGS.map((k) => [k, (v) => v === true || v === false])),
    ...Object.fromEntries(MEDIA_FIELDS.map((k) => [k, isMediaName])),
    gur_weight: (v) => Number.isInteger(v) && v >= 0 && v <= 65535,
    padding: (v) => Array.isArray(v) && v.length === 4 && v.every((n) => inRange(n, PADDING_RANGE)),
    corner_text: (v) => typeof v === 'string' && v.length <= CORNER_TEXT_MAX,
    translations: listOf(optionKeys(TRANSLATIONS)),
    translit: listOf(optionKeys(TRANSLIT)),
    order: listOf(optionKeys(BLOCKS)),
    muted: (v) => listOf(LANGS.map((l) => l.k))(v),
  };

  // The fields of a pasted text that fit the current look; none when the text is no object.
  function pastedFields(text, d) {
    let value;
    try {
      value = JSON.parse(text);
    } catch {
      return {};
    }
    if (!value || typeof value !== 'object' || Array.isArray(value)) return {};
    const taken = {};
    for (const [k, v] of Object.entries(value)) {
      if (Object.hasOwn(d, k) && LOOK_RULES[k] && LOOK_RULES[k](v)) taken[k] = v;
    }
    return taken;
  }

  const deepCopy = (value) => JSON.parse(JSON.stringify(value));
  const mediaAddress = (name) => mediaBase + '/media/' + encodeURIComponent(name);
  // Each build takes the next number; only the newest one writes the form.
  let displayBuild = 0;

  async function buildDisplay(keepOpen) {
    const build = ++displayBuild;
    const d = settings.display;
    const form = $('display-form');
    const open = new Set([...form.querySelectorAll(':scope > details.group[open]')].map((g) => g.dataset.k));
    if (keepOpen) open.add(keepOpen);
    $('prev-mode').onchange = renderPreviews;
    const [background, font, corner] = await Promise.all([backgroundPicker(d), fontPicker(d), cornerPicker(d)]);
    if (build !== displayBuild || d !== settings.display) return;

    const slide = (k) => {
      const [label, min, max, step, unit] = SLIDERS[k];
      return slider(label, min, max, step, () => d[k], (v) => { d[k] = v; }, unit);
    };
    const choose = (label, k, after) => select(label, CHOICES[k], () => d[k], (v) => { d[k] = v; }, after);
    const flag = (label, k) => checkbox(label, () => d[k], (v) => { d[k] = v; });
    const colour = (label, k) => colorField(label, () => d[k], (v) => { d[k] = v; });
    const textColour = d.text_color;

    const sections = [
      ['looks', 'Ready looks and my looks', presetsBox()],
      ['what', 'What to show', [
        h('fieldset', { class: 'langs' }, h('legend', { text: 'Languages on screen' }),
          h('div', { class: 'lang-toggles' }, langButtons(LANGS))),
        h('p', { class: 'hint', text: 'Switch a language off for a while. The translations picked below stay picked, so switching it back on brings them back.' }),
        checkGroup('Translations to show (in this order)', TRANSLATIONS, () => d.translations, (v) => { d.translations = v; }),
        checkGroup('Transliteration to show', TRANSLIT, () => d.translit, (v) => { d.translit = v; }),
        h('div', { class: 'checks' },
          flag('Larivaar (words joined together)', 'larivaar'),
          flag('Show Ang, writer and raag', 'show_info'),
          flag('Show the next line, small', 'show_next'),
          flag('A thin line under the Gurmukhi', 'divider')),
        h('h3', { text: 'Order, top to bottom' }),
        orderList(d),
      ]],
      ['sizes', 'Sizes and spacing', [
        ['size', 'trans_size', 'translit_size', 'info_size', 'next_size', 'ann_size', 'full_scale', 'tr_gap',
          'line_height', 'letter_spacing'].map(slide),
        h('p', { class: 'hint', text: 'Translation and other sizes are a percent of the Gurmukhi size.' }),
      ]],
      ['fonts', 'Fonts', [
        choose('Gurmukhi font', 'gur_font'),
        select('Gurmukhi weight', WEIGHTS, () => String(d.gur_weight), (v) => { d.gur_weight = Number(v); }),
        font,
        choose('Translation font', 'tr_font'),
        h('div', { class: 'checks' }, flag('Translation in italics', 'tr_italic'), flag('Transliteration in italics', 'tl_italic')),
      ]],
      ['colours', 'Colours', [
        colour('Bar colour', 'bar_color'), colour('Text colour', 'text_color'),
        colour('Full screen background', 'bg_color'), colour('Accent line or glow', 'accent_color'),
        h('h3', { text: 'Own colour for each part' }),
        h('p', { class: 'hint', text: 'Leave a box unticked to use the text colour.' }),
        OWN_COLOURS.map(([label, k]) => colorOpt(label, () => d[k], (v) => { d[k] = v; }, () => textColour)),
      ]],
      ['vis', 'Pauses (Vishraams)', [
        choose('Show pauses as', 'vishraam'), choose('Pauses from', 'vishraam_source'),
        colour('Long pause colour', 'vis_long_color'), colour('Short pause colour', 'vis_short_color'),
      ]],
      ['bar', 'The bar (OBS lower third)', [
        choose('Bar style', 'bar_style'), choose('Bar position', 'position'), choose('Text lines up', 'align'),
        ['bar_width', 'bar_offset', 'bar_pad', 'bar_radius', 'bar_opacity'].map(slide),
        choose('Edge of the bar', 'bar_accent'), choose('Shadow behind the text', 'shadow'),
        h('p', { class: 'hint', text: 'Bar see-through at 0% leaves only the text, which suits video with the shadow on.' }),
      ]],
      ['full', 'Full screen (sangat screen)', [
        choose('Text sits', 'valign'), choose('Background', 'bg_mode'),
        colour('Second colour for the blend', 'bg_color2'),
        background,
        slide('bg_dim'), slide('bg_blur'),
        h('div', { class: 'checks' }, flag('Darker edges', 'vignette')),
        h('h3', { text: 'Space around the text' }),
        PADDING_SIDES.map((side, i) => {
          const [min, max, step, unit] = PADDING_RANGE;
          return slider(side, min, max, step, () => (Array.isArray(d.padding) ? d.padding[i] : 0), (v) => {
            if (!Array.isArray(d.padding) || d.padding.length !== 4) d.padding = [0, 0, 0, 0];
            d.padding[i] = v;
          }, unit);
        }),
      ]],
      ['corner', 'Name or logo in a corner', corner],
      ['motion', 'Changing lines', [
        select('When the line changes', CHOICES.transition, () => d.transition, (v) => {
          d.transition = v;
          d.animations = v !== 'none';
        }),
      ]],
    ];
    const kept = settings.simple_mode ? sections.filter(([k]) => ['looks', 'what', 'sizes'].includes(k)) : sections;
    const firstVisit = open.size === 0;
    form.replaceChildren(...kept.map(([k, title, body]) => {
      const g = group(title, firstVisit ? k === 'looks' || k === 'what' : open.has(k), body);
      g.dataset.k = k;
      return g;
    }));
    if (keepOpen) {
      const summary = form.querySelector(`details.group[data-k="${keepOpen}"] > summary`);
      if (summary) summary.focus();
    }
    drawLangs();
    renderPreviews();
  }

  // A change that reshapes the form: save, rebuild it keeping `keep` open, and show the look.
  function lookChanged(keep) {
    saveSettings();
    buildDisplay(keep);
    renderPreviews();
  }

  function presetsBox() {
    const nameBox = h('input', { type: 'text', maxlength: 60, placeholder: 'For example: Sunday diwan' });
    const pasteBox = h('textarea', { id: freshId(), rows: 3, placeholder: 'Paste a look that was copied from Velkoran Rere' });
    const presets = settings.presets;
    const saveLook = () => {
      const name = nameBox.value.trim();
      if (!name) {
        nameBox.focus();
        toast('Type a name for the look first.');
        return;
      }
      const same = presets.find((p) => p.name === name);
      if (same) same.display = deepCopy(settings.display);
      else presets.push({ name, display: deepCopy(settings.display) });
      lookChanged('looks');
      toast('Saved as ' + name + '.');
    };
    const usePasted = () => {
      const taken = pastedFields(pasteBox.value, settings.display);
      if (!Object.keys(taken).length) {
        toast('That is not a copied look.');
        return;
      }
      Object.assign(settings.display, taken);
      lookChanged('looks');
      toast('Look applied.');
    };
    const copyLook = () => navigator.clipboard.writeText(JSON.stringify(settings.display)).then(
      () => toast('Copied. Paste it into Velkoran Rere on another computer.'),
      () => toast('Copying is blocked here.'));
    return [
      h('p', { class: 'hint', text: 'Pick a ready look, then change anything below. Your own looks are saved here too.' }),
      h('div', { class: 'looks' }, LOOKS.map(([name, values]) => h('button', {
        type: 'button', text: name,
        onclick: () => {
          settings.display = { ...settings.display, ...deepCopy(COLOUR_RESET), ...deepCopy(values) };
          lookChanged('looks');
          toast(name + ' applied.');
        },
      }))),
      presets.length ? h('h3', { text: 'My looks' }) : null,
      presets.length ? h('ul', { class: 'my-looks' }, presets.map((p) => h('li', null,
        h('span', { text: p.name }),
        h('button', {
          type: 'button', text: 'Use', 'aria-label': 'Use ' + p.name,
          onclick: () => {
            settings.display = deepCopy(p.display);
            lookChanged('looks');
            toast(p.name + ' applied.');
          },
        }),
        h('button', {
          type: 'button', text: 'Update', 'aria-label': 'Save the current look as ' + p.name,
          onclick: () => {
            p.display = deepCopy(settings.display);
            saveSettings();
            toast(p.name + ' updated.');
          },
        }),
        confirmButton('Delete', 'Press again to delete', () => {
          presets.splice(presets.indexOf(p), 1);
          lookChanged('looks');
          toast(p.name + ' deleted.');
        })))) : null,
      field('Save this look as', nameBox, h('button', { type: 'button', class: 'primary', text: 'Save look', onclick: saveLook })),
      h('h3', { text: 'Share a look' }),
      h('div', { class: 'row' }, h('button', { type: 'button', text: 'Copy this look', onclick: copyLook })),
      h('div', { class: 'paste-look' }, h('label', { for: pasteBox.id, text: 'Paste a look' }), pasteBox),
      h('div', { class: 'row' }, h('button', { type: 'button', text: 'Use pasted look', onclick: usePasted })),
      h('div', { class: 'row' }, confirmButton('Reset everything to the start look', 'Press again to reset', () => {
        settings.display = { ...settings.display, ...deepCopy(START_LOOK) };
        lookChanged('looks');
        toast('Back to the start look.');
      })),
    ];
  }

  function orderList(d) {
    const labels = new Map(BLOCKS);
    const start = Array.isArray(d.order) && d.order.length ? d.order : optionKeys(BLOCKS);
    const known = start.filter((k, i) => labels.has(k) && start.indexOf(k) === i);
    const whole = [...known, ...optionKeys(BLOCKS).filter((k) => !known.includes(k))];
    // A stored order that was cleaned up here is saved, so the core and the form agree.
    const cleaned = start === d.order && whole.join() !== start.join();
    d.order = whole;
    if (cleaned) saveSettings();
    const list = h('ol', { class: 'order', 'aria-label': 'Order of the parts, top to bottom' });
    const draw = () => list.replaceChildren(...d.order.map((k, i) => h('li', null,
      h('span', { text: labels.get(k) }),
      h('button', { type: 'button', text: 'Up', 'data-k': k, 'data-dir': 'up', 'aria-label': 'Move ' + labels.get(k) + ' up',
        disabled: i === 0, onclick: () => move(i, -1) }),
      h('button', { type: 'button', text: 'Down', 'data-k': k, 'data-dir': 'down', 'aria-label': 'Move ' + labels.get(k) + ' down',
        disabled: i === d.order.length - 1, onclick: () => move(i, 1) }))));
    const move = (i, dir) => {
      const j = i + dir;
      if (j < 0 || j >= d.order.length) return;
      const k = d.order[i];
      [d.order[i], d.order[j]] = [d.order[j], d.order[i]];
      saveSettings();
      renderPreviews();
      draw();
      const same = list.querySelector(`button[data-k="${k}"][data-dir="${dir < 0 ? 'up' : 'down'}"]`);
      const other = list.querySelector(`button[data-k="${k}"][data-dir="${dir < 0 ? 'down' : 'up'}"]`);
      (same.disabled ? other : same).focus();
      say(labels.get(k) + ' is now number ' + (j + 1) + '.');
    };
    draw();
    return list;
  }

  async function mediaOfKind(kind) {
    const list = await invoke('media_list').catch(() => []);
    return (Array.isArray(list) ? list : []).filter((m) => m.kind === kind);
  }

  // A picture added through the file dialog; nothing when it was cancelled or failed (already shown).
  const addPicture = () => upload('image/*').catch(() => undefined);

  async function backgroundPicker(d) {
    const pictures = await mediaOfKind('image');
    const card = (value, text) => {
      const radio = h('input', { type: 'radio', name: 'bgimg', value });
      radio.checked = value === (d.bg_image || '');
      radio.addEventListener('change', () => {
        d.bg_image = value;
        if (value) d.bg_mode = 'image';
        changed();
      });
      return h('label', { class: 'thumb' }, radio,
        value ? h('img', { src: mediaAddress(value), alt: '' }) : h('span', { class: 'none' }), h('span', { text }));
    };
    return h('div', { class: 'media-pick' },
      h('fieldset', { class: 'thumbs' }, h('legend', { text: 'Background picture' }),
        card('', 'No picture'), pictures.map((p) => card(p.name, p.name))),
      h('div', { class: 'row' },
        h('button', {
          type: 'button', text: 'Add a picture',
          onclick: async () => {
            const name = await addPicture();
            if (!name) return;
            d.bg_image = name;
            d.bg_mode = 'image';
            lookChanged('full');
          },
        }),
        d.bg_image ? confirmButton('Remove this picture', 'Press again to remove it', async () => {
          try {
            await call('media_delete', { name: d.bg_image });
          } catch {
            return;
          }
          d.bg_image = '';
          if (d.bg_mode === 'image') d.bg_mode = 'solid';
          lookChanged('full');
          toast('Picture removed. A copy is kept in the removed folder.');
        }) : null));
  }

  async function cornerPicker(d) {
    const pictures = await mediaOfKind('image');
    const corner = select('Corner', CHOICES.corner_pos, () => d.corner_pos || 'none', (v) => { d.corner_pos = v; });
    const cornerSelect = corner.querySelector('select');
    // Words or a picture go on screen at once: a hidden corner moves to the top right.
    const place = () => {
      if ((d.corner_pos || 'none') === 'none' && (d.corner_text || d.corner_image)) {
        d.corner_pos = 'top-right';
        cornerSelect.value = 'top-right';
      }
    };
    const words = h('input', { type: 'text', maxlength: CORNER_TEXT_MAX, placeholder: 'For example: Gurdwara Sahib, Rere', value: d.corner_text || '' });
    words.addEventListener('input', () => {
      d.corner_text = words.value;
      place();
      changed();
    });
    const picture = select('Picture or logo', [['', 'No picture'], ...pictures.map((p) => [p.name, p.name])],
      () => d.corner_image || '', (v) => {
        d.corner_image = v;
        place();
      });
    picture.append(h('button', {
      type: 'button', text: 'Add a picture',
      onclick: async () => {
        const name = await addPicture();
        if (!name) return;
        d.corner_image = name;
        place();
        lookChanged('corner');
      },
    }));
    const clock = checkbox('Show the time', () => d.corner_clock, (v) => {
      d.corner_clock = v;
      if (v && (d.corner_pos || 'none') === 'none') {
        d.corner_pos = 'top-right';
        cornerSelect.value = 'top-right';
      }
    });
    const [label, min, max, step, unit] = SLIDERS.corner_size;
    return [
      field('Words', words), picture, corner, h('div', { class: 'checks' }, clock),
      slider(label, min, max, step, () => d.corner_size, (v) => { d.corner_size = v; }, unit),
      h('p', { class: 'hint', text: 'Shows on the bar and the full screen, for a Gurdwara or channel name. A PNG with a see-through background looks best.' }),
    ];
  }

  async function fontPicker(d) {
    const fonts = await mediaOfKind('font');
    const first = ['', fonts.length ? 'Pick a font' : 'No fonts added yet'];
    return h('div', { class: 'media-pick' },
      select('My own Gurmukhi font', [first, ...fonts.map((f) => [f.name, f.name])], () => d.custom_font || '', (v) => {
        d.custom_font = v;
        if (v) d.gur_font = 'custom';
      }),
      h('div', { class: 'row' }, h('button', {
        type: 'button', text: 'Add a font file',
        onclick: async () => {
          const name = await upload('.ttf,.otf,.woff,.woff2').catch(() => undefined);
          if (!name) return;
          d.custom_font = name;
          d.gur_font = 'custom';
          lookChanged('fonts');
        },
      })),
      h('p', { class: 'hint', text: 'Use a Unicode Gurmukhi font (TTF, OTF, WOFF). Old ASCII fonts such as GurbaniAkhar show the wrong letters.' }));
  }

  // ---- Screens: OBS links and the sangat screen ------------------------------------------------------

  // Each view that waits for the core before drawing numbers its builds; only the newest one writes.
  const builds = { screens: 0, remote: 0, lists: 0 };
  // Views whose tick boxes change what the core reports are drawn again once the save has landed.
  const redrawAfterSave = (build) => () => settingsSaved().then(build);

  function copyBox(link) {
    return h('div', { class: 'urlbox' }, h('code', { text: link }),
      h('button', {
        type: 'button', text: t('copy'),
        onclick: () => navigator.clipboard.writeText(link).then(() => toast(t('copied')), () => toast(link)),
      }));
  }

  function linkRow(label, hint, link) {
    return [h('h3', { text: label }), h('p', { class: 'hint', text: hint }), copyBox(link)];
  }

  async function buildScreens() {
    const build = ++builds.screens;
    const info = await invoke('server_info').catch(() => null);
    const monitors = await invoke('list_monitors').catch(() => []);
    if (build !== builds.screens) return;
    const names = Array.isArray(monitors) ? monitors : [];
    const monitor = h('select', { id: 'mon-sel' }, names.map((name, i) => h('option', { value: i, text: name })));
    monitor.value = names.length > 1 ? '1' : '0';
    const running = Boolean(info && info.running);
    fill($('screens-body'),
      running ? null : h('p', { class: 'status bad', text: 'The sharing service could not start. Close other copies of Velkoran Rere and open the app again.' }),
      running ? h('div', null,
        linkRow('For OBS: Gurbani bar', 'Lower third. Transparent, so only the bar shows over your video.', info.overlay),
        linkRow('For OBS or a TV: full screen', 'The whole shabad screen for the sangat. Open this link in any browser on a TV or in OBS.', info.viewer),
        h('p', { class: 'status', 'aria-live': 'polite', text: info.clients + ' ' + t(info.clients === 1 ? 'screens_1' : 'screens_n') + '.' })) : null,
      h('h3', { text: 'How to add it to OBS' }),
      h('ol', { class: 'steps' },
        ['In OBS, under Sources, press the plus button and choose Browser.', 'Paste the link above into the URL box.',
          'Set Width to 1920 and Height to 1080. Press OK.', 'Pick a line here. It appears in OBS straight away.']
          .map((text) => h('li', { text }))),
      h('h3', { text: 'Sangat screen (projector or TV)' }),
      h('p', { class: 'hint', text: "Connect the projector, then in this computer's display settings set the screens to extend the desktop, not mirror it. Pick the screen and open the full screen display on it." }),
      h('div', { class: 'row' },
        h('label', { for: 'mon-sel', text: 'Screen' }), monitor,
        h('button', {
          type: 'button', class: 'primary', text: 'Open sangat screen',
          onclick: () => call('open_viewer', { monitor: Number(monitor.value) || 0 })
            .then(() => toast('Sangat screen opened.'), () => {}),
        }),
        h('button', { type: 'button', text: 'Close sangat screen', onclick: () => call('close_viewer').catch(() => {}) })),
      h('h3', { text: 'Other devices' }),
      h('div', { class: 'checks' }, checkbox('Let other devices on this network open these links (a phone, a TV). Restart the app after changing.',
        () => settings.lan, (v) => { settings.lan = v; }, redrawAfterSave(buildScreens))));
  }

  // ---- Settings ---------------------------------------------------------------------------------------

  // The core's own default of the QR link, which an emptied field stores.
  const QR_BASE_DEFAULT = 'https://www.searchgurbani.com/shabad?id={id}';
  const OWN_ACCENT = '#f2a33a';

  function accentField() {
    const own = /^#/.test(settings.accent || '');
    const picker = h('input', { type: 'color', 'aria-label': 'My own highlight colour', value: own ? settings.accent : OWN_ACCENT, hidden: !own });
    const list = h('select', null, [['kesri', 'Kesri (saffron)'], ['blue', 'Blue'], ['green', 'Green'], ['maroon', 'Maroon'],
      ['purple', 'Purple'], ['own', 'My own colour']].map(([value, text]) => h('option', { value, text })));
    list.value = own ? 'own' : settings.accent;
    list.addEventListener('change', () => {
      picker.hidden = list.value !== 'own';
      settings.accent = list.value === 'own' ? picker.value : list.value;
      saveSettings();
      applyLook();
    });
    picker.addEventListener('input', () => {
      settings.accent = picker.value;
      saveSettings();
      applyLook();
    });
    return field('Highlight colour', list, picker);
  }

  function qrField() {
    const box = h('input', { type: 'url', spellcheck: 'false', value: settings.qr_base || '' });
    box.addEventListener('change', () => {
      settings.qr_base = box.value.trim() || QR_BASE_DEFAULT;
      saveSettings();
    });
    return [field('Link in the QR code', box),
      h('p', { class: 'hint', text: '{id} is replaced by the shabad number. The sangat scans the code to read the whole shabad on their phone.' })];
  }

  function dataBox() {
    const grouped = (n) => Number(n).toLocaleString();
    const books = status ? (status.sources || []).filter((s) => s.verses > 0) : [];
    return h('fieldset', null, h('legend', { text: 'Gurbani on this computer' }),
      status ? h('p', { text: status.verses === 0 ? 'Nothing saved yet.' : grouped(status.verses) + ' lines saved, ' + status.banis + ' Banis.' }) : null,
      status && books.length ? h('ul', null, books.map((s) => h('li', { text: s.name + ': ' + grouped(s.verses) + ' lines' }))) : null,
      h('div', { class: 'checks' }, checkbox('Also save the Faridkot Teeka (a long Punjabi explanation, makes the download bigger)',
        () => settings.keep_teeka, (v) => { settings.keep_teeka = v; })),
      h('p', { class: 'hint', text: 'After ticking it, press Save or update Gurbani once. Then pick it under Display, What to show.' }),
      h('div', { class: 'row' }, h('button', { type: 'button', class: 'primary', text: 'Save or update Gurbani', onclick: () => openWizard() })));
  }

  function buildSettings() {
    const s = settings;
    const pick = (label, key, options, after) => select(label, options, () => s[key], (v) => { s[key] = v; }, after);
    const tick = (label, key, after) => checkbox(label, () => s[key], (v) => { s[key] = v; }, after);
    const groups = [
      ['How this app looks', [
        pick('Colours', 'theme', [['auto', 'Match my computer'], ['light', 'Light'], ['dark', 'Dark'],
          ['contrast', 'High contrast (black, white, yellow)']], applyLook),
        accentField(),
        slider('Text size in the app', 0.85, 2, 0.05, () => s.ui_scale, (v) => {
          s.ui_scale = v;
          document.documentElement.style.setProperty('--ui-scale', String(v));
        }),
        pick('Letters in the app', 'ui_font', [['atkinson', 'Atkinson Hyperlegible (easiest to read)'],
          ['system', "This computer's font"], ['serif', 'Book style']], applyLook),
        pick('Spacing', 'density', [['comfortable', 'Roomy'], ['compact', 'Compact, fits more']], applyLook),
        pick('On screen now panel', 'panel_side', [['right', 'On the right'], ['left', 'On the left']], applyLook),
        pick('App language', 'ui_lang', [['en', 'English'], ['pa', 'ਪੰਜਾਬੀ'], ['hi', 'हिन्दी']], () => {
          applyLook();
          showView('settings');
        }),
        h('div', { class: 'checks' }, tick('Less movement (no animations in the app)', 'reduce_motion', applyLook)),
      ]],
      ['Gurbani in this app', [
        pick('Gurmukhi font in the lists', 'reader_font', GUR_FONT_LIST.filter(([k]) => k !== 'custom'), applyLook),
        slider('Gurmukhi size in the lists', 1, 3.2, 0.1, () => s.reader_size, (v) => {
          s.reader_size = v;
          document.documentElement.style.setProperty('--reader-size', String(v));
        }, ' rem'),
        h('div', { class: 'checks' },
          tick('Show the translation under each line', 'reader_translation', applyLook),
          tick('Show the English transliteration under each line', 'reader_translit', applyLook)),
      ]],
      ['Reading and controls', [
        pick('Length of the Banis', 'bani_length', [['short', 'Short (SGPC minimum)'], ['medium', 'Medium'],
          ['long', 'Long'], ['extra', 'Extra long']], () => loadBanis()),
        slider('Seconds per line when moving by itself', 2, 60, 1, () => s.autoplay_secs, (v) => {
          s.autoplay_secs = v;
          restartAuto();
        }, ' s'),
        pick('Search starts with', 'default_search', [['first_start', 'First letters, from the start'],
          ['first_any', 'First letters, anywhere'], ['word', 'Whole Gurmukhi words'], ['english', 'English words']]),
        h('div', { class: 'checks' }, tick('Clicking a line puts it on screen straight away (untick to click once to pick, twice to show)', 'click_shows')),
      ]],
      ['Keyboard shortcuts', [shortcutsBox()]],
      ['QR code link', qrField()],
    ];
    $('settings-form').replaceChildren(...groups.map(([title, body], i) => group(title, i === 0, body)), dataBox());
  }

  // ---- Programme lists --------------------------------------------------------------------------------

  const KIND_NAME = { bani: 'Bani', shabad: 'Shabad', ang: 'Ang', message: 'Message' };
  let lists = [];
  let editing = null;

  async function runItem(item) {
    if (item.type === 'message') {
      await call('show_announcement', { text: item.label }).catch(() => {});
      return;
    }
    const sec = await invoke('get_section', { kind: item.type, key: item.key }).catch(() => null);
    if (!sec) {
      toast('That part is not saved on this computer. Save Gurbani in Settings.');
      return;
    }
    await setSection(sec);
    goLive(0);
  }

  // The part is recorded before it is opened, so a part that cannot be opened is still the current one.
  function startList(list, i) {
    if (!list.items.length) return undefined;
    playing = { list, idx: i };
    drawListNow();
    return runItem(list.items[i]);
  }

  function moveInList(dir) {
    if (!playing) return undefined;
    const j = playing.idx + dir;
    if (j < 0) toast('This is the first part of the list.');
    else if (j >= playing.list.items.length) toast('That was the last part of the list.');
    else return startList(playing.list, j);
    return undefined;
  }

  function stopList() {
    playing = null;
    drawListNow();
  }

  function drawListNow() {
    const box = $('list-now');
    if (!playing) {
      box.hidden = true;
      box.replaceChildren();
    } else {
      const { list, idx } = playing;
      const part = list.items[idx];
      box.hidden = false;
      box.replaceChildren(
        h('p', { class: 'list-title' }, h('strong', { text: list.name }), ', part ' + (idx + 1) + ' of ' + list.items.length),
        h('p', { class: 'list-part', lang: part.type === 'message' ? null : 'pa', text: part.label }),
        h('div', { class: 'btns' },
          h('button', { type: 'button', text: 'Previous in list', disabled: idx === 0, onclick: () => moveInList(-1) }),
          h('button', { type: 'button', class: 'primary', text: 'Next in list', disabled: idx === list.items.length - 1, onclick: () => moveInList(1) }),
          h('button', { type: 'button', text: 'Stop list', onclick: stopList })));
    }
    if (view === 'lists') buildLists();
  }

  const partCount = (n) => n + (n === 1 ? ' part' : ' parts');
  // A part's label as one line of the view: a message's line breaks read as spaces.
  const partLabel = (item) => (item.type === 'message' ? item.label.replace(/\s*\n\s*/g, ' ') : item.label || item.key);

  async function buildLists() {
    const body = $('lists-body');
    const build = ++builds.lists;
    if (editing) {
      await drawEditor(body, build);
      return;
    }
    const answer = await invoke('sequences_list').catch(() => []);
    if (build !== builds.lists) return;
    lists = Array.isArray(answer) ? answer : [];
    const running = (l) => Boolean(playing && playing.list.id === l.id);
    body.replaceChildren(
      h('p', { class: 'hint', text: 'A list holds a programme in order: shabads, Banis and messages. Press Start, then Next in list in the On screen now panel as the programme goes on.' }),
      lists.length ? h('ul', { class: 'seq-list' }, lists.map((l) => h('li', { 'data-on': running(l) ? '1' : '0' },
        h('p', { class: 'seq-name' }, h('strong', { text: l.name }),
          h('span', { class: 'sub', text: partCount(l.items.length) + (running(l) ? ', running now' : '') })),
        l.items.length ? h('ol', { class: 'seq-peek' }, l.items.map((item, i) => h('li', null,
          h('button', {
            type: 'button', class: 'linkish', 'aria-label': 'Start ' + l.name + ' from part ' + (i + 1),
            onclick: () => startList(l, i),
          }, h('span', { class: 'kind', text: KIND_NAME[item.type] || item.type }), ' ',
          h('span', { lang: item.type === 'message' ? null : 'pa', text: partLabel(item) }))))) : null,
        h('div', { class: 'actions' },
          h('button', { type: 'button', class: 'primary', text: 'Start', 'aria-label': 'Start ' + l.name, disabled: !l.items.length, onclick: () => startList(l, 0) }),
          h('button', {
            type: 'button', text: 'Edit', 'aria-label': 'Edit ' + l.name,
            onclick: () => {
              editing = deepCopy(l);
              buildLists();
            },
          }),
          confirmButton('Delete', 'Press again to delete', async () => {
            try {
              await call('sequence_delete', { id: l.id });
            } catch {
              return;
            }
            if (running(l)) stopList();
            buildLists();
            toast(l.name + ' deleted.');
          }, 'Delete ' + l.name))))) : h('p', { class: 'hint', text: 'No lists yet. Save Gurbani first to get the ready-made ones, or make a new list.' }),
      h('div', { class: 'row' },
        h('button', {
          type: 'button', class: 'primary', text: 'New list',
          onclick: () => {
            editing = { id: null, name: '', items: [] };
            buildLists();
          },
        }),
        h('button', {
          type: 'button', text: 'Bring back the ready-made lists',
          onclick: async () => {
            try {
              await call('sequences_restore');
            } catch {
              return;
            }
            buildLists();
            toast('Ready-made lists are back.');
          },
        })));
  }

  async function drawEditor(container, build) {
    const record = editing;
    const choices = banis.length ? banis : await invoke('list_banis').catch(() => []);
    if (build !== builds.lists || record !== editing) return;
    const baniRows = Array.isArray(choices) ? choices : [];
    const name = h('input', { type: 'text', maxlength: 80, value: record.name });
    name.addEventListener('input', () => { record.name = name.value; });
    const parts = h('ol', { class: 'order seq-items', 'aria-label': 'Parts of the list, in order' });
    const drawParts = () => parts.replaceChildren(...(record.items.length ? record.items.map((item, i) => h('li', null,
      h('span', { class: 'kind', text: KIND_NAME[item.type] || item.type }),
      h('span', { class: 'what', lang: item.type === 'message' ? null : 'pa', text: item.label || item.key }),
      h('button', { type: 'button', text: 'Up', 'data-i': i, 'data-dir': 'up', 'aria-label': 'Move part ' + (i + 1) + ' up', disabled: i === 0, onclick: () => move(i, -1) }),
      h('button', { type: 'button', text: 'Down', 'data-i': i, 'data-dir': 'down', 'aria-label': 'Move part ' + (i + 1) + ' down', disabled: i === record.items.length - 1, onclick: () => move(i, 1) }),
      h('button', {
        type: 'button', text: 'Remove', 'aria-label': 'Remove part ' + (i + 1),
        onclick: () => {
          record.items.splice(i, 1);
          drawParts();
          say('Removed.');
        },
      }))) : [h('li', { class: 'hint', text: 'Nothing in this list yet. Add parts below.' })]));
    const move = (i, dir) => {
      const j = i + dir;
      [record.items[i], record.items[j]] = [record.items[j], record.items[i]];
      drawParts();
      const same = parts.querySelector(`button[data-i="${j}"][data-dir="${dir < 0 ? 'up' : 'down'}"]`);
      const other = parts.querySelector(`button[data-i="${j}"][data-dir="${dir < 0 ? 'down' : 'up'}"]`);
      (same.disabled ? other : same).focus();
      say('Now part ' + (j + 1) + '.');
    };
    const add = (item) => {
      record.items.push(item);
      drawParts();
      say('Added as part ' + record.items.length + '.');
    };
    const open = cur;
    const baniSelect = h('select', null, baniRows.map((b) => h('option', { value: b.id, text: (b.translit || '') + '  ' + (b.uni || '') })));
    const message = h('textarea', { rows: 2 });
    const save = async () => {
      if (!record.name.trim()) {
        name.focus();
        toast('Give the list a name.');
        return;
      }
      let id;
      try {
        id = await call('sequence_save', { id: record.id, name: record.name, items: record.items });
      } catch {
        return;
      }
      editing = null;
      if (playing && record.id !== null && playing.list.id === record.id) {
        // A running list saved without parts cannot go on: it stops.
        playing = record.items.length ? { list: { ...record, id }, idx: Math.min(playing.idx, record.items.length - 1) } : null;
        drawListNow();
      }
      buildLists();
      toast('List saved.');
    };
    drawParts();
    container.replaceChildren(
      h('h3', { text: record.id !== null ? 'Change the list' : 'New list' }),
      field('Name of the list', name),
      parts,
      h('fieldset', { class: 'add-parts' }, h('legend', { text: 'Add a part' }),
        h('div', { class: 'row' },
          h('button', {
            type: 'button', text: 'Add what is open now', disabled: !open,
            onclick: () => add({ type: open.kind, key: open.key, label: open.sec.title || '' }),
          }),
          open ? h('span', { class: 'hint', lang: 'pa', text: open.sec.title || '' })
            : h('span', { class: 'hint', text: 'Open a shabad or Bani first, then come back.' })),
        baniRows.length ? field('A Bani', baniSelect, h('button', {
          type: 'button', text: 'Add Bani',
          onclick: () => {
            const b = baniRows.find((r) => String(r.id) === baniSelect.value);
            if (b) add({ type: 'bani', key: String(b.id), label: b.uni || '' });
          },
        })) : null,
        field('A message', message, h('button', {
          type: 'button', text: 'Add message',
          onclick: () => {
            const text = message.value.trim();
            if (!text) {
              message.focus();
              return;
            }
            add({ type: 'message', key: '', label: text });
            message.value = '';
          },
        }))),
      h('div', { class: 'row' },
        h('button', { type: 'button', class: 'primary', text: 'Save list', onclick: save }),
        h('button', {
          type: 'button', text: 'Cancel',
          onclick: () => {
            editing = null;
            buildLists();
          },
        })));
    name.focus();
  }

  // ---- Phone remote -----------------------------------------------------------------------------------

  async function buildRemote() {
    const build = ++builds.remote;
    const info = await invoke('remote_info').catch(() => null);
    if (build !== builds.remote) return;
    const redraw = redrawAfterSave(buildRemote);
    const tick = (label, key) => checkbox(label, () => settings[key], (v) => { settings[key] = v; }, redraw);
    fill($('remote-body'),
      h('p', { class: 'hint', text: 'Control the screen from a phone: next and previous line, show and hide, open Banis and lists, show messages, and search by speaking in Punjabi.' }),
      h('div', { class: 'checks' },
        tick('Turn on the phone remote', 'remote_on'),
        tick('Let other devices on this network connect (needed for phones). Restart the app after changing.', 'lan')),
      info && settings.remote_on ? h('div', { class: 'remote-box' },
        // The core's QR picture goes in as an image, never as markup of the page.
        h('div', { class: 'qr', role: 'img', 'aria-label': 'QR code that opens the remote with the PIN filled in' },
          typeof info.qr === 'string' ? h('img', { src: 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(info.qr), alt: '' }) : null),
        h('div', null,
          h('p', { text: 'Scan the code with the phone camera, or open this link on the phone:' }),
          h('div', { class: 'urlbox' }, h('code', { text: info.url })),
          h('p', null, 'PIN: ', h('b', { class: 'pin', text: String(info.pin).split('').join(' ') })),
          h('div', { class: 'row' }, h('button', { type: 'button', text: 'Make a new PIN', onclick: newPin })),
          info.lan ? null : h('p', { class: 'status bad', text: 'Phones cannot connect yet. Tick "Let other devices on this network connect" above, then restart the app.' }))) : null,
      h('h3', { text: 'Voice search' }),
      h('p', { class: 'hint', text: 'On the phone remote, open Search and press Speak. Say the start of the line in Punjabi. It works in Chrome on Android. If the Speak button does not show, use the microphone on the phone keyboard instead.' }),
      h('h3', { text: 'Safety' }),
      h('p', { class: 'hint', text: 'Only someone with the PIN can use the remote. After 8 wrong PINs it locks for a minute. Turn the remote off when you do not need it.' }));
  }

  async function newPin() {
    let pin;
    try {
      pin = await call('remote_new_pin');
    } catch {
      return;
    }
    // The core holds the new PIN already; the page's copy must too, or its next whole save would undo it.
    settings.remote_pin = pin;
    buildRemote();
    toast('New PIN made. Phones using the old one must scan again.');
  }

  // ---- Timed messages ---------------------------------------------------------------------------------

  const DAYS = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'];
  const DURATIONS = [[30, '30 seconds'], [60, '1 minute'], [120, '2 minutes'], [300, '5 minutes'], [600, '10 minutes'],
    [0, 'Until I remove it']];

  // The time in milliseconds in base 36, moved on past any id already in the list.
  function newTimedId(entries) {
    const taken = new Set(entries.map((e) => e.id));
    let ms = Date.now();
    while (taken.has(ms.toString(36))) ms += 1;
    return ms.toString(36);
  }

  function timedEntry(entry, i, entries) {
    const text = h('textarea', { rows: 2 });
    text.value = entry.text || '';
    text.addEventListener('input', () => {
      entry.text = text.value;
      saveSettings();
    });
    const time = h('input', { type: 'time', value: entry.time || '' });
    time.addEventListener('change', () => {
      if (!time.value) return;
      entry.time = time.value;
      saveSettings();
    });
    const days = DAYS.map((name, n) => {
      const box = h('input', { type: 'checkbox' });
      box.checked = (entry.days || []).includes(n);
      box.addEventListener('change', () => {
        const now = new Set((entry.days || []).filter((d) => Number.isInteger(d) && d >= 0 && d <= 6));
        if (box.checked) now.add(n);
        else now.delete(n);
        entry.days = [...now].sort((a, b) => a - b);
        saveSettings();
      });
      return h('label', null, box, ' ', name);
    });
    const secs = h('select', null, DURATIONS.map(([value, label]) => h('option', { value, text: label })));
    secs.value = String(entry.secs);
    secs.addEventListener('change', () => {
      entry.secs = Number(secs.value);
      saveSettings();
    });
    const on = h('input', { type: 'checkbox' });
    on.checked = Boolean(entry.on);
    on.addEventListener('change', () => {
      entry.on = on.checked;
      saveSettings();
    });
    return h('li', null, h('fieldset', { class: 'timed' }, h('legend', { text: 'Timed message ' + (i + 1) }),
      field('Message', text), field('Time', time),
      h('fieldset', { class: 'days' }, h('legend', { text: 'Days (none ticked means every day)' }), days),
      field('Stays on screen for', secs),
      h('div', { class: 'row' },
        h('label', null, on, ' Turned on'),
        h('button', {
          type: 'button', text: 'Show it now',
          onclick: () => {
            if (text.value.trim()) call('show_announcement', { text: text.value }).catch(() => {});
          },
        }),
        confirmButton('Delete', 'Press again to delete', () => {
          entries.splice(entries.indexOf(entry), 1);
          saveSettings();
          buildTimed();
          toast('Timed message deleted.');
        }, 'Delete timed message ' + (i + 1)))));
  }

  function buildTimed() {
    if (!Array.isArray(settings.schedule)) settings.schedule = [];
    const entries = settings.schedule;
    $('timed-body').replaceChildren(
      h('p', { class: 'hint', text: 'Messages that show by themselves at a set time, for example the langar time or a reminder before Rehras Sahib. Velkoran Rere must be open at that time.' }),
      entries.length ? h('ol', { class: 'timed-list' }, entries.map((e, i) => timedEntry(e, i, entries)))
        : h('p', { class: 'hint', text: 'No timed messages yet.' }),
      h('div', { class: 'row' }, h('button', {
        type: 'button', class: 'primary', text: 'Add a timed message',
        onclick: () => {
          entries.push({ id: newTimedId(entries), time: '18:00', days: [], text: '', secs: 60, on: true });
          saveSettings();
          buildTimed();
          const areas = $('timed-body').querySelectorAll('.timed textarea');
          areas[areas.length - 1].focus();
        },
      })));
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
    fill(sel,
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
