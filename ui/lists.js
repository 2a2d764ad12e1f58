// Programme lists: the list view, the running list in the On screen now panel, and the list editor.
import { $, builds, call, deepCopy, h, invoke, liveCall, say, toast } from './page.js';
import { confirmButton, field } from './forms.js';
import { view } from './frame.js';
import { cur, goLive, setSection } from './reader.js';
import { banis } from './sections.js';

const KIND_NAME = { bani: 'Bani', shabad: 'Shabad', ang: 'Ang', message: 'Message' };
let lists = [];
let editing = null;
// The running list and the index of its current part.
let playing = null;

async function runItem(item) {
  if (item.type === 'message') {
    await liveCall('show_announcement', { text: item.label }).catch(() => {});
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

export async function buildLists() {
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
  // A press while the list is on its way is let go: a new list would be stored twice. The button is not
  // disabled, which would take the focus from it.
  let saving = false;
  const save = async () => {
    if (saving) return;
    if (!record.name.trim()) {
      name.focus();
      toast('Give the list a name.');
      return;
    }
    let id;
    saving = true;
    try {
      id = await call('sequence_save', { id: record.id, name: record.name, items: record.items });
    } catch {
      return;
    } finally {
      saving = false;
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
