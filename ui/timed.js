// The timed messages view: messages that show by themselves at a set time on chosen days.
import { $, h, liveCall, saveSettings, settings, toast } from './page.js';
import { confirmButton, field } from './forms.js';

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
          if (text.value.trim()) liveCall('show_announcement', { text: text.value }).catch(() => {});
        },
      }),
      confirmButton('Delete', 'Press again to delete', () => {
        entries.splice(entries.indexOf(entry), 1);
        saveSettings();
        buildTimed();
        toast('Timed message deleted.');
      }, 'Delete timed message ' + (i + 1)))));
}

export function buildTimed() {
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
