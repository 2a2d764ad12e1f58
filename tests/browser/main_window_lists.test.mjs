// Programme lists against the real core with the Banis of the corpus's base pack: the ready-made lists,
// running a list from the panel, the editor, saving the running list shorter or empty, and deleting.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startMainCore, openBrowser, openMainWindow, announced } from './lib/main-window.mjs';
import { root } from '../lib/harness.mjs';
import { showView, waitToast, until } from './lib/views.mjs';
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
  fs.writeFileSync(out, JSON.stringify(base));
  return out;
}

// The verses of these shabads in the corpus at `dir` that the small corpus does not hold already.
async function versesOf(dir, shabads) {
  buildSmallCorpus();
  const small = smallCorpusById();
  const found = [];
  const lines = readline.createInterface({ input: fs.createReadStream(path.join(dir, 'packs', 'verses.jsonl')) });
  for await (const line of lines) {
    const m = /"shabadId":(\d+)/.exec(line);
    if (!m || !shabads.has(Number(m[1]))) continue;
    const v = JSON.parse(line);
    if (!small.has(v.id)) found.push(v);
  }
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
    assert.deepEqual(await cards(page), ['Anand Karaj9 parts', 'Antim Ardaas5 parts', 'Nitnem: evening and night2 parts',
      'Nitnem: morning5 parts']);
    const anand = card(page, 'Anand Karaj');
    // A message reads on one line in the view.
    assert.equal(await anand.locator('.seq-peek li').first().textContent(), 'Message ਅਨੰਦ ਕਾਰਜ Anand Karaj');
    assert.equal(await anand.locator('.seq-peek button').first().getAttribute('aria-label'), 'Start Anand Karaj from part 1');

    await anand.locator('button:text-is("Start")').click();
    await until(async () => (await core.invoke('get_snapshot')).live.announcement === 'ਅਨੰਦ ਕਾਰਜ\nAnand Karaj', 'the message');
    assert.equal(await page.textContent('#list-now .list-title'), 'Anand Karaj, part 1 of 9');
    assert.equal(await page.evaluate(() => document.querySelector('#list-now .list-part').innerText), 'ਅਨੰਦ ਕਾਰਜ\nAnand Karaj');
    assert.equal(await page.isVisible('#view-lists'), true, 'a message leaves the view shown');
    await page.waitForFunction(() => document.querySelector('#lists-body .seq-list > li[data-on="1"]'));
    assert.match(await card(page, 'Anand Karaj').locator('.seq-name').textContent(), /, running now$/);
    assert.equal(await page.isDisabled('#list-now button:text-is("Previous in list")'), true);

    // Next: the Bani opens in the reader with its first line on screen.
    await page.click('#list-now button:text-is("Next in list")');
    await page.waitForSelector('#view-reader:not([hidden])');
    const sec = await core.invoke('get_section', { kind: 'bani', key: '24' });
    await until(async () => {
      const s = await core.invoke('get_snapshot');
      return s.live.kind === 'bani' && s.live.key === '24' && s.verse?.id === sec.items[0].id && s.live.announcement == null;
    }, 'line 1 of the Bani on screen');
    assert.equal(await page.textContent('#list-now .list-title'), 'Anand Karaj, part 2 of 9');
    assert.equal(await page.getAttribute('#list-now .list-part', 'lang'), 'pa');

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
    assert.equal(await page.textContent('#list-now .list-title'), 'Anand Karaj, part 9 of 9');

    // A part of another list makes that one run; Stop hides the box and leaves the screen.
    await card(page, 'Nitnem: morning').locator('.seq-peek button').nth(1).click();
    await page.waitForFunction(() => document.querySelector('#list-now .list-title')?.textContent === 'Nitnem: morning, part 2 of 5');
    const onScreen = await until(async () => {
      const snap = await core.invoke('get_snapshot');
      return snap.live.key === '4' && snap.live.kind === 'bani' ? snap : null;
    }, 'the Bani of the other list on screen');
    await page.click('#list-now button:text-is("Stop list")');
    assert.equal(await page.isHidden('#list-now'), true);
    assert.deepEqual((await core.invoke('get_snapshot')).live, onScreen.live);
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
    assert.equal(await page.evaluate(() => document.activeElement.maxLength), 80);
    assert.equal(await page.textContent('#lists-body ol.seq-items li.hint'), 'Nothing in this list yet. Add parts below.');
    await page.click('#lists-body button:text-is("Save list")');
    await waitToast(page, 'Give the list a name.');
    assert.equal(await page.evaluate(() => document.activeElement.maxLength), 80);

    await page.fill('#lists-body .field:has(label:text-is("Name of the list")) input', '<i>Evening</i> & kirtan');
    await page.click('#lists-body button:text-is("Add what is open now")');
    await announced(page, 'Added as part 1.');
    await page.click('#lists-body button:text-is("Add message")');
    assert.equal(await page.evaluate(() => document.activeElement.tagName), 'TEXTAREA', 'an empty message adds nothing');
    await page.fill('#lists-body textarea', '  <b>Langar</b> is ready\nਲੰਗਰ ਤਿਆਰ ਹੈ  ');
    await page.click('#lists-body button:text-is("Add message")');
    await announced(page, 'Added as part 2.');
    assert.equal(await page.inputValue('#lists-body textarea'), '');
    await page.click('#lists-body button:text-is("Add Bani")');
    await announced(page, 'Added as part 3.');
    const kinds = () => page.$$eval('#lists-body ol.seq-items li .kind', (ks) => ks.map((k) => k.textContent));
    assert.deepEqual(await kinds(), ['Bani', 'Message', 'Bani']);

    await page.click('#lists-body button[aria-label="Move part 3 up"]');
    await announced(page, 'Now part 2.');
    assert.deepEqual(await kinds(), ['Bani', 'Bani', 'Message']);
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Move part 2 up');
    await page.click('#lists-body button[aria-label="Move part 3 up"]');
    await page.click('#lists-body button[aria-label="Move part 2 up"]');
    // At the top its Up is disabled: the focus goes to its Down.
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Move part 1 down');
    assert.deepEqual(await kinds(), ['Message', 'Bani', 'Bani']);
    await page.click('#lists-body button[aria-label="Remove part 3"]');
    await announced(page, 'Removed.');
    await page.click('#lists-body button:text-is("Save list")');
    await waitToast(page, 'List saved.');

    const saved = (await core.invoke('sequences_list')).find((l) => l.name === '<i>Evening</i> & kirtan');
    assert.deepEqual(saved.items.map((i) => i.type), ['message', 'bani']);
    assert.equal(saved.items[0].label, '<b>Langar</b> is ready\nਲੰਗਰ ਤਿਆਰ ਹੈ');
    assert.equal(saved.items[1].label, openTitle);
    const mine = card(page, '<i>Evening</i> & kirtan');
    assert.equal(await mine.locator('.seq-peek li').first().textContent(), 'Message <b>Langar</b> is ready ਲੰਗਰ ਤਿਆਰ ਹੈ');
    assert.equal(await page.locator('#lists-body b, #lists-body i').count(), 0, 'markup stays text');

    // Cancel drops the changes.
    await mine.locator('button:text-is("Edit")').click();
    await page.waitForSelector('#lists-body h3:text-is("Change the list")');
    await page.click('#lists-body button[aria-label="Remove part 1"]');
    await page.click('#lists-body button:text-is("Cancel")');
    await page.waitForSelector('#lists-body .seq-list');
    assert.equal(await card(page, '<i>Evening</i> & kirtan').locator('.seq-peek li').count(), 2);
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
    assert.equal(await page.textContent('#list-now .list-title'), 'Three messages, part 2 of 2');
    assert.equal(await page.textContent('#list-now .list-part'), 'Message 2');
    assert.equal(await shows(), before, 'the part is not run again');

    await mine().locator('button:text-is("Edit")').click();
    await page.click('#lists-body button[aria-label="Remove part 2"]');
    await page.click('#lists-body button[aria-label="Remove part 1"]');
    await page.click('#lists-body button:text-is("Save list")');
    await waitToast(page, 'List saved.');
    assert.equal(await page.isHidden('#list-now'), true);
    assert.equal(await mine().locator('button:text-is("Start")').isDisabled(), true);
    assert.equal(await mine().locator('.seq-peek').count(), 0);
    assert.equal(await mine().getAttribute('data-on'), '0');

    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
    const del = mine().locator('button[aria-label="Delete Three messages"]');
    await del.click();
    assert.equal(await mine().locator('.actions button').nth(2).textContent(), 'Press again to delete');
    await page.clock.runFor(5000);
    assert.equal(await mine().locator('.actions button').nth(2).textContent(), 'Delete');
    assert.ok((await core.invoke('sequences_list')).some((l) => l.id === id), 'one press deletes nothing');
    await del.click();
    await mine().locator('.actions button:text-is("Press again to delete")').click();
    await page.clock.resume();
    await waitToast(page, 'Three messages deleted.');
    assert.ok(!(await core.invoke('sequences_list')).some((l) => l.id === id));
  });
});
