// The main window's page in headless Chromium against the real core: build/mirevalt-harness serves the
// page's own files (with their security policy) and the core's commands and events, and an init script
// gives the page `window.mirevalt` over them, as the shell does. The script logs every call and can hold
// back or fail a chosen one (`window.mirevaltTest`).
import fs from 'node:fs';
import path from 'node:path';
import { buildSmallCorpus } from '../../lib/corpus.mjs';
import { startServer } from '../../lib/server.mjs';
import { root } from '../../lib/harness.mjs';
import { launchBrowser } from './browser.mjs';
import { shotPath } from './pages.mjs';

export const LOCALE = 'en-GB';
export const TIME_ZONE = 'Asia/Kolkata';
export const START_TIME = new Date('2025-03-14T18:00:00+05:30');

// A line with neither shabad nor Ang (as some Bani lines are); its first letters are "hhhh".
export const LOOSE_LINE = {
  ascii: 'hir hir hir hir', id: 900001, line: 1, page: 0, raag: '', shabadId: 0, src: 'R',
  tl: { en: 'har har har har' }, tr: { en: { bdb: 'The Lord, the Lord.' } }, uni: 'ਹਰਿ ਹਰਿ ਹਰਿ ਹਰਿ', vis: {}, writer: '',
};

// Runs in the page before its scripts: the shell's script API over the harness's loopback routes.
function pageApi(config) {
  const calls = [];
  const violations = [];
  const rules = new Map(Object.entries(config.rules || {}));
  const held = [];
  const handlers = new Map();
  document.addEventListener('securitypolicyviolation', (e) => {
    violations.push(`${e.effectiveDirective} ${e.blockedURI}`);
  });

  const socket = new WebSocket(`ws://${location.host}/events`);
  const opened = new Promise((resolve) => socket.addEventListener('open', resolve, { once: true }));
  socket.addEventListener('message', (m) => {
    const { event, payload } = JSON.parse(m.data);
    for (const handler of handlers.get(event) || []) {
      try {
        handler({ event, payload });
      } catch (e) {
        console.error(e);
      }
    }
  });

  async function send(name, args, headers) {
    const raw = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
    const res = await fetch('/invoke/' + encodeURIComponent(name), {
      method: 'POST',
      headers: { 'content-type': raw ? 'application/octet-stream' : 'application/json', ...headers },
      body: raw ? args : JSON.stringify(args),
    });
    if (res.status !== 200) throw await res.text();
    if ((res.headers.get('content-type') || '').startsWith('application/octet-stream')) return res.arrayBuffer();
    return res.json();
  }

  function invoke(name, args = {}, { headers = {} } = {}) {
    const raw = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
    calls.push({ name, args: raw ? null : JSON.parse(JSON.stringify(args)), at: performance.now() });
    const rule = rules.get(name);
    if (rule && rule.once) rules.delete(name);
    if (rule && rule.fail !== undefined) return Promise.reject(rule.fail);
    if (rule && rule.answer !== undefined) return Promise.resolve(JSON.parse(JSON.stringify(rule.answer)));
    if (rule && rule.hold) {
      // A held call goes on with its arguments as they were given: the shell's bridge reads them at once.
      const given = raw ? args : JSON.parse(JSON.stringify(args));
      return new Promise((resolve, reject) => {
        held.push({
          name,
          go: () => send(name, given, headers).then(resolve, reject),
          fail: (text) => reject(text),
        });
      });
    }
    return send(name, args, headers);
  }

  async function listen(event, handler) {
    calls.push({ name: 'listen ' + event, args: null, at: performance.now() });
    await opened;
    if (!handlers.has(event)) handlers.set(event, new Set());
    handlers.get(event).add(handler);
    return () => handlers.get(event).delete(handler);
  }

  window.mirevalt = Object.freeze({ invoke, listen });
  window.mirevaltTest = {
    calls,
    violations,
    names: () => calls.map((c) => c.name),
    // rule: { fail: text }, { answer: value } or { hold: true }, with once: true to apply to the next call only.
    setRule: (name, rule) => rules.set(name, rule),
    heldCount: (name) => held.filter((c) => c.name === name).length,
    // Lets the oldest held call of that name go on to the core (or fail with `text`); resolves once the
    // page has had its answer and run what follows it.
    async release(name, text) {
      const i = held.findIndex((c) => c.name === name);
      if (i < 0) throw new Error('no held call of ' + name);
      const [call] = held.splice(i, 1);
      if (text !== undefined) call.fail(text);
      else await call.go();
      // One task later (not a timer, which a paused clock would hold): the page has run its continuation.
      await new Promise((r) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = r;
        channel.port2.postMessage(0);
      });
    },
  };
}

// Every text given to the screen reader's region, in `window.mirevaltSaid`: a later message may replace one
// before a test gets to read it.
function recordAnnouncements() {
  window.mirevaltSaid = [];
  document.addEventListener('DOMContentLoaded', () => {
    const region = document.getElementById('announce');
    if (region) {
      new MutationObserver(() => window.mirevaltSaid.push(region.textContent))
        .observe(region, { childList: true, characterData: true, subtree: true });
    }
  });
}

// Waits until the screen reader's region has been given `text` (see recordAnnouncements).
export async function announced(page, text) {
  try {
    await page.waitForFunction((t) => window.mirevaltSaid.includes(t), text, { timeout: 30_000 });
  } catch {
    const said = await page.evaluate(() => window.mirevaltSaid).catch(() => '(page gone)');
    throw new Error(`timed out waiting for the screen reader to be told ${JSON.stringify(text)}; it was told ${JSON.stringify(said)}`);
  }
}

// The verses of the small corpus and the loose line, and `extra` verses when given, in one file for the harness.
function versesFile(extra = []) {
  const small = buildSmallCorpus();
  const out = path.join(root, 'build', 'test-corpus', extra.length ? 'main-window-verses-extra.jsonl' : 'main-window-verses.jsonl');
  // Test files run side by side and each writes it: a harness must never read one half written.
  const part = `${out}.${process.pid}`;
  fs.writeFileSync(part, fs.readFileSync(small, 'utf8') + [LOOSE_LINE, ...extra].map((v) => JSON.stringify(v) + '\n').join(''));
  fs.renameSync(part, out);
  return out;
}

export const smallBase = () => path.join(root, 'build', 'test-corpus', 'small', 'packs', 'base.json');

// The core with the small corpus and its Banis; `verses: false` starts with nothing saved. BaniDB and the
// data server sit at a closed port: nothing reaches beyond the computer. `monitors` replaces the harness's two
// fake monitors; `base` is another base pack (every Bani of the full corpus's, for the ready-made programme
// lists) and `extraVerses` more verses to store.
export async function startMainCore({ settings = {}, verses = true, monitors, base, extraVerses } = {}) {
  const options = {
    settings: { port: 0, ...settings },
    monitors,
    endpoints: { banidb: 'https://127.0.0.1:1/v2', data_server: 'https://127.0.0.1:1/gurbani-data', wait_scale: 0.01 },
  };
  if (verses) {
    options.loadVerses = versesFile(extraVerses);
    options.loadBase = base || smallBase();
  }
  return startServer(options);
}

export async function openBrowser() {
  return launchBrowser();
}

// A page of the main window on the core. `rules` apply from the first call; `width` sets the viewport.
// Fails the test on any policy violation or page error, noticed when the page is closed (`done`).
export async function openMainWindow(browser, core, { rules = {}, width = 1280, height = 900, colorScheme = 'light',
  reducedMotion = 'no-preference', waitForStart = true, beforeGoto, clock = true } = {}) {
  const context = await browser.newContext({
    locale: LOCALE, timezoneId: TIME_ZONE, viewport: { width, height }, colorScheme, reducedMotion,
  });
  // A fixed start time for the page's clock; without it (timing runs) the page keeps the real clock.
  if (clock) await context.clock.install({ time: START_TIME });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push('page error: ' + e.message));
  page.on('console', (m) => {
    if (m.type() === 'error' && /Content Security Policy|Refused to/.test(m.text())) errors.push('console: ' + m.text());
  });
  await page.addInitScript(pageApi, { rules });
  await page.addInitScript(recordAnnouncements);
  if (beforeGoto) await beforeGoto(page);
  await page.goto(core.base + '/');
  if (waitForStart) await started(page);
  return {
    page,
    context,
    calls: () => page.evaluate(() => window.mirevaltTest.calls.map((c) => ({ ...c }))),
    names: () => page.evaluate(() => window.mirevaltTest.names()),
    async done() {
      const violations = await page.evaluate(() => [...window.mirevaltTest.violations]).catch(() => []);
      await context.close();
      const faults = [...errors, ...violations.map((v) => 'policy violation: ' + v)];
      if (faults.length) throw new Error(faults.join('\n'));
    },
  };
}

// The start has ended once it has read the server's information the second time (its last step but the
// download dialog or the update check) and the screens chip shows it.
export function started(page) {
  return page.waitForFunction(() => window.mirevaltTest.names().filter((n) => n === 'server_info').length >= 2 &&
    document.getElementById('chip-screens').textContent !== '');
}

// Types into the search field as a person does, then lets the typing pause end.
export async function typeSearch(page, text) {
  await page.fill('#q', '');
  await page.type('#q', text);
  await page.clock.runFor(350);
}

export async function shot(page, name) {
  await page.evaluate(() => document.fonts.ready);
  await page.screenshot({ path: shotPath('main-window-' + name + '.png'), fullPage: true });
}
