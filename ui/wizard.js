// The first-run dialog that saves Gurbani on this computer, and its progress.
import { $, SOURCES, errorText, h, invoke, saveSettings, say, setStatus, settings, status } from './page.js';
import { refreshChips } from './frame.js';

const END_PHASES = ['done', 'cancelled', 'error'];

function savedBooks() {
  return status && Array.isArray(status.sources) ? status.sources.filter((s) => s.verses > 0).map((s) => s.id) : [];
}

export function openWizard() {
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

export async function onSync(p) {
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
  if (fresh) setStatus(fresh);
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
