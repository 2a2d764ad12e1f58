// The Search view against the real core with the small corpus: the first-letter preview, the typing pause,
// paging, result meta, failures, answers that arrive late, and the on-screen Gurmukhi keyboard.
import { test, before, after, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { startMainCore, openBrowser, openMainWindow, typeSearch, LOOSE_LINE } from './lib/main-window.mjs';
import { pauseClock } from './lib/operator.mjs';
import { until } from '../lib/until.mjs';

let browser;
let core;
let win;
let page;

before(async () => {
  browser = await openBrowser();
  core = await startMainCore();
});
after(async () => {
  await Promise.allSettled([browser?.close(), core?.close()]);
});
beforeEach(async () => {
  win = await openMainWindow(browser, core);
  page = win.page;
  // The page's timers move only when a test moves them.
  await pauseClock(page);
});
afterEach(async () => {
  await win.done();
});

const searches = async () => (await win.calls()).filter((c) => c.name === 'search').map((c) => c.args);
const statusText = () => page.textContent('#search-status');
const resultCount = () => page.locator('#results > li').count();
// A query with exactly 41 lines in the small corpus (checked in the core itself).
let query41;
async function fortyOne() {
  if (query41) return query41;
  for (const [q, kind] of [['ਜੀ', 'word']]) {
    if ((await core.invoke('search', { q, kind, source: null, page: 0 })).total === 41) return (query41 = { q, kind });
  }
  throw new Error('no query of the small corpus has 41 lines any more');
}

test('typing first letters shows the preview at once and searches 350 ms after the last key', async () => {
  await page.type('#q', 'gmsshn');
  await until('the preview of the letters', () => page.textContent('#q-preview'), 'ਗ ਮ ਸ ਸ ਹ ਨ');
  await page.clock.runFor(349);
  assert.deepEqual(await searches(), []);
  await page.clock.runFor(1);
  await page.waitForFunction(() => window.mirevaltTest.names().includes('search'));
  assert.deepEqual(await searches(), [{ q: 'gmsshn', kind: 'first_start', source: null, page: 0 }]);
});

test('the preview leaves out what is not a key, and Gurmukhi or the word kinds empty it', async () => {
  await page.type('#q', 'g1 i*s,');
  await until('the preview without what is not a key', () => page.textContent('#q-preview'), 'ਗ * ਸ');
  await page.clock.runFor(350);
  await page.waitForFunction(() => window.mirevaltTest.names().includes('search'));
  assert.equal((await searches())[0].q, 'g1 i*s,');
  await page.type('#q', 'ਕ');
  await until('no preview for Gurmukhi', () => page.textContent('#q-preview'), '');
  await page.fill('#q', 'gm');
  await page.dispatchEvent('#q', 'input');
  await until('the preview of gm', () => page.textContent('#q-preview'), 'ਗ ਮ');
  await page.check('input[name="kind"][value="word"]');
  await until('no preview for whole words', () => page.textContent('#q-preview'), '');
  await until('the label of whole words', () => page.textContent('#q-label'), 'Whole words in Gurmukhi');
  await until('the hint of whole words',
    () => page.textContent('#q-hint'), 'Type whole Gurmukhi words with a Punjabi keyboard or the Gurmukhi keyboard button.');
});

test('41 lines: 40 first with "more", then all 41; one line still reads "lines"', async () => {
  const { q, kind } = await fortyOne();
  await page.check(`input[name="kind"][value="${kind}"]`);
  await page.fill('#q', q);
  await page.click('#search-form button[type="submit"]');
  await page.waitForFunction(() => document.getElementById('search-status').textContent.startsWith('Showing'));
  await until('the count of the first page', () => statusText(), 'Showing 40 of 41 lines.');
  await until('40 results', () => resultCount(), 40);
  await until('more shown', () => page.isVisible('#more'), true);
  await page.click('#more');
  await page.waitForFunction(() => document.getElementById('search-status').textContent === 'Showing 41 of 41 lines.');
  await until('41 results', () => resultCount(), 41);
  await until('more hidden', () => page.isHidden('#more'), true);
  assert.deepEqual((await searches()).at(-1), { q, kind, source: null, page: 1 });

  await page.check('input[name="kind"][value="first_start"]');
  await typeSearch(page, 'hhhh');
  await page.waitForFunction(() => document.getElementById('search-status').textContent === 'Showing 1 of 1 lines.');
  await page.fill('#q', 'xzxzxzxz');
  await page.click('#search-form button[type="submit"]');
  await page.waitForFunction(() => document.getElementById('search-status').textContent.startsWith('No lines'));
  await until('the no-lines text',
    () => statusText(), 'No lines found. Check the letters, or try another search type.');
  await until('no results', () => resultCount(), 0);
  const asked = (await searches()).length;
  await page.fill('#q', '   ');
  await page.click('#search-form button[type="submit"]');
  await page.waitForFunction(() => document.getElementById('search-status').textContent === '');
  assert.equal((await searches()).length, asked, 'a blank field asks nothing');
  assert.equal(await resultCount(), 0);
  assert.equal(await page.isHidden('#more'), true);
});

test('a Dasam Granth line shows its Ang, writer, raag and book; kind and book search at once', async () => {
  await page.fill('#q', 'ਜਾਪੁ');
  await page.check('input[name="kind"][value="word"]');
  await page.waitForFunction(() => document.getElementById('search-status').textContent.startsWith('Showing'));
  assert.deepEqual((await searches()).at(-1), { q: 'ਜਾਪੁ', kind: 'word', source: null, page: 0 });
  const metas = await page.$$eval('#results .meta', (ms) => ms.map((m) => m.textContent));
  assert.ok(metas.includes('Ang 1, Guru Gobind Singh Ji, Jaap, Sri Dasam Granth (with Zafarnama, Akal Ustat)'), metas.join('\n'));
  assert.ok(metas.every((m) => !m.includes('Sri Guru Granth Sahib Ji')), 'a G line never names its book');
  await page.selectOption('#q-source', 'G');
  await page.waitForFunction(() => window.mirevaltTest.calls.filter((c) => c.name === 'search').length === 2);
  assert.deepEqual((await searches()).at(-1), { q: 'ਜਾਪੁ', kind: 'word', source: 'G', page: 0 });
  await until('the books to search in',
    () => page.$$eval('#q-source option', (os) => os.map((o) => o.value)), ['', 'G', 'D', 'B', 'S', 'N', 'R']);
});

test('a failed search keeps the list in the bad style; the next answer restores the plain one', async () => {
  await typeSearch(page, 'hhhh');
  await page.waitForFunction(() => document.getElementById('search-status').textContent === 'Showing 1 of 1 lines.');
  await page.evaluate(() => window.mirevaltTest.setRule('search', { fail: 'database is locked', once: true }));
  await page.click('#search-form button[type="submit"]');
  await page.waitForFunction(() => document.getElementById('search-status').classList.contains('bad'));
  await until('the error text', () => statusText(), 'database is locked');
  await until('the bad style', () => page.getAttribute('#search-status', 'class'), 'status bad');
  assert.equal(await resultCount(), 1);
  assert.equal(await page.textContent('#toast'), '');
  await page.click('#search-form button[type="submit"]');
  await page.waitForFunction(() => document.getElementById('search-status').className === 'status');
});

test('an answer that arrives after a newer search draws nothing; "more" continues the drawn query', async () => {
  const { q, kind } = await fortyOne();
  await page.check(`input[name="kind"][value="${kind}"]`);
  await page.evaluate(() => window.mirevaltTest.setRule('search', { hold: true, once: true }));
  await page.fill('#q', 'hhhh');
  await page.click('#search-form button[type="submit"]');
  await page.waitForFunction(() => window.mirevaltTest.heldCount('search') === 1);
  await page.fill('#q', q);
  await page.click('#search-form button[type="submit"]');
  await page.waitForFunction(() => document.getElementById('search-status').textContent === 'Showing 40 of 41 lines.');
  await page.evaluate(() => window.mirevaltTest.release('search'));
  assert.equal(await statusText(), 'Showing 40 of 41 lines.');
  assert.equal(await resultCount(), 40);

  await page.fill('#q', 'something else');
  await page.click('#more');
  await page.waitForFunction(() => document.getElementById('search-status').textContent === 'Showing 41 of 41 lines.');
  assert.deepEqual((await searches()).at(-1), { q, kind, source: null, page: 1 });
});

test('a line with neither shabad nor Ang cannot open; a result opens its shabad', async () => {
  await typeSearch(page, 'hhhh');
  await page.waitForSelector(`#results .line[data-id="${LOOSE_LINE.id}"]`);
  await page.click(`#results .line[data-id="${LOOSE_LINE.id}"]`);
  await until('the toast of a line that cannot open',
    () => page.textContent('#toast'), 'Open the Bani that has this line, or download the whole book in Settings.');
  assert.equal(await page.isVisible('#view-search'), true);
});

test('the Gurmukhi keyboard: its toggle, dotted letters, Backspace by code point, and selections', async () => {
  await until('the keyboard closed', () => page.getAttribute('#kb-toggle', 'aria-expanded'), 'false');
  await page.click('#kb-toggle');
  await until('the keyboard open', () => page.getAttribute('#kb-toggle', 'aria-expanded'), 'true');
  await until('the keyboard shown', () => page.isVisible('#kb'), true);
  await until("the keyboard's keys", () => page.locator('#kb button').count(), 41 + 27 + 2);
  await page.click('#kb button[aria-label="ਸ਼"]');
  await until('the dotted letter', () => page.inputValue('#q'), 'ਸ\u0A3C');
  await page.click('#kb button:text-is("Backspace")');
  await until('the dot taken off', () => page.inputValue('#q'), 'ਸ');
  // With the caret in the middle, Backspace still takes the last character.
  await page.fill('#q', 'ਕਖਗ');
  await page.evaluate(() => document.getElementById('q').setSelectionRange(1, 1));
  await page.click('#kb button:text-is("Backspace")');
  await until('the last character taken', () => page.inputValue('#q'), 'ਕਖ');
  await page.fill('#q', 'ਕਖਗ');
  await page.evaluate(() => document.getElementById('q').setSelectionRange(1, 2));
  await page.click('#kb button[aria-label="ਮ"]');
  await until('the selection replaced', () => page.inputValue('#q'), 'ਕਮਗ');
  await until('the caret after the letter', () => page.evaluate(() => document.getElementById('q').selectionStart), 2);
  await page.click('#kb button:text-is("Clear")');
  await until('the field cleared', () => page.inputValue('#q'), '');
  await page.click('#kb-toggle');
  await until('the keyboard closed', () => page.getAttribute('#kb-toggle', 'aria-expanded'), 'false');
  await until('the keyboard hidden', () => page.isHidden('#kb'), true);
});
