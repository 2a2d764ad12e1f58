// Pictures of the views for a look by eye (build/browser-shots/main-window-views-*.png; Search, the reader,
// Banis and History are in main_window_shots): Display, programme lists with one running, screens, phone
// remote, timed messages, Settings, Ang, Hukamnama, Saved lines, go-live, help and the dialog, in the light,
// dark and contrast themes, in English, Punjabi and Hindi, at 1000 and 700 px wide, and at 1280 px with the
// panel on the left. Every picture also checks that the previews keep 16:9 and that the QR code's box stays
// white.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startMainCore, openBrowser, openMainWindow, shot } from './lib/main-window.mjs';

let browser;
let core;

before(async () => {
  browser = await openBrowser();
  core = await startMainCore();
  const sec = await core.invoke('get_section', { kind: 'shabad', key: '45' });
  await core.invoke('show_line', { kind: 'shabad', key: '45', verseId: sec.items[2].id });
  await core.invoke('sequence_save', { id: null, name: 'Evening diwan', items: [
    { type: 'message', key: '', label: 'ਜੀ ਆਇਆਂ ਨੂੰ\nWelcome' }, { type: 'shabad', key: '45', label: sec.title }] });
});
after(async () => {
  await Promise.allSettled([browser?.close(), core?.close()]);
});

async function previewsKeepShape(page) {
  for (const frame of await page.$$('.preview-frame:not([hidden])')) {
    const box = await frame.boundingBox();
    if (!box || box.width === 0) continue;
    assert.ok(Math.abs(box.width / box.height - 16 / 9) < 0.02, `a preview of ${box.width} × ${box.height}`);
  }
}

async function views(page, name) {
  const show = async (v, ready) => {
    await page.click(`#nav button[data-view="${v}"]`);
    await page.waitForSelector(ready, { state: 'attached' });
    await previewsKeepShape(page);
    await shot(page, `views-${name}-${v}`);
  };
  await show('display', '#display-form details.group');
  await show('lists', '#lists-body .seq-list');
  await page.click('#lists-body .seq-list li:has-text("Evening diwan") button:text-is("Edit")');
  await page.waitForSelector('#lists-body ol.seq-items');
  await shot(page, `views-${name}-lists-editor`);
  await page.click('#lists-body button:text-is("Cancel")');
  await show('screens', '#mon-sel');
  await show('remote', '#remote-body .qr img');
  assert.equal(await page.$eval('#remote-body .qr', (e) => getComputedStyle(e).backgroundColor), 'rgb(255, 255, 255)');
  await show('timed', '#timed-body .timed');
  await show('settings', '#settings-form details.group');
  await show('ang', '#ang-form');
  await show('hukam', '#btn-hukam');
  await show('saved', '#view-saved:not([hidden])');
  await show('golive', '#view-golive .mv-stage');
  await show('help', '#view-help:not([hidden])');
}

test('pictures of the set-up views in every theme and language', async () => {
  const defaults = await core.invoke('get_settings');
  const base = {
    ...defaults, remote_on: true, presets: [{ name: 'Sunday diwan', display: defaults.display }],
    schedule: [{ id: 'a', time: '07:30', days: [0, 6], text: 'ਲੰਗਰ ਤਿਆਰ ਹੈ · Langar is ready', secs: 300, on: true },
      { id: 'b', time: '18:00', days: [], text: '', secs: 60, on: false }],
  };
  try {
    for (const theme of ['light', 'dark', 'contrast']) {
      for (const lang of ['en', 'pa', 'hi']) {
        await core.invoke('save_settings', { settings: { ...base, theme, ui_lang: lang } });
        const win = await openMainWindow(browser, core, { width: 1000, height: 800 });
        try {
          await win.page.click('#nav button[data-view="lists"]');
          await win.page.click('#lists-body .seq-list li:has-text("Evening diwan") button:text-is("Start")');
          await win.page.waitForSelector('#list-now:not([hidden])');
          await views(win.page, `${theme}-${lang}-1000`);
          await win.page.setViewportSize({ width: 700, height: 900 });
          await views(win.page, `${theme}-${lang}-700`);
          await win.page.click('#nav button[data-view="settings"]');
          await win.page.click('#settings-form button:text-is("Save or update Gurbani")');
          await win.page.waitForSelector('#wizard[open]');
          await shot(win.page, `views-${theme}-${lang}-700-dialog`);
          await win.page.keyboard.press('Escape');
        } finally {
          await win.done();
        }
      }
      await core.invoke('save_settings', { settings: { ...base, theme, panel_side: 'left' } });
      const wide = await openMainWindow(browser, core, { width: 1280, height: 900 });
      try {
        await views(wide.page, `${theme}-en-1280-left`);
      } finally {
        await wide.done();
      }
    }
  } finally {
    await core.invoke('save_settings', { settings: defaults });
  }
});
