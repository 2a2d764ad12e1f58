// The phone remote and timed messages views against the real core: the QR code as a picture that decodes
// to the link with the PIN, a new PIN that no later save undoes, and the timed messages editor.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startMainCore, openBrowser, openMainWindow } from './lib/main-window.mjs';
import { showView, waitToast } from './lib/views.mjs';
import { untilSettings, pauseClock } from './lib/operator.mjs';
import { until } from '../lib/until.mjs';

let browser;
let core;
let first;

before(async () => {
  for (const tool of ['rsvg-convert', 'zbarimg']) {
    try {
      execFileSync('which', [tool]);
    } catch {
      throw new Error(`${tool} is missing: run scripts/setup-deps.sh`);
    }
  }
  browser = await openBrowser();
  core = await startMainCore();
  first = await core.invoke('get_settings');
});

after(async () => {
  await Promise.allSettled([browser?.close(), core?.close()]);
});

async function withView(name, check, { patch = {} } = {}) {
  await core.invoke('save_settings', { settings: { ...first, ...patch } });
  const win = await openMainWindow(browser, core);
  try {
    await showView(win.page, name);
    await check(win.page, win);
  } finally {
    await win.done();
    await core.invoke('save_settings', { settings: first });
  }
}

// The text of the QR code in an SVG picture, read with the system's decoder.
function decodeQr(svg) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'mirevalt-qr-'));
  try {
    fs.writeFileSync(path.join(dir, 'qr.svg'), svg);
    execFileSync('rsvg-convert', ['-w', '400', '-b', 'white', '-o', path.join(dir, 'qr.png'), path.join(dir, 'qr.svg')]);
    return execFileSync('zbarimg', ['--quiet', '--raw', path.join(dir, 'qr.png')], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim();
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

const svgOf = (src) => decodeURIComponent(src.slice('data:image/svg+xml;charset=utf-8,'.length));

test('remote: turned on, the QR code is a picture of the link with the PIN; the PIN reads spaced', async () => {
  await withView('remote', async (page) => {
    await page.waitForSelector('#remote-body .checks');
    assert.equal(await page.locator('#remote-body .remote-box').count(), 0);
    await page.locator('#remote-body label:has-text("Turn on the phone remote") input').check();
    await page.waitForSelector('#remote-body .remote-box');
    const info = await until('the remote on in the core', () => core.invoke('remote_info'), (i) => i.on === true);
    const qr = page.locator('#remote-body div.qr');
    await until('the QR box as a picture', () => qr.getAttribute('role'), 'img');
    await until("the QR box's name",
      () => qr.getAttribute('aria-label'), 'QR code that opens the remote with the PIN filled in');
    assert.equal(await qr.locator('svg').count(), 0, 'no markup of the core in the page');
    const src = await qr.locator('img').getAttribute('src');
    assert.equal(svgOf(src), info.qr);
    assert.equal(decodeQr(svgOf(src)), `${info.url}#pin=${info.pin}`);
    await page.waitForFunction(() => document.querySelector('#remote-body div.qr img').naturalWidth > 0);
    await until('the PIN spaced', () => page.textContent('#remote-body .pin'), info.pin.split('').join(' '));
    await until('the link', () => page.textContent('#remote-body .urlbox code'), info.url);
    await until('the note that phones cannot connect',
      () => page.textContent('#remote-body p.status.bad'), 'Phones cannot connect yet. Tick "Let other devices on this network connect" above, then restart the app.');
    // The box stays white in the dark theme.
    await page.evaluate(() => { document.documentElement.dataset.theme = 'dark'; });
    await until('the QR box white in the dark theme',
      () => qr.evaluate((e) => getComputedStyle(e).backgroundColor), 'rgb(255, 255, 255)');

    // Network on: the bad paragraph goes.
    await page.locator('#remote-body label:has-text("Let other devices on this network connect") input').check();
    await page.waitForFunction(() => !document.querySelector('#remote-body p.status.bad'));
  }, { patch: { remote_on: false, lan: false } });
});

test('remote: ticking the network box redraws the view once its save has landed, however late that is', async () => {
  await withView('remote', async (page) => {
    await page.waitForSelector('#remote-body p.status.bad');
    await pauseClock(page);
    await page.evaluate(() => window.mirevaltTest.setRule('save_settings', { hold: true, once: true }));
    await page.locator('#remote-body label:has-text("Let other devices on this network connect") input').check();
    // Past the save's delay and any redraw the page could time: the core still has the old setting.
    await page.clock.runFor(5000);
    await until('the save held', () => page.evaluate(() => window.mirevaltTest.heldCount('save_settings')), 1);
    await page.evaluate(() => window.mirevaltTest.release('save_settings'));
    await page.clock.resume();
    await page.waitForFunction(() => !document.querySelector('#remote-body p.status.bad'))
      .catch(async () => assert.fail(`the note stayed: ${await page.textContent('#remote-body')}`));
  }, { patch: { remote_on: true, lan: false } });
});

test('remote: a new PIN shows at once, and neither a save in flight nor a later save brings the old one back', async () => {
  await withView('remote', async (page, win) => {
    await page.waitForSelector('#remote-body .pin');
    const old = (await core.invoke('remote_info')).pin;
    // A whole-record save that carries the old PIN is held back while the new PIN is made.
    await page.evaluate(() => window.mirevaltTest.setRule('save_settings', { hold: true, once: true }));
    await showView(page, 'timed');
    await page.click('#timed-body button:text-is("Add a timed message")');
    await page.waitForFunction(() => window.mirevaltTest.heldCount('save_settings') === 1);
    await showView(page, 'remote');
    await page.waitForSelector('#remote-body .pin');
    await page.click('#remote-body button:text-is("Make a new PIN")');
    await waitToast(page, 'New PIN made. Phones using the old one must scan again.');
    const made = (await core.invoke('remote_info')).pin;
    assert.notEqual(made, old);
    await page.waitForFunction((p) => document.querySelector('#remote-body .pin')?.textContent === p.split('').join(' '), made);
    const src = await page.getAttribute('#remote-body div.qr img', 'src');
    assert.match(decodeQr(svgOf(src)), new RegExp(`#pin=${made}$`));

    // The held save as the page sent it, with the old PIN, reaches the core after the new PIN.
    const held = (await win.calls()).filter((c) => c.name === 'save_settings').at(-1).args;
    assert.equal(held.settings.remote_pin, old);
    await core.invoke('save_settings', held);
    await page.evaluate(() => window.mirevaltTest.release('save_settings'));
    await untilSettings(core, (s) => s.schedule.length === 1, 'the held save');
    assert.equal((await core.invoke('remote_info')).pin, made, 'the save in flight kept the new PIN');

    // A later save from another view carries the new PIN.
    await showView(page, 'timed');
    await page.click('#timed-body button:text-is("Add a timed message")');
    const s = await untilSettings(core, (x) => x.schedule.length === 2, 'the later save');
    assert.equal(s.remote_pin, made);
    const saves = (await win.calls()).filter((c) => c.name === 'save_settings');
    assert.equal(saves.at(-1).args.settings.remote_pin, made);
  }, { patch: { remote_on: true } });
});

test('remote: with no answer from the core only the tick boxes and help show', async () => {
  await core.invoke('save_settings', { settings: { ...first, remote_on: true } });
  const win = await openMainWindow(browser, core, { rules: { remote_info: { fail: 'no' } } });
  try {
    await showView(win.page, 'remote');
    await win.page.waitForSelector('#remote-body h3');
    assert.equal(await win.page.locator('#remote-body .remote-box').count(), 0);
    await until('the headings without the remote',
      () => win.page.$$eval('#remote-body h3', (hs) => hs.map((x) => x.textContent)), ['Voice search', 'Safety']);
  } finally {
    await win.done();
    await core.invoke('save_settings', { settings: first });
  }
});

test('timed messages: added with the defaults and unique ids, days in order, time kept, renumbered on delete', async () => {
  await withView('timed', async (page, win) => {
    await until('no timed messages',
      () => page.textContent('#timed-body p.hint:nth-of-type(2)'), 'No timed messages yet.');
    // Two added within one millisecond still get two ids.
    await pauseClock(page);
    const now = await page.evaluate(() => Date.now());
    await page.click('#timed-body button:text-is("Add a timed message")');
    await page.click('#timed-body button:text-is("Add a timed message")');
    await until('the focus on the new entry',
      () => page.evaluate(() => document.activeElement === [...document.querySelectorAll('#timed-body textarea')].at(-1)), true);
    await page.clock.resume();
    const two = await untilSettings(core, (s) => s.schedule.length === 2, 'two entries');
    const ids = two.schedule.map((e) => e.id);
    assert.notEqual(ids[0], ids[1]);
    assert.equal(ids[0], now.toString(36));
    assert.match(ids[1], /^[0-9a-z]+$/);
    assert.deepEqual({ ...two.schedule[0], id: 'x' }, { id: 'x', time: '18:00', days: [], text: '', secs: 60, on: true });

    const entry = (n) => page.locator('#timed-body fieldset.timed').nth(n);
    await entry(0).locator('label:text-is("Monday") input').check();
    await entry(0).locator('label:text-is("Sunday") input').check();
    await entry(0).locator('textarea').fill('Langar is ready ');
    await entry(0).locator('select').selectOption('300');
    await entry(0).locator('input[type=time]').fill('07:45');
    await entry(0).locator('label:has-text("Turned on") input').uncheck();
    const one = (await untilSettings(core, (s) => s.schedule[0].on === false && s.schedule[0].secs === 300 &&
      s.schedule[0].days.length === 2 && s.schedule[0].time === '07:45', 'the first entry')).schedule[0];
    assert.deepEqual(one.days, [0, 1]);
    assert.equal(one.text, 'Langar is ready ');
    await entry(0).locator('input[type=time]').fill('');
    await entry(0).locator('input[type=time]').dispatchEvent('change');
    await entry(0).locator('textarea').fill('Langar is ready now');
    const kept = await untilSettings(core, (s) => s.schedule[0].text === 'Langar is ready now', 'the text');
    assert.equal(kept.schedule[0].time, '07:45', 'an emptied time keeps the stored one');

    await entry(0).locator('button:text-is("Show it now")').click();
    await until('the message',
      async () => (await core.invoke('get_snapshot')).live.announcement, 'Langar is ready now');
    const blanks = (await win.names()).filter((n) => n === 'show_announcement').length;
    await entry(1).locator('button:text-is("Show it now")').click();
    assert.equal((await win.names()).filter((n) => n === 'show_announcement').length, blanks, 'an empty text shows nothing');

    // A third entry; the second is deleted with two presses and the third becomes number 2.
    await page.click('#timed-body button:text-is("Add a timed message")');
    await entry(2).locator('textarea').fill('Third');
    await untilSettings(core, (s) => s.schedule.length === 3 && s.schedule[2].text === 'Third', 'three entries');
    await entry(1).locator('button:text-is("Delete")').click();
    await until('Delete asking again',
      () => entry(1).locator('button').nth(1).getAttribute('aria-label'), 'Press again to delete');
    await entry(1).locator('button:text-is("Press again to delete")').click();
    await waitToast(page, 'Timed message deleted.');
    await until('the entries numbered again',
      () => page.$$eval('#timed-body fieldset.timed > legend', (ls) => ls.map((l) => l.textContent)), ['Timed message 1', 'Timed message 2']);
    await until('the third entry as number 2', () => entry(1).locator('textarea').inputValue(), 'Third');
    await until('the Delete of entry 2',
      () => entry(1).locator('button').nth(1).getAttribute('aria-label'), 'Delete timed message 2');
    const left = await untilSettings(core, (s) => s.schedule.length === 2, 'the deletion');
    assert.deepEqual(left.schedule.map((e) => e.text), ['Langar is ready now', 'Third']);
  });
});
