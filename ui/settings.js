// The screens view (OBS links and the sangat screen) and the Settings view.
import { $, builds, call, fill, h, invoke, saveSettings, settings, status, t, toast } from './page.js';
import { checkbox, field, group, redrawAfterSave, select, slider } from './forms.js';
import { applyLook, showView } from './frame.js';
import { GUR_FONT_LIST } from './display.js';
import { loadBanis } from './sections.js';
import { restartAuto } from './panel.js';
import { shortcutsBox } from './keys.js';
import { openWizard } from './wizard.js';

// ---- Screens: OBS links and the sangat screen ------------------------------------------------------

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

export async function buildScreens() {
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

export function buildSettings() {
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
