// How quickly the main window's Search answers, measured in headless Chromium against the real core with
// the whole corpus and its Banis: from the start of a search (the end of the typing pause, or a submit)
// to the list and status painted, beside the core's own time for the same query; and the reader drawing
// Sukhmani Sahib from the card press to its cursor line focused.
//   node bench/main_window_search.mjs [rounds]
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { root } from '../tests/lib/harness.mjs';
import { startServer } from '../tests/lib/server.mjs';
import { openBrowser, openMainWindow } from '../tests/browser/lib/main-window.mjs';

const rounds = Number(process.argv[2] || 15);
const full = path.join(root, 'build', 'test-corpus', 'full');

const MIX = [
  ['first letters from the start', [['gm', 'first_start'], ['hrh', 'first_start'], ['sqnw', 'first_start'],
    ['jpmn', 'first_start'], ['AkAlm', 'first_start'], ['<sqnmk', 'first_start']]],
  ['first letters anywhere', [['hr', 'first_any'], ['gmsh', 'first_any'], ['nwmj', 'first_any']]],
  ['Gurmukhi words', [['ਹਰਿ', 'word'], ['ਨਾਮੁ ਜਪਿ', 'word'], ['ਸਤਿਗੁਰ', 'word']]],
  ['English words', [['lord', 'english'], ['true name', 'english'], ['mind', 'english']]],
  ['one book', [['hr', 'first_start', 'D'], ['ਸਿੰਘ', 'word', 'D']]],
];

const quantile = (xs, q) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * s.length))];
};
const fmt = (xs) => `p50 ${quantile(xs, 0.5).toFixed(1)} ms, p95 ${quantile(xs, 0.95).toFixed(1)} ms`;

// Times one search in the page: from its `search` call to the first frame painted after its status
// line changed. `start` begins the search (a submit, or the "more" button).
async function pageSearch(page, start) {
  return page.evaluate(async (how) => {
    const status = document.getElementById('search-status');
    const before = window.mirevaltTest.calls.length;
    const painted = new Promise((resolve) => {
      const watch = new MutationObserver(() => {
        watch.disconnect();
        requestAnimationFrame(() => setTimeout(() => resolve(performance.now())));
      });
      watch.observe(status, { childList: true, characterData: true, subtree: true, attributes: true });
    });
    if (how === 'more') document.getElementById('more').click();
    else document.querySelector('#search-form button[type="submit"]').click();
    const end = await painted;
    const call = window.mirevaltTest.calls.slice(before).find((c) => c.name === 'search');
    return end - call.at;
  }, start);
}

// get_section's time in the core itself (the harness's Server-Timing header), and its round trip from here
// until the answer has come whole and until it is parsed: the rest is the way of its 2 MB over HTTP.
async function coreSection(core, args) {
  const t = performance.now();
  const res = await fetch(`${core.base}/invoke/get_section`, {
    method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(args),
  });
  const text = await res.text();
  const received = performance.now();
  JSON.parse(text);
  const parsed = performance.now();
  const inCore = Number(/core;dur=([\d.]+)/.exec(res.headers.get('server-timing'))?.[1]);
  return { inCore, received: received - t, parsed: parsed - t };
}

async function coreSearch(core, args) {
  const t = performance.now();
  await core.invoke('search', args);
  return performance.now() - t;
}

async function main() {
  console.log('building the whole corpus (once) ...');
  const tool = [process.env.CORPUS_TOOL, path.join(root, '..', 'shared', 'corpus', 'build'),
    path.join(root, '..', '..', 'shared', 'corpus', 'build')].find((p) => p && fs.existsSync(p));
  execFileSync(tool, [full], {
    stdio: 'inherit', env: { ...process.env, CORPUS_CACHE: path.join(root, 'build', 'test-corpus', 'cache') },
  });
  console.log('loading it into the core ...');
  const loadStart = performance.now();
  const core = await startServer({
    settings: { port: 0, setup_done: true },
    loadVerses: path.join(full, 'packs', 'verses.jsonl'),
    loadBase: path.join(full, 'packs', 'base.json'),
  });
  console.log(`loaded in ${((performance.now() - loadStart) / 1000).toFixed(1)} s`);
  const browser = await openBrowser();
  try {
    const win = await openMainWindow(browser, core, { clock: false });
    const { page } = win;
    const rows = [];
    for (const [name, queries] of MIX) {
      const inPage = [];
      const inCore = [];
      for (let r = 0; r < rounds; r += 1) {
        for (const [q, kind, source = ''] of queries) {
          await page.check(`input[name="kind"][value="${kind}"]`);
          await page.selectOption('#q-source', source);
          await page.fill('#q', q);
          inPage.push(await pageSearch(page, 'submit'));
          inCore.push(await coreSearch(core, { q, kind, source: source || null, page: 0 }));
        }
      }
      rows.push([name, inPage, inCore]);
    }
    // "More": three further pages of a broad query.
    const inPage = [];
    const inCore = [];
    for (let r = 0; r < rounds; r += 1) {
      await page.check('input[name="kind"][value="first_any"]');
      await page.selectOption('#q-source', '');
      await page.fill('#q', 'hr');
      await pageSearch(page, 'submit');
      for (let p = 1; p <= 3; p += 1) {
        inPage.push(await pageSearch(page, 'more'));
        inCore.push(await coreSearch(core, { q: 'hr', kind: 'first_any', source: null, page: p }));
      }
    }
    rows.push(['"more" pages', inPage, inCore]);

    console.log(`\nsearch start -> list and status painted (${rounds} rounds; core = one POST /invoke/search round trip)`);
    for (const [name, p, c] of rows) {
      console.log(`${name.padEnd(30)} page ${fmt(p)} | core ${fmt(c)} | page/core p50 ${(quantile(p, 0.5) / quantile(c, 0.5)).toFixed(2)}`);
    }

    // The reader drawing Sukhmani Sahib: the card press to the cursor line focused.
    const banis = await core.invoke('list_banis');
    const sukhmani = banis.find((b) => /sukh/i.test(b.translit));
    if (!sukhmani) throw new Error('no Sukhmani Sahib among ' + banis.map((b) => b.translit).join(', '));
    const draws = [];
    const gets = [];
    for (let r = 0; r < rounds; r += 1) {
      await page.click('#nav button[data-view="banis"]');
      await page.waitForSelector('#bani-list button');
      draws.push(await page.evaluate((id) => new Promise((resolve) => {
        const card = [...document.querySelectorAll('#bani-list button')].find((b) => b.querySelector('.sub')?.textContent === id);
        const t0 = performance.now();
        card.click();
        const check = () => {
          const a = document.activeElement;
          if (a && a.matches('#lines .line.cursor')) resolve(performance.now() - t0);
          else requestAnimationFrame(check);
        };
        check();
      }), sukhmani.translit));
      gets.push(await coreSection(core, { kind: 'bani', key: String(sukhmani.id) }));
    }
    // The section's own count: the reader puts in the rows far from the cursor after it has shown.
    const lines = (await core.invoke('get_section', { kind: 'bani', key: String(sukhmani.id) })).items.length;
    console.log(`\nreader: ${sukhmani.translit} (${lines} lines) card press -> cursor focused: page ${fmt(draws)}`);
    console.log(`core get_section: in the core ${fmt(gets.map((g) => g.inCore))} | POST answered whole ${fmt(gets.map((g) => g.received))} | and parsed ${fmt(gets.map((g) => g.parsed))}`);
    console.log('(node bench/main_window_reader.mjs times the reader step by step)');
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
