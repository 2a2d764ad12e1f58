// The keyboard shortcuts and the key editor of Settings.
import { $, h, liveCall, saveSettings, say, settings, snap, toast } from './page.js';
import { checkbox, confirmButton } from './forms.js';
import { showView } from './frame.js';
import { cur, goLive, step, stepSection } from './reader.js';
import { toggleOverview, toggleVisible } from './panel.js';

// The key binding waiting for its key in the key editor, if any.
let capture = null;

// A view shown while a binding waits leaves it waiting no more.
export const dropCapture = () => { capture = null; };

// ---- Keyboard shortcuts -----------------------------------------------------------------------------

// The order of the key editor's rows and of Help's key table; the first action bound to a key wins.
export const ACTIONS = [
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

export function keyName(key) {
  if (Object.prototype.hasOwnProperty.call(KEY_NAMES, key)) return KEY_NAMES[key];
  return Array.from(key).length === 1 ? key.toUpperCase() : key;
}

// How a key is stored and matched: one character in lower case, any other key by its name.
const storedKey = (key) => (Array.from(key).length === 1 ? key.toLowerCase() : key);

export const keysOf = (action) => String((settings.keys || {})[action] || '').split('|').filter((k) => k !== '');

function typing(el) {
  return Boolean(el && (['INPUT', 'TEXTAREA', 'SELECT'].includes(el.tagName) || el.isContentEditable));
}

function actionFor(key) {
  const k = storedKey(key);
  const found = ACTIONS.find(([a]) => keysOf(a).includes(k));
  return found ? found[0] : null;
}

// Runs before every other key handler of the page while a key binding waits for its key.
export function onCaptureKey(e) {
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

export function onShortcutKey(e) {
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
  const live = (name, args) => liveCall(name, args).catch(() => {});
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

export function shortcutsBox() {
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
