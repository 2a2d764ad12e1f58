// The first-run download dialog against the real core: when it opens by itself, "Not now" and Escape, the
// books it offers, a real download from the loopback data server's signed packs, the progress and end
// screens driven by `sync` events sent through the harness, and the update chip.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { startMainCore, openBrowser, openMainWindow, announced } from './lib/main-window.mjs';
import { untilSettings, textIs } from './lib/operator.mjs';
import { until } from '../lib/until.mjs';
import { startServer } from '../lib/server.mjs';
import { buildSmallCorpus } from '../lib/corpus.mjs';
import { makeServerFiles, startDataServer, writePacks } from '../lib/data-server.mjs';

let browser;
let work;

before(async () => {
  browser = await openBrowser();
  work = mkdtempSync(join(tmpdir(), 'mirevalt-wizard-'));
});
after(async () => {
  await browser?.close();
  if (work) rmSync(work, { recursive: true, force: true });
});

// Runs `check` with a page on `core` (by default a new core with nothing saved), closing what it started.
async function withPage(check, { settings = {}, rules = {}, core: given } = {}) {
  const core = given || await startMainCore({ verses: false, settings });
  let win;
  try {
    win = await openMainWindow(browser, core, { rules });
    await startEnded(win.page);
    await check(win.page, core, win);
  } finally {
    await win?.done();
    if (!given) await core.close();
  }
}

const ticked = (page) => page.$$eval('#wiz-body input[type="checkbox"]', (bs) => bs.map((b) => [b.value, b.checked]));
// The start's last step runs right after the second server_info answer, which sets the screens count.
const startEnded = (page) => page.waitForFunction(() => document.getElementById('chip-screens').dataset.n !== undefined);
const isOpen = (page) => page.evaluate(() => document.getElementById('wizard').open);
const button = (page, text) => page.locator('#wiz-body button', { hasText: text });
const bar = (page) => page.$eval('#wiz-body progress', (p) => [p.max, p.value]);
const statusLine = (page) => page.textContent('#wiz-body [role="status"]');

test('at first run it opens with all six books; Escape leaves setup_done false, "Not now" sets it', async () => {
  const core = await startMainCore({ verses: false });
  try {
    await withPage(async (page) => {
      await until('the dialog open', () => isOpen(page), true);
      await until('the welcome title', () => page.textContent('#wiz-h'), 'Welcome to Velkoran Rere');
      await until('all six books ticked', () => ticked(page), ['G', 'D', 'B', 'S', 'N', 'R'].map((id) => [id, true]));
      await until("the books' legend", () => page.textContent('#wiz-body fieldset legend'), 'Books to save');
      await until("the first book's label",
        () => page.textContent('#wiz-body label:first-child'), ' Sri Guru Granth Sahib Ji ਸ੍ਰੀ ਗੁਰੂ ਗ੍ਰੰਥ ਸਾਹਿਬ ਜੀ');
      await page.keyboard.press('Escape');
      await page.waitForFunction(() => !document.getElementById('wizard').open);
    }, { core });
    assert.equal((await core.invoke('get_settings')).setup_done, false);

    await withPage(async (page) => {
      await until('it opens again while setup is not done', () => isOpen(page), true);
      await button(page, 'Not now').click();
      await until('the dialog closed', () => isOpen(page), false);
      await untilSettings(core, (s) => s.setup_done === true);
    }, { core });

    await withPage(async (page, _core, win) => {
      assert.equal(await isOpen(page), false, 'after "Not now" it stays closed');
      assert.ok(!(await win.names()).includes('data_update_check'));
      await until('the data chip', () => page.textContent('#chip-data'), 'Gurbani not saved yet');
    }, { core });
  } finally {
    await core.close();
  }
});

test('progress and end screens follow the sync events; "Try again" ticks what the failed run saved', async () => {
  await withPage(async (page, core, win) => {
    await page.uncheck('#wiz-body input[value="B"]');
    await page.uncheck('#wiz-body input[value="R"]');
    await page.evaluate(() => window.mirevaltTest.setRule('sync_start', { hold: true }));
    await button(page, 'Save Gurbani now').click();
    await until('the books asked for', async () => (await win.calls()).find((c) => c.name === 'sync_start')?.args,
      { sources: ['G', 'D', 'S', 'N'] });
    await until('Starting', () => statusLine(page), 'Starting');
    await until('the empty progress bar', () => bar(page), [1, 0]);
    await until("the progress bar's name", () => page.getAttribute('#wiz-body progress', 'aria-label'), 'Progress');
    await until('the focus on Stop', () => page.evaluate(() => document.activeElement.textContent), 'Stop');

    const running = [
      [{ phase: 'sources', message: 'Getting Gurbani', done: 0, total: 0 }, [1, 0]],
      [{ phase: 'book', message: 'Sri Guru Granth Sahib Ji: saving', done: 40, total: 100 }, [100, 40]],
      [{ phase: 'index', message: 'Preparing search', done: 9, total: 4 }, [4, 4]],
    ];
    for (const [payload, expected] of running) {
      await core.emit('sync', payload);
      await textIs(page, '#wiz-body [role="status"]', payload.message);
      await until(`the progress bar at ${payload.phase}`, () => bar(page), expected);
    }
    await button(page, 'Stop').click();
    await button(page, 'Stop').click();
    await page.waitForFunction(() => window.mirevaltTest.names().filter((n) => n === 'sync_cancel').length === 2);

    // The failed run saved the Guru Granth Sahib: "Try again" ticks it alone.
    await page.evaluate(() => window.mirevaltTest.setRule('db_status', { once: true, answer: {
      verses: 120, banis: 0,
      sources: [{ id: 'G', name: 'Sri Guru Granth Sahib Ji', verses: 120, pages: 1430 }, { id: 'D', name: 'Dasam', verses: 0, pages: 0 }],
    } }));
    await core.emit('sync', { phase: 'error', message: 'The connection was lost.', done: 0, total: 1 });
    await textIs(page, '#wiz-body [role="status"]', 'Something went wrong: The connection was lost. You can try again.');
    await until('the error in the bad style',
      () => page.getAttribute('#wiz-body [role="status"]', 'class'), 'status bad');
    await until('the chips follow the new status',
      () => page.textContent('#chip-data'), 'Gurbani saved on this computer');
    await untilSettings(core, (s) => s.setup_done === true);
    await button(page, 'Try again').click();
    await until('only the saved book ticked',
      () => ticked(page), [['G', true], ['D', false], ['B', false], ['S', false], ['N', false], ['R', false]]);
    await until('the dialog open', () => isOpen(page), true);

    // An end event while the choice shows gives the end screen; then "done" and "cancelled".
    for (const [phase, message] of [['cancelled', 'Download stopped. What was saved is kept.'], ['done', 'Everything is saved on this computer.']]) {
      await core.emit('sync', { phase, message, done: phase === 'done' ? 1 : 0, total: 1 });
      await textIs(page, '#wiz-body [role="status"]', message);
      await until('the plain style', () => page.getAttribute('#wiz-body [role="status"]', 'class'), null);
      await until('the start button', () => button(page, 'Start using Velkoran Rere').count(), 1);
      if (phase !== 'cancelled') continue;
      // Closed, then opened again from the Banis view, which offers it while no Bani is saved.
      await button(page, 'Start using Velkoran Rere').click();
      await until('the dialog closed', () => isOpen(page), false);
      await page.click('#nav button[data-view="banis"]');
      await page.click('#bani-list button');
      await until('the dialog open again', () => isOpen(page), true);
    }
    await announced(page, 'Gurbani is saved on this computer.');
    await button(page, 'Start using Velkoran Rere').click();
    await until('the dialog closed', () => isOpen(page), false);
  });
});

test('after Escape the events change nothing, not even the end', async () => {
  await withPage(async (page, core, win) => {
    await page.evaluate(() => window.mirevaltTest.setRule('sync_start', { hold: true }));
    await button(page, 'Save Gurbani now').click();
    await page.keyboard.press('Escape');
    await until('the dialog closed', () => isOpen(page), false);
    const body = await page.innerHTML('#wiz-body');
    // The test's listener runs after the page's own: once it has seen all three, the page has handled them.
    await page.evaluate(async () => {
      window.syncSeen = 0;
      await window.mirevalt.listen('sync', () => { window.syncSeen += 1; });
    });
    await core.emit('sync', { phase: 'book', message: 'Later', done: 5, total: 10 });
    await core.emit('sync', { phase: 'done', message: 'Everything is saved on this computer.', done: 1, total: 1 });
    await core.emit('sync', { phase: 'book', message: 'Later still', done: 6, total: 10 });
    await page.waitForFunction(() => window.syncSeen === 3);
    await page.clock.runFor(300);
    assert.equal(await page.innerHTML('#wiz-body'), body);
    const names = await win.names();
    assert.equal(names.filter((n) => n === 'db_status').length, 1, 'only the start asked for the status');
    assert.ok(!names.includes('save_settings'));
    assert.equal((await core.invoke('get_settings')).setup_done, false);
  });
});

test('a real download from the data server\'s packs, and a BaniDB download while BaniDB cannot be reached', async () => {
  const corpusPacks = dirname(buildSmallCorpus());
  const files = makeServerFiles(work);
  writePacks(corpusPacks, files.root, files.signKey, ['G', 'D']);
  const server = await startDataServer({ root: files.root, certFile: files.certFile, keyFile: files.keyFile });
  const core = await startServer({ settings: { port: 0 }, endpoints: {
    data_server: server.base, banidb: 'https://127.0.0.1:1/v2', extra_ca_file: files.caFile,
    pack_public_key: files.publicKey, wait_scale: 0.01,
  } });
  try {
    await withPage(async (page) => {
      for (const id of ['B', 'S', 'N', 'R']) await page.uncheck(`#wiz-body input[value="${id}"]`);
      await button(page, 'Save Gurbani now').click();
      await textIs(page, '#wiz-body [role="status"]', 'Everything is saved on this computer.');
      await announced(page, 'Gurbani is saved on this computer.');
      await until('the data chip', () => page.textContent('#chip-data'), 'Gurbani saved on this computer');
      await untilSettings(core, (s) => s.setup_done === true);
      await button(page, 'Start using Velkoran Rere').click();
      await until('the dialog closed', () => isOpen(page), false);
    }, { core });

    // At the next start the update chip offers more: the choice ticks the saved books; a book that only
    // BaniDB has fails while BaniDB cannot be reached.
    await withPage(async (page) => {
      assert.equal(await isOpen(page), false);
      await page.click('#chip-update');
      await until('the saved books ticked',
        () => ticked(page), [['G', true], ['D', true], ['B', false], ['S', false], ['N', false], ['R', false]]);
      await page.uncheck('#wiz-body input[value="G"]');
      await page.uncheck('#wiz-body input[value="D"]');
      await page.check('#wiz-body input[value="B"]');
      await button(page, 'Save Gurbani now').click();
      await page.waitForFunction(() => document.querySelector('#wiz-body [role="status"]')?.textContent.startsWith('Something went wrong: '));
      await until('the try-again text', () => statusLine(page), (v) => / You can try again\.$/.test(v));
    }, { core, rules: { data_update_check: { answer: ['B'] } } });
  } finally {
    await core.close();
    await server.close();
  }
});

test('a failing sync_start shows its text on the progress screen', async () => {
  await withPage(async (page) => {
    await page.evaluate(() => window.mirevaltTest.setRule('sync_start', { fail: 'Not available yet.' }));
    await button(page, 'Save Gurbani now').click();
    await textIs(page, '#wiz-body [role="status"]', 'Not available yet.');
    await until('the Stop button', () => button(page, 'Stop').count(), 1);
    assert.equal(await page.textContent('#toast'), '', 'no toast');
  });
});

test('the update chip hides on press and opens the choice with the saved books ticked', async () => {
  const core = await startMainCore();
  try {
    await withPage(async (page) => {
      assert.equal(await isOpen(page), false);
      await page.waitForSelector('#chip-update:not([hidden])');
      await until("the update chip's text", () => page.textContent('#chip-update'), 'New Gurbani to save');
      await page.click('#chip-update');
      await until('the update chip hidden', () => page.isHidden('#chip-update'), true);
      await until('the dialog open', () => isOpen(page), true);
      // The test core holds the small corpus's two books and one line of the Rahitnamas.
      await until('the saved books ticked',
        () => ticked(page), [['G', true], ['D', true], ['B', false], ['S', false], ['N', false], ['R', true]]);
      await button(page, 'Not now').click();
      assert.equal(await page.isHidden('#chip-update'), true, 'it stays hidden until the next start');
    }, { core, rules: { data_update_check: { answer: ['G'] } } });
  } finally {
    await core.close();
  }
});
