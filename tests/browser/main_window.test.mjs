// The main window's frame against the real core: the start and its failures, the navigation and simple
// mode, the chips, the look (themes, accents, scale, motion) and the three languages.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startMainCore, openBrowser, openMainWindow } from './lib/main-window.mjs';
import { untilSettings, pauseClock } from './lib/operator.mjs';
import { until } from '../lib/until.mjs';

let browser;
let core;
let empty;

before(async () => {
  browser = await openBrowser();
  core = await startMainCore();
  empty = await startMainCore({ verses: false });
});

after(async () => {
  await Promise.allSettled([browser?.close(), core?.close(), empty?.close()]);
});

// Opens the page after saving `patch` over the core's settings; the page applies them at its start.
async function withSettings(patch, check, options = {}) {
  const current = await core.invoke('get_settings');
  await core.invoke('save_settings', { settings: { ...current, ...patch } });
  const win = await openMainWindow(browser, core, options);
  try {
    await check(win.page, win);
  } finally {
    await core.invoke('save_settings', { settings: current });
    await win.done();
  }
}

// The main script's calls at the start: listening, which it starts first, and the go-live script, which runs
// before its modules, make their own calls at load wherever they fall among these. Listening listens to
// `state` and asks for the snapshot once; going live does the same, listens to `live` and asks live_status and
// live_keys.
const OWN_CALLS = ['listen state', 'get_snapshot', 'listen state', 'get_snapshot', 'listen live', 'live_status', 'live_keys'];
function startCalls(names) {
  const out = [...names];
  for (const own of OWN_CALLS) {
    if (!out.includes(own)) return `no ${own} of the views' own among ${names}`;
    out.splice(out.indexOf(own), 1);
  }
  return out;
}

test('the start asks the core in order, and the update check only when lines are saved', async () => {
  const win = await openMainWindow(browser, core);
  try {
    await win.page.waitForFunction(() => window.mirevaltTest.names().includes('data_update_check'));
    await until('the start calls',
      async () => startCalls(await win.names()), ['get_settings', 'get_snapshot', 'db_status',
      'server_info', 'listen state', 'listen presence', 'listen sync', 'server_info', 'data_update_check']);
    await until('the data chip', () => win.page.textContent('#chip-data'), 'Gurbani saved on this computer');
    await until('the data chip on', () => win.page.getAttribute('#chip-data', 'data-on'), '1');
    await until('the screens chip', () => win.page.textContent('#chip-screens'), '0 screens connected');
    await until('Search shown', () => win.page.isVisible('#view-search'), true);
    assert.equal(await win.page.isHidden('#view-reader'), true);
  } finally {
    await win.done();
  }

  const none = await openMainWindow(browser, empty);
  try {
    await until('the start calls',
      async () => startCalls(await none.names()), ['get_settings', 'get_snapshot', 'db_status',
      'server_info', 'listen state', 'listen presence', 'listen sync', 'server_info']);
    await until('the data chip', () => none.page.textContent('#chip-data'), 'Gurbani not saved yet');
    await until('the data chip off', () => none.page.getAttribute('#chip-data', 'data-on'), '0');
  } finally {
    await none.done();
  }
});

test('a failed first answer puts the could-not-start line first and leaves the frame empty', async () => {
  for (const failing of ['get_settings', 'db_status']) {
    const win = await openMainWindow(browser, core, { rules: { [failing]: { fail: 'The settings are locked.' } }, waitForStart: false });
    try {
      const line = win.page.locator('body > p[role="alert"]');
      await line.waitFor();
      assert.equal(await line.textContent(), 'Velkoran Rere could not start: The settings are locked.');
      await until('the alert first in the page',
        () => win.page.evaluate(() => document.body.firstElementChild.getAttribute('role')), 'alert');
      await until("the alert's style", () => line.getAttribute('class'), 'status bad');
      assert.equal(await win.page.locator('#nav > *').count(), 0);
      await until('the empty data chip', () => win.page.textContent('#chip-data'), '');
      await until("only the views' own listens",
        async () => (await win.names()).filter((n) => n.startsWith('listen')).sort(), ['listen live', 'listen state', 'listen state']);
    } finally {
      await win.done();
    }
  }
});

test('navigation: three groups of fifteen views, simple mode, and one save for a quick run of presses', async () => {
  const win = await openMainWindow(browser, core);
  const { page } = win;
  try {
    await until('the nav groups',
      () => page.$$eval('#nav .nav-group', (gs) => gs.map((g) => g.querySelectorAll('button').length)), [4, 4, 7]);
    await until('the nav labels',
      () => page.$$eval('#nav .nav-label', (ls) => ls.map((l) => l.textContent)), ['Find Gurbani', 'Reading', 'Set up']);
    await page.click('#nav button[data-view="history"]');
    await until('History marked current',
      () => page.getAttribute('#nav button[data-view="history"]', 'aria-current'), 'page');
    await until("the focus on History's title", () => page.evaluate(() => document.activeElement.id), 'h-history');

    // Timers stand still from here: the two presses below must make one save however slowly the machine runs.
    await pauseClock(page);
    await page.click('#b-simple');
    await until('Search shown', () => page.isVisible('#view-search'), true);
    await until("the focus on Search's title", () => page.evaluate(() => document.activeElement.id), 'h-search');
    await until('the simple nav', () => page.locator('#nav button').count(), 8);
    await until('the nav groups', () => page.locator('#nav .nav-group').count(), 3);
    await until('Simple pressed', () => page.getAttribute('#b-simple', 'aria-pressed'), 'true');
    await until('the simple-mode toast',
      () => page.textContent('#toast'), 'Simple mode: only the main pages and options.');
    await page.click('#b-simple');
    await until('the whole nav', () => page.locator('#nav button').count(), 15);
    await until('the toast of the whole nav', () => page.textContent('#toast'), 'All pages and options are back.');
    await page.clock.runFor(300);
    await page.waitForFunction(() => window.mirevaltTest.names().filter((n) => n === 'save_settings').length === 1);

    // Five presses less than 250 ms apart: one save, 250 ms after the last, with the last state.
    await pauseClock(page);
    const before = (await win.names()).filter((n) => n === 'save_settings').length;
    for (let i = 0; i < 5; i += 1) {
      await page.click('#b-simple');
      await page.clock.runFor(200);
    }
    assert.equal((await win.names()).filter((n) => n === 'save_settings').length, before);
    await page.clock.runFor(60);
    await page.waitForFunction((n) => window.mirevaltTest.names().filter((c) => c === 'save_settings').length === n, before + 1);
    const saves = (await win.calls()).filter((c) => c.name === 'save_settings');
    assert.equal(saves.at(-1).args.settings.simple_mode, true);
    await page.clock.resume();
    // The page's save may still be on its way: reset only after it landed, or it would undo the reset.
    await untilSettings(core, (s) => s.simple_mode === true);
    await core.invoke('save_settings', { settings: { ...saves.at(-1).args.settings, simple_mode: false } });
  } finally {
    await win.done();
  }
});

test('the screens chip follows the presence event', async () => {
  const win = await openMainWindow(browser, core);
  const viewerContext = await browser.newContext();
  try {
    const viewer = await viewerContext.newPage();
    await viewer.goto(`http://127.0.0.1:${core.info.port}/viewer`);
    await win.page.waitForFunction(() => document.getElementById('chip-screens').textContent === '1 screen connected');
    await until('the screens chip on', () => win.page.getAttribute('#chip-screens', 'data-on'), '1');
    await viewerContext.close();
    await win.page.waitForFunction(() => document.getElementById('chip-screens').textContent === '0 screens connected');
    await until('the screens chip off', () => win.page.getAttribute('#chip-screens', 'data-on'), '0');
  } finally {
    await viewerContext.close().catch(() => {});
    await win.done();
  }
});

const tokens = (page) => page.evaluate(() => Object.fromEntries(
  ['--kesri', '--kesri-ink', '--on-kesri', '--tint', '--accent', '--accent-text', '--link']
    .map((n) => [n, document.documentElement.style.getPropertyValue(n)]).filter(([, v]) => v)));
const computed = (page, name) => page.evaluate((n) => getComputedStyle(document.documentElement).getPropertyValue(n).trim(), name);
// The colour a token finally draws, as rgb().
const drawn = (page, name) => page.evaluate((n) => {
  const probe = document.createElement('div');
  probe.style.color = `var(${n})`;
  document.body.append(probe);
  const c = getComputedStyle(probe).color;
  probe.remove();
  return c;
}, name);
const near = (got, want) => {
  const nums = (s) => s.match(/[\d.]+/g).slice(0, 3).map(Number).map((v) => (v <= 1 && s.startsWith('color(') ? v * 255 : v));
  nums(got).forEach((v, i) => assert.ok(Math.abs(v - want[i]) < 1.5, `${got} is not near rgb(${want})`));
};

test('accents: own colours in either case, no accent for other forms, contrast keeps its yellow', async () => {
  await withSettings({ theme: 'light', accent: '#5B9DFF' }, async (page) => {
    assert.match((await tokens(page))['--kesri'], /#5B9DFF 68%/);
  });
  for (const accent of ['#abc', '#5b9dff80', 'kesri', 'teal']) {
    await withSettings({ theme: 'light', accent }, async (page) => {
      assert.deepEqual(await tokens(page), {}, accent);
    });
  }
  await withSettings({ theme: 'contrast', accent: 'blue' }, async (page) => {
    assert.deepEqual(await tokens(page), {});
    assert.equal(await computed(page, '--kesri'), '#ffee00');
    assert.equal(await page.$eval('#search-form button.primary', (b) => getComputedStyle(b).backgroundColor), 'rgb(255, 238, 0)');
  });
});

test('accents in light and dark themes', async () => {
  await withSettings({ theme: 'light', accent: 'blue' }, async (page) => {
    near(await drawn(page, '--kesri'), [0x5b * 0.68, 0x9d * 0.68, 0xff * 0.68]);
    assert.equal(await drawn(page, '--on-kesri'), 'rgb(255, 255, 255)');
    assert.equal(await page.$eval('#search-form button.primary', (b) => getComputedStyle(b).backgroundColor), 'rgb(29, 59, 120)');
    assert.equal(await page.$eval('#search-form button.primary', (b) => getComputedStyle(b).color), 'rgb(255, 255, 255)');
  });
  await withSettings({ theme: 'dark', accent: 'blue' }, async (page) => {
    assert.equal(await drawn(page, '--kesri'), 'rgb(91, 157, 255)');
    assert.equal(await page.$eval('#search-form button.primary', (b) => getComputedStyle(b).backgroundColor), 'rgb(91, 157, 255)');
    assert.equal(await page.$eval('#search-form button.primary', (b) => getComputedStyle(b).color), 'rgb(20, 16, 10)');
  });
  await withSettings({ theme: 'dark', accent: 'maroon' }, async (page) => {
    assert.equal(await drawn(page, '--kesri'), 'rgb(208, 84, 106)');
    assert.equal(await drawn(page, '--on-kesri'), 'rgb(255, 255, 255)');
    assert.equal(await page.$eval('#search-form button.primary', (b) => getComputedStyle(b).color), 'rgb(255, 255, 255)');
  });
  // With "auto" the system's preference at the start decides.
  await withSettings({ theme: 'auto', accent: 'green' }, async (page) => {
    assert.equal(await drawn(page, '--kesri'), 'rgb(63, 191, 127)');
  }, { colorScheme: 'dark' });
});

test('scale, motion, density and panel side come from the settings', async () => {
  await withSettings({ ui_scale: 2, reduce_motion: true, density: 'compact', panel_side: 'left' }, async (page) => {
    assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).fontSize), '32px');
    assert.equal(await page.$eval('.preview-frame', (e) => getComputedStyle(e).transitionDuration), '0s');
    assert.equal(await page.$eval('#q', (e) => getComputedStyle(e).borderTopWidth), '1px');
    assert.deepEqual(await page.evaluate(() => ({ ...document.documentElement.dataset })),
      { theme: 'auto', density: 'compact', side: 'left', motion: 'reduce' });
  });
  await withSettings({ reduce_motion: false }, async (page) => {
    assert.equal(await page.$eval('.preview-frame', (e) => getComputedStyle(e).transitionDuration), '0.3s, 0.3s');
  });
  await withSettings({ reduce_motion: false }, async (page) => {
    assert.equal(await page.$eval('.preview-frame', (e) => getComputedStyle(e).transitionDuration), '0s');
  }, { reducedMotion: 'reduce' });
});

test('Punjabi and Hindi relabel the frame; a missing label shows English and an unknown key itself', async () => {
  for (const lang of ['pa', 'hi']) {
    await withSettings({ ui_lang: lang }, async (page) => {
      await until('every label in the table', () => page.evaluate((l) => {
        const table = window.I18N[l];
        const out = [];
        for (const el of document.querySelectorAll('#nav button, #nav .nav-label, main h2, .onair [data-i18n]')) {
          const key = el.dataset.i18n || (el.dataset.view ? 'nav_' + el.dataset.view : el.id.replace(/^g-/, ''));
          if (el.textContent !== table[key]) out.push(key + ': ' + el.textContent);
        }
        return out;
      }, lang), []);
      assert.equal(await page.getAttribute('html', 'lang'), lang);
      assert.equal(await page.textContent('#q-hint'), await page.evaluate(() => 'Type the first letter of each word, as on an English keyboard. For example gmsshn finds "ਗੁਰੁ ਮੇਰੈ ਸੰਗਿ ਸਦਾ ਹੈ ਨਾਲੇ". Use * for a letter you are not sure about.'));
    });
  }
  // A Punjabi table without one label and with another empty, as the page's script finds it.
  const tables = async (page) => {
    await page.route('**/i18n.js', async (route) => {
      const res = await route.fetch();
      await route.fulfill({ response: res, body: (await res.text()) + '\ndelete window.I18N.pa.nav_help; window.I18N.pa.nav_saved = "";' });
    });
  };
  await withSettings({ ui_lang: 'pa' }, async (page) => {
    assert.equal(await page.textContent('#nav button[data-view="help"]'), 'Help');
    assert.equal(await page.textContent('#nav button[data-view="saved"]'), 'Saved lines');
    assert.equal(await page.textContent('#nav button[data-view="search"]'), 'ਖੋਜ');
    // The go-live view merges its own labels into every table when it loads.
    await until("the go-live view's own label", () => page.textContent('#mv-go'), 'ਲਾਈਵ ਜਾਓ');
  }, { beforeGoto: tables });
});

test('every label key is in all three tables', async () => {
  const win = await openMainWindow(browser, core);
  try {
    const keys = await win.page.evaluate(() => ['en', 'pa', 'hi'].map((l) => Object.keys(window.I18N[l]).sort()));
    assert.equal(keys[0].length, 97 + 40);
    assert.deepEqual(keys[1], keys[0]);
    assert.deepEqual(keys[2], keys[0]);
  } finally {
    await win.done();
  }
});


test("the page's files carry its policy, which refuses inline script and outside loads", async () => {
  for (const file of ['/', '/app.js', '/app.css', '/fonts/atkinson-hyperlegible-latin-400-normal.woff2', '/no-such-page']) {
    const res = await fetch(core.base + file);
    const policy = res.headers.get('content-security-policy');
    assert.match(policy, /script-src 'self';/, file);
    assert.doesNotMatch(policy, /unsafe/, file);
    assert.match(policy, /object-src 'none'/);
    assert.match(policy, /base-uri 'none'/);
  }
  const win = await openMainWindow(browser, core);
  try {
    const refused = await win.page.evaluate(() => new Promise((resolve) => {
      const seen = [];
      document.addEventListener('securitypolicyviolation', (e) => {
        seen.push(e.effectiveDirective);
        if (seen.length === 3) resolve(seen.sort());
      });
      const script = document.createElement('script');
      script.textContent = 'window.ranInline = true';
      document.body.append(script);
      const img = document.createElement('img');
      img.src = 'https://example.org/x.png';
      document.body.append(img);
      const style = document.createElement('style');
      style.textContent = 'body { color: red }';
      document.head.append(style);
    }));
    assert.deepEqual(refused, ['img-src', 'script-src-elem', 'style-src-elem']);
    assert.equal(await win.page.evaluate(() => window.ranInline), undefined);
  } finally {
    // The refusals above are this test's own; every other test fails on them when it closes its page.
    await assert.rejects(win.done(), /policy violation: script-src-elem/);
  }
});
