// The go-live view's stream clock while live: the page goes live for real as far as its own side goes (the
// picture worker, a fake microphone, no camera), while the streaming commands are answered by the test with a
// stream one hour, two minutes and five seconds old. Only the page's clock moves time.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';
import { CHROMIUM } from './lib/browser.mjs';
import { startMainCore, openMainWindow } from './lib/main-window.mjs';
import { pauseClock } from './lib/operator.mjs';
import { showView } from './lib/views.mjs';

let browser;
let core;

before(async () => {
  core = await startMainCore();
  browser = await chromium.launch({ executablePath: CHROMIUM, headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--autoplay-policy=no-user-gesture-required',
      '--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream'] });
});
after(async () => {
  await Promise.allSettled([browser?.close(), core?.close()]);
});

const ELAPSED = 3725;
const ELAPSED_TEXT = '1:02:05';
const STREAM = {
  live_keys: { answer: { youtube: '', facebook: '', use_youtube: false, use_facebook: false } },
  live_save_keys: { answer: null },
  live_start: { answer: null },
  live_push: { answer: null },
  live_stop: { answer: null },
};

test('while live, the stream clock shows the time live and never the time of day', async () => {
  const win = await openMainWindow(browser, core, { rules: STREAM });
  const { page } = win;
  try {
    await showView(page, 'golive');
    await page.selectOption('#mv-cam', 'none');
    await page.selectOption('#mv-quality', '480');
    await page.fill('#mv-key-yt', 'test-key');
    await page.check('#mv-use-yt');
    // Answered only now: at load a running stream would be stopped.
    await page.evaluate((seconds) => window.mirevaltTest.setRule('live_status', { answer: {
      live: true, seconds, dests: [{ service: 'youtube', queuedBytes: 0, droppedFrames: 0, sentBytes: 0 }] } }), ELAPSED);
    await page.click('#mv-go');
    await page.waitForSelector('#mv-clock:not([hidden])', { timeout: 30_000 });

    // Every text the clock takes from here on.
    await page.evaluate(() => {
      window.clockTexts = [];
      const clock = document.getElementById('mv-clock');
      new MutationObserver(() => window.clockTexts.push(clock.textContent))
        .observe(clock, { childList: true, characterData: true, subtree: true });
    });
    await pauseClock(page);
    await page.clock.runFor(2000);
    await page.waitForFunction((t) => document.getElementById('mv-clock').textContent === t, ELAPSED_TEXT)
      .catch(async () => assert.fail(`the clock never showed ${ELAPSED_TEXT}; it shows ${await page.textContent('#mv-clock')}`));
    // Past two of the outputs' 5-second clock ticks and several polls.
    for (let i = 0; i < 12; i++) await page.clock.runFor(1000);
    const seen = await page.evaluate(() => [...new Set(window.clockTexts)]);
    assert.deepEqual(seen, [ELAPSED_TEXT]);
    assert.equal(await page.textContent('#mv-clock'), ELAPSED_TEXT);
  } finally {
    await win.done();
  }
});

test("the window's GPU compositing is asked for before a camera opens, and never for a preview without one", async () => {
  const win = await openMainWindow(browser, core, { rules: STREAM });
  const { page } = win;
  try {
    await showView(page, 'golive');
    // Each opening of a device goes into the page's record of calls, in turn with the commands.
    await page.evaluate(() => {
      const open = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
      navigator.mediaDevices.getUserMedia = (wanted) => {
        window.mirevaltTest.calls.push({ name: wanted.video ? 'open camera' : 'open microphone', args: null });
        return open(wanted);
      };
    });
    const opened = () => page.evaluate(() => window.mirevaltTest.names()
      .filter((n) => n === 'live_compositing' || n.startsWith('open ')));
    const status = (text) => page.waitForFunction((t) => document.getElementById('mv-status').textContent === t,
      text, { timeout: 30_000 }).catch(async () => assert.fail(
      `the status never read ${JSON.stringify(text)}; it reads ${JSON.stringify(await page.textContent('#mv-status'))}`));
    const previewShown = () => status('This is what will go live. Press Go live when ready.');

    await page.selectOption('#mv-cam', 'none');
    await page.selectOption('#mv-quality', '480');
    await page.click('#mv-preview');
    await previewShown();
    assert.deepEqual(await opened(), ['open microphone']);
    await page.click('#mv-preview');
    await status('The camera is off.');

    // The browser's fake camera, the choice after "none", whatever the browser names it.
    await page.selectOption('#mv-cam', { index: 1 });
    assert.notEqual(await page.inputValue('#mv-cam'), 'none');
    await page.click('#mv-preview');
    await previewShown();
    assert.deepEqual(await opened(), ['open microphone', 'live_compositing', 'open camera', 'open microphone']);
  } finally {
    await win.done();
  }
});

test("a picture of the bar for the stream lets go of its canvas and drawn image once made, without waiting for the collector", async () => {
  const win = await openMainWindow(browser, core, { rules: STREAM });
  const { page } = win;
  try {
    await showView(page, 'golive');
    // Every canvas and image the page makes from here on, and every picture it hands the worker.
    await page.evaluate(() => {
      window.made = { canvases: [], images: [], overlays: 0 };
      const make = document.createElement.bind(document);
      document.createElement = (name, ...rest) => {
        const el = make(name, ...rest);
        if (String(name).toLowerCase() === 'canvas') window.made.canvases.push(el);
        return el;
      };
      const BaseImage = window.Image;
      window.Image = class extends BaseImage {
        constructor(...args) {
          super(...args);
          window.made.images.push(this);
        }
      };
      const post = Worker.prototype.postMessage;
      Worker.prototype.postMessage = function (message, ...rest) {
        if (message && message.t === 'overlay') window.made.overlays++;
        return post.call(this, message, ...rest);
      };
    });
    await page.selectOption('#mv-cam', 'none');
    await page.selectOption('#mv-quality', '480');
    await page.click('#mv-preview');
    await page.waitForFunction(() => window.made.overlays >= 1, null, { timeout: 30_000 })
      .catch(() => assert.fail('no picture of the bar reached the worker'));
    // A later picture may still be in the making (a state event during the preview): waited out, the reads
    // below see every picture finished.
    await page.waitForFunction(() => window.made.canvases.every((c) => c.width === 0 && c.height === 0)
      && window.made.images.every((i) => i.getAttribute('src') === ''), null, { timeout: 30_000 }).catch(() => {});
    const held = await page.evaluate(() => ({
      canvases: window.made.canvases.map((c) => `${c.width}x${c.height}`),
      images: window.made.images.map((i) => i.getAttribute('src')?.slice(0, 30) ?? null),
    }));
    assert.ok(held.canvases.length >= 1 && held.images.length >= 1, `made ${JSON.stringify(held)}`);
    assert.deepEqual(held, { canvases: held.canvases.map(() => '0x0'), images: held.images.map(() => '') });
  } finally {
    await win.done();
  }
});
