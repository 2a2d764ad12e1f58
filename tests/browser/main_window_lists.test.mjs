// Programme lists against the real core with the Banis of the corpus's base pack: the ready-made lists,
// running a list from the panel, the editor, saving the running list shorter or empty, and deleting.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startMainCore, openBrowser, openMainWindow, announced } from './lib/main-window.mjs';
import { root } from '../lib/harness.mjs';
import { showView, waitToast } from './lib/views.mjs';
import { until } from '../lib/until.mjs';
import { untilCore, pauseClock } from './lib/operator.mjs';
import { buildTestCorpus, buildSmallCorpus, smallCorpusById } from '../lib/corpus.mjs';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';

let browser;
let core;

const READY_SHABADS = new Set([261, 3557, 188, 1752, 169]);

// The full base pack with Bani 11 of the Anand Karaj list, which the corpus lacks: the lines of shabad 188
// stand in for it, so that the list has all its nine parts.
function baseWithBani11(dir, verses) {
  const base = JSON.parse(fs.readFileSync(path.join(dir, 'packs', 'base.json'), 'utf8'));
  if (!base.banis.some((b) => b.id === 11)) {
    base.banis.push({ id: 11, source: 'G', token: 'laavan', gurmukhi: 'lwvW', uni: 'ਲਾਵਾਂ', translit: 'laavaan', hindi: 'लावां' });
    verses.filter((v) => v.shabadId === 188).forEach((v, seq) => base.bani_verses.push({
      bani_id: 11, verse_id: v.id, seq, header: 0, sgpc: 1, medium: 1, taksal: 1, buddha: 1, para: 1,
    }));
  }
  const out = path.join(root, 'build', 'test-corpus', 'lists-base.json');
  writeWhole(out, JSON.stringify(base));
  return out;
}

// Runs of this file side by side must never read a file another one has half written.
function writeWhole(file, text) {
  const part = `${file}.${process.pid}`;
  fs.writeFileSync(part, text);
  fs.renameSync(part, file);
}

// The verses of these shabads in the corpus at `dir` that the small corpus does not hold already. Reading
// the whole corpus takes seconds, so they are kept beside it for as long as both corpora stay as they are.
async function versesOf(dir, shabads) {
  const small = buildSmallCorpus();
  const source = path.join(dir, 'packs', 'verses.jsonl');
  const kept = path.join(root, 'build', 'test-corpus', 'lists-verses.json');
  const key = [[...shabads].sort(), fs.statSync(source).mtimeMs, fs.statSync(small).mtimeMs].join(' ');
  try {
    const saved = JSON.parse(fs.readFileSync(kept, 'utf8'));
    if (saved.key === key) return saved.verses;
  } catch {
    // Nothing kept yet: read the corpus.
  }
  const smallById = smallCorpusById();
  const found = [];
  const lines = readline.createInterface({ input: fs.createReadStream(source) });
  for await (const line of lines) {
    const m = /"shabadId":(\d+)/.exec(line);
    if (!m || !shabads.has(Number(m[1]))) continue;
    const v = JSON.parse(line);
    if (!smallById.has(v.id)) found.push(v);
  }
  writeWhole(kept, JSON.stringify({ key, verses: found }));
  return found;
}

before(async () => {
  browser = await openBrowser();
  // The ready-made lists hold Banis that only the full corpus's base pack has, and shabads of its verses.
  const full = buildTestCorpus('full');
  const extraVerses = await versesOf(full, READY_SHABADS);
  core = await startMainCore({ base: baseWithBani11(full, extraVerses), extraVerses });
});

after(async () => {
  await Promise.allSettled([browser?.close(), core?.close()]);
});

async function withLists(check) {
  const win = await openMainWindow(browser, core);
  try {
    await showView(win.page, 'lists');
    await win.page.waitForSelector('#lists-body .row');
    await check(win.page, win);
  } finally {
    await win.done();
  }
}

const card = (page, name) => page.locator('#lists-body .seq-list > li', { has: page.locator(`.seq-name strong:text-is("${name}")`) });
const cards = (page) => page.$$eval('#lists-body .seq-list > li', (ls) => ls.map((l) => l.querySelector('.seq-name').textContent));

async function restoreReadyMade(page) {
  await page.click('#lists-body button:text-is("Bring back the ready-made lists")');
  await waitToast(page, 'Ready-made lists are back.');
  await page.waitForSelector('#lists-body .seq-list');
}

test('the four ready-made lists; running one from its message through its parts in the panel', async () => {
  await withLists(async (page) => {
    await restoreReadyMade(page);
    await until('the ready-made lists', () => cards(page), ['Anand Karaj9 parts', 'Antim Ardaas5 parts',
      'Nitnem: evening and night2 parts', 'Nitnem: morning5 parts']);
    const anand = card(page, 'Anand Karaj');
    // A message reads on one line in the view.
    await until("the list's first part",
      () => anand.locator('.seq-peek li').first().textContent(), 'Message ਅਨੰਦ ਕਾਰਜ Anand Karaj');
    await until("the first part's button name",
      () => anand.locator('.seq-peek button').first().getAttribute('aria-label'), 'Start Anand Karaj from part 1');

    await anand.locator('button:text-is("Start")').click();
    await untilCore(core, (s) => s.live.announcement === 'ਅਨੰਦ ਕਾਰਜ\nAnand Karaj', 'the message on screen');
    await until("the running list's title",
      () => page.textContent('#list-now .list-title'), 'Anand Karaj, part 1 of 9');
    await until('the running part',
      () => page.evaluate(() => document.querySelector('#list-now .list-part').innerText), 'ਅਨੰਦ ਕਾਰਜ\nAnand Karaj');
    await until('a message leaves the view shown', () => page.isVisible('#view-lists'), true);
    await page.waitForFunction(() => document.querySelector('#lists-body .seq-list > li[data-on="1"]'));
    await until('the card marked running',
      () => card(page, 'Anand Karaj').locator('.seq-name').textContent(), (v) => /, running now$/.test(v));
    await until('Previous disabled at part 1',
      () => page.isDisabled('#list-now button:text-is("Previous in list")'), true);

    // Next: the Bani opens in the reader with its first line on screen.
    await page.click('#list-now button:text-is("Next in list")');
    await page.waitForSelector('#view-reader:not([hidden])');
    const sec = await core.invoke('get_section', { kind: 'bani', key: '24' });
    await untilCore(core, (s) => s.live.kind === 'bani' && s.live.key === '24' && s.verse?.id === sec.items[0].id &&
      s.live.announcement == null, 'line 1 of the Bani on screen');
    await until("the running list's title",
      () => page.textContent('#list-now .list-title'), 'Anand Karaj, part 2 of 9');
    await until('the running part in Punjabi', () => page.getAttribute('#list-now .list-part', 'lang'), 'pa');

    // The ends: a stale press past either end only says so.
    const pressStale = (label) => page.evaluate((l) => {
      const b = [...document.querySelectorAll('#list-now button')].find((x) => x.textContent === l);
      b.disabled = false;
      b.click();
    }, label);
    await page.click('#list-now button:text-is("Previous in list")');
    await page.waitForFunction(() => document.querySelector('#list-now .list-title').textContent.endsWith('part 1 of 9'));
    await pressStale('Previous in list');
    await waitToast(page, 'This is the first part of the list.');
    await showView(page, 'lists');
    await card(page, 'Anand Karaj').locator('.seq-peek button').nth(8).click();
    await page.waitForFunction(() => document.querySelector('#list-now .list-title').textContent.endsWith('part 9 of 9'));
    await pressStale('Next in list');
    await waitToast(page, 'That was the last part of the list.');
    await until("the running list's title",
      () => page.textContent('#list-now .list-title'), 'Anand Karaj, part 9 of 9');

    // A part of another list makes that one run; Stop hides the box and leaves the screen.
    await card(page, 'Nitnem: morning').locator('.seq-peek button').nth(1).click();
    await page.waitForFunction(() => document.querySelector('#list-now .list-title')?.textContent === 'Nitnem: morning, part 2 of 5');
    const onScreen = await untilCore(core, (s) => s.live.key === '4' && s.live.kind === 'bani', 'the Bani of the other list on screen');
    await page.click('#list-now button:text-is("Stop list")');
    await until('the running list box hidden', () => page.isHidden('#list-now'), true);
    assert.deepEqual((await core.invoke('get_snapshot')).live, onScreen.live, 'Stop leaves the screen as it was');
  });
});

test('the editor: a name is needed, parts are added, moved and removed, markup stays text', async () => {
  await withLists(async (page) => {
    // Something open in the reader to add.
    await showView(page, 'banis');
    await page.click('#bani-list li:first-child button');
    await page.waitForSelector('#view-reader:not([hidden]) .line');
    const openTitle = await page.evaluate(() => document.querySelector('#reader-head .gur')?.textContent);
    await showView(page, 'lists');

    await page.click('#lists-body button:text-is("New list")');
    await page.waitForSelector('#lists-body h3:text-is("New list")');
    await until('the focus on the name field', () => page.evaluate(() => document.activeElement.maxLength), 80);
    await until("the empty list's hint",
      () => page.textContent('#lists-body ol.seq-items li.hint'), 'Nothing in this list yet. Add parts below.');
    await page.click('#lists-body button:text-is("Save list")');
    await waitToast(page, 'Give the list a name.');
    await until('the focus back on the name field', () => page.evaluate(() => document.activeElement.maxLength), 80);

    await page.fill('#lists-body .field:has(label:text-is("Name of the list")) input', '<i>Evening</i> & kirtan');
    await page.click('#lists-body button:text-is("Add what is open now")');
    await announced(page, 'Added as part 1.');
    await page.click('#lists-body button:text-is("Add message")');
    await until('an empty message adds nothing', () => page.evaluate(() => document.activeElement.tagName), 'TEXTAREA');
    await page.fill('#lists-body textarea', '  <b>Langar</b> is ready\nਲੰਗਰ ਤਿਆਰ ਹੈ  ');
    await page.click('#lists-body button:text-is("Add message")');
    await announced(page, 'Added as part 2.');
    await until('the message field emptied', () => page.inputValue('#lists-body textarea'), '');
    await page.click('#lists-body button:text-is("Add Bani")');
    await announced(page, 'Added as part 3.');
    const kinds = () => page.$$eval('#lists-body ol.seq-items li .kind', (ks) => ks.map((k) => k.textContent));
    await until('the kinds of the parts', () => kinds(), ['Bani', 'Message', 'Bani']);

    await page.click('#lists-body button[aria-label="Move part 3 up"]');
    await announced(page, 'Now part 2.');
    await until('the kinds of the parts', () => kinds(), ['Bani', 'Bani', 'Message']);
    await until('the focus on the moved part',
      () => page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Move part 2 up');
    await page.click('#lists-body button[aria-label="Move part 3 up"]');
    await page.click('#lists-body button[aria-label="Move part 2 up"]');
    // At the top its Up is disabled: the focus goes to its Down.
    await until("the focus on the top part's Down",
      () => page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Move part 1 down');
    await until('the kinds of the parts', () => kinds(), ['Message', 'Bani', 'Bani']);
    await page.click('#lists-body button[aria-label="Remove part 3"]');
    await announced(page, 'Removed.');
    await page.click('#lists-body button:text-is("Save list")');
    await waitToast(page, 'List saved.');

    const saved = (await core.invoke('sequences_list')).find((l) => l.name === '<i>Evening</i> & kirtan');
    assert.deepEqual(saved.items.map((i) => i.type), ['message', 'bani']);
    assert.equal(saved.items[0].label, '<b>Langar</b> is ready\nਲੰਗਰ ਤਿਆਰ ਹੈ');
    assert.equal(saved.items[1].label, openTitle);
    const mine = card(page, '<i>Evening</i> & kirtan');
    await until("the saved list's first part",
      () => mine.locator('.seq-peek li').first().textContent(), 'Message <b>Langar</b> is ready ਲੰਗਰ ਤਿਆਰ ਹੈ');
    assert.equal(await page.locator('#lists-body b, #lists-body i').count(), 0, 'markup stays text');

    // Cancel drops the changes.
    await mine.locator('button:text-is("Edit")').click();
    await page.waitForSelector('#lists-body h3:text-is("Change the list")');
    await page.click('#lists-body button[aria-label="Remove part 1"]');
    await page.click('#lists-body button:text-is("Cancel")');
    await page.waitForSelector('#lists-body .seq-list');
    await until("the card's parts after Cancel",
      () => card(page, '<i>Evening</i> & kirtan').locator('.seq-peek li').count(), 2);
  });
});

test('Save pressed again while the new list is on its way stores it once; a failed save can be pressed again', async () => {
  await withLists(async (page) => {
    const stored = async () => (await core.invoke('sequences_list')).filter((l) => l.name === 'Pressed twice').length;
    await page.click('#lists-body button:text-is("New list")');
    await page.waitForSelector('#lists-body h3:text-is("New list")');
    await page.fill('#lists-body .field:has(label:text-is("Name of the list")) input', 'Pressed twice');
    await page.fill('#lists-body textarea', 'Langar is ready');
    await page.click('#lists-body button:text-is("Add message")');
    await announced(page, 'Added as part 1.');
    const pressSave = () => page.evaluate(() => [...document.querySelectorAll('#lists-body button')]
      .find((b) => b.textContent === 'Save list').click());

    await page.evaluate(() => window.mirevaltTest.setRule('sequence_save', { fail: 'The disk is full.', once: true }));
    await pressSave();
    await waitToast(page, 'The disk is full.');
    assert.equal(await stored(), 0);

    await page.evaluate(() => window.mirevaltTest.setRule('sequence_save', { hold: true }));
    await pressSave();
    await page.waitForFunction(() => window.mirevaltTest.heldCount('sequence_save') === 1);
    await pressSave();
    await page.evaluate(() => window.mirevaltTest.setRule('sequence_save', {}));
    await page.evaluate(() => window.mirevaltTest.release('sequence_save'));
    await waitToast(page, 'List saved.');
    // Every press's call is made in its click: none is left waiting once the first has its answer.
    assert.equal(await page.evaluate(() => window.mirevaltTest.heldCount('sequence_save')), 0, 'a second save on its way');
    assert.equal(await stored(), 1);
    await until('the saved list among the cards', () => card(page, 'Pressed twice').count(), 1);
  });
});

test('the running list saved shorter keeps its last part, saved empty stops; Delete takes two presses', async () => {
  const id = await core.invoke('sequence_save', { id: null, name: 'Three messages', items: [1, 2, 3].map((n) =>
    ({ type: 'message', key: '', label: 'Message ' + n })) });
  await withLists(async (page) => {
    const mine = () => card(page, 'Three messages');
    await mine().locator('.seq-peek button').nth(2).click();
    await page.waitForFunction(() => document.querySelector('#list-now .list-title')?.textContent === 'Three messages, part 3 of 3');
    const shows = async () => (await page.evaluate(() => window.mirevaltTest.names())).filter((n) => n === 'show_announcement').length;
    const before = await shows();

    await mine().locator('button:text-is("Edit")').click();
    await page.click('#lists-body button[aria-label="Remove part 3"]');
    await page.click('#lists-body button:text-is("Save list")');
    await waitToast(page, 'List saved.');
    await until("the running list's title",
      () => page.textContent('#list-now .list-title'), 'Three messages, part 2 of 2');
    await until('the running part', () => page.textContent('#list-now .list-part'), 'Message 2');
    assert.equal(await shows(), before, 'the part is not run again');

    await mine().locator('button:text-is("Edit")').click();
    await page.click('#lists-body button[aria-label="Remove part 2"]');
    await page.click('#lists-body button[aria-label="Remove part 1"]');
    await page.click('#lists-body button:text-is("Save list")');
    // The first save's toast may still show the same text: wait for what the save changes, not for the toast.
    await waitToast(page, 'List saved.');
    await until('the running list box hidden', () => page.isHidden('#list-now'), true);
    await until('Start disabled on the empty list', () => mine().locator('button:text-is("Start")').isDisabled(), true);
    await until('no parts shown on the empty list', () => mine().locator('.seq-peek').count(), 0);
    await until('the card no longer running', () => mine().getAttribute('data-on'), '0');

    await pauseClock(page);
    const del = mine().locator('button[aria-label="Delete Three messages"]');
    await del.click();
    await until('the Delete button asking again',
      () => mine().locator('.actions button').nth(2).textContent(), 'Press again to delete');
    await page.clock.runFor(5000);
    await until('the Delete button back after 5 s',
      () => mine().locator('.actions button').nth(2).textContent(), 'Delete');
    assert.ok((await core.invoke('sequences_list')).some((l) => l.id === id), 'one press deletes nothing');
    await del.click();
    await mine().locator('.actions button:text-is("Press again to delete")').click();
    await page.clock.resume();
    await waitToast(page, 'Three messages deleted.');
    await until('the list deleted in the core',
      () => core.invoke('sequences_list'), (ls) => !ls.some((l) => l.id === id));
  });
});
