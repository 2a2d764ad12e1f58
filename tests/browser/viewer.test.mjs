import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, pausedClockContext } from './lib/browser.mjs';
import { openSite } from './lib/site.mjs';
import { openWithFeed, describeRoot, shotPath, countSocketCloses, settle, fontsUsed } from './lib/pages.mjs';
import { until } from '../lib/until.mjs';
import { snapshot, overview, emptySnapshot, VERSES } from './lib/snapshots.mjs';
import { SUNSET_SVG } from './lib/picture.mjs';

let browser;
let site;
let context;

before(async () => {
  browser = await launchBrowser();
  site = await openSite();
  site.addMedia('sunset.svg', SUNSET_SVG);
  context = await browser.newContext({ viewport: { width: 1280, height: 720 } });
});
after(async () => {
  await browser?.close();
  await site?.close();
});

describe('sangat screen', () => {
  test('before any snapshot the screen is black and the root empty', async () => {
    const page = await context.newPage();
    await page.routeWebSocket(/\/ws$/, () => {}); // a feed that never speaks
    await page.goto(site.url + '/viewer');
    assert.equal(await page.evaluate(() => document.getElementById('root').children.length), 0);
    assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), 'rgb(0, 0, 0)');
    assert.equal(await page.title(), 'Velkoran Rere sangat screen');
    await page.close();
  });

  test('a real line in the default look: classes, blocks, Gurmukhi font, picture', async () => {
    const { page } = await openWithFeed(context, site, '/viewer', { first: snapshot() });
    await page.waitForSelector('.mv-gur');
    await settle(page);
    const drawn = await describeRoot(page);
    assert.equal(drawn.classes,
      'mv mv-full mv-al-center mv-va-center mv-sh-none mv-acc-line mv-tx-fade mv-vis-off mv-bg-solid mv-bs-solid mv-vig mv-tl-it');
    assert.deepEqual(drawn.blocks, ['mv-gur', 'mv-tr', 'mv-info']);
    assert.ok(await page.evaluate((t) => document.fonts.check("600 40px 'Noto Sans Gurmukhi'", t), VERSES[0].uni));
    const used = await fontsUsed(page, '.mv-gur');
    assert.equal(used.length, 1, JSON.stringify(used));
    assert.ok(used[0].isCustomFont && used[0].familyName.startsWith('Noto Sans Gurmukhi'),
      'every glyph of the line comes from the served font');
    // The unit follows the window: 3.4 x 1.35 x 1vw of 1280 px.
    const size = await page.evaluate(() => getComputedStyle(document.querySelector('.mv-gur')).fontSize);
    assert.ok(Math.abs(parseFloat(size) - 3.4 * 1.35 * 12.8) < 0.1, size);
    await page.screenshot({ path: shotPath('viewer-default.png') });
    await page.close();
  });

  const families = [
    ['serif', 'Noto Serif Gurmukhi', 600], ['serif', 'Noto Serif Gurmukhi', 400],
    ['mukta', 'Mukta Mahee', 600], ['baloo', 'Baloo Paaji 2', 700], ['anek', 'Anek Gurmukhi', 700],
    ['anek', 'Anek Gurmukhi', 400], ['tiro', 'Tiro Gurmukhi', 600],
  ];
  for (const [key, family, weight] of families) {
    test(`Gurmukhi font ${key} at ${weight} is served and shapes the line`, async () => {
      const { page } = await openWithFeed(context, site, '/viewer',
        { first: snapshot({ display: { gur_font: key, gur_weight: weight } }) });
      await page.waitForSelector('.mv-gur');
      await settle(page);
      assert.ok(await page.evaluate(([f, w, t]) => document.fonts.check(`${w} 40px '${f}'`, t), [family, weight, VERSES[4].uni]));
      // Served fonts only, and the chosen one draws all but the spaces (Tiro's subset has no space glyph;
      // its spaces come from the next family of the list).
      const used = await fontsUsed(page, '.mv-gur');
      const spaces = VERSES[4].uni.split(' ').length - 1;
      assert.ok(used.every((f) => f.isCustomFont), JSON.stringify(used));
      const chosen = used.find((f) => f.familyName.startsWith(family));
      const others = used.filter((f) => f !== chosen);
      assert.ok(chosen && chosen.glyphCount > spaces * 3, JSON.stringify(used));
      if (key === 'tiro') assert.ok(others.every((f) => f.familyName.startsWith('Noto Sans Gurmukhi')), JSON.stringify(used));
      else assert.equal(others.length, 0, JSON.stringify(used));
      await page.close();
    });
  }

  test('the look decides the order of the blocks, and muted languages are left out', async () => {
    const display = { order: ['tr', 'gur', 'next'], translations: ['en.bdb', 'pu.ss'], translit: ['en'],
      muted: ['en', 'tl'], show_next: true, divider: true };
    const { page } = await openWithFeed(context, site, '/viewer',
      { first: snapshot({ display, next: VERSES[2] }) });
    await page.waitForSelector('.mv-gur');
    const drawn = await describeRoot(page);
    assert.deepEqual(drawn.blocks, ['mv-tr', 'mv-gur', 'mv-div', 'mv-next', 'mv-info']);
    assert.equal(await page.textContent('.mv-tr'), VERSES[0].tr.pu.ss);
    assert.equal(await page.getAttribute('.mv-tr', 'lang'), 'pa');
    await page.close();
  });

  test('details the style sheet draws from the look', async () => {
    const v = { ...VERSES[2], tl: { ur: 'آد سچ', en: 'aad sach' }, vis: { sttm: [{ p: 1, t: 'v' }, { p: 3, t: 's' }] } };
    const display = { larivaar: true, letter_spacing: 0.1, vishraam: 'mark', translit: ['ur', 'en'],
      translations: ['pu.ss', 'en.bdb'], tr_italic: true, tl_italic: true };
    const { page } = await openWithFeed(context, site, '/viewer', { first: snapshot({ verse: v, display }) });
    await page.waitForSelector('.mv-gur');
    const got = await page.evaluate(() => {
      const cs = (sel, pseudo) => getComputedStyle(document.querySelector(sel), pseudo);
      return {
        lariSpacing: cs('.mv-gur').letterSpacing,
        longMark: cs('.mv-gur .vl', '::after').content,
        shortMark: cs('.mv-gur .vs', '::after').content,
        urdu: cs('.mv-tl[lang=ur]').direction + ' ' + cs('.mv-tl[lang=ur]').fontStyle,
        latinTl: cs('.mv-tl[lang=en]').fontStyle,
        punjabiTr: cs('.mv-tr[lang=pa]').fontStyle,
        englishTr: cs('.mv-tr[lang=en]').fontStyle,
      };
    });
    assert.deepEqual(got, {
      lariSpacing: 'normal', longMark: '";"', shortMark: '","', urdu: 'rtl normal',
      latinTl: 'italic', punjabiTr: 'normal', englishTr: 'italic',
    });
    await page.close();
  });

  test('a message replaces the line and shows as text', async () => {
    const { page, feed } = await openWithFeed(context, site, '/viewer', { first: snapshot() });
    await page.waitForSelector('.mv-gur');
    const message = 'Langar <b>is</b> served & the hall is open\nਜੀ ਆਇਆਂ ਨੂੰ';
    feed.publish(snapshot({ live: { announcement: message } }));
    await page.waitForSelector('.mv-ann');
    const drawn = await describeRoot(page);
    assert.deepEqual(drawn.blocks, ['mv-ann']);
    assert.equal(drawn.text, message);
    assert.equal(await page.locator('#root b').count(), 0);
    await page.close();
  });

  test('the overview shows the lines and the QR code', async () => {
    const { page } = await openWithFeed(context, site, '/viewer',
      { first: snapshot({ live: { overview: true }, overview: overview() }) });
    await page.waitForSelector('.mv-ov');
    await settle(page);
    assert.equal(await page.locator('.mv-ov-lines li').count(), VERSES.length);
    const qr = page.getByRole('img', { name: 'QR code: https://gurbani.example/shabad/1' });
    assert.equal(await qr.count(), 1);
    const box = await page.locator('.mv-ov-qr svg').boundingBox();
    assert.ok(Math.abs(box.width - (14 + 1.2) * 12.8) < 1, JSON.stringify(box));
    assert.equal(await page.textContent('.mv-ov-hint'), 'Scan to read this shabad on your phone');
    await page.screenshot({ path: shotPath('viewer-overview.png') });
    await page.close();
  });

  test('a full-screen look with a background picture and a corner box', async () => {
    const display = {
      bg_mode: 'image', bg_image: 'sunset.svg', bg_dim: 55, bg_blur: 2, shadow: 'strong', gur_font: 'serif',
      translations: ['en.bdb', 'pu.ss'], valign: 'bottom', padding: [4, 6, 6, 6], divider: true,
      corner_pos: 'top-right', corner_text: 'ਗੁਰਦੁਆਰਾ ਸਾਹਿਬ', corner_clock: true, gur_color: '#ffe9b0',
    };
    const { page } = await openWithFeed(context, site, '/viewer', { first: snapshot({ verse: VERSES[3], display }) });
    await page.waitForSelector('.mv-corner');
    await page.waitForFunction(() => {
      const img = getComputedStyle(document.querySelector('.mv-bgimg')).backgroundImage;
      return img.includes('/media/sunset.svg');
    });
    await settle(page);
    const padding = await page.evaluate(() => getComputedStyle(document.querySelector('.mv-card')).paddingLeft);
    assert.ok(Math.abs(parseFloat(padding) - 0.06 * 1280) < 0.1, padding);
    assert.match(await page.textContent('.mv-clock'), /^(0\d|1[0-2]):[0-5]\d (AM|PM)$/);
    await page.screenshot({ path: shotPath('viewer-picture.png') });
    await page.close();
  });
});

describe('line changes', () => {
  // The animations on the new body, read in the page as the body is put in: a line change's animation lasts
  // a quarter of a second, which a busy machine can let pass before a second look from here.
  async function drawAndCount(page, feed, snap) {
    await page.evaluate(() => {
      const old = document.querySelector('.mv-body');
      window.nextBodyAnimations = new Promise((resolve) => {
        const watch = new MutationObserver(() => {
          const body = document.querySelector('.mv-body');
          if (!body || body === old) return;
          watch.disconnect();
          resolve(body.getAnimations().map((a) => a.animationName));
        });
        watch.observe(document.getElementById('root'), { childList: true, subtree: true });
      });
    });
    feed.publish(snap);
    return page.evaluate(() => window.nextBodyAnimations);
  }

  test('the body animates only when the content changes', async () => {
    const { page, feed } = await openWithFeed(context, site, '/viewer', { first: snapshot() });
    await page.waitForSelector('.mv-gur');
    assert.deepEqual(await drawAndCount(page, feed, snapshot()), []);
    assert.deepEqual(await drawAndCount(page, feed, snapshot({ display: { text_color: '#ffee88' } })), []);
    assert.deepEqual(await drawAndCount(page, feed, snapshot({ verse: VERSES[2] })), ['mv-fade']);
    assert.deepEqual(await drawAndCount(page, feed, snapshot({ verse: VERSES[3], display: { transition: 'slide' } })), ['mv-slide']);
    assert.deepEqual(await drawAndCount(page, feed, snapshot({ verse: VERSES[4], display: { animations: false } })), []);
    await page.close();
  });

  test('never with reduced motion', async () => {
    const { page, feed } = await openWithFeed(context, site, '/viewer', {
      first: snapshot(),
      beforeLoad: (p) => p.emulateMedia({ reducedMotion: 'reduce' }),
    });
    await page.waitForSelector('.mv-gur');
    assert.deepEqual(await drawAndCount(page, feed, snapshot({ verse: VERSES[2] })), []);
    assert.equal(await page.evaluate(() => document.querySelector('.mv-body').className), 'mv-body mv-swap');
    const card = await page.evaluate(() => getComputedStyle(document.querySelector('.mv-card')).transitionDuration);
    assert.equal(card, '0s');
    await page.close();
  });
});

describe('live connection', () => {
  test('a new build reloads the open page; the same build does not', async () => {
    const { page, feed } = await openWithFeed(context, site, '/viewer', { first: snapshot({ build: '111' }) });
    await page.waitForSelector('.mv-gur');
    await page.evaluate(() => { window.stillHere = true; });
    feed.publish(snapshot({ build: '111', verse: VERSES[2] }));
    await page.waitForFunction(() => document.querySelector('.mv-gur').textContent.startsWith('ਆਦਿ'));
    assert.equal(await page.evaluate(() => window.stillHere), true);

    const reloaded = page.waitForEvent('load');
    feed.publish(snapshot({ build: '222', verse: VERSES[3] }));
    await reloaded;
    assert.equal(await page.evaluate(() => window.stillHere), undefined);
    await feed.connected(2);
    await page.waitForFunction(() => document.querySelector('.mv-gur')?.textContent.startsWith('ਹੈ'));
    await page.close();
  });

  test('a build that changed while the connection was down reloads on reconnection', async () => {
    const { page, feed } = await openWithFeed(context, site, '/viewer', { first: snapshot({ build: '111' }) });
    await page.waitForSelector('.mv-gur');
    await page.evaluate(() => { window.stillHere = true; });
    const reloaded = page.waitForEvent('load');
    feed.current = snapshot({ build: '333' });
    feed.drop();
    await reloaded;
    assert.equal(await page.evaluate(() => window.stillHere), undefined);
    await page.close();
  });

  test('a dropped connection is retried after 500, 850, 1445, 2456.5 ms; an open connection starts again at 500', async () => {
    const clocked = await pausedClockContext(browser, { viewport: { width: 1280, height: 720 } });
    const { page, feed } = await openWithFeed(clocked, site, '/viewer', {
      first: snapshot(),
      beforeLoad: (p) => p.addInitScript(countSocketCloses),
    });
    await page.waitForSelector('.mv-gur');
    const attempts = () => feed.connections + feed.refused;
    // Lets the page notice the close of its socket, then checks that the next try waits `wait` ms.
    async function nextTryAfter(wait) {
      const closes = attempts();
      await page.waitForFunction((n) => window.socketCloses === n, closes);
      await page.clock.runFor(wait - 1);
      assert.equal(attempts(), closes, `no new try after ${wait - 1} ms`);
      assert.equal(await page.locator('.mv-gur').count(), 1, 'the last picture stays');
      await page.clock.runFor(1);
      await until('another connection attempt', attempts, (n) => n > closes);
    }
    feed.refusing = true;
    feed.drop();
    for (const wait of [500, 850, 1445]) await nextTryAfter(wait);
    feed.refusing = false;
    feed.publish(snapshot({ verse: VERSES[4] }));
    await nextTryAfter(2456.5);
    await page.waitForFunction(() => document.querySelector('.mv-gur').textContent.startsWith('ਸੋਚੈ'));
    feed.drop();
    await nextTryAfter(500);
    assert.equal(feed.connections, 3);
    await clocked.close();
  });

  test('an empty snapshot draws nothing visible', async () => {
    const { page } = await openWithFeed(context, site, '/viewer', { first: emptySnapshot() });
    await page.waitForSelector('.mv-card');
    const drawn = await describeRoot(page);
    assert.equal(drawn.cardHidden, true);
    assert.deepEqual(drawn.blocks, []);
    assert.equal(await page.locator('.mv-empty').count(), 0);
    await page.close();
  });
});
