import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, pausedClockContext, PHONE } from './lib/browser.mjs';
import { openSite } from './lib/site.mjs';
import { shotPath, countSocketCloses } from './lib/pages.mjs';
import { until } from '../lib/until.mjs';
import { startRemoteCore, TEXTS } from './lib/remote-core.mjs';
import { VERSES } from './lib/snapshots.mjs';

let browser;
let site;
let phone;

before(async () => {
  browser = await launchBrowser();
  site = await openSite();
  phone = await browser.newContext({ ...PHONE });
});
after(async () => {
  await browser?.close();
  await site?.close();
});

// Opens the remote on a phone against a fresh fake core; `hash` is the link's fragment.
async function openRemote({ hash = '#pin=482913', core: options = {}, beforeLoad, context = phone } = {}) {
  const page = await context.newPage();
  const core = await startRemoteCore(page, options);
  if (beforeLoad) await beforeLoad(page, core);
  await page.goto(site.url + '/remote' + hash);
  return { page, core };
}

async function connected(page) {
  await page.waitForSelector('#controls:not([hidden])');
  await page.waitForSelector('#lines li');
}

const visible = (page, selector) => page.locator(selector).isVisible();
const markedLine = (page) => page.locator('#lines button.on .gur').allTextContents();

describe('pairing', () => {
  test('the link\'s PIN connects, leaves the address bar and survives a reload of the tab', async () => {
    const { page, core } = await openRemote();
    await connected(page);
    await until('the PIN out of the address bar', () => page.url(), site.url + '/remote');
    const first = core.api.calls[0];
    assert.deepEqual([first.method, first.path, first.pin, first.type], ['GET', 'state', '482913', 'application/json']);
    await until('the PIN kept for the tab', () => page.evaluate(() => sessionStorage.getItem('mv-pin')), '482913');
    await until('the pill on screen', () => page.textContent('#pill'), 'On screen');
    await until('Hide on the button', () => page.textContent('#toggle'), 'Hide');
    await until('the line on screen',
      () => page.locator('#now > *').allTextContents(), [VERSES[0].uni, VERSES[0].tr.en.bdb]);
    await until('the lines of the section', () => page.locator('#lines li').count(), VERSES.length);
    await until('the line marked', () => markedLine(page), [VERSES[0].uni]);
    await core.feed.connected(1);
    await page.screenshot({ path: shotPath('remote.png'), fullPage: true });

    await page.reload();
    await connected(page);
    assert.equal(core.api.calls.filter((c) => c.path === 'state').at(-1).pin, '482913');
    await page.close();
  });

  test('without a PIN the PIN box shows at once and nothing is asked', async () => {
    const { page, core } = await openRemote({ hash: '' });
    await page.waitForSelector('#pinbox:not([hidden])');
    assert.equal(await visible(page, '#controls'), false);
    await until('the focus on the PIN box', () => page.evaluate(() => document.activeElement.id), 'pin');
    assert.equal(core.api.calls.length, 0);
    assert.equal(await page.getAttribute('#pin', 'inputmode'), 'numeric');
    assert.equal(await page.getAttribute('#pin', 'autocomplete'), 'one-time-code');
    await page.close();
  });

  test('a stored PIN that is no longer accepted: empty error line, then the typed PIN decides', async () => {
    const { page, core } = await openRemote({ hash: '#pin=111111', core: { pin: '111111' } });
    await connected(page);
    core.pin = '222222';
    await page.reload();
    await page.waitForSelector('#pinbox:not([hidden])');
    assert.equal(await page.textContent('#pinerr'), '');
    await until('the focus on the PIN box', () => page.evaluate(() => document.activeElement.id), 'pin');

    await page.fill('#pin', '999999');
    await page.click('text=Connect');
    await page.waitForFunction(() => document.getElementById('pinerr').textContent === 'Wrong PIN.');

    await page.fill('#pin', ' 222222 ');
    await page.click('text=Connect');
    await connected(page);
    assert.equal(core.api.calls.at(-1).pin, '222222');
    await until('the typed PIN kept for the tab',
      () => page.evaluate(() => sessionStorage.getItem('mv-pin')), '222222');
    await page.close();
  });

  for (const status of [401, 403, 429]) {
    test(`a ${status} answer to an action brings back the PIN box with its text`, async () => {
      const { page, core } = await openRemote();
      await connected(page);
      core.refuse = { status, error: TEXTS[status] };
      await page.click('text=Next line');
      await page.waitForSelector('#pinbox:not([hidden])');
      await until("the refusal's text", () => page.textContent('#pinerr'), TEXTS[status]);
      await until('the controls hidden', () => visible(page, '#controls'), false);
      await until('the focus on the PIN box', () => page.evaluate(() => document.activeElement.id), 'pin');
      await page.close();
    });
  }
});

describe('controls', () => {
  test('next, previous, shabad steps, hide and show, overview', async () => {
    const { page, core } = await openRemote();
    await connected(page);
    for (const name of ['Next line', 'Previous line', 'Next shabad', 'Previous shabad']) {
      await page.click(`text=${name}`);
    }
    await page.click('#toggle');
    await page.waitForFunction(() => document.getElementById('toggle').textContent === 'Show');
    await until('the pill hidden', () => page.textContent('#pill'), 'Hidden');
    await until('no line marked while hidden', () => markedLine(page), []);
    await page.click('#toggle');
    await page.waitForFunction(() => document.getElementById('toggle').textContent === 'Hide');
    await page.click('text=Show whole shabad with QR code');
    await page.waitForSelector('text=Back to one line');
    await page.click('text=Back to one line');
    await page.waitForSelector('text=Show whole shabad with QR code');
    assert.deepEqual(core.api.posts(), [
      { path: 'step', body: { delta: 1 } },
      { path: 'step', body: { delta: -1 } },
      { path: 'step', body: { delta: 1, shabad: true } },
      { path: 'step', body: { delta: -1, shabad: true } },
      { path: 'visible', body: { visible: false } },
      { path: 'visible', body: { visible: true } },
      { path: 'overview', body: { on: true } },
      { path: 'overview', body: { on: false } },
    ]);
    await page.close();
  });

  test('a refused action shows the server\'s text, or its own, in the toast for 3.5 s', async () => {
    const clocked = await pausedClockContext(browser, PHONE);
    const { page, core } = await openRemote({ context: clocked });
    await connected(page);
    core.answers.step = () => ({ status: 400, body: { error: 'Nothing is open yet.' } });
    await page.click('text=Next line');
    await page.waitForFunction(() => document.getElementById('toast').textContent === 'Nothing is open yet.');
    assert.equal(await visible(page, '#toast'), true);
    await page.clock.runFor(3499);
    assert.equal(await visible(page, '#toast'), true);

    core.answers.step = () => ({ status: 500, body: 'not an error object' });
    await page.click('text=Next line');
    await page.waitForFunction(() => document.getElementById('toast').textContent === 'That did not work.');
    await page.clock.runFor(3499);
    assert.equal(await visible(page, '#toast'), true, 'a newer text restarts the time');
    await page.clock.runFor(1);
    assert.equal(await visible(page, '#toast'), false);
    assert.equal(await visible(page, '#controls'), true);
    await clocked.close();
  });

  test('language buttons follow the look and send the new muted list', async () => {
    const { page, core } = await openRemote({ core: { display: { translations: ['en.bdb', 'pu.ss'], muted: ['pu'] } } });
    await connected(page);
    const buttons = () => page.locator('#langs button').evaluateAll((bs) => bs.map((b) => `${b.textContent}:${b.getAttribute('aria-pressed')}`));
    await until('the language buttons', () => buttons(), ['Gurmukhi:true', 'Punjabi:false', 'English:true']);
    await until('Punjabi struck through',
      () => page.locator('#langs button', { hasText: 'Punjabi' }).evaluate((b) => getComputedStyle(b).textDecorationLine), 'line-through');

    await page.locator('#langs button', { hasText: 'Punjabi' }).focus();
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelector('#langs button[data-code="pu"]').getAttribute('aria-pressed') === 'true');
    await until('focus survives the redraw', () => page.evaluate(() => document.activeElement.dataset.code), 'pu');
    await page.click('#langs button:has-text("English")');
    await page.waitForFunction(() => document.querySelector('#langs button[data-code="en"]').getAttribute('aria-pressed') === 'false');
    await until('the muted lists sent', () => core.api.posts(), [
      { path: 'muted', body: { muted: [] } },
      { path: 'muted', body: { muted: ['en'] } },
    ]);
    await page.close();
  });
});

describe('finding and showing', () => {
  test('search, tap a result: its section opens in Lines, then the line is shown and marked', async () => {
    const { page, core } = await openRemote();
    await connected(page);
    await page.click('#tab-search');
    await page.fill('#q', '   ');
    await page.click('#searchform button[type=submit]');
    await page.fill('#q', ' ਆਸਜਸ ');
    await page.selectOption('#kind', 'first_any');
    await page.click('#searchform button[type=submit]');
    await page.waitForSelector('#results li button');
    const searches = core.api.calls.filter((c) => c.path === 'search');
    assert.equal(searches.length, 1, 'a text of spaces sends nothing');
    assert.deepEqual(searches[0].query, { q: 'ਆਸਜਸ', kind: 'first_any' });
    await until('the results',
      () => page.locator('#results .gur').allTextContents(), [VERSES[0].uni, VERSES[2].uni, VERSES[3].uni]);

    await page.click(`#results button:has-text("${VERSES[2].uni}")`);
    await page.waitForFunction(() => !document.getElementById('panel-lines').hidden);
    await page.waitForFunction((uni) => document.querySelector('#lines button.on .gur')?.textContent === uni, VERSES[2].uni);
    await until('the Lines tab selected', () => page.getAttribute('#tab-lines', 'aria-selected'), 'true');
    assert.deepEqual(core.api.posts(), [{ path: 'show', body: { kind: 'shabad', key: '1', verseId: 3 } }]);
    const order = core.api.calls.slice(-2).map((c) => c.path);
    assert.deepEqual(order, ['section', 'show'], 'the section is opened before the line is shown');
    await page.close();
  });

  test('a result without a shabad opens the Ang of its book, G when it has none; no results gives a hint', async () => {
    const { page, core } = await openRemote();
    await connected(page);
    core.searchItems = [{ ...VERSES[4], shabadId: 0, src: '', page: 7, id: 77 }];
    await page.click('#tab-search');
    await page.fill('#q', 'ਸਸਨਹ');
    await page.click('#searchform button[type=submit]');
    await page.click('#results li button');
    await page.waitForFunction(() => !document.getElementById('panel-lines').hidden);
    const opened = core.api.last('section');
    assert.deepEqual(opened.query, { kind: 'ang', key: 'G:7' });
    assert.equal(opened.rawQuery, '?kind=ang&key=G%3A7');
    await until('the show call', () => core.api.last('show'));  // the tap's show may arrive after the panel has turned
    assert.deepEqual(core.api.last('show').body, { kind: 'ang', key: 'G:7', verseId: 77 });

    core.searchItems = [];
    await page.click('#tab-search');
    await page.fill('#q', 'ਕਕਕ');
    await page.click('#searchform button[type=submit]');
    await page.waitForSelector('#results li:has-text("No lines found.")');
    await page.close();
  });

  test('Banis: asked once, filtered as typed, a tap opens the Bani in Lines', async () => {
    const { page, core } = await openRemote();
    await connected(page);
    await page.click('#tab-banis');
    await page.waitForSelector('#banis li');
    await until('the Banis', () => page.locator('#banis li').count(), 3);
    await page.fill('#banifilter', '  REH');
    await until('the Banis filtered by REH', () => page.locator('#banis .tr').allTextContents(), ['Rehras Sahib']);
    await page.fill('#banifilter', 'ਸੋਹਿਲਾ');
    await until('the Banis filtered in Gurmukhi', () => page.locator('#banis .tr').allTextContents(), ['Sohila Sahib']);
    await page.click('#banis button');
    await page.waitForFunction(() => !document.getElementById('panel-lines').hidden);
    assert.deepEqual(core.api.last('section').query, { kind: 'bani', key: '23' });
    await until('the lines of the Bani', () => page.locator('#lines li').count(), 3);
    await page.click('#tab-banis');
    assert.equal(core.api.calls.filter((c) => c.path === 'banis').length, 1);
    await page.close();
  });

  test('the Lines tab follows the line on screen to another section, and not to an empty one', async () => {
    const { page, core } = await openRemote();
    await connected(page);
    const sectionCalls = () => core.api.calls.filter((c) => c.path === 'section').length;
    core.verseId = 4;
    core.publish();
    await page.waitForFunction((uni) => document.querySelector('#lines button.on .gur')?.textContent === uni, VERSES[3].uni);
    assert.equal(sectionCalls(), 0, 'same section: only the mark moves');

    core.live = { ...core.live, kind: 'ang', key: 'G:1' };
    core.publish();
    await page.waitForFunction(() => document.querySelectorAll('#lines li').length === 3);
    assert.deepEqual(core.api.last('section').query, { kind: 'ang', key: 'G:1' });
    await until('the line marked in the Ang', () => markedLine(page), [VERSES[3].uni]);

    core.live = { ...core.live, kind: '', key: '' };
    core.publish();
    await page.waitForFunction(() => document.querySelector('#lines button.on') === null);
    assert.equal(sectionCalls(), 1);
    assert.equal(await page.locator('#lines li').count(), 3, 'the Lines tab stays as it was');
    await page.close();
  });
});

describe('messages and lists', () => {
  test('show and remove a message; the now box shows it', async () => {
    const { page, core } = await openRemote();
    await connected(page);
    await page.click('#tab-message');
    await page.fill('#message', 'Langar is served\nin the hall');
    await page.click('text=Show message');
    await page.waitForFunction(() => document.getElementById('now').textContent.startsWith('Message: '));
    await until('the message in the now box', () => page.textContent('#now'), 'Message: Langar is served\nin the hall');
    await page.click('text=Remove message');
    await page.waitForFunction(() => !document.getElementById('now').textContent.startsWith('Message: '));
    assert.deepEqual(core.api.posts(), [
      { path: 'announce', body: { text: 'Langar is served\nin the hall' } },
      { path: 'announce', body: { text: null } },
    ]);
    await page.close();
  });

  test('lists: a message item reads as one line and shows as written; other items open their section', async () => {
    const { page, core } = await openRemote();
    await connected(page);
    await page.click('#tab-lists');
    await page.waitForSelector('#lists h3');
    await until("the list's title", () => page.textContent('#lists h3'), 'Evening programme');
    await until('the list\'s items', () => page.locator('#lists button').allTextContents(),
      ['Message: Welcome to the sangat Please sit down', 'ਰਹਰਾਸਿ ਸਾਹਿਬ', 'ੴ ਸਤਿ ਨਾਮੁ']);
    await page.click('#lists button >> nth=0');
    await page.click('#lists button >> nth=1');
    await page.waitForFunction(() => !document.getElementById('panel-lines').hidden);
    await until('the message sent',
      () => core.api.posts(), [{ path: 'announce', body: { text: 'Welcome to the sangat\nPlease sit down' } }]);
    assert.deepEqual(core.api.last('section').query, { kind: 'bani', key: '21' });
    const asked = () => core.api.calls.filter((c) => c.path === 'sequences').length;
    assert.equal(asked(), 1);
    await page.click('#tab-lists');
    await until('the second ask for lists', asked, 2);
    await page.close();
  });

  test('text with markup characters shows as text everywhere', async () => {
    const markup = '<img src=x onerror="window.injected=1"><b>x</b>';
    const { page, core } = await openRemote();
    await connected(page);
    core.searchItems = [{ ...VERSES[0], uni: markup, tr: { en: { bdb: markup } } }];
    core.answers.banis = () => ({ body: [{ id: 9, uni: markup, translit: markup }] });
    core.live = { ...core.live, announcement: markup };
    core.publish();
    await page.waitForFunction((m) => document.getElementById('now').textContent === 'Message: ' + m, markup);
    await page.click('#tab-search');
    await page.fill('#q', 'ਕ');
    await page.click('#searchform button[type=submit]');
    await page.waitForSelector('#results li button');
    await until('the results as text', () => page.locator('#results button > *').allTextContents(), [markup, markup]);
    await page.click('#tab-banis');
    await page.waitForSelector('#banis li button');
    assert.equal(await page.locator('body b, body img').count(), 0);
    assert.equal(await page.evaluate(() => window.injected), undefined);
    await page.close();
  });
});

describe('live feed', () => {
  test('the socket reopens 1500 ms after a close, and a new build does not reload the page', async () => {
    const clocked = await pausedClockContext(browser, PHONE);
    const { page, core } = await openRemote({ context: clocked, beforeLoad: (p) => p.addInitScript(countSocketCloses) });
    await connected(page);
    await core.feed.connected(1);
    await page.evaluate(() => { window.stillHere = true; });
    core.feed.drop();
    await page.waitForFunction(() => window.socketCloses === 1);
    await page.clock.runFor(1499);
    assert.equal(core.feed.connections, 1);
    await page.clock.runFor(1);
    await core.feed.connected(2);
    core.feed.publish({ ...core.snap(), build: 'another' });
    core.verseId = 5;
    core.publish();
    await page.waitForFunction((uni) => document.querySelector('#lines button.on .gur')?.textContent === uni, VERSES[4].uni);
    assert.equal(await page.evaluate(() => window.stillHere), true);
    await clocked.close();
  });
});
