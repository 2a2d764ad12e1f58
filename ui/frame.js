// The frame around the views: the navigation, simple mode, the status chips, and the app's own look
// (theme, highlight colour, fonts, sizes and labels).
import { $, h, invoke, saveSettings, settings, status, t, toast } from './page.js';
import { buildDisplay } from './display.js';
import { buildScreens, buildSettings } from './settings.js';
import { buildLists } from './lists.js';
import { buildRemote } from './remote.js';
import { buildTimed } from './timed.js';
import { hints } from './search.js';
import { renderReader } from './reader.js';
import { buildAngForm, loadBanis, loadHistory, loadSaved } from './sections.js';
import { drawLangs, updateToggle } from './panel.js';
import { dropCapture } from './keys.js';
import { openWizard } from './wizard.js';
import { buildHelp } from './help.js';

// The view shown.
export let view = 'search';

const NAV = [
  ['grp_find', [['search', 'nav_search'], ['banis', 'nav_banis'], ['ang', 'nav_ang'], ['hukam', 'nav_hukam']]],
  ['grp_reading', [['reader', 'nav_reader'], ['lists', 'nav_lists'], ['history', 'nav_history'], ['saved', 'nav_saved']]],
  ['grp_setup', [['display', 'nav_display'], ['screens', 'nav_screens'], ['golive', 'nav_golive'],
    ['remote', 'nav_remote'], ['timed', 'nav_timed'], ['settings', 'nav_settings'], ['help', 'nav_help']]],
];
const SIMPLE_VIEWS = ['search', 'banis', 'ang', 'hukam', 'reader', 'lists', 'display', 'help'];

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

// ---- Navigation, simple mode and chips --------------------------------------------------------------

const BUILDERS = {
  reader: () => renderReader(), banis: () => loadBanis(), ang: () => buildAngForm(), lists: buildLists,
  history: () => loadHistory(), saved: () => loadSaved(), display: buildDisplay, screens: buildScreens,
  remote: buildRemote, timed: buildTimed, settings: buildSettings, help: buildHelp,
};

// Answers the builder's promise, so that callers who must wait for the draw can.
export function showView(id, focusHeading) {
  view = id;
  dropCapture();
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

export function setSimple(on) {
  settings.simple_mode = on;
  saveSettings();
  buildNav();
  if (on && !SIMPLE_VIEWS.includes(view)) showView('search', true);
  else if (view === 'display') buildDisplay();
  toast(on ? 'Simple mode: only the main pages and options.' : 'All pages and options are back.');
}

export function refreshChips() {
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

export async function checkDataUpdate() {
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

export function applyLook() {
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
