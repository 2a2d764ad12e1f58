// Pictures of the main window for a look by eye (build/browser-shots/main-window-*.png): Search with
// results and the Gurmukhi keyboard, the reader with a line on screen, Banis and History, in the light,
// dark and contrast themes, in English, Punjabi and Hindi, at 1000 and 700 px wide, and at 1280 px with
// the panel on the left.
import { test, before, after } from 'node:test';
import { startMainCore, openBrowser, openMainWindow, shot } from './lib/main-window.mjs';

let browser;
let core;

before(async () => {
  browser = await openBrowser();
  core = await startMainCore();
  const sec = await core.invoke('get_section', { kind: 'shabad', key: '45' });
  await core.invoke('show_line', { kind: 'shabad', key: '45', verseId: sec.items[2].id });
});
after(async () => {
  await Promise.allSettled([browser?.close(), core?.close()]);
});

async function views(page, name) {
  await page.click('#nav button[data-view="search"]');
  await page.check('input[name="kind"][value="word"]');
  await page.fill('#q', 'ਨਾਨਕ');
  await page.click('#search-form button[type="submit"]');
  await page.waitForFunction(() => document.getElementById('search-status').textContent.startsWith('Showing'));
  await page.click('#kb-toggle');
  await shot(page, `${name}-search`);
  await page.click('#kb-toggle');
  await page.click('#nav button[data-view="reader"]');
  await page.waitForSelector('#lines .line[aria-current="true"]');
  await shot(page, `${name}-reader`);
  await page.click('#nav button[data-view="banis"]');
  await page.waitForSelector('#bani-list button');
  await shot(page, `${name}-banis`);
  await page.click('#nav button[data-view="history"]');
  await page.waitForSelector('#history-list button');
  await shot(page, `${name}-history`);
}

test('pictures of the views in every theme and language', async () => {
  const defaults = await core.invoke('get_settings');
  try {
    for (const theme of ['light', 'dark', 'contrast']) {
      for (const lang of ['en', 'pa', 'hi']) {
        await core.invoke('save_settings', { settings: { ...defaults, theme, ui_lang: lang } });
        const win = await openMainWindow(browser, core, { width: 1000, height: 800 });
        try {
          await views(win.page, `${theme}-${lang}-1000`);
          await win.page.setViewportSize({ width: 700, height: 900 });
          await views(win.page, `${theme}-${lang}-700`);
        } finally {
          await win.done();
        }
      }
      await core.invoke('save_settings', { settings: { ...defaults, theme, panel_side: 'left' } });
      const wide = await openMainWindow(browser, core, { width: 1400, height: 900 });
      try {
        await views(wide.page, `${theme}-en-1400-left`);
      } finally {
        await wide.done();
      }
    }
  } finally {
    await core.invoke('save_settings', { settings: defaults });
  }
});
