// The reader and the views that open sections in it, against the real core with the small corpus and its
// Banis: opening, putting lines on screen, stepping across shabads, Banis, Angs, Hukamnama, random,
// History and Saved lines, following a line put on screen elsewhere, and overlapping draws.
import { test, before, after, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { startMainCore, openBrowser, openMainWindow, LOCALE, TIME_ZONE } from './lib/main-window.mjs';
import { openShabad, untilCore, cursorId, pauseClock } from './lib/operator.mjs';
import { waitToast } from './lib/views.mjs';
import { until } from '../lib/until.mjs';

let browser;
let core;
let win;
let page;
let defaults;

before(async () => {
  browser = await openBrowser();
  core = await startMainCore();
  defaults = await core.invoke('get_settings');
});
after(async () => {
  await Promise.allSettled([browser?.close(), core?.close()]);
});
beforeEach(async () => {
  await core.invoke('save_settings', { settings: defaults });
  await core.invoke('history_clear');
  win = await openMainWindow(browser, core);
  page = win.page;
});
afterEach(async () => {
  await win.done();
});

const snapshot = () => core.invoke('get_snapshot');
const section = (kind, key) => core.invoke('get_section', { kind, key });

test('a result opens its shabad with that line as the focused, centred cursor', async () => {
  const sec = await section('shabad', '45');
  const middle = sec.items[13];
  await openShabad(page, core, '45', middle.id);
  await until('the reader shown', () => page.isVisible('#view-reader'), true);
  await until('the lines of the shabad', () => page.locator('#lines .line').count(), sec.items.length);
  await until('the focus on the line opened',
    () => page.evaluate(() => document.activeElement.dataset.id), String(middle.id));
  // How far the cursor line is from the middle, in pixels.
  await until('the cursor line in the middle', () => page.evaluate(() => {
    const line = document.activeElement.getBoundingClientRect();
    const main = document.getElementById('main').getBoundingClientRect();
    return Math.abs((line.top + line.bottom) / 2 - (main.top + main.bottom) / 2);
  }), (offset) => offset < 40);
  await until("the shabad's title", () => page.textContent('#reader-head .gur'), sec.title);
  await until("the shabad's details", () => page.textContent('#reader-head .meta'), sec.meta);
  await until('one line in the tab order',
    () => page.$$eval('#lines .line', (ls) => ls.filter((l) => l.tabIndex === 0).length), 1);
});

// Japji Sahib, the longest Bani of the small corpus, opened from History at a line in its middle with the
// page's clock paused: the page draws no frame, so the rows it puts in after the first frame wait.
async function openLongBaniHeld() {
  const sec = await section('bani', '2');
  const line = sec.items[200];
  await core.invoke('show_line', { kind: 'bani', key: '2', verseId: line.id });
  await page.click('#nav button[data-view="history"]');
  await page.waitForSelector('#history-list button');
  await pauseClock(page);
  await page.click('#history-list button');
  await until('the focus on the line opened', () => page.evaluate(() => document.activeElement.dataset.id), String(line.id));
  return { sec, line };
}

const rowIds = () => page.$$eval('#lines .line', (ls) => ls.map((l) => Number(l.dataset.id)));
// How far the cursor line is from the middle of the main column, in pixels.
const cursorOffMiddle = () => page.evaluate(() => {
  const line = document.querySelector('#lines .line.cursor').getBoundingClientRect();
  const main = document.getElementById('main').getBoundingClientRect();
  return Math.abs((line.top + line.bottom) / 2 - (main.top + main.bottom) / 2);
});

test('a long Bani opens with the rows near its line; the rest come in around them, the line staying centred', async () => {
  const { sec, line } = await openLongBaniHeld();
  const first = await rowIds();
  assert.ok(first.length < sec.items.length / 2, `${first.length} of ${sec.items.length} rows before the first frame`);
  assert.ok(first.includes(line.id), 'the line opened is among them');
  await until('the line in the middle', cursorOffMiddle, (offset) => offset < 40);
  const before = await cursorOffMiddle();
  await page.clock.resume();
  await until('every row, in order', rowIds, sec.items.map((v) => v.id));
  await until('the line where it was', cursorOffMiddle, (offset) => Math.abs(offset - before) < 2);
  await until('one line in the tab order',
    () => page.$$eval('#lines .line', (ls) => ls.filter((l) => l.tabIndex === 0).map((l) => Number(l.dataset.id))), [line.id]);
});

test('a key pressed before the rest of a long Bani has come in steps from its line over every row', async () => {
  const { sec } = await openLongBaniHeld();
  await page.keyboard.press('ArrowDown');
  await untilCore(core, (s) => s.verse?.id === sec.items[201].id, 'the next line on screen');
  assert.deepEqual(await rowIds(), sec.items.map((v) => v.id), 'every row, in order, at once');
  assert.equal(await cursorId(page), sec.items[201].id);
});

test('a click puts the line on screen and the line is marked once the state comes back', async () => {
  const sec = await openShabad(page, core, '45');
  const third = sec.items[2];
  await page.click(`#lines .line[data-id="${third.id}"]`);
  await page.waitForFunction((id) => document.querySelector(`#lines .line[data-id="${id}"]`).getAttribute('aria-current') === 'true', third.id);
  assert.deepEqual((await win.calls()).filter((c) => c.name === 'show_line').at(-1).args, { kind: 'shabad', key: '45', verseId: third.id });
  assert.equal((await snapshot()).verse.id, third.id);
  await until('one line marked', () => page.locator('#lines .line[aria-current="true"]').count(), 1);
  await until('the cursor on the line shown', () => cursorId(page), third.id);
});

test('with click_shows off one click moves only the cursor; a double click or Enter shows', async () => {
  await core.invoke('save_settings', { settings: { ...defaults, click_shows: false } });
  await win.done();
  win = await openMainWindow(browser, core);
  page = win.page;
  const sec = await openShabad(page, core, '45');
  const shows = async () => (await win.names()).filter((n) => n === 'show_line').length;
  await page.click(`#lines .line[data-id="${sec.items[4].id}"]`);
  await until('the cursor on the line clicked', () => cursorId(page), sec.items[4].id);
  assert.equal(await shows(), 0);
  await page.dblclick(`#lines .line[data-id="${sec.items[5].id}"]`);
  await untilCore(core, (s) => s.verse?.id === sec.items[5].id);
  await page.focus(`#lines .line[data-id="${sec.items[6].id}"]`);
  await page.keyboard.press('Enter');
  await untilCore(core, (s) => s.verse?.id === sec.items[6].id);
});

test('stepping past a shabad end shows the neighbour even when hidden; the shabad buttons only land', async () => {
  const sec = await openShabad(page, core, '45');
  const last = sec.items.at(-1);
  await page.click(`#lines .line[data-id="${last.id}"]`);
  await untilCore(core, (s) => s.verse?.id === last.id);
  await core.invoke('set_visible', { visible: false });
  await page.waitForFunction(() => !document.querySelector('#lines [aria-current]'));
  const next = await section('shabad', sec.next);
  await page.click('#b-next');
  const s = await untilCore(core, (x) => x.verse?.id === next.items[0].id);
  assert.equal(s.live.visible, true);
  assert.equal(s.live.key, sec.next);
  await page.waitForFunction((id) => document.querySelector('#lines .line.cursor')?.dataset.id === String(id), next.items[0].id);
  await page.click('#b-prev');
  await untilCore(core, (x) => x.verse?.id === last.id && x.live.key === '45');

  // "Next shabad" with the screen hidden: the reader lands on its first line and shows nothing.
  await core.invoke('set_visible', { visible: false });
  await page.waitForFunction(() => !document.querySelector('#lines [aria-current]'));
  const before = (await win.names()).filter((n) => n === 'show_line').length;
  await page.click('#b-next-shabad');
  await page.waitForFunction((id) => document.querySelector('#lines .line.cursor')?.dataset.id === String(id), next.items[0].id);
  assert.equal((await win.names()).filter((n) => n === 'show_line').length, before);
});

test('a Bani has no neighbours: its buttons are disabled and a step past its end says so', async () => {
  await page.click('#nav button[data-view="banis"]');
  await page.waitForSelector('#bani-list button');
  await page.click('#bani-list button:has-text("sohilaa")');
  await page.waitForSelector('#lines .line');
  await until('both neighbour buttons disabled',
    () => page.$$eval('#reader-head .actions button', (bs) => bs.slice(0, 2).map((b) => b.disabled)), [true, true]);
  await until('heading lines marked', () => page.locator('#lines .line.header').count(), (n) => n > 0);
  await page.locator('#lines .line').last().click();
  await page.waitForFunction(() => document.querySelector('#lines li:last-child .line').getAttribute('aria-current') === 'true');
  await page.click('#b-next');
  await waitToast(page, 'This is the last line.');
  await page.click('#b-next-shabad');
  await waitToast(page, 'There is no next shabad.');
});

test('Save toggles its label and says so', async () => {
  const sec = await openShabad(page, core, '45');
  const save = page.locator('#reader-head .actions button').nth(2);
  await until('Save on the button', () => save.textContent(), 'Save');
  await save.click();
  await waitToast(page, 'Saved.');
  await page.waitForFunction(() => document.querySelectorAll('#reader-head .actions button')[2]?.textContent === 'Saved');
  const rows = await core.invoke('saved_list');
  assert.deepEqual(rows.map((r) => [r.kind, r.key, r.verseId, r.label]), [['shabad', '45', sec.items[0].id, sec.items[0].uni]]);
  await save.click();
  await waitToast(page, 'Removed from saved.');
  await page.waitForFunction(() => document.querySelectorAll('#reader-head .actions button')[2]?.textContent === 'Save');
});

test('a line put on screen elsewhere brings the reader with it', async () => {
  await openShabad(page, core, '45');
  const other = await section('shabad', '26');
  await core.invoke('show_line', { kind: 'shabad', key: '26', verseId: other.items[3].id });
  await page.waitForFunction((id) => document.querySelector('#lines .line.cursor')?.dataset.id === String(id), other.items[3].id);
  await until('the lines of the other shabad', () => page.locator('#lines .line').count(), other.items.length);
  await until('the line shown marked',
    () => page.getAttribute(`#lines .line[data-id="${other.items[3].id}"]`, 'aria-current'), 'true');
  await core.invoke('show_line', { kind: 'shabad', key: '26', verseId: other.items[5].id });
  await page.waitForFunction((id) => document.querySelector('#lines .line.cursor')?.dataset.id === String(id), other.items[5].id);
});

test('Banis: the length, the filter, and the hint when none are saved', async () => {
  await page.click('#nav button[data-view="banis"]');
  await page.waitForSelector('#bani-list button');
  await until('the Bani length', () => page.textContent('#bani-len-now'), 'Long');
  await until('the Banis', () => page.locator('#bani-list li').count(), 3);
  await page.fill('#bani-filter', 'JAP');
  await until('the Banis filtered by JAP',
    () => page.$$eval('#bani-list .sub', (s) => s.map((e) => e.textContent)), ['jap jee saahib']);
  await page.fill('#bani-filter', 'ਸੋਹਿਲਾ');
  await until('the Banis filtered in Gurmukhi', () => page.locator('#bani-list li').count(), 1);
  await page.fill('#bani-filter', 'nothing like it');
  await until('no Bani left', () => page.locator('#bani-list li').count(), 0);
  await page.click('#to-settings');
  await until('Settings shown', () => page.isVisible('#view-settings'), true);

  const empty = await startMainCore({ verses: false, settings: { setup_done: true } });
  const other = await openMainWindow(browser, empty);
  try {
    await other.page.click('#nav button[data-view="banis"]');
    await other.page.waitForSelector('#bani-list .hint');
    await until('the hint with no Banis saved',
      () => other.page.textContent('#bani-list .hint'), 'Banis are not saved on this computer yet.');
    await until('the Save Gurbani button',
      () => other.page.textContent('#bani-list button.primary'), 'Save Gurbani now');
  } finally {
    await other.done();
    await empty.close();
  }
});

test('Ang: the form refuses 0 and numbers past the book; a missing Ang shows in the bad style', async () => {
  await page.click('#nav button[data-view="ang"]');
  // Only the books with saved lines; R has lines but no Angs, so the limit is the largest there is.
  await until('the books with lines',
    () => page.$$eval('#ang-source option', (os) => os.map((o) => o.value)), ['G', 'D', 'R']);
  await until('the last Ang of the Dasam Granth', () => page.getAttribute('#ang-num', 'max'), '13');
  await page.selectOption('#ang-source', 'R');
  await until('the last Ang of book R', () => page.getAttribute('#ang-num', 'max'), '1430');
  await page.fill('#ang-num', '7');
  await page.click('#ang-form button[type="submit"]');
  await page.waitForFunction(() => document.getElementById('ang-status').textContent === 'Ang 7 is not saved on this computer.');
  // The Dasam Granth is saved at Angs 1 and 11 to 13 only: Ang 5 is within its pages but missing.
  await page.selectOption('#ang-source', 'D');
  await until('the last Ang of the Dasam Granth', () => page.getAttribute('#ang-num', 'max'), '13');
  await page.fill('#ang-num', '5');
  await page.click('#ang-form button[type="submit"]');
  await page.waitForFunction(() => document.getElementById('ang-status').textContent === 'Ang 5 is not saved on this computer.');
  await until('the missing Ang in the bad style', () => page.getAttribute('#ang-status', 'class'), 'status bad');
  await page.selectOption('#ang-source', 'G');
  for (const n of ['0', '14', '2.5']) {
    await page.fill('#ang-num', n);
    await until(`Ang ${n} refused`, () => page.$eval('#ang-num', (e) => e.checkValidity()), false);
  }
  const sections = async () => (await win.names()).filter((n) => n === 'get_section').length;
  const before = await sections();
  await page.fill('#ang-num', '14');
  await page.click('#ang-form button[type="submit"]');
  assert.equal(await sections(), before);

  await page.fill('#ang-num', '3');
  await page.click('#ang-form button[type="submit"]');
  await page.waitForFunction(() => !document.getElementById('view-reader').hidden);
  await until("the Ang's title", () => page.textContent('#reader-head .gur'), 'Ang 3');
  await until("the cursor on the Ang's first line",
    () => page.evaluate(() => document.querySelector('#lines .line.cursor') === document.querySelector('#lines .line')), true);

  // A failing read counts as a missing Ang.
  await page.click('#nav button[data-view="ang"]');
  await page.evaluate(() => window.mirevaltTest.setRule('get_section', { fail: 'database is locked', once: true }));
  await page.fill('#ang-num', '4');
  await page.click('#ang-form button[type="submit"]');
  await page.waitForFunction(() => document.getElementById('ang-status').textContent !== '');
  await until('the failed read as a missing Ang',
    () => page.textContent('#ang-status'), 'Ang 4 is not saved on this computer.');
  await until('the missing Ang in the bad style', () => page.getAttribute('#ang-status', 'class'), 'status bad');
});

test("Hukamnama shows the core's error; a random shabad opens", async () => {
  await page.click('#nav button[data-view="hukam"]');
  await page.click('#btn-hukam');
  await page.waitForFunction(() => document.getElementById('hukam-status').classList.contains('bad'));
  await until("the Hukamnama's error",
    () => page.textContent('#hukam-status'), (v) => /^Today's Hukamnama needs the internet\. no connection: /.test(v));
  await page.click('#btn-random');
  await page.waitForFunction(() => !document.getElementById('view-reader').hidden && document.querySelector('#lines .line'));
  const call = (await win.calls()).filter((c) => c.name === 'get_section').at(-1);
  assert.equal(call.args.kind, 'shabad');
  await page.evaluate(() => window.mirevaltTest.setRule('random_shabad', { fail: 'no', once: true }));
  await page.click('#nav button[data-view="hukam"]');
  await page.click('#btn-random');
  await waitToast(page, 'Save Gurbani first.');
});

test('History and Saved cards: labels as text, local date and time, and they open their line', async () => {
  const sec = await section('shabad', '45');
  await core.invoke('show_line', { kind: 'shabad', key: '45', verseId: sec.items[0].id });
  await core.invoke('show_line', { kind: 'shabad', key: '45', verseId: sec.items[4].id });
  const label = '<b>ਵਾਹਿਗੁਰੂ</b> & <img src=x>';
  await core.invoke('saved_toggle', { kind: 'shabad', key: '45', verseId: sec.items[2].id, label });
  await page.click('#nav button[data-view="history"]');
  await page.waitForSelector('#history-list button');
  const [entry] = await core.invoke('history_list');
  const when = new Date(entry.ts * 1000).toLocaleString(LOCALE, { timeZone: TIME_ZONE });
  await until("the history's line", () => page.textContent('#history-list .gur'), sec.items[0].uni);
  await until("the history's local time", () => page.textContent('#history-list .sub'), when);
  await until("the history's empty note hidden", () => page.isHidden('#history-empty'), true);
  await page.click('#history-list button');
  await page.waitForFunction((id) => document.querySelector('#lines .line.cursor')?.dataset.id === String(id), sec.items[4].id);

  await page.click('#nav button[data-view="saved"]');
  await page.waitForSelector('#saved-list button');
  const [row] = await core.invoke('saved_list');
  await until('the saved label as text', () => page.textContent('#saved-list .gur'), label);
  assert.equal(await page.locator('#saved-list b, #saved-list img').count(), 0);
  await until('the saved local date',
    () => page.textContent('#saved-list .sub'), new Date(row.ts * 1000).toLocaleDateString(LOCALE, { timeZone: TIME_ZONE }));
  await core.invoke('saved_toggle', { kind: 'shabad', key: '45', verseId: sec.items[2].id, label });

  await page.click('#nav button[data-view="history"]');
  await page.click('#history-clear');
  await page.waitForFunction(() => !document.getElementById('history-empty').hidden);
  await until('the history emptied', () => page.locator('#history-list li').count(), 0);
});

test('two overlapping reader draws leave the lines of one section, once', async () => {
  const sec = await openShabad(page, core, '45');
  await page.evaluate(() => window.mirevaltTest.setRule('saved_list', { hold: true }));
  await page.click('#nav button[data-view="reader"]');
  await page.click('#nav button[data-view="reader"]');
  await page.waitForFunction(() => window.mirevaltTest.heldCount('saved_list') === 2);
  await page.evaluate(() => window.mirevaltTest.setRule('saved_list', {}));
  await page.evaluate(() => window.mirevaltTest.release('saved_list'));
  assert.equal(await page.locator('#lines .line').count(), 0, 'the older draw wrote nothing');
  await page.evaluate(() => window.mirevaltTest.release('saved_list'));
  await until('the lines of the section', () => page.locator('#lines .line').count(), sec.items.length);
  await until('one title', () => page.locator('#reader-head .title').count(), 1);
});
