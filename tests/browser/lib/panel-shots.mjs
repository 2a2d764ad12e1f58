// Pictures for a look by eye (build/browser-shots/main-window-panel-*.png): the on-screen panel with nothing
// on screen, a line, a message and the overview; the download dialog's three screens; Help; the key editor
// awaiting a key. In English, Punjabi and Hindi, at 1000 and 700 px wide, and at 1280 px with the panel on
// the left. One test file per theme, so that each file stays well inside the runner's time limit per file
// on a busy machine.
import { test, before, after } from 'node:test';
import { startMainCore, openBrowser, openMainWindow } from './main-window.mjs';
import { shotPath } from './pages.mjs';
import { untilSettings } from './operator.mjs';

let browser;
let core;
let empty;
let line;
let full;
let none;

async function picture(page, name, selector) {
  await page.evaluate(() => document.fonts.ready);
  const path = shotPath(`main-window-panel-${name}.png`);
  if (selector) await page.locator(selector).screenshot({ path });
  else await page.screenshot({ path });
}

// `where`: the panel alone, or (null) the whole window, where the panel is a column of its own.
async function panel(page, name, where = '.onair') {
  const live = (on) => page.waitForFunction((v) => document.querySelector('.onair').dataset.live === v, on ? '1' : '0');
  await core.invoke('set_overview', { on: false });
  await core.invoke('show_announcement', { text: null });
  await core.invoke('set_visible', { visible: false });
  await live(false);
  await picture(page, `${name}-empty`, where);
  await core.invoke('show_line', { kind: 'shabad', key: '45', verseId: line.id });
  await live(true);
  await page.waitForSelector('#preview .mv-card:not(.hidden)');
  await picture(page, `${name}-live`, where);
  await core.invoke('show_announcement', { text: 'Langar is ready in the hall' });
  await page.waitForSelector('#preview .mv-ann');
  await page.click('.ann summary');
  await page.fill('#ann-text', 'Langar is ready in the hall');
  await picture(page, `${name}-message`, where);
  await page.click('.ann summary');
  await core.invoke('set_overview', { on: true });
  await page.waitForSelector('#preview .mv-ov');
  await picture(page, `${name}-overview`, where);
  await core.invoke('set_overview', { on: false });

  await page.click('#nav button[data-view="help"]');
  await page.waitForSelector('#help-keys');
  await picture(page, `${name}-help`);
  await page.click('#nav button[data-view="settings"]');
  await page.click('#settings-form details.group:has(.shortcuts) > summary');
  await page.click('#settings-form [data-a="toggle"][data-b="set"]');
  await picture(page, `${name}-keys`, '#view-settings');
  await page.keyboard.press('Tab');
}

async function dialog(page, name) {
  await page.waitForFunction(() => document.getElementById('wizard').open);
  await picture(page, `${name}-wizard-choice`);
  await page.evaluate(() => window.mirevaltTest.setRule('sync_start', { hold: true }));
  await page.locator('#wiz-body button', { hasText: 'Save Gurbani now' }).click();
  await empty.emit('sync', { phase: 'book', message: 'Sri Guru Granth Sahib Ji: saving', done: 40, total: 100 });
  await page.waitForFunction(() => document.querySelector('#wiz-body [role="status"]').textContent.endsWith('saving'));
  await picture(page, `${name}-wizard-progress`);
  await empty.emit('sync', { phase: 'error', message: 'The connection was lost.', done: 0, total: 1 });
  await page.waitForSelector('#wiz-body .status.bad');
  await picture(page, `${name}-wizard-end`);
  // The end screen saves setup_done: it must land before the next round sets up a first run again.
  await untilSettings(empty, (s) => s.setup_done === true);
}

const options = { reducedMotion: 'reduce' };

// One test per language, then the wide window, in THEME.
export function panelPictures(theme) {
  before(async () => {
    browser = await openBrowser();
    [core, empty] = await Promise.all([startMainCore(), startMainCore({ verses: false })]);
    const sec = await core.invoke('get_section', { kind: 'shabad', key: '45' });
    line = sec.items[2];
    [full, none] = await Promise.all([core.invoke('get_settings'), empty.invoke('get_settings')]);
  });
  after(async () => {
    await Promise.allSettled([browser?.close(), core?.close(), empty?.close()]);
  });

  for (const lang of ['en', 'pa', 'hi']) {
    test(`pictures of the panel, the dialog, Help and the key editor: ${theme} theme, ${lang}`, async () => {
      await core.invoke('save_settings', { settings: { ...full, theme, ui_lang: lang } });
      for (const width of [1000, 700]) {
        // The last dialog's end screen set up as done; the next one is a first run again.
        await empty.invoke('save_settings', { settings: { ...none, theme, ui_lang: lang } });
        const name = `${theme}-${lang}-${width}`;
        const win = await openMainWindow(browser, core, { ...options, width, height: 900 });
        try {
          await panel(win.page, name);
        } finally {
          await win.done();
        }
        const first = await openMainWindow(browser, empty, { ...options, width, height: 900 });
        try {
          await dialog(first.page, name);
        } finally {
          await first.done();
        }
      }
    });
  }
  test(`pictures of the whole window with the panel on the left at 1280 px: ${theme} theme`, async () => {
    await core.invoke('save_settings', { settings: { ...full, theme, panel_side: 'left' } });
    const wide = await openMainWindow(browser, core, { ...options, width: 1280, height: 900 });
    try {
      await panel(wide.page, `${theme}-en-1280-left`, null);
    } finally {
      await wide.done();
    }
  });
}
