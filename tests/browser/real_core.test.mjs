// The sangat screen and the overlay as the real core serves them: the harness with real Gurbani, its own
// local server, pages, renderer and fonts, and its own feed. The state changes only through the core's
// commands, as the main window changes it.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser } from './lib/browser.mjs';
import { describeRoot, shotPath, settle, fontsUsed, drawnLook, countSocketCloses } from './lib/pages.mjs';
import { startRealCore, relayFeed } from './lib/real-core.mjs';
import { until } from '../lib/until.mjs';
import { SUNSET_SVG } from './lib/picture.mjs';

let browser;
let core;
let context;

before(async () => {
  // One after the other, so that a failed start leaves the other assigned for `after` to close.
  browser = await launchBrowser();
  core = await startRealCore();
  context = await browser.newContext({ viewport: { width: 1280, height: 720 } });
});
after(async () => {
  await browser?.close();
  await core?.close();
});

// Opens a page of the core's server and waits until `ready` (a selector) is drawn.
async function open(path, ready, { beforeLoad } = {}) {
  const page = await context.newPage();
  if (beforeLoad) await beforeLoad(page);
  await page.goto(core.url(path));
  await page.waitForSelector(ready);
  return page;
}

const showing = (page, uni) => page.waitForFunction((u) => document.querySelector('.mv-gur')?.textContent === u, uni);
const blocksAre = (page, blocks) => page.waitForFunction((b) =>
  JSON.stringify([...document.querySelectorAll('#root .mv-body > *')].map((e) => e.className)) === b, JSON.stringify(blocks));

const MARKUP = 'Langar <b>is</b> served & <img src=x onerror="window.injected=1">\nਜੀ ਆਇਆਂ ਨੂੰ';

describe('sangat screen', () => {
  test('a line the core shows: root classes, blocks, the served Gurmukhi font, picture', async () => {
    await core.reset(1);
    const v = core.verse(1);
    const fonts = [];
    const page = await open('/viewer', '.mv-gur', {
      beforeLoad: (p) => p.on('response', (r) => {
        if (r.url().includes('/fonts/')) fonts.push([r.url().split('/fonts/')[1], r.status(), r.headers()['content-type']]);
      }),
    });
    await showing(page, v.uni);
    await settle(page);
    const drawn = await describeRoot(page);
    assert.equal(drawn.classes,
      'mv mv-full mv-al-center mv-va-center mv-sh-none mv-acc-line mv-tx-fade mv-vis-off mv-bg-solid mv-bs-solid mv-vig mv-tl-it');
    assert.deepEqual(drawn.blocks, ['mv-gur', 'mv-tr', 'mv-info']);
    assert.equal(await page.textContent('.mv-tr'), v.tr.en.bdb);
    assert.equal(await page.textContent('.mv-info'), `Ang ${v.page} ${v.writer} ${v.raag}`);

    assert.ok(await page.evaluate((t) => document.fonts.check("600 40px 'Noto Sans Gurmukhi'", t), v.uni));
    const used = await fontsUsed(page, '.mv-gur');
    assert.equal(used.length, 1, JSON.stringify(used));
    assert.ok(used[0].isCustomFont && used[0].familyName.startsWith('Noto Sans Gurmukhi'), JSON.stringify(used));
    assert.deepEqual(fonts.find(([name]) => name === 'noto-sans-gurmukhi-gurmukhi-600-normal.woff2'),
      ['noto-sans-gurmukhi-gurmukhi-600-normal.woff2', 200, 'font/woff2']);
    await page.screenshot({ path: shotPath('core-viewer-default.png') });
    await page.close();
  });

  test('the look orders the blocks and leaves muted languages out, as it changes', async () => {
    await core.reset(3);
    const [v, next] = [core.verse(3), core.verse(4)];
    const look = { order: ['tr', 'gur', 'next'], translations: ['en.bdb', 'pu.ss'], translit: ['en'], show_next: true, divider: true };
    const cases = [
      [['en', 'tl'], ['mv-tr', 'mv-gur', 'mv-div', 'mv-next', 'mv-info'], [v.tr.pu.ss]],
      [[], ['mv-tr', 'mv-tr', 'mv-gur', 'mv-div', 'mv-next', 'mv-tl', 'mv-info'], [v.tr.en.bdb, v.tr.pu.ss]],
      // Without the Gurmukhi line its divider goes too.
      [['gur', 'pu'], ['mv-tr', 'mv-next', 'mv-tl', 'mv-info'], [v.tr.en.bdb]],
    ];
    await core.look({ ...look, muted: cases[0][0] });
    const page = await open('/viewer', '.mv-tr');
    for (const [muted, blocks, translations] of cases) {
      await core.look({ ...look, muted });
      await blocksAre(page, blocks);
      assert.deepEqual(await page.locator('.mv-tr').allTextContents(), translations, `muted ${muted}`);
      assert.equal(await page.textContent('.mv-next'), next.uni);
      if (blocks.includes('mv-tl')) assert.equal(await page.textContent('.mv-tl'), v.tl.en);
    }
    await page.close();
  });

  test('a message replaces the line and shows as text', async () => {
    await core.reset(1);
    const page = await open('/viewer', '.mv-gur');
    await core.invoke('show_announcement', { text: MARKUP });
    await blocksAre(page, ['mv-ann']);
    assert.equal((await describeRoot(page)).text, MARKUP);
    assert.equal(await page.locator('#root b, #root img').count(), 0);
    assert.equal(await page.evaluate(() => window.injected), undefined);
    await core.invoke('show_announcement', { text: null });
    await showing(page, core.verse(1).uni);
    await page.close();
  });

  test('the whole-shabad overview shows the lines of the shabad and its QR code', async () => {
    await core.reset(1);
    await core.invoke('set_overview', { on: true });
    const page = await open('/viewer', '.mv-ov');
    await settle(page);
    const { items } = await core.invoke('get_section', { kind: 'shabad', key: '1' });
    assert.deepEqual(await page.locator('.mv-ov-lines li').allTextContents(), items.map((v) => v.uni));
    const { overview } = await core.snapshot();
    assert.equal(await page.getByRole('img', { name: 'QR code: ' + overview.link }).count(), 1);
    const box = await page.locator('.mv-ov-qr svg').boundingBox();
    assert.ok(Math.abs(box.width - (14 + 1.2) * 12.8) < 1, JSON.stringify(box));
    assert.equal(await page.textContent('.mv-ov-hint'), 'Scan to read this shabad on your phone');
    await page.screenshot({ path: shotPath('core-viewer-overview.png') });
    await page.close();
  });

  test('a full-screen look with a background picture stored through the core', async () => {
    const name = await core.saveMedia('Sunset over the Gurdwara.svg', Buffer.from(SUNSET_SVG));
    assert.equal(name, 'Sunset-over-the-Gurdwara.svg');
    await core.reset(4);
    await core.look({
      bg_mode: 'image', bg_image: name, bg_dim: 55, bg_blur: 2, shadow: 'strong', gur_font: 'serif',
      translations: ['en.bdb', 'pu.ss'], valign: 'bottom', padding: [4, 6, 6, 6], divider: true,
      corner_pos: 'top-right', corner_text: 'ਗੁਰਦੁਆਰਾ ਸਾਹਿਬ', corner_clock: true, gur_color: '#ffe9b0',
    });
    let picture;
    const page = await open('/viewer', '.mv-corner', {
      beforeLoad: (p) => { picture = p.waitForResponse((r) => r.url().endsWith('/media/' + name)); },
    });
    const response = await picture;
    assert.deepEqual([response.status(), response.headers()['content-type']], [200, 'image/svg+xml']);
    const url = await page.evaluate(() => getComputedStyle(document.querySelector('.mv-bgimg')).backgroundImage);
    assert.equal(url, `url("${core.url('/media/' + name)}")`);
    // The picture is decoded and painted before the screenshot.
    await page.evaluate((src) => { const img = new Image(); img.src = src; return img.decode(); }, core.url('/media/' + name));
    await settle(page);
    assert.ok(await page.evaluate((t) => document.fonts.check("600 40px 'Noto Serif Gurmukhi'", t), core.verse(4).uni));
    await until('the corner clock',
      () => page.textContent('.mv-clock'), (t) => /^(0\d|1[0-2]):[0-5]\d (AM|PM)$/.test(t));
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    await page.screenshot({ path: shotPath('core-viewer-picture.png') });
    await page.close();
  });
});

describe('overlay', () => {
  // The look differs from every option below, so an ignored option is easy to tell.
  const LOOK = { bar_color: '#224466', text_color: '#ddeeff', size: 3, position: 'bottom' };

  test('transparent without preview; bar, text, size and pos win over the look; unusable options are ignored', async () => {
    await core.reset(1);
    await core.look(LOOK);
    const cases = [
      ['', { band: 'rgb(34, 68, 102)', text: 'rgb(221, 238, 255)', size: 3, top: false, page: 'rgba(0, 0, 0, 0)' }],
      ['?bar=0b3d91&text=ffcc00&size=5&pos=top', { band: 'rgb(11, 61, 145)', text: 'rgb(255, 204, 0)', size: 5, top: true, cardTop: 0 }],
      ['?bar=0b3d9g&text=%23ffffff&size=9&pos=left', { band: 'rgb(34, 68, 102)', text: 'rgb(221, 238, 255)', size: 3, top: false }],
      ['?preview=1', { page: 'rgb(43, 43, 43)' }],
    ];
    for (const [query, expected] of cases) {
      const page = await open('/overlay' + query, '.mv-gur');
      const got = {
        ...await drawnLook(page),
        page: await page.evaluate(() => [document.documentElement, document.body, document.getElementById('root')]
          .map((e) => getComputedStyle(e).backgroundColor).find((c) => c !== 'rgba(0, 0, 0, 0)') ?? 'rgba(0, 0, 0, 0)'),
      };
      for (const [k, v] of Object.entries(expected)) {
        if (k === 'size') assert.ok(Math.abs(got.size - v) < 0.01, `${query} ${k}: ${got.size}`);
        else assert.equal(got[k], v, `${query} ${k}`);
      }
      await page.close();
    }
  });

  test('a bar look at the top, in picture', async () => {
    await core.reset(3);
    await core.look({ position: 'top', bar_width: 86, bar_offset: 1.5, bar_radius: 12, bar_accent: 'line',
      translations: ['en.bdb'], translit: ['en'], show_info: false, shadow: 'soft',
      corner_pos: 'bottom-right', corner_text: 'Live from the Gurdwara' });
    const page = await open('/overlay?preview=1', '.mv-corner');
    await showing(page, core.verse(3).uni);
    await settle(page);
    assert.match((await describeRoot(page)).classes, /^mv mv-bar mv--top /);
    const box = await page.locator('.mv-card').boundingBox();
    assert.ok(Math.abs(box.y - 1.5 * 12.8) < 0.5 && Math.abs(box.width - 0.86 * 1280) < 0.5, JSON.stringify(box));
    await page.screenshot({ path: shotPath('core-overlay-bar-top.png') });
    await page.close();
  });
});

describe('live connection', () => {
  test('a connection the server side drops is made again to the core, without a reload', async () => {
    await core.reset(1);
    const page = await context.newPage();
    const relay = await relayFeed(page);
    await page.addInitScript(countSocketCloses);
    await page.goto(core.url('/viewer'));
    await showing(page, core.verse(1).uni);
    await page.evaluate(() => { window.stillHere = true; });

    relay.drop();
    await page.waitForFunction(() => window.socketCloses === 1);
    await core.show(3);
    await relay.connected(2);
    await showing(page, core.verse(3).uni);
    // The new connection carries what the core publishes from now on.
    await core.show(4);
    await showing(page, core.verse(4).uni);
    // The core's build is the same on the new connection, so the page did not reload.
    assert.equal(await page.evaluate(() => window.stillHere), true);
    await page.close();
  });
});
