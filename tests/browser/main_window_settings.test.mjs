// The Settings and screens views against the real core: every row applies at once, the language change,
// the QR link, the data box, the monitors and the sangat screen, the links and the network tick box.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startMainCore, openBrowser, openMainWindow } from './lib/main-window.mjs';
import { callsOf, saveCount, showView, waitToast } from './lib/views.mjs';
import { untilSettings, pauseClock } from './lib/operator.mjs';
import { until } from '../lib/until.mjs';

let browser;
let core;
let first;

before(async () => {
  browser = await openBrowser();
  core = await startMainCore();
  first = await core.invoke('get_settings');
});

after(async () => {
  await Promise.allSettled([browser?.close(), core?.close()]);
});

async function withView(name, check, { on = core, ...options } = {}) {
  const win = await openMainWindow(browser, on, options);
  try {
    await showView(win.page, name);
    await check(win.page, win);
  } finally {
    await win.done();
  }
}

const groups = (page) => page.$$eval('#settings-form > details.group', (gs) => gs.map((g) => [g.querySelector('summary').textContent, g.open]));
const row = (page, label) => page.locator('#settings-form .field', { has: page.locator(`label:text-is("${label}")`) });

test('Settings: five groups with the first open, each row applies at once, the language redraws the view', async () => {
  await withView('settings', async (page) => {
    await until('the groups',
      () => groups(page), [['How this app looks', true], ['Gurbani in this app', false], ['Reading and controls', false], ['Keyboard shortcuts', false], ['QR code link', false]]);
    await until('the shortcuts in the fourth group',
      () => page.locator('#settings-form details.group:nth-of-type(4) .shortcuts').count(), 1);

    await row(page, 'Colours').locator('select').selectOption('dark');
    await until('the dark theme', () => page.getAttribute('html', 'data-theme'), 'dark');
    await row(page, 'Spacing').locator('select').selectOption('compact');
    await until('compact spacing', () => page.getAttribute('html', 'data-density'), 'compact');
    await row(page, 'On screen now panel').locator('select').selectOption('left');
    await until('the panel on the left', () => page.getAttribute('html', 'data-side'), 'left');
    await row(page, 'Text size in the app').locator('input').fill('1.25');
    await until('the text size',
      () => page.evaluate(() => document.documentElement.style.getPropertyValue('--ui-scale')), '1.25');
    await page.locator('#settings-form label:has-text("Less movement") input').check();
    await until('less movement', () => page.getAttribute('html', 'data-motion'), 'reduce');

    // The own highlight colour: its picker shows only while chosen, and starts at kesri's colour.
    const picker = page.locator('#settings-form input[aria-label="My own highlight colour"]');
    assert.equal(await picker.isHidden(), true);
    await row(page, 'Highlight colour').locator('select').selectOption('own');
    await until('the colour picker shown', () => picker.isVisible(), true);
    await untilSettings(core, (s) => s.accent === '#f2a33a' && s.theme === 'dark' && s.ui_scale === 1.25 &&
      s.density === 'compact' && s.panel_side === 'left' && s.reduce_motion === true, 'the look rows');
    await picker.fill('#3366cc');
    await untilSettings(core, (s) => s.accent === '#3366cc', 'the own colour');
    await until('the own colour in use',
      () => page.evaluate(() => document.documentElement.style.getPropertyValue('--accent')), '#3366cc');

    // Reader rows and the reading group.
    await page.click('#settings-form details.group:nth-of-type(2) > summary');
    await row(page, 'Gurmukhi size in the lists').locator('input').fill('2.2');
    await until('the Gurmukhi size in the lists',
      () => page.evaluate(() => document.documentElement.style.getPropertyValue('--reader-size')), '2.2');
    await page.click('#settings-form details.group:nth-of-type(3) > summary');
    const banisBefore = (await page.evaluate(() => window.mirevaltTest.names())).filter((n) => n === 'list_banis').length;
    await row(page, 'Length of the Banis').locator('select').selectOption('short');
    await page.waitForFunction((n) => window.mirevaltTest.names().filter((c) => c === 'list_banis').length === n + 1, banisBefore);
    await until('the Bani length shown', () => page.textContent('#bani-len-now'), 'Short');
    await row(page, 'Seconds per line when moving by itself').locator('input').fill('12');
    await row(page, 'Search starts with').locator('select').selectOption('english');
    await page.locator('#settings-form label:has-text("Clicking a line puts it on screen") input').uncheck();
    await untilSettings(core, (s) => s.reader_size === 2.2 && s.bani_length === 'short' && s.autoplay_secs === 12 &&
      s.default_search === 'english' && s.click_shows === false, 'the reading rows');

    // The language: relabelled at once, the view drawn again with only the first group open.
    await row(page, 'App language').locator('select').selectOption('pa');
    await page.waitForFunction(() => document.documentElement.lang === 'pa');
    await until('only the first group open',
      async () => (await groups(page)).map(([, open]) => open), [true, false, false, false, false]);
    await until('the title relabelled', () => page.textContent('#h-settings'), (v) => v !== 'Settings');
    await until('the language chosen', () => row(page, 'App language').locator('select').inputValue(), 'pa');
  });
  await core.invoke('save_settings', { settings: first });
});

test('Settings: a change made while a save is on its way is saved after it, so the newest stands', async () => {
  await withView('settings', async (page, win) => {
    await page.click('#settings-form details.group:nth-of-type(3) > summary');
    await pauseClock(page);
    const before = await saveCount(win);
    await page.evaluate(() => window.mirevaltTest.setRule('save_settings', { hold: true, once: true }));
    await row(page, 'Search starts with').locator('select').selectOption('word');
    await page.clock.runFor(300);
    await page.waitForFunction(() => window.mirevaltTest.heldCount('save_settings') === 1);
    await page.locator('#settings-form label:has-text("Clicking a line puts it on screen") input').uncheck();
    await page.clock.runFor(300);
    // Only the held save can let the next one go, so the count cannot move until it is released.
    assert.equal(await saveCount(win), before + 1, 'a second save went out while the first was on its way');
    await page.evaluate(() => window.mirevaltTest.release('save_settings'));
    await untilSettings(core, (s) => s.default_search === 'word' && s.click_shows === false, 'both changes');
    await page.clock.resume();
  });
  await core.invoke('save_settings', { settings: first });
});

test('Settings: the QR link stores the default when emptied; the data box counts and opens the dialog', async () => {
  await withView('settings', async (page) => {
    await page.click('#settings-form details.group:nth-of-type(5) > summary');
    const link = page.locator('#settings-form input[type=url]');
    await until('the saved link', () => link.inputValue(), first.qr_base);
    await link.fill('  https://example.org/s?id={id}  ');
    await link.press('Enter');
    await untilSettings(core, (s) => s.qr_base === 'https://example.org/s?id={id}', 'the trimmed link');
    await link.fill('');
    await link.blur();
    await untilSettings(core, (s) => s.qr_base === first.qr_base, 'the default link');
    assert.equal(await link.inputValue(), '', 'the field keeps what was typed');

    const status = await core.invoke('db_status');
    const box = page.locator('#settings-form > fieldset');
    await until("the data box's title", () => box.locator('legend').textContent(), 'Gurbani on this computer');
    await until('the count of lines and Banis',
      () => box.locator('p').first().textContent(), `${status.verses.toLocaleString('en-GB')} lines saved, ${status.banis} Banis.`);
    const books = status.sources.filter((s) => s.verses > 0).map((s) => `${s.name}: ${s.verses.toLocaleString('en-GB')} lines`);
    await until('the books', () => box.locator('li').allTextContents(), books);
    await box.locator('label:has-text("Faridkot Teeka") input').check();
    await untilSettings(core, (s) => s.keep_teeka === true, 'keep_teeka');
    await box.locator('button:text-is("Save or update Gurbani")').click();
    await page.waitForFunction(() => document.getElementById('wizard').open);
  });
  await core.invoke('save_settings', { settings: first });
});

test('Screens: two monitors pick the second; the sangat screen opens on it; the links copy', async () => {
  await withView('screens', async (page, win) => {
    await win.context.grantPermissions(['clipboard-read', 'clipboard-write']);
    await page.waitForSelector('#mon-sel');
    await until('the monitors',
      () => page.$$eval('#mon-sel option', (os) => os.map((o) => [o.value, o.textContent])), [['0', 'Screen 1 (1920×1080)'], ['1', 'Screen 2 (1280×720)']]);
    await until('the second monitor picked', () => page.inputValue('#mon-sel'), '1');
    const info = await core.invoke('server_info');
    await until('the links',
      () => page.$$eval('#screens-body .urlbox code', (cs) => cs.map((c) => c.textContent)), [info.overlay, info.viewer]);
    await until('the connected screens', () => page.textContent('#screens-body p.status'), '0 screens connected.');
    await until('the steps', () => page.locator('#screens-body ol.steps li').count(), 4);
    await until('the extend-the-desktop step',
      () => page.textContent('#screens-body'), (v) => /in this computer's display settings set the screens to extend the desktop/.test(v));

    await page.click('#screens-body button:text-is("Open sangat screen")');
    await waitToast(page, 'Sangat screen opened.');
    const opened = (await win.calls()).filter((c) => c.name === 'open_viewer');
    assert.deepEqual(opened.map((c) => c.args), [{ monitor: 1 }]);
    const windows = await (await fetch(core.base + '/windows')).json();
    const viewer = windows.find((w) => w.label === 'viewer');
    assert.equal(viewer.monitor, 1);
    assert.equal(viewer.url, info.viewer.replace(/^http:\/\/[^/]+/, `http://127.0.0.1:${info.port}`));
    await page.click('#screens-body button:text-is("Close sangat screen")');
    await until('the viewer closed',
      async () => (await (await fetch(core.base + '/windows')).json()).map((w) => w.label), (open) => !open.includes('viewer'));

    await page.click('#screens-body .urlbox:first-of-type button');
    await waitToast(page, 'Copied');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), info.overlay);
  });

  const one = await startMainCore({ monitors: [{ name: 'Hall', width: 1280, height: 720 }] });
  try {
    await withView('screens', async (page, win) => {
      await page.waitForSelector('#mon-sel option', { state: 'attached' });
      await until('the only monitor picked', () => page.inputValue('#mon-sel'), '0');
      await page.click('#screens-body button:text-is("Open sangat screen")');
      await waitToast(page, 'Sangat screen opened.');
      assert.deepEqual((await win.calls()).filter((c) => c.name === 'open_viewer').map((c) => c.args), [{ monitor: 0 }]);
    }, { on: one });
  } finally {
    await one.close();
  }
});

test('Screens: the network tick box saves, then the view asks for the links again', async () => {
  await withView('screens', async (page, win) => {
    await page.waitForSelector('#mon-sel');
    await pauseClock(page);
    const before = await callsOf(win, 'server_info');
    // The save is held, so the view cannot have asked again however far the clock runs.
    await page.evaluate(() => window.mirevaltTest.setRule('save_settings', { hold: true, once: true }));
    await page.locator('#screens-body label:has-text("Let other devices on this network") input').check();
    await page.clock.runFor(5000);
    await until('the save held', () => page.evaluate(() => window.mirevaltTest.heldCount('save_settings')), 1);
    assert.equal(await callsOf(win, 'server_info'), before, 'not before the save has landed');
    await page.evaluate(() => window.mirevaltTest.release('save_settings'));
    await untilSettings(core, (s) => s.lan === true, 'lan saved');
    await until('the new links', () => callsOf(win, 'server_info'), before + 1);
    const info = await core.invoke('server_info');
    await page.waitForFunction((link) => document.querySelector('#screens-body .urlbox code')?.textContent === link, info.overlay);
    await until('the network box ticked',
      () => page.isChecked('#screens-body label:has-text("Let other devices on this network") input'), true);
    await page.clock.resume();
  });
  await core.invoke('save_settings', { settings: first });
});

test('Screens: an older drawing that finishes last does not replace the newer one', async () => {
  await withView('screens', async (page) => {
    await page.waitForSelector('#mon-sel');
    // The first visit's list is marked, so only a list drawn later counts as the newest drawing's.
    await page.$eval('#mon-sel', (s) => { s.dataset.mark = 'first'; });
    await page.evaluate(() => window.mirevaltTest.setRule('server_info', { hold: true, once: true }));
    await page.click('#nav button[data-view="search"]');
    await page.click('#nav button[data-view="screens"]');
    await page.waitForFunction(() => window.mirevaltTest.heldCount('server_info') === 1);
    await page.click('#nav button[data-view="search"]');
    await page.click('#nav button[data-view="screens"]');
    await page.waitForFunction(() => window.mirevaltTest.names().filter((n) => n === 'list_monitors').length === 2);
    await page.waitForFunction(() => document.getElementById('mon-sel') && !document.getElementById('mon-sel').dataset.mark);
    await page.$eval('#mon-sel', (s) => { s.dataset.mark = 'newest'; });
    // The older drawing goes on: its monitor list is held too, and released once its answer has been used.
    await page.evaluate(() => window.mirevaltTest.setRule('list_monitors', { hold: true, once: true }));
    await page.evaluate(() => window.mirevaltTest.release('server_info'));
    await page.waitForFunction(() => window.mirevaltTest.heldCount('list_monitors') === 1);
    await page.evaluate(() => window.mirevaltTest.release('list_monitors'));
    assert.equal(await page.$eval('#mon-sel', (s) => s.dataset.mark), 'newest');
  });
});
