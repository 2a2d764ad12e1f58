// The keyboard of the main window against the real core with the small corpus: every default key with a
// section open in the reader and with none, where keys must not act, the key editor in Settings, and the
// key table of Help.
import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { startMainCore, openBrowser, openMainWindow, announced } from './lib/main-window.mjs';
import { untilCore, untilSettings, openShabad, textIs, pauseClock } from './lib/operator.mjs';
import { until } from '../lib/until.mjs';

let browser;
let core;
let defaults;
let win;

before(async () => {
  browser = await openBrowser();
  core = await startMainCore();
  defaults = await core.invoke('get_settings');
});
after(async () => {
  await Promise.allSettled([browser?.close(), core?.close()]);
});
afterEach(async () => {
  await win?.done();
  win = null;
  await core.invoke('set_overview', { on: false });
  await core.invoke('save_settings', { settings: defaults });
});

async function open(options = {}, settings = {}) {
  await core.invoke('save_settings', { settings: { ...defaults, ...settings } });
  win = await openMainWindow(browser, core, options);
  return win.page;
}

const bodyKey = async (page, key) => {
  await page.evaluate(() => document.activeElement?.blur());
  await page.keyboard.press(key);
};
// Waits until the page has drawn the core's snapshot `s`, so that the next key reads it.
const pageHas = (page, s) => page.waitForFunction(([visible, overview]) =>
  document.getElementById('b-toggle').dataset.live === (visible ? '1' : '0') &&
  document.getElementById('b-overview').getAttribute('aria-pressed') === String(overview), [s.live.visible, s.live.overview]);
const commands = async (names) => (await win.names()).filter((n) => names.includes(n)).length;
const LIVE_COMMANDS = ['show_line', 'set_visible', 'step_live', 'step_section_live', 'jump_live', 'set_overview'];

test('every default key with a section open drives the reader', async () => {
  const page = await open();
  const sec = await openShabad(page, core, '45', undefined);
  const next = await core.invoke('get_section', { kind: 'shabad', key: sec.next });
  const last = sec.items.length - 1;
  const on = (i) => (s) => s.live.key === '45' && s.verse?.id === sec.items[i].id && s.live.visible;
  const cases = [
    ['Enter', on(0)], ['ArrowDown', on(1)], ['ArrowRight', on(2)], ['PageDown', on(3)], ['ArrowUp', on(2)],
    ['ArrowLeft', on(1)], ['PageUp', on(0)], ['End', on(last)], ['Home', on(0)],
    ['Escape', (s) => !s.live.visible], [' ', on(0)], ['b', (s) => !s.live.visible], ['b', on(0)],
    ['o', (s) => s.live.overview], ['o', (s) => !s.live.overview],
    ['n', (s) => s.live.key === sec.next && s.verse?.id === next.items[0].id],
    ['p', (s) => s.live.key === '45' && s.verse?.id === sec.items[0].id],
  ];
  for (const [key, check] of cases) {
    await bodyKey(page, key === ' ' ? 'Space' : key);
    const s = await untilCore(core, check).catch((e) => { throw new Error(`key ${JSON.stringify(key)}: ${e.message}`); });
    await pageHas(page, s);
  }
  await bodyKey(page, '/');
  await page.waitForFunction(() => !document.getElementById('view-search').hidden && document.activeElement.id === 'q');
});

test('with no section open the keys drive the core\'s own line; line keys need a live line', async () => {
  const sec = await core.invoke('get_section', { kind: 'shabad', key: '45' });
  const next = await core.invoke('get_section', { kind: 'shabad', key: sec.next });
  await core.invoke('show_line', { kind: 'shabad', key: '45', verseId: sec.items[2].id });
  // The reader cannot load the live section, so it stays empty.
  const page = await open({ rules: { get_section: { fail: 'Not now.' } } });
  const at = (i, key = '45', items = sec.items) => (s) => s.live.key === key && s.verse?.id === items[i].id && s.live.visible;
  const cases = [
    ['ArrowDown', 'step_live', { delta: 1 }, at(3)], ['ArrowUp', 'step_live', { delta: -1 }, at(2)],
    ['End', 'jump_live', { end: true }, at(sec.items.length - 1)], ['Home', 'jump_live', { end: false }, at(0)],
    ['Escape', 'set_visible', { visible: false }, (s) => !s.live.visible],
    ['Enter', 'set_visible', { visible: true }, at(0)],
    ['n', 'step_section_live', { dir: 1 }, at(0, sec.next, next.items)],
    ['p', 'step_section_live', { dir: -1 }, at(0)],
    ['o', 'set_overview', { on: true }, (s) => s.live.overview],
  ];
  for (const [key, name, args, check] of cases) {
    await bodyKey(page, key);
    const s = await untilCore(core, check).catch((e) => { throw new Error(`key ${key}: ${e.message}`); });
    await pageHas(page, s);
    const sent = (await win.calls()).filter((c) => LIVE_COMMANDS.includes(c.name)).at(-1);
    assert.deepEqual([sent.name, sent.args], [name, args], key);
  }
  assert.equal(await page.locator('#lines .line').count(), 0, 'the reader stayed empty');

  // Nothing open and nothing from a section live: the line keys are left alone, the others still act.
  await win.done();
  const fresh = await startMainCore();
  try {
    win = await openMainWindow(browser, fresh);
    for (const key of ['ArrowDown', 'Enter', 'Home', 'End', 'ArrowUp']) await bodyKey(win.page, key);
    await bodyKey(win.page, 'Escape');
    await win.page.waitForFunction(() => window.mirevaltTest.names().includes('set_visible'));
    assert.deepEqual((await win.calls()).filter((c) => LIVE_COMMANDS.includes(c.name)).map((c) => [c.name, c.args]),
      [['set_visible', { visible: false }]]);
    await win.done();
  } finally {
    win = null;
    await fresh.close();
  }
});

test('a key pressed while the line before it is on its way acts after it: Down then Escape stays hidden', async () => {
  const page = await open();
  const sec = await openShabad(page, core, '45', undefined);
  await bodyKey(page, 'Enter');
  await untilCore(core, (s) => s.verse?.id === sec.items[0].id && s.live.visible, 'the first line on screen');
  await page.evaluate(() => window.mirevaltTest.setRule('show_line', { hold: true, once: true }));
  await bodyKey(page, 'ArrowDown');
  await page.waitForFunction(() => window.mirevaltTest.heldCount('show_line') === 1);
  const hides = await commands(['set_visible']);
  await bodyKey(page, 'Escape');
  // Only the held line can let the Hide go, so the count cannot move until it is released.
  assert.equal(await commands(['set_visible']), hides, 'Hide went out while the line was on its way');
  await page.evaluate(() => window.mirevaltTest.release('show_line'));
  await untilCore(core, (s) => s.verse?.id === sec.items[1].id && !s.live.visible, 'the second line, hidden');
});

test('keys keep their own job on buttons and in fields; Ctrl+K goes to Search from anywhere', async () => {
  const page = await open();
  const sec = await openShabad(page, core, '45', undefined);
  await page.click(`#lines .line[data-id="${sec.items[1].id}"]`);
  await untilCore(core, (s) => s.verse?.id === sec.items[1].id && s.live.visible);
  const before = await commands(LIVE_COMMANDS);

  // Enter and Space on a focused control do that control's job.
  await page.focus('#nav button[data-view="help"]');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => !document.getElementById('view-help').hidden);
  await page.focus('.ann summary');
  await page.keyboard.press('Space');
  await page.waitForFunction(() => document.querySelector('.ann').open);

  // In a text box, a text area, a tick box, a slider and a select no shortcut acts.
  await page.evaluate(() => {
    const range = document.createElement('input');
    range.type = 'range';
    range.id = 'probe-range';
    document.getElementById('help-body').append(range);
  });
  for (const selector of ['#q', '#ann-text', '#auto-next', '#probe-range', '#q-source']) {
    await page.evaluate((s) => { document.querySelector(s).closest('.view')?.removeAttribute('hidden'); }, selector);
    await page.focus(selector);
    for (const key of ['b', 'Escape', 'n', 'ArrowDown']) await page.keyboard.press(key);
  }
  assert.equal(await commands(LIVE_COMMANDS), before, 'no key acted');
  assert.equal((await core.invoke('get_snapshot')).live.visible, true);

  // Ctrl+K from a text area: Search, with its text selected.
  await page.click('#nav button[data-view="help"]');
  await page.evaluate(() => { document.getElementById('q').value = 'gmsshn'; });
  await page.focus('#ann-text');
  await page.keyboard.press('Control+k');
  await page.waitForFunction(() => !document.getElementById('view-search').hidden && document.activeElement.id === 'q');
  await until('the search text selected', () => page.$eval('#q', (q) => [q.selectionStart, q.selectionEnd]), [0, 6]);
  // The search key goes there too, without selecting.
  await page.$eval('#q', (q) => q.setSelectionRange(2, 2));
  await page.click('#nav button[data-view="help"]');
  await bodyKey(page, '/');
  await page.waitForFunction(() => document.activeElement.id === 'q');
  await until('the search text kept, not selected',
    () => page.$eval('#q', (q) => [q.value, q.selectionStart, q.selectionEnd]), ['gmsshn', 2, 2]);
});

test('shortcuts off: no key acts but Ctrl+K; Shift+B does "b"; a key of two actions does the first', async () => {
  let page = await open({}, { shortcuts: false });
  await openShabad(page, core, '45', undefined);
  await bodyKey(page, 'Enter');
  await bodyKey(page, 'b');
  await page.click('#nav button[data-view="help"]');
  await bodyKey(page, 'Control+K');
  await page.waitForFunction(() => document.activeElement.id === 'q');
  assert.equal(await commands(LIVE_COMMANDS), 0);
  await win.done();

  page = await open({}, { keys: { ...defaults.keys, hide: 'Escape|x', toggle: 'x|b' } });
  const sec = await openShabad(page, core, '45', undefined);
  await page.click(`#lines .line[data-id="${sec.items[0].id}"]`);
  await untilCore(core, (s) => s.live.visible && s.verse?.id === sec.items[0].id);
  await bodyKey(page, 'x');
  const hidden = await untilCore(core, (s) => !s.live.visible);
  await bodyKey(page, 'x');
  await page.waitForFunction(() => window.mirevaltTest.names().filter((n) => n === 'set_visible').length === 2);
  assert.deepEqual((await win.calls()).filter((c) => c.name === 'set_visible').map((c) => c.args.visible), [false, false],
    'x belongs to "hide", which comes first');
  // Show or hide acts on what the page last heard, so the page must have heard of the hiding first.
  await pageHas(page, hidden);
  await bodyKey(page, 'Shift+B');
  await untilCore(core, (s) => s.live.visible);
});

test('with the download dialog open no key acts, not even Ctrl+K', async () => {
  const empty = await startMainCore({ verses: false });
  try {
    win = await openMainWindow(browser, empty);
    const { page } = win;
    await page.waitForFunction(() => document.getElementById('wizard').open);
    await page.focus('#wiz-body input');
    for (const key of ['Control+K', 'Meta+K', '/', 'b', 'n', 'ArrowDown']) await page.keyboard.press(key);
    assert.equal(await page.evaluate(() => document.activeElement.closest('#wizard') !== null), true, 'the focus stayed in the dialog');
    assert.equal(await page.evaluate(() => document.getElementById('wizard').open), true);
    assert.equal(await commands(LIVE_COMMANDS), 0);
    await win.done();
  } finally {
    win = null;
    await empty.close();
  }
});

// The key editor: what a row shows, and the focus and spoken text after each step.
const row = (page, action) => page.evaluate((a) => {
  const tr = document.querySelector(`#settings-form button[data-a="${a}"]`).closest('tr');
  return {
    keys: tr.querySelector('.keys').textContent,
    kbds: [...tr.querySelectorAll('.keys kbd')].map((k) => k.textContent),
    set: tr.querySelector('[data-b="set"]').textContent,
    setName: tr.querySelector('[data-b="set"]').getAttribute('aria-label'),
    clearOff: tr.querySelector('[data-b="clear"]').disabled,
  };
}, action);
const focused = (page) => page.evaluate(() => [document.activeElement.dataset.a, document.activeElement.dataset.b]);
const spoken = (page) => page.textContent('#settings-form .shortcuts [aria-live="assertive"]');

async function openEditor(page) {
  await page.click('#nav button[data-view="settings"]');
  await page.click('#settings-form details.group:has(.shortcuts) > summary');
  await page.waitForSelector('#settings-form table.keytable');
}

test('the key editor: a key taken from another action; Enter, Space and Escape are keys; Tab cancels', async () => {
  const page = await open();
  await openEditor(page);
  await until('the keys of Next line',
    () => row(page, 'next'), { keys: '↓→Page Down', kbds: ['↓', '→', 'Page Down'], set: 'Change', setName: 'Change the key for Next line, on screen', clearOff: false });
  await until('the keys of Show', async () => (await row(page, 'show')).kbds, ['Enter', 'Space']);
  await until("the Add button's name",
    () => page.getAttribute('#settings-form [data-a="next"][data-b="add"]', 'aria-label'), 'Add another key for Next line, on screen');
  await until("the Remove button's name",
    () => page.getAttribute('#settings-form [data-a="next"][data-b="clear"]', 'aria-label'), 'Remove the keys for Next line, on screen');

  await page.click('#settings-form [data-a="next"][data-b="set"]');
  await until('Next line awaiting a key',
    () => row(page, 'next'), { keys: 'Press a key now', kbds: [], set: 'Cancel', setName: 'Cancel changing Next line, on screen', clearOff: false });
  await until("the focus on Next line's Change", () => focused(page), ['next', 'set']);
  await until('the spoken prompt', () => spoken(page), 'Press the key for Next line, on screen. Press Tab to cancel.');
  await page.keyboard.press('Shift');
  assert.equal((await row(page, 'next')).keys, 'Press a key now', 'Shift alone is passed by');
  await page.keyboard.press('|');
  await announced(page, 'That key cannot be used. Press another key.');
  assert.equal((await row(page, 'next')).keys, 'Press a key now', 'the key separator is refused');
  await page.keyboard.press('Shift+B');
  await until('B as the key of Next line',
    () => row(page, 'next'), { keys: 'B', kbds: ['B'], set: 'Change', setName: 'Change the key for Next line, on screen', clearOff: false });
  await until('B taken from Show or hide',
    () => row(page, 'toggle'), { keys: 'No key', kbds: [], set: 'Change', setName: 'Change the key for Show or hide', clearOff: true });
  await until("the focus back on Next line's Change", () => focused(page), ['next', 'set']);
  await until('the prompt cleared', () => spoken(page), '');
  await announced(page, 'B now does: Next line, on screen.');
  await untilSettings(core, (s) => s.keys.next === 'b' && s.keys.toggle === '');

  // Escape, Enter and Space are taken as keys while one is awaited.
  await page.click('#settings-form [data-a="show"][data-b="set"]');
  await page.keyboard.press('Escape');
  await page.click('#settings-form [data-a="show"][data-b="add"]');
  await page.keyboard.press('Enter');
  await page.click('#settings-form [data-a="show"][data-b="add"]');
  await page.keyboard.press('Space');
  await until('Escape, Enter and Space as keys of Show',
    async () => (await row(page, 'show')).kbds, ['Esc', 'Enter', 'Space']);
  await until('Escape taken from Hide', async () => (await row(page, 'hide')).keys, 'No key');
  await untilSettings(core, (s) => s.keys.show === 'Escape|Enter| ' && s.keys.hide === '');

  // Tab cancels with "Not changed."; so do "Cancel" and a change of view, silently.
  await page.click('#settings-form [data-a="prev"][data-b="set"]');
  await page.keyboard.press('Tab');
  await announced(page, 'Not changed.');
  await until('Previous line unchanged after Tab',
    () => row(page, 'prev'), { keys: '↑←Page Up', kbds: ['↑', '←', 'Page Up'], set: 'Change', setName: 'Change the key for Previous line, on screen', clearOff: false });
  await until("the focus on Previous line's Change", () => focused(page), ['prev', 'set']);
  await page.click('#settings-form [data-a="prev"][data-b="set"]');
  await page.click('#settings-form [data-a="prev"][data-b="set"]');
  await until('Cancel ended the wait', async () => (await row(page, 'prev')).set, 'Change');
  await page.click('#settings-form [data-a="prev"][data-b="add"]');
  await page.click('#nav button[data-view="help"]');
  await page.keyboard.press('Home');
  await openEditor(page);
  await until('the change of view ended the wait', async () => (await row(page, 'prev')).kbds, ['↑', '←', 'Page Up']);

  // "Remove" clears the keys and leaves the focus on the row's first button.
  await page.click('#settings-form [data-a="first_line"][data-b="clear"]');
  await until('First line without keys', async () => (await row(page, 'first_line')).keys, 'No key');
  await until("the focus on the row's first button", () => focused(page), ['first_line', 'set']);
  await untilSettings(core, (s) => s.keys.first_line === '');
});

test('"Put all shortcuts back" acts only on a second press within 5 s; Help shows the keys in use', async () => {
  const page = await open({}, { keys: { ...defaults.keys, next: 'b', toggle: '', search: '<img src=x>' } });
  await page.click('#nav button[data-view="help"]');
  const help = () => page.$$eval('#help-keys tr', (rows) => rows.map((r) => [
    [...r.querySelectorAll('th kbd')].map((k) => k.textContent).join(' '), r.querySelector('td').textContent]));
  const table = await until('the twelve rows of the key table', help, (t) => t.length === 12);
  assert.deepEqual(table[0], ['B', 'Next line, on screen']);
  assert.deepEqual(table[4], ['', 'Show or hide']);
  assert.deepEqual(table[10], ['<img src=x>', 'Go to Search'], 'a stored key name goes in as text');
  assert.deepEqual(table[11], ['Ctrl K', 'Go to Search, from anywhere']);
  assert.equal(await page.locator('#help-body img').count(), 0);
  await until('the titles of Help',
    () => page.$$eval('#help-body h3', (hs) => hs.map((x) => x.textContent)), ['Start here', 'Keyboard', 'Phone remote and voice search', 'Programme lists', 'Without the internet', 'For people using a screen reader or a keyboard only', 'Search types']);
  await until('the three first steps', () => page.locator('#help-body ol.steps > li').count(), 3);
  await until('the first step',
    () => page.textContent('#help-body ol.steps > li:first-child'), 'Open Search. Type the first letter of each word of the line, for example gmsshn.');
  await until('the keys of the first steps',
    () => page.$$eval('#help-body ol.steps kbd', (ks) => ks.map((k) => k.textContent)), ['gmsshn', 'Enter', 'Esc']);

  await openEditor(page);
  await pauseClock(page);
  const reset = page.locator('#settings-form .shortcuts button', { hasText: /shortcuts back|put them back/ });
  await reset.click();
  await until('Put back asking again', () => reset.textContent(), 'Press again to put them back');
  await page.clock.runFor(5000);
  await until('Put back as before after 5 s', () => reset.textContent(), 'Put all shortcuts back');
  await page.clock.runFor(1000);
  assert.equal((await core.invoke('get_settings')).keys.next, 'b', 'one press changed nothing');
  await reset.click();
  await page.clock.runFor(4000);
  await reset.click();
  await textIs(page, '#toast', 'Shortcuts are back to the start.');
  await page.clock.runFor(300);
  const saved = await untilSettings(core, (s) => s.keys.next === 'ArrowDown|ArrowRight|PageDown');
  assert.deepEqual(saved.keys, {
    next: 'ArrowDown|ArrowRight|PageDown', prev: 'ArrowUp|ArrowLeft|PageUp', show: 'Enter| ', hide: 'Escape',
    toggle: 'b', next_shabad: 'n', prev_shabad: 'p', search: '/', overview: 'o', first_line: 'Home', last_line: 'End',
  });
  await page.clock.resume();
  await page.click('#nav button[data-view="help"]');
  const again = await until('the keys put back in Help', help, (t) => t[0]?.[0] === '↓ → Page Down');
  assert.deepEqual(again[0], ['↓ → Page Down', 'Next line, on screen']);
  assert.deepEqual(again[2], ['Enter Space', 'Put the selected line on screen']);
  assert.deepEqual(again[4], ['B', 'Show or hide']);
});
