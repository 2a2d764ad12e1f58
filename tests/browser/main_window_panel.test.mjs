// The on-screen panel against the real core with the small corpus: its states and both previews, messages,
// the reader following lines put on screen elsewhere with what a screen reader hears, the overview, the
// languages on screen (saved at once, switched from the phone) and moving on by itself.
import { test, before, after, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { startMainCore, openBrowser, openMainWindow } from './lib/main-window.mjs';
import { untilCore, untilSettings, openShabad, cursorId, textIs, countStates, pauseClock } from './lib/operator.mjs';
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
  await core.invoke('show_announcement', { text: null });
  await core.invoke('set_overview', { on: false });
  await core.invoke('set_visible', { visible: false });
  await core.invoke('save_settings', { settings: defaults });
  win = await openMainWindow(browser, core);
  page = win.page;
});
afterEach(async () => {
  await win.done();
});

const SAMPLE_START = 'ੴ ਸਤਿ ਨਾਮੁ';
const previewText = (id) => page.evaluate((i) => {
  const card = document.querySelector(`#${i} .mv-card`);
  return card && !card.classList.contains('hidden') ? card.textContent : '';
}, id);
const placeholder = (id) => page.evaluate((i) => document.querySelector(`#${i} .mv-empty`)?.textContent ?? null, id);
const colour = (selector, property) => page.$eval(selector, (el, p) => getComputedStyle(el)[p], property);
const token = (name) => page.evaluate((n) => {
  const probe = document.createElement('span');
  probe.style.color = `var(${n})`;
  document.body.append(probe);
  const c = getComputedStyle(probe).color;
  probe.remove();
  return c;
}, name);

test('panel states: nothing live, Show with no line set, a hidden line, and the Display preview', async () => {
  const states = await countStates(page);
  await until('nothing on screen in the panel', () => placeholder('preview'), 'Nothing on screen');
  await until('Show on the button', () => page.textContent('#b-toggle'), 'Show');
  await until('the tally hidden', () => page.textContent('#tally'), 'Hidden');
  await until('the panel not live', () => page.getAttribute('.onair', 'data-live'), '0');
  await until('the Show button in kesri', () => colour('#b-toggle', 'backgroundColor'), await token('--kesri'));

  // Nothing live: the Display view's preview draws the sample line.
  await page.click('#nav button[data-view="display"]');
  await states.after(() => core.invoke('set_visible', { visible: false }));
  await until('the sample line in the Display preview',
    () => previewText('preview-display'), (t) => t.startsWith(SAMPLE_START));
  await until('no placeholder in the Display preview', () => placeholder('preview-display'), null);
  await until('the Display preview as a bar',
    () => page.getAttribute('#preview-display', 'class'), (c) => c.startsWith('mv mv-bar '));
  await page.selectOption('#prev-mode', 'full');
  await states.after(() => core.invoke('set_visible', { visible: false }));
  await until('the Display preview drawn in the mode chosen', () => page.getAttribute('#preview-display', 'class'),
    (c) => c.startsWith('mv mv-full '));
  await until('the panel keeping the bar',
    () => page.getAttribute('#preview', 'class'), (c) => c.startsWith('mv mv-bar '));

  // A section open and no line set: Show puts the reader's cursor line on screen.
  const sec = await openShabad(page, core, '45', undefined);
  await page.click(`#lines .line[data-id="${sec.items[3].id}"]`);
  await untilCore(core, (s) => s.verse?.id === sec.items[3].id);
  await core.invoke('set_visible', { visible: false });
  await textIs(page, '#b-toggle', 'Show');
  await until('a hidden line shown as nothing on screen', () => placeholder('preview'), 'Nothing on screen');

  // A line set but hidden: the Display view's preview is an empty frame, not the sample.
  await page.click('#nav button[data-view="display"]');
  await states.after(() => core.invoke('set_visible', { visible: false }));
  await until('an empty Display preview', () => previewText('preview-display'), '');
  await until('the empty frame of the Display preview', () => page.locator('#preview-display .mv-card').count(), 1);

  await page.click('#b-toggle');
  await textIs(page, '#b-toggle', 'Hide');
  assert.equal((await core.invoke('get_snapshot')).verse.id, sec.items[3].id, 'the line set is shown again');
  await until('the tally on screen', () => page.textContent('#tally'), 'On screen');
  await until('the panel live', () => page.getAttribute('.onair', 'data-live'), '1');
  await until('the button live', () => page.getAttribute('#b-toggle', 'data-live'), '1');
  await until('the Hide button in the stop colour',
    () => colour('#b-toggle', 'backgroundColor'), await token('--stop'));
  await until('the tally in kesri', () => colour('#tally', 'backgroundColor'), await token('--kesri'));
  await until('the line in the panel preview', () => previewText('preview'), (t) => t.includes(sec.items[3].uni));
  await until('the line in the Display preview',
    () => previewText('preview-display'), (t) => t.includes(sec.items[3].uni));
});

test('Show with a section open and nothing set puts the cursor line on screen', async () => {
  const fresh = await startMainCore();
  const other = await openMainWindow(browser, fresh);
  try {
    const p = other.page;
    const sec = await openShabad(p, fresh, '45', undefined);
    await p.click('#b-toggle');
    const s = await untilCore(fresh, (x) => x.live.visible === true);
    assert.equal(s.verse.id, sec.items[0].id);
    await textIs(p, '#b-toggle', 'Hide');
    await until('the panel live', () => p.getAttribute('.onair', 'data-live'), '1');
    await p.waitForFunction((id) => document.querySelector(`#lines .line[data-id="${id}"]`).getAttribute('aria-current') === 'true', sec.items[0].id);
  } finally {
    await other.done();
    await fresh.close();
  }
});

test('a message shows in both previews and is spoken; "Show message" with blanks removes it', async () => {
  await page.click('#nav button[data-view="display"]');
  await page.click('.ann summary');
  await page.fill('#ann-text', '  Langar is ready  ');
  await page.click('#ann-show');
  await untilCore(core, (s) => s.live.announcement === '  Langar is ready  ');
  await page.waitForSelector('#preview .mv-ann');
  await until('the message in the panel preview', () => page.textContent('#preview .mv-ann'), '  Langar is ready  ');
  await until('the message in the Display preview',
    () => page.textContent('#preview-display .mv-ann'), '  Langar is ready  ');
  await textIs(page, '#announce', 'Message on screen:   Langar is ready  ');
  assert.equal(await page.inputValue('#ann-text'), '  Langar is ready  ', 'the box keeps its text');
  await until('Hide on the button', () => page.textContent('#b-toggle'), 'Hide');

  await page.fill('#ann-text', '   ');
  await page.click('#ann-show');
  await untilCore(core, (s) => s.live.announcement === null);
  await page.waitForFunction(() => !document.querySelector('#preview .mv-ann'));
  assert.deepEqual((await win.calls()).filter((c) => c.name === 'show_announcement').map((c) => c.args.text),
    ['  Langar is ready  ', '   ']);

  await page.fill('#ann-text', 'Second');
  await page.click('#ann-show');
  await page.waitForSelector('#preview .mv-ann');
  await page.click('#ann-clear');
  await page.waitForFunction(() => !document.querySelector('#preview .mv-ann'));
  assert.equal((await win.calls()).filter((c) => c.name === 'show_announcement').at(-1).args.text, null);
});

test('the reader follows a line shown elsewhere and says which line it is, once per line', async () => {
  const states = await countStates(page);
  const sec = await openShabad(page, core, '45', undefined);
  const loads = async () => (await win.names()).filter((n) => n === 'get_section').length;
  const loaded = await loads();
  await states.after(() => core.invoke('show_line', { kind: 'shabad', key: '45', verseId: sec.items[1].id }));
  await until('the cursor on the line shown', () => cursorId(page), sec.items[1].id);
  assert.equal(await loads(), loaded, 'the same section moves its cursor without a load');
  const spoken = `On screen. Line 2 of ${sec.items.length}. ${sec.items[1].tr.en.bdb}`;
  await textIs(page, '#announce', spoken);

  // The same line again (the state after a save) says nothing and moves nothing.
  await page.evaluate(() => { document.getElementById('announce').textContent = 'marker'; });
  await page.click(`#lines .line[data-id="${sec.items[4].id}"]`);
  await untilCore(core, (s) => s.verse?.id === sec.items[4].id);
  await textIs(page, '#announce', `On screen. Line 5 of ${sec.items.length}. ${sec.items[4].tr.en.bdb}`);
  await page.evaluate(() => { document.getElementById('announce').textContent = 'marker'; });
  await states.after(() => core.invoke('save_settings', { settings: defaults }));
  await page.clock.runFor(200);
  assert.equal(await page.textContent('#announce'), 'marker');

  // A line of another section opens that section in the reader.
  const next = await core.invoke('get_section', { kind: 'shabad', key: sec.next });
  await core.invoke('show_line', { kind: 'shabad', key: sec.next, verseId: next.items[2].id });
  await page.waitForFunction((id) => document.querySelector('#lines .line.cursor')?.dataset.id === String(id), next.items[2].id);
  await until("the other section's title", () => page.textContent('#reader-head .gur'), next.title);

  // Hidden, then a message.
  await core.invoke('set_visible', { visible: false });
  await textIs(page, '#announce', 'Screen is empty.');
  await core.invoke('show_announcement', { text: 'Please be seated' });
  await textIs(page, '#announce', 'Message on screen: Please be seated');
  await core.invoke('set_visible', { visible: false });
  await textIs(page, '#announce', 'Screen is empty.');
});

test('a slow load of an earlier line does not replace the section of a newer one', async () => {
  const sec = await core.invoke('get_section', { kind: 'shabad', key: '45' });
  const next = await core.invoke('get_section', { kind: 'shabad', key: sec.next });
  await page.evaluate(() => window.mirevaltTest.setRule('get_section', { hold: true, once: true }));
  await core.invoke('show_line', { kind: 'shabad', key: '45', verseId: sec.items[0].id });
  await page.waitForFunction(() => window.mirevaltTest.heldCount('get_section') === 1);
  await core.invoke('show_line', { kind: 'shabad', key: sec.next, verseId: next.items[1].id });
  await page.click('#nav button[data-view="reader"]');
  await page.waitForFunction((id) => document.querySelector('#lines .line.cursor')?.dataset.id === String(id), next.items[1].id);
  await page.evaluate(() => window.mirevaltTest.release('get_section'));
  assert.equal(await page.textContent('#reader-head .gur'), next.title);
  assert.equal(await cursorId(page), next.items[1].id);
});

test('the overview: a toast with nothing live, pressed with a line from a shabad', async () => {
  const fresh = await startMainCore();
  const other = await openMainWindow(browser, fresh);
  try {
    await other.page.click('#b-overview');
    await textIs(other.page, '#toast', 'Put a line from a shabad on screen first.');
    assert.ok(!(await other.names()).includes('set_overview'));
  } finally {
    await other.done();
    await fresh.close();
  }

  const sec = await openShabad(page, core, '45', undefined);
  await page.click(`#lines .line[data-id="${sec.items[0].id}"]`);
  await untilCore(core, (s) => s.verse?.id === sec.items[0].id);
  await page.click('#b-overview');
  await untilCore(core, (s) => s.live.overview === true);
  await page.waitForFunction(() => document.getElementById('b-overview').getAttribute('aria-pressed') === 'true');
  await until('the overview button in kesri', () => colour('#b-overview', 'backgroundColor'), await token('--kesri'));
  await page.waitForSelector('#preview .mv-ov');
  await page.click('#b-overview');
  await untilCore(core, (s) => s.live.overview === false);
  await page.waitForFunction(() => document.getElementById('b-overview').getAttribute('aria-pressed') === 'false');
});

test('languages on screen: a mute is saved at once; the phone switches one unless a page save waits', async () => {
  const pressed = () => page.$$eval('#langs button.lang', (bs) => bs.map((b) => [b.textContent, b.getAttribute('aria-pressed')]));
  await until('the language buttons', () => pressed(), [['Gurmukhi', 'true'], ['English', 'true']]);

  // The first state after the start is always spoken; let it pass first.
  const states = await countStates(page);
  await states.after(() => core.invoke('set_visible', { visible: false }));
  await textIs(page, '#announce', 'Screen is empty.');
  await pauseClock(page);
  await page.click('#langs button[data-k="en"]');
  await untilSettings(core, (s) => JSON.stringify(s.display.muted) === '["en"]');
  await until('English switched off', () => pressed(), [['Gurmukhi', 'true'], ['English', 'false']]);
  await until('English struck through',
    () => page.evaluate(() => getComputedStyle(document.querySelector('#langs [data-k="en"]')).textDecorationLine), 'line-through');
  await page.clock.runFor(100);
  await textIs(page, '#announce', 'English off.');
  await until('the focus on the button', () => page.evaluate(() => document.activeElement.dataset.k), 'en');
  const saved = await core.invoke('get_settings');
  assert.deepEqual(saved.display.translations, ['en.bdb'], 'the chosen translations stay chosen');
  await page.clock.resume();

  // The phone remote switches Punjabi off: its button appears, switched off.
  await core.invoke('save_settings', { settings: { ...saved, remote_on: true } });
  const { pin } = await core.invoke('remote_info');
  const phone = (muted) => fetch(core.url('/api/muted'), {
    method: 'POST', headers: { 'content-type': 'application/json', 'x-pin': pin }, body: JSON.stringify({ muted }),
  }).then((r) => assert.equal(r.status, 200));
  await phone(['pu', 'en']);
  await page.waitForFunction(() => document.querySelectorAll('#langs button.lang').length === 3);
  await until('Punjabi added switched off',
    () => pressed(), [['Gurmukhi', 'true'], ['Punjabi', 'false'], ['English', 'false']]);

  // While the page's own save waits, the phone's list does not replace the page's.
  await page.evaluate(() => window.mirevaltTest.setRule('save_settings', { hold: true, once: true }));
  await page.click('#langs button[data-k="en"]');
  await page.waitForFunction(() => window.mirevaltTest.heldCount('save_settings') === 1);
  await states.after(() => phone(['gur']));
  assert.deepEqual(await pressed(), [['Gurmukhi', 'true'], ['Punjabi', 'false'], ['English', 'true']]);
  await page.evaluate(() => window.mirevaltTest.release('save_settings'));
  await untilSettings(core, (s) => JSON.stringify(s.display.muted) === '["pu"]');
});

test('moving by itself: ticks wait while hidden, carry on into the next shabad or stop at the end', async () => {
  const sec = await openShabad(page, core, '45', undefined);
  const next = await core.invoke('get_section', { kind: 'shabad', key: sec.next });
  await page.click(`#lines .line[data-id="${sec.items.at(-2).id}"]`);
  await untilCore(core, (s) => s.verse?.id === sec.items.at(-2).id);
  await pauseClock(page);
  await page.check('#auto-on');
  await page.clock.runFor(7900);
  assert.equal((await core.invoke('get_snapshot')).verse.id, sec.items.at(-2).id, 'no tick before 8 s');
  await page.clock.runFor(100);
  await untilCore(core, (s) => s.verse?.id === sec.items.at(-1).id);

  // Hidden: the ticks pass without a change.
  await core.invoke('set_visible', { visible: false });
  await textIs(page, '#b-toggle', 'Show');
  const shows = (await win.names()).filter((n) => n === 'show_line').length;
  await page.clock.runFor(16000);
  assert.equal((await win.names()).filter((n) => n === 'show_line').length, shows);
  await core.invoke('set_visible', { visible: true });
  await textIs(page, '#b-toggle', 'Hide');

  // The last line with "Carry on" ticked: the next shabad opens with its first line on screen.
  await page.check('#auto-next');
  await page.clock.runFor(8000);
  await untilCore(core, (s) => s.verse?.id === next.items[0].id && s.live.key === sec.next);
  await page.waitForFunction((id) => document.querySelector('#lines .line.cursor')?.dataset.id === String(id), next.items[0].id);

  // The last line without it: the box unticks and says why.
  await page.uncheck('#auto-next');
  await page.click(`#lines .line[data-id="${next.items.at(-1).id}"]`);
  await untilCore(core, (s) => s.verse?.id === next.items.at(-1).id);
  await page.clock.runFor(8000);
  await textIs(page, '#toast', 'Reached the end, so moving by itself has stopped.');
  await until('moving by itself unticked', () => page.isChecked('#auto-on'), false);
});

test('moving by itself with autoplay_secs 1 ticks every 2 s', async () => {
  await win.done();
  await core.invoke('save_settings', { settings: { ...defaults, autoplay_secs: 1 } });
  win = await openMainWindow(browser, core);
  page = win.page;
  const sec = await openShabad(page, core, '45', undefined);
  await page.click(`#lines .line[data-id="${sec.items[0].id}"]`);
  await untilCore(core, (s) => s.verse?.id === sec.items[0].id);
  await pauseClock(page);
  await page.check('#auto-on');
  await page.clock.runFor(1900);
  assert.equal((await core.invoke('get_snapshot')).verse.id, sec.items[0].id);
  await page.clock.runFor(100);
  await untilCore(core, (s) => s.verse?.id === sec.items[1].id);
  await page.clock.runFor(2000);
  await untilCore(core, (s) => s.verse?.id === sec.items[2].id);
  await page.uncheck('#auto-on');
  await page.clock.runFor(4000);
  assert.equal((await core.invoke('get_snapshot')).verse.id, sec.items[2].id, 'unticked, it stops');
});
