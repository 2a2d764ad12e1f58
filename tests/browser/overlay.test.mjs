import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser } from './lib/browser.mjs';
import { openSite } from './lib/site.mjs';
import { openWithFeed, describeRoot, shotPath, rgb, drawnLook } from './lib/pages.mjs';
import { snapshot, VERSES } from './lib/snapshots.mjs';

let browser;
let site;
let context;

before(async () => {
  browser = await launchBrowser();
  site = await openSite();
  context = await browser.newContext({ viewport: { width: 1280, height: 720 } });
});
after(async () => {
  await browser?.close();
  await site?.close();
});

// The look in the snapshot differs from every option below, so an ignored option is easy to tell.
const LOOK = { bar_color: '#224466', text_color: '#ddeeff', size: 3, position: 'bottom' };

async function overlay(query, look = LOOK) {
  const opened = await openWithFeed(context, site, '/overlay' + query, { first: snapshot({ display: look }) });
  await opened.page.waitForSelector('.mv-gur');
  return opened;
}

describe('overlay link options', () => {
  const cases = [
    ['no options: the look', '', { band: 'rgb(34, 68, 102)', text: 'rgb(221, 238, 255)', size: 3, top: false }],
    ['bar in capitals', '?bar=0B3D91', { band: 'rgb(11, 61, 145)' }],
    ['bar of 3 digits', '?bar=f00', { band: 'rgb(255, 0, 0)' }],
    ['bar with a letter beyond F', '?bar=0b3d9g', { band: 'rgb(34, 68, 102)' }],
    ['bar too long', '?bar=0b3d91aa1', { band: 'rgb(34, 68, 102)' }],
    ['bar with #', '?bar=%23ff0000', { band: 'rgb(34, 68, 102)' }],
    ['text', '?text=ffcc00', { text: 'rgb(255, 204, 0)' }],
    ['size 1.5 is taken', '?size=1.5', { size: 1.5 }],
    ['size 8 is taken', '?size=8', { size: 8 }],
    ['size 9 is ignored', '?size=9', { size: 3 }],
    ['size that is not a number', '?size=abc', { size: 3 }],
    ['size in hexadecimal', '?size=0x5', { size: 3 }],
    ['pos top', '?pos=top', { top: true, cardTop: 0 }],
    ['pos other than top or bottom', '?pos=left', { top: false }],
    ['all together', '?bar=0b3d91&text=ffffff&size=3.4&pos=top', { band: 'rgb(11, 61, 145)', text: 'rgb(255, 255, 255)', size: 3.4, top: true }],
  ];
  for (const [name, query, expected] of cases) {
    test(name, async () => {
      const { page } = await overlay(query);
      const got = await drawnLook(page);
      for (const [k, v] of Object.entries(expected)) {
        if (k === 'size') assert.ok(Math.abs(got.size - v) < 0.01, `${k}: ${got.size}`);
        else assert.equal(got[k], v, k);
      }
      await page.close();
    });
  }

  test('a snapshot without a look draws the style sheet defaults', async () => {
    const page = await context.newPage();
    const { fakeFeed } = await import('./lib/feed.mjs');
    const feed = await fakeFeed(page);
    const bare = snapshot();
    delete bare.display;
    feed.publish(bare);
    await page.goto(site.url + '/overlay');
    await page.waitForSelector('.mv-gur');
    const got = await drawnLook(page);
    assert.equal(got.band, 'rgb(11, 61, 145)');
    assert.equal(got.text, 'rgb(255, 255, 255)');
    assert.ok(Math.abs(got.size - 3.4) < 0.01, String(got.size));
    await page.close();
  });

  test('pos bottom wins over a top look', async () => {
    const { page } = await overlay('?pos=bottom', { ...LOOK, position: 'top' });
    assert.equal((await drawnLook(page)).top, false);
    await page.close();
  });
});

describe('overlay page', () => {
  test('transparent without preview: only the band shows', async () => {
    const { page } = await overlay('');
    const backgrounds = await page.evaluate(() => [document.documentElement, document.body, document.getElementById('root')]
      .map((e) => getComputedStyle(e).backgroundColor));
    assert.deepEqual(backgrounds, ['rgba(0, 0, 0, 0)', 'rgba(0, 0, 0, 0)', 'rgba(0, 0, 0, 0)']);
    assert.equal(await page.title(), 'Velkoran Rere overlay');
    await page.close();
  });

  test('preview=1 gives the dark grey page', async () => {
    const { page } = await overlay('?preview=1');
    assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), 'rgb(43, 43, 43)');
    await page.close();
  });

  test('a hidden band slides out past its edge, downward at the bottom and upward at the top', async () => {
    for (const [query, outside] of [['', (box) => box.y >= 720], ['?pos=top', (box) => box.y + box.height <= 0]]) {
      const { page, feed } = await openWithFeed(context, site, '/overlay' + query, {
        first: snapshot(),
        beforeLoad: (p) => p.emulateMedia({ reducedMotion: 'reduce' }),
      });
      await page.waitForSelector('.mv-gur');
      feed.publish(snapshot({ live: { visible: false } }));
      await page.waitForSelector('.mv-card.hidden');
      const box = await page.locator('.mv-card').boundingBox();
      assert.ok(outside(box), `${query}: ${JSON.stringify(box)}`);
      await page.close();
    }
  });

  test('bar styles: fade and none drop the accent line; opacity 0 keeps only the text', async () => {
    const cases = [
      [{}, 'inset'],
      [{ bar_style: 'fade' }, 'none'],
      [{ bar_style: 'none' }, 'none'],
      [{ bar_accent: 'glow' }, 'glow'],
    ];
    for (const [look, shadow] of cases) {
      const { page } = await overlay('', { ...LOOK, ...look });
      const got = await page.evaluate(() => getComputedStyle(document.querySelector('.mv-card')).boxShadow);
      if (shadow === 'none') assert.equal(got, 'none', JSON.stringify(look));
      else if (shadow === 'inset') assert.match(got, /inset$/);
      else assert.doesNotMatch(got, /inset/);
      await page.close();
    }
    const { page } = await overlay('', { ...LOOK, bar_opacity: 0 });
    const band = await page.evaluate(() => getComputedStyle(document.querySelector('.mv-card')).backgroundColor);
    assert.match(rgb(band), /^rgba\(\d+, \d+, \d+, 0\)$/);
    await page.close();
  });

  test('a bar look at the top, in picture', async () => {
    const look = { position: 'top', bar_width: 86, bar_offset: 1.5, bar_radius: 12, bar_accent: 'line',
      translations: ['en.bdb'], translit: ['en'], show_info: false, shadow: 'soft',
      corner_pos: 'bottom-right', corner_text: 'Live from the Gurdwara' };
    const { page } = await openWithFeed(context, site, '/overlay?preview=1', { first: snapshot({ display: look, verse: VERSES[2] }) });
    await page.waitForSelector('.mv-gur');
    await page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished)).then(() => document.fonts.ready));
    const drawn = await describeRoot(page);
    assert.match(drawn.classes, /^mv mv-bar mv--top /);
    const box = await page.locator('.mv-card').boundingBox();
    assert.ok(Math.abs(box.y - 1.5 * 12.8) < 0.5 && Math.abs(box.width - 0.86 * 1280) < 0.5, JSON.stringify(box));
    await page.screenshot({ path: shotPath('overlay-bar-top.png') });
    await page.close();
  });
});

describe('landing page', () => {
  test('works without scripts and links to the overlay preview and the sangat screen', async () => {
    const plain = await browser.newContext({ javaScriptEnabled: false });
    const page = await plain.newPage();
    await page.goto(site.url + '/');
    assert.equal(await page.title(), 'Velkoran Rere');
    assert.equal(await page.textContent('h1'), 'Velkoran Rere');
    const items = await page.locator('li').allTextContents();
    assert.deepEqual(items, [
      'OBS bar (lower third): add /overlay as an OBS Browser Source.',
      'Full screen for the sangat: add /viewer as a Browser Source, or open it on a TV.',
    ]);
    assert.equal(await page.getAttribute('text=OBS bar (lower third)', 'href'), '/overlay?preview=1');
    assert.equal(await page.getAttribute('text=Full screen for the sangat', 'href'), '/viewer');
    await plain.close();

    const { page: overlayPage, feed } = await openWithFeed(context, site, '/');
    feed.publish(snapshot());
    await overlayPage.click('text=OBS bar (lower third)');
    await overlayPage.waitForSelector('.mv-gur');
    assert.equal(await overlayPage.evaluate(() => document.body.className), 'preview');
    await overlayPage.close();
  });
});
