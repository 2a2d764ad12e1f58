// How quickly a key press reaches the screens, in headless Chromium against the real core with the whole
// corpus: the main window and the sangat screen (/viewer) open side by side, the reader on a long Ang, and
// ArrowDown pressed again and again. Each press is timed from its keydown to the first frame after the new
// line is drawn into the panel's #preview and into /viewer; beside it the same for show_line sent straight
// to the harness from the page (no key, no page logic before the core), so the page's own share shows.
//   node bench/main_window_keys.mjs [presses]
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { root } from '../tests/lib/harness.mjs';
import { startServer } from '../tests/lib/server.mjs';
import { openBrowser, openMainWindow } from '../tests/browser/lib/main-window.mjs';

const presses = Number(process.argv[2] || 200);
const full = path.join(root, 'build', 'test-corpus', 'full');
const FRAME = 1000 / 60;

const quantile = (xs, q) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * s.length))];
};
const row = (name, xs) => {
  const [p50, p95] = [quantile(xs, 0.5), quantile(xs, 0.95)];
  return `${name.padEnd(34)} p50 ${p50.toFixed(1).padStart(6)} ms (${(p50 / FRAME).toFixed(2)} frames)   ` +
    `p95 ${p95.toFixed(1).padStart(6)} ms (${(p95 / FRAME).toFixed(2)} frames)`;
};

// Arms a page: its promise resolves with the wall-clock time of the first frame after `selector`'s
// content changes, and with the wall-clock time of the next keydown, if one comes first.
function arm(page, selector) {
  return page.evaluate((sel) => {
    window.benchCalls = window.mirevaltTest ? window.mirevaltTest.calls.length : 0;
    window.benchDrawn = new Promise((resolve) => {
      let key = null;
      window.addEventListener('keydown', (e) => { key = performance.timeOrigin + e.timeStamp; }, { capture: true, once: true });
      const watch = new MutationObserver(() => {
        watch.disconnect();
        requestAnimationFrame(() => setTimeout(() => resolve({ key, drawn: performance.timeOrigin + performance.now() })));
      });
      watch.observe(document.querySelector(sel), { childList: true, subtree: true, characterData: true });
    });
  }, selector);
}
const drawn = (page) => page.evaluate(() => window.benchDrawn);
// Where a press's time went in the main window: the page's work before it sends show_line, the core, the
// event's way back and the page's handling of it (a frame of the page may come in between), then the frame.
const split = (page) => page.evaluate(async () => {
  const { key, drawn: at } = await window.benchDrawn;
  const sent = window.mirevaltTest.calls.slice(window.benchCalls).find((c) => c.name === 'show_line');
  const sentAt = performance.timeOrigin + sent.at;
  return [sentAt - key, window.benchStateAt - sentAt, at - window.benchStateAt];
});

async function main() {
  console.log('building the whole corpus (once) ...');
  const tool = [process.env.CORPUS_TOOL, path.join(root, '..', 'shared', 'corpus', 'build'),
    path.join(root, '..', '..', 'shared', 'corpus', 'build')].find((p) => p && fs.existsSync(p));
  execFileSync(tool, [full], {
    stdio: 'inherit', env: { ...process.env, CORPUS_CACHE: path.join(root, 'build', 'test-corpus', 'cache') },
  });
  console.log('loading it into the core ...');
  const core = await startServer({
    settings: { port: 0, setup_done: true },
    loadVerses: path.join(full, 'packs', 'verses.jsonl'),
    loadBase: path.join(full, 'packs', 'base.json'),
  });
  const browser = await openBrowser();
  try {
    // The longest of the first 300 Angs of the Guru Granth Sahib.
    let ang = null;
    for (let n = 1; n <= 300; n += 1) {
      const sec = await core.invoke('get_section', { kind: 'ang', key: 'G:' + n });
      if (sec && (!ang || sec.items.length > ang.items.length)) ang = sec;
    }
    console.log(`reader on Ang ${ang.key} (${ang.items.length} lines); ${presses} presses of ArrowDown`);

    const win = await openMainWindow(browser, core, { clock: false, width: 1400, height: 900 });
    const { page } = win;
    const viewerContext = await browser.newContext({ viewport: { width: 1280, height: 720 } });
    const viewer = await viewerContext.newPage();
    await viewer.goto(core.url('/viewer'));
    await viewer.waitForSelector('#root.mv');

    await page.click('#nav button[data-view="ang"]');
    await page.selectOption('#ang-source', 'G');
    await page.fill('#ang-num', ang.key.split(':')[1]);
    await page.click('#ang-form button[type="submit"]');
    await page.waitForSelector('#lines .line.cursor');
    // Runs after the page's own handler of the same event.
    await page.evaluate(() => window.mirevalt.listen('state', () => { window.benchStateAt = performance.timeOrigin + performance.now(); }));
    const last = ang.items.length - 1;
    let idx = 0;

    // One key press; Home (untimed) first when the cursor is on the last line, so every press stays in the Ang.
    async function press() {
      if (idx === last) {
        await Promise.all([arm(page, '#preview'), arm(viewer, '#root')]);
        await page.keyboard.press('Home');
        await Promise.all([drawn(page), drawn(viewer)]);
        idx = 0;
      }
      await Promise.all([arm(page, '#preview'), arm(viewer, '#root')]);
      await page.keyboard.press('ArrowDown');
      const [p, v, parts] = await Promise.all([drawn(page), drawn(viewer), split(page)]);
      idx += 1;
      return [p.drawn - p.key, v.drawn - p.key, parts];
    }

    // The same step as show_line sent straight to the harness.
    async function direct() {
      idx = idx === last ? 0 : idx + 1;
      await Promise.all([arm(page, '#preview'), arm(viewer, '#root')]);
      const sent = await page.evaluate((args) => {
        const t = performance.timeOrigin + performance.now();
        fetch('/invoke/show_line', { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(args) });
        return t;
      }, { kind: 'ang', key: ang.key, verseId: ang.items[idx].id });
      const [p, v] = await Promise.all([drawn(page), drawn(viewer)]);
      return [p.drawn - sent, v.drawn - sent];
    }

    await page.keyboard.press('Enter');
    for (let i = 0; i < 20; i += 1) await press();
    const keyPreview = [];
    const keyViewer = [];
    const coreOnlyPreview = [];
    const coreOnlyViewer = [];
    const shares = [[], [], []];
    for (let i = 0; i < presses; i += 1) {
      const [p, v, parts] = await press();
      parts.forEach((x, n) => shares[n].push(x));
      keyPreview.push(p);
      keyViewer.push(v);
      const [dp, dv] = await direct();
      coreOnlyPreview.push(dp);
      coreOnlyViewer.push(dv);
    }
    console.log(`\nto the first frame after the new line is drawn (one 60 Hz frame = ${FRAME.toFixed(1)} ms)`);
    console.log(row('keydown -> #preview', keyPreview));
    console.log(row('keydown -> /viewer', keyViewer));
    console.log(row('show_line sent -> #preview', coreOnlyPreview));
    console.log(row('show_line sent -> /viewer', coreOnlyViewer));
    console.log(`the page's own share (p50, key minus show_line): #preview ${(quantile(keyPreview, 0.5) - quantile(coreOnlyPreview, 0.5)).toFixed(1)} ms, ` +
      `/viewer ${(quantile(keyViewer, 0.5) - quantile(coreOnlyViewer, 0.5)).toFixed(1)} ms`);
    console.log('where a press goes in the main window (p50 / p95): ' + [
      ['keydown -> show_line sent', shares[0]], ['-> state event handled', shares[1]], ['-> frame', shares[2]],
    ].map(([n, xs]) => `${n} ${quantile(xs, 0.5).toFixed(1)} / ${quantile(xs, 0.95).toFixed(1)} ms`).join(', '));
    await viewerContext.close();
    await win.done();
  } finally {
    await browser.close();
    await core.close();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
