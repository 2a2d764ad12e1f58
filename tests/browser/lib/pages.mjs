// Opening a served page against a fake feed, and reading back what the renderer drew.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { fakeFeed } from './feed.mjs';

export const SHOTS = process.env.VR_SHOTS || path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../build/browser-shots');

// Opens `pathAndQuery` of the site in a new page whose /ws is the returned fake feed. `first` is
// published before the page loads, so the page draws it on its first connection.
export async function openWithFeed(context, site, pathAndQuery, { first = null, beforeLoad } = {}) {
  const page = await context.newPage();
  const feed = await fakeFeed(page);
  if (first) feed.publish(first);
  if (beforeLoad) await beforeLoad(page);
  await page.goto(site.url + pathAndQuery);
  if (first) await feed.connected(1);
  return { page, feed };
}

// Publishes a snapshot and waits until the page has drawn it, told by a marker that the test sets.
export async function publishAndWait(page, feed, snap, check) {
  feed.publish(snap);
  await page.waitForFunction(check);
}

// Waits for the renderer's line-change animation and the fonts, so that pictures and colours are final.
export function settle(page) {
  return page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished)).then(() => document.fonts.ready));
}

// The fonts that Chromium really used for the text of an element (web fonts report isCustomFont).
export async function fontsUsed(page, selector) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('DOM.enable');
  await cdp.send('CSS.enable');
  const { root } = await cdp.send('DOM.getDocument');
  const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector });
  const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId });
  await cdp.detach();
  return fonts;
}

export function shotPath(name) {
  fs.mkdirSync(SHOTS, { recursive: true });
  return path.join(SHOTS, name);
}

// What the root looks like in a few words: its classes and the classes of the body's blocks.
export function describeRoot(page) {
  return page.evaluate(() => {
    const root = document.getElementById('root');
    const body = root.querySelector('.mv-body');
    return {
      classes: root.className,
      blocks: body ? [...body.children].map((e) => e.className) : [],
      cardHidden: root.querySelector('.mv-card')?.classList.contains('hidden') ?? null,
      text: body ? body.textContent : '',
    };
  });
}

// Computed colours as rgb()/rgba() text, also those that color-mix() gives as color(srgb ...).
export function rgb(css) {
  const m = css.match(/^color\(srgb ([\d.e-]+) ([\d.e-]+) ([\d.e-]+)(?: \/ ([\d.e-]+))?\)$/);
  if (!m) return css;
  const [r, g, b] = m.slice(1, 4).map((v) => Math.round(Number(v) * 255));
  return m[4] === undefined ? `rgb(${r}, ${g}, ${b})` : `rgba(${r}, ${g}, ${b}, ${Number(m[4])})`;
}

// What a bar drew: its band and text colours, the text size in units of 1vw, and where it sits.
export async function drawnLook(page) {
  const got = await page.evaluate(() => {
    const card = document.querySelector('.mv-card');
    const gur = document.querySelector('.mv-gur');
    const cs = getComputedStyle(card);
    return {
      band: cs.backgroundColor,
      text: getComputedStyle(gur).color,
      size: parseFloat(getComputedStyle(gur).fontSize) / (window.innerWidth / 100),
      top: document.getElementById('root').classList.contains('mv--top'),
      cardTop: card.getBoundingClientRect().top,
    };
  });
  return { ...got, band: rgb(got.band) };
}

// An init script that lets a test see when the page has noticed that its socket closed
// (window.socketCloses), which matters when the page's timers run on a fake clock.
export function countSocketCloses() {
  const Native = window.WebSocket;
  window.socketCloses = 0;
  window.WebSocket = class extends Native {
    constructor(...args) {
      super(...args);
      this.addEventListener('close', () => { window.socketCloses += 1; });
    }
  };
}
