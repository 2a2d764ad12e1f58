// The form builders of the Display, Settings, screens, remote, timed-message and list views: fields,
// sliders, tick boxes, choices, colours, press-twice buttons, the file dialog and collapsible groups.
import { call, h, saveSettings, settingsSaved, toast } from './page.js';
import { drawLangs, renderPreviews } from './panel.js';

export const freshId = () => 'f' + Math.random().toString(36).slice(2, 8).padEnd(6, '0');

// After a value control changes: store, save soon, and show the change in the previews at once.
export function changed() {
  saveSettings();
  renderPreviews();
}

export function field(label, control, extra) {
  control.id = freshId();
  return h('div', { class: 'field' }, h('label', { for: control.id, text: label }), control, extra);
}

export function slider(label, min, max, step, get, set, unit) {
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

export function checkbox(label, get, set, after) {
  const box = h('input', { type: 'checkbox' });
  box.checked = Boolean(get());
  box.addEventListener('change', () => {
    set(box.checked);
    changed();
    if (after) after();
  });
  return h('label', null, box, ' ', label);
}

export function select(label, options, get, set, after) {
  const sel = h('select', null, options.map(([value, text]) => h('option', { value, text })));
  sel.value = get();
  sel.addEventListener('change', () => {
    set(sel.value);
    changed();
    if (after) after();
  });
  return field(label, sel);
}

export function checkGroup(legend, options, get, set) {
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

export function colorField(label, get, set) {
  const input = h('input', { type: 'color', value: get() });
  input.addEventListener('input', () => {
    set(input.value);
    changed();
  });
  return field(label, input);
}

export function colorOpt(label, get, set, fallback) {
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

export function confirmButton(text, again, action, label) {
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

export async function upload(accept) {
  const file = await pickFile(accept);
  if (!file) return undefined;
  toast('Adding ' + file.name);
  const bytes = await file.arrayBuffer();
  const name = await call('media_save', bytes, { headers: { 'x-name': encodeURIComponent(file.name) } });
  toast('Added ' + file.name + '.');
  return name;
}

export function group(title, open, kids) {
  return h('details', { class: 'group', open: Boolean(open) },
    h('summary', null, h('span', { text: title })), h('div', { class: 'group-body' }, kids));
}

// Views whose tick boxes change what the core reports are drawn again once the save has landed.
export const redrawAfterSave = (build) => () => settingsSaved().then(build);
