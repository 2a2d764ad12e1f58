// The phone remote on a phone (mobile emulation) against the real core: its own page, its PIN-guarded API
// and its feed, on real Gurbani. What the phone does is checked in the core's own state and, where it
// matters, on the sangat screen and the overlay that the same core serves.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, PHONE } from './lib/browser.mjs';
import { shotPath, countSocketCloses } from './lib/pages.mjs';
import { startRealCore, relayFeed } from './lib/real-core.mjs';
import { until } from '../lib/until.mjs';

let browser;
let core;
let phone;
let screens;
let pairing;

before(async () => {
  // One after the other, so that a failed start leaves the other assigned for `after` to close.
  browser = await launchBrowser();
  core = await startRealCore();
  await core.saveSettings({ remote_on: true });
  pairing = await core.invoke('remote_info');
  phone = await browser.newContext({ ...PHONE });
  screens = await browser.newContext({ viewport: { width: 1280, height: 720 } });
});
after(async () => {
  await browser?.close();
  await core?.close();
});

// Opens the remote as the pairing link does (its PIN in the fragment), or with another fragment.
async function openRemote({ hash = '#pin=' + pairing.pin, beforeLoad } = {}) {
  const page = await phone.newPage();
  if (beforeLoad) await beforeLoad(page);
  await page.goto(pairing.url + hash);
  return page;
}

async function connected(page) {
  await page.waitForSelector('#controls:not([hidden])');
  await page.waitForSelector('#lines li');
}

async function openScreen(path, ready) {
  const page = await screens.newPage();
  await page.goto(core.url(path));
  await page.waitForSelector(ready);
  return page;
}

const marked = (page, uni) => page.waitForFunction((u) => document.querySelector('#lines button.on .gur')?.textContent === u, uni);
const pinError = (page, text) => page.waitForFunction((t) =>
  !document.getElementById('pinbox').hidden && document.getElementById('pinerr').textContent === t, text);

const TEXTS = {
  401: 'Wrong PIN.',
  403: 'The phone remote is switched off in the app.',
  429: 'Too many wrong PINs. Wait a minute and try again.',
};

test('the pairing link connects, leaves the address bar and survives a reload', async () => {
  await core.reset(1);
  const v = core.verse(1);
  const page = await openRemote();
  await connected(page);
  await until('the PIN out of the address bar', () => page.url(), pairing.url);
  await until('the PIN kept for the tab', () => page.evaluate(() => sessionStorage.getItem('mv-pin')), pairing.pin);
  await until('the pill on screen', () => page.textContent('#pill'), 'On screen');
  await until('Hide on the button', () => page.textContent('#toggle'), 'Hide');
  await until('the line on screen', () => page.locator('#now > *').allTextContents(), [v.uni, v.tr.en.bdb]);
  const { items } = await core.invoke('get_section', { kind: 'shabad', key: '1' });
  await until('the lines of the shabad', () => page.locator('#lines .gur').allTextContents(), items.map((i) => i.uni));
  await marked(page, v.uni);
  // Marking scrolls the line into view; from the top the sticky header sits where it belongs in the picture.
  await page.evaluate(() => { window.scrollTo(0, 0); return document.fonts.ready; });
  await page.screenshot({ path: shotPath('core-remote.png'), fullPage: true });

  await page.reload();
  await connected(page);
  await marked(page, v.uni);
  await page.close();
});

test('search by first letters, tap the result: the core shows that line and the phone marks it', async () => {
  await core.reset(1);
  const v = core.verse(3);
  const page = await openRemote();
  await connected(page);
  await page.click('#tab-search');
  await page.fill('#q', 'ਆਸਜਸ');
  await page.selectOption('#kind', 'first_start');
  await page.click('#searchform button[type=submit]');
  await page.waitForSelector('#results li button');
  await until('the result', () => page.locator('#results .gur').allTextContents(), [v.uni]);
  await page.click('#results li button');
  await core.until((s) => s.verse?.id === 3 && s.live.visible);
  await page.waitForFunction(() => !document.getElementById('panel-lines').hidden);
  await marked(page, v.uni);
  await page.close();
});

test('next and previous line and shabad, hide and show, the overview', async () => {
  await core.reset(3);
  const page = await openRemote();
  await connected(page);
  await marked(page, core.verse(3).uni);

  const steps = [['Next line', 4], ['Previous line', 3]];
  for (const [button, id] of steps) {
    await page.click(`text=${button}`);
    await core.until((s) => s.verse?.id === id);
    await marked(page, core.verse(id).uni);
  }

  // To the next shabad and back: the Lines tab follows the line on screen to the other section.
  await page.click('text=Next shabad');
  const there = await core.until((s) => s.live.key === '2');
  const { items } = await core.invoke('get_section', { kind: 'shabad', key: '2' });
  await page.waitForFunction((n) => document.querySelectorAll('#lines li').length === n, items.length);
  await marked(page, there.verse.uni);
  await page.click('text=Previous shabad');
  const back = await core.until((s) => s.live.key === '1');
  await marked(page, back.verse.uni);

  await page.click('#toggle');
  await core.until((s) => s.live.visible === false);
  await page.waitForFunction(() => document.getElementById('toggle').textContent === 'Show');
  await until('the pill hidden', () => page.textContent('#pill'), 'Hidden');
  assert.equal(await page.locator('#lines button.on').count(), 0, 'a hidden line is not marked');
  await page.click('#toggle');
  await core.until((s) => s.live.visible === true);
  await page.waitForFunction(() => document.getElementById('pill').textContent === 'On screen');

  await page.click('text=Show whole shabad with QR code');
  await core.until((s) => s.live.overview === true);
  await page.click('text=Back to one line');
  await core.until((s) => s.live.overview === false);
  await page.waitForSelector('text=Show whole shabad with QR code');
  await page.close();
});

test('language buttons mute and unmute languages on the sangat screen', async () => {
  await core.reset(1);
  await core.look({ translations: ['en.bdb', 'pu.ss'], translit: ['en'] });
  const viewer = await openScreen('/viewer', '.mv-tl');
  const page = await openRemote();
  await connected(page);
  const buttons = () => page.locator('#langs button').evaluateAll((bs) => bs.map((b) => `${b.textContent}:${b.getAttribute('aria-pressed')}`));
  // The phone's feed may bring a change after the sangat screen's: wait until its buttons show it.
  const buttonsShow = (expected) => until('the language buttons', buttons, expected);
  // The sangat screen's blocks, each with its page language.
  const blocksOnScreen = (expected) => viewer.waitForFunction((b) =>
    [...document.querySelectorAll('#root .mv-body > *')].map((e) => `${e.className}@${e.lang}`).join(' ') === b, expected);
  await buttonsShow(['Gurmukhi:true', 'Punjabi:true', 'English:true', 'Transliteration:true']);
  await blocksOnScreen('mv-gur@pa mv-tl@en mv-tr@en mv-tr@pa mv-info@');

  const cases = [
    ['English', ['en'], 'mv-gur@pa mv-tl@en mv-tr@pa mv-info@'],
    ['Gurmukhi', ['en', 'gur'], 'mv-tl@en mv-tr@pa mv-info@'],
    ['Transliteration', ['en', 'gur', 'tl'], 'mv-tr@pa mv-info@'],
    ['English', ['gur', 'tl'], 'mv-tr@en mv-tr@pa mv-info@'],
  ];
  for (const [button, muted, blocks] of cases) {
    await page.click(`#langs button:has-text("${button}")`);
    await core.until((s) => JSON.stringify(s.display.muted) === JSON.stringify(muted));
    await blocksOnScreen(blocks);
  }
  await buttonsShow(['Gurmukhi:false', 'Punjabi:true', 'English:true', 'Transliteration:false']);
  await page.close();
  await viewer.close();
});

test('text with markup characters shows as text on the phone, the sangat screen and the overlay', async () => {
  await core.reset(1);
  const markup = 'Langar <b>is</b> served & <img src=x onerror="window.injected=1">\nਜੀ ਆਇਆਂ ਨੂੰ';
  const listed = 'Welcome <i>sangat</i>\n<img src=y onerror="window.injected=2">';
  await core.invoke('sequence_save', { id: null, name: 'Evening <b>programme</b>', items: [
    { type: 'message', key: '', label: listed },
    { type: 'shabad', key: '2', label: core.verse(11).uni },
  ] });
  const viewer = await openScreen('/viewer', '.mv-gur');
  const overlay = await openScreen('/overlay', '.mv-gur');
  const page = await openRemote();
  await connected(page);
  const shownEverywhere = async (text) => {
    await page.waitForFunction((t) => document.getElementById('now').textContent === 'Message: ' + t, text);
    for (const screen of [viewer, overlay]) {
      await screen.waitForFunction((t) => document.querySelector('#root .mv-ann')?.textContent === t, text);
    }
    for (const p of [page, viewer, overlay]) {
      assert.equal(await p.locator('main b, main i, main img, #root b, #root i, #root img').count(), 0);
      assert.equal(await p.evaluate(() => window.injected), undefined);
    }
  };

  await page.click('#tab-message');
  await page.fill('#message', markup);
  await page.click('text=Show message');
  await core.until((s) => s.live.announcement === markup);
  await shownEverywhere(markup);

  await page.click('#tab-lists');
  await page.waitForSelector('#lists h3');
  await until("the list's title as text", () => page.textContent('#lists h3'), 'Evening <b>programme</b>');
  await until("the list's items",
    () => page.locator('#lists button').allTextContents(), ['Message: Welcome <i>sangat</i> <img src=y onerror="window.injected=2">', core.verse(11).uni]);
  await page.click('#lists button >> nth=0');
  await core.until((s) => s.live.announcement === listed);
  await shownEverywhere(listed);

  await page.click('#tab-message');
  await page.click('text=Remove message');
  await core.until((s) => s.live.announcement === null);
  await viewer.waitForSelector('#root .mv-gur');
  await page.waitForFunction(() => !document.getElementById('now').textContent.startsWith('Message: '));
  for (const p of [page, viewer, overlay]) await p.close();
});

test('a feed connection the server side drops is opened again to the core 1500 ms later', async () => {
  await core.reset(1);
  let relay;
  const page = await openRemote({
    beforeLoad: async (p) => {
      relay = await relayFeed(p);
      await p.addInitScript(countSocketCloses);
    },
  });
  await connected(page);
  await relay.connected(1);
  relay.drop();
  await page.waitForFunction(() => window.socketCloses === 1);
  await core.show(5);
  await relay.connected(2);
  await marked(page, core.verse(5).uni);
  await core.show(4);
  await marked(page, core.verse(4).uni);
  await page.close();
});

// Last: it leaves the API locked for a minute.
test('the PIN box with the core\'s texts: switched off, a new PIN, and the lock after eight wrong PINs', async () => {
  await core.reset(1);
  const page = await openRemote();
  await connected(page);
  // Types a PIN into the PIN box of `p` and resolves with the status of the core's answer.
  const enter = async (p, pin) => {
    const answer = p.waitForResponse((r) => r.url().endsWith('/api/state'));
    await p.fill('#pin', pin);
    await p.click('text=Connect');
    return (await answer).status();
  };

  await core.saveSettings({ remote_on: false });
  await page.click('text=Next line');
  await pinError(page, TEXTS[403]);
  await until('the controls hidden', () => page.locator('#controls').isVisible(), false);
  await until('the focus on the PIN box', () => page.evaluate(() => document.activeElement.id), 'pin');
  await core.saveSettings({ remote_on: true });
  assert.equal(await enter(page, pairing.pin), 200);
  await connected(page);

  await core.invoke('remote_new_pin');
  const { pin } = await core.invoke('remote_info');
  assert.notEqual(pin, pairing.pin);
  await page.click('text=Next line');
  await pinError(page, TEXTS[401]);
  assert.equal((await core.snapshot()).verse.id, 1, 'a refused call changes nothing');
  assert.equal(await enter(page, ` ${pin} `), 200);
  await connected(page);
  await until('the new PIN kept for the tab', () => page.evaluate(() => sessionStorage.getItem('mv-pin')), pin);

  // Eight wrong PINs from a second phone lock the API for every phone, also for the right PIN.
  const other = await openRemote({ hash: '' });
  await other.waitForSelector('#pinbox:not([hidden])');
  for (let i = 0; i < 8; i++) assert.equal(await enter(other, '000000'), 401);
  await pinError(other, TEXTS[401]);
  assert.equal(await enter(other, pin), 429);
  await pinError(other, TEXTS[429]);
  await page.click('text=Next line');
  await pinError(page, TEXTS[429]);
  assert.equal((await core.snapshot()).verse.id, 1);

  // A page opened with the right PIN while locked asks for the PIN with an empty error line.
  const fresh = await openRemote({ hash: '#pin=' + pin });
  await fresh.waitForSelector('#pinbox:not([hidden])');
  assert.equal(await fresh.textContent('#pinerr'), '');
  for (const p of [page, other, fresh]) await p.close();
});
