// Where the reader's time goes when it opens Sukhmani Sahib (2,027 lines) from its card until the cursor line
// is focused, step by step, in headless Chromium against the real core with the whole corpus. Given more than
// one page source, it opens them side by side in one run, round by round in turn:
//   node bench/main_window_reader.mjs [rounds] [source ...]
// A source is `built` (the harness's own page, the default), `tree` (the files under ui/ as they are now) or a
// git revision (its ui/ files), served in place of the harness's page files (but index.html).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { root } from '../tests/lib/harness.mjs';
import { startServer } from '../tests/lib/server.mjs';
import { openBrowser, openMainWindow } from '../tests/browser/lib/main-window.mjs';

const rounds = Number(process.argv[2] || 15);
const sources = process.argv.length > 3 ? process.argv.slice(3) : ['built'];
const full = path.join(root, 'build', 'test-corpus', 'full');

const quantile = (xs, q) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * s.length))];
};

// The text of page file `file` (a path under ui/) in `source`, or null to leave the harness's answer.
function pageFile(source, file) {
  if (source === 'built') return null;
  if (source === 'tree') {
    const p = path.join(root, 'ui', file);
    return fs.existsSync(p) ? fs.readFileSync(p) : null;
  }
  try {
    return execFileSync('git', ['-C', root, 'show', `${source}:ui/${file}`], { stdio: ['ignore', 'pipe', 'ignore'], maxBuffer: 64 << 20 });
  } catch {
    return null;
  }
}

// Serves the page's own files from `source`, with the harness's headers (its content-security policy).
// Every source goes through the route, `built` too: a route holds up each request of the page a little
// (the commands' too), which must weigh the same on every side.
async function servePage(page, core, source) {
  const cache = new Map();
  await page.route((url) => url.origin === core.base && !url.pathname.startsWith('/invoke/'), async (route) => {
    // The document itself stays the harness's: Chromium lets only a page it loaded from loopback itself
    // open the loopback WebSocket of the core's events.
    if (route.request().isNavigationRequest()) {
      await route.fallback();
      return;
    }
    const file = new URL(route.request().url()).pathname.slice(1) || 'index.html';
    if (!cache.has(file)) cache.set(file, pageFile(source, file));
    const body = cache.get(file);
    const response = await route.fetch();
    if (body === null) await route.fulfill({ response });
    else await route.fulfill({ response, body });
  });
}

// Notes in the page when each command's JSON answer has been parsed, when rows first went into #lines and when
// the focus came to a reader line.
function instrument() {
  window.benchMarks = [];
  const json = Response.prototype.json;
  Response.prototype.json = async function parsed() {
    const name = this.url.split('/').pop();
    const value = await json.call(this);
    window.benchMarks.push({ what: 'parsed ' + name, at: performance.now() });
    if (name === 'get_section') window.benchRows = value?.items?.length;
    return value;
  };
  document.addEventListener('focusin', (e) => {
    if (e.target.matches('#lines .line')) window.benchMarks.push({ what: 'focused', at: performance.now() });
  }, true);
  document.addEventListener('DOMContentLoaded', () => {
    new MutationObserver((changes) => {
      if (changes.some((c) => c.addedNodes.length)) window.benchMarks.push({ what: 'rows in', at: performance.now() });
    }).observe(document.getElementById('lines'), { childList: true });
  });
}

// One opening from the card: the moments of each step, in ms after the press.
function openFromCard(page, name) {
  return page.evaluate((id) => new Promise((resolve) => {
    performance.clearResourceTimings();
    window.benchMarks.length = 0;
    const card = [...document.querySelectorAll('#bani-list button')].find((b) => b.querySelector('.sub')?.textContent === id);
    const t0 = performance.now();
    card.click();
    let out = null;
    const check = () => {
      const a = document.activeElement;
      if (!a || !a.matches('#lines .line.cursor')) {
        requestAnimationFrame(check);
        return;
      }
      out ??= { 'cursor focused (frame)': performance.now() - t0 };
      // The rows far from the cursor may come in after it has shown.
      if (document.getElementById('lines').children.length !== window.benchRows) {
        requestAnimationFrame(check);
        return;
      }
      out['every row in (frame)'] = performance.now() - t0;
      const at = (what) => window.benchMarks.find((m) => m.what === what)?.at - t0;
      for (const e of performance.getEntriesByType('resource')) {
        const command = e.name.split('/invoke/')[1];
        if (command !== 'get_section' && command !== 'saved_list') continue;
        const core = e.serverTiming?.find((s) => s.name === 'core');
        if (core) out[`${command}: core`] = core.duration;
        out[`${command}: asked`] = e.startTime - t0;
        out[`${command}: answered`] = e.responseEnd - t0;
        out[`${command}: parsed`] = at('parsed ' + command);
      }
      out['rows in'] = at('rows in');
      out.focused = at('focused');
      resolve(out);
    };
    check();
  }), name);
}

async function main() {
  const tool = [process.env.CORPUS_TOOL, path.join(root, '..', 'shared', 'corpus', 'build'),
    path.join(root, '..', '..', 'shared', 'corpus', 'build')].find((p) => p && fs.existsSync(p));
  execFileSync(tool, [full], {
    stdio: 'inherit', env: { ...process.env, CORPUS_CACHE: path.join(root, 'build', 'test-corpus', 'cache') },
  });
  const core = await startServer({
    settings: { port: 0, setup_done: true },
    loadVerses: path.join(full, 'packs', 'verses.jsonl'),
    loadBase: path.join(full, 'packs', 'base.json'),
  });
  const browser = await openBrowser();
  const wins = [];
  try {
    for (const source of sources) {
      wins.push(await openMainWindow(browser, core, {
        clock: false, beforeGoto: async (page) => { await page.addInitScript(instrument); await servePage(page, core, source); },
      }));
    }
    const banis = await core.invoke('list_banis');
    const sukhmani = banis.find((b) => /sukh/i.test(b.translit));
    if (!sukhmani) throw new Error('no Sukhmani Sahib among ' + banis.map((b) => b.translit).join(', '));
    const runs = sources.map(() => []);
    for (let r = 0; r < rounds; r += 1) {
      // Each round starts with the next source: the one that goes first in a round opens measurably quicker.
      for (let k = 0; k < wins.length; k += 1) {
        const i = (r + k) % wins.length;
        const { page } = wins[i];
        await page.click('#nav button[data-view="banis"]');
        await page.waitForSelector('#bani-list button');
        runs[i].push(await openFromCard(page, sukhmani.translit));
      }
    }
    const steps = [...new Set(runs.flatMap((rs) => rs.flatMap((r) => Object.keys(r))))];
    const cell = (rs, step) => {
      const xs = rs.map((r) => r[step]).filter((x) => Number.isFinite(x));
      return xs.length ? `${quantile(xs, 0.5).toFixed(1).padStart(7)} ${quantile(xs, 0.95).toFixed(1).padStart(7)}` : '      -       -';
    };
    console.log(`\nreader: ${sukhmani.translit}, card press -> cursor focused, ms after the press (${rounds} rounds)`);
    console.log('step'.padEnd(26) + sources.map((s) => `${s.slice(0, 10).padStart(7)} p50     p95`).join('  |'));
    for (const step of steps) console.log(step.padEnd(26) + runs.map((rs) => cell(rs, step)).join('  |'));
    if (sources.length > 1) {
      const p = (rs, q) => quantile(rs.map((r) => r['cursor focused (frame)']), q);
      for (let i = 1; i < sources.length; i += 1) {
        console.log(`${sources[i]} / ${sources[0]}: p50 ${(p(runs[i], 0.5) / p(runs[0], 0.5)).toFixed(2)}, p95 ${(p(runs[i], 0.95) / p(runs[0], 0.95)).toFixed(2)}`);
      }
    }
  } finally {
    for (const w of wins) await w.done().catch((e) => console.error(e.message));
    await browser.close();
    await core.close();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
