// The go-live view's stream keys while the keyring has not given them yet: the view says so, sends no save
// that would replace them, and fills its fields once the keys read.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startMainCore, openBrowser, openMainWindow } from './lib/main-window.mjs';
import { showView } from './lib/views.mjs';
import { until } from '../lib/until.mjs';

let browser;
let core;

before(async () => {
  browser = await openBrowser();
  core = await startMainCore({ verses: false, settings: { setup_done: true } });
});

after(async () => {
  await Promise.allSettled([browser?.close(), core?.close()]);
});

const KEY_CONTROLS = ['#mv-key-yt', '#mv-key-fb', '#mv-use-yt', '#mv-use-fb'];

test('unread keys: a clear line, no save, and the keys in the fields once they read', async () => {
  await core.invoke('live_save_keys', { keys: { youtube: 'yt-saved', use_youtube: true } });
  const unread = { youtube: '', facebook: '', use_youtube: true, use_facebook: false, unread: true };
  const win = await openMainWindow(browser, core, { rules: { live_keys: { answer: unread } } });
  const { page } = win;
  const note = () => page.textContent('#mv-keys-note');
  const saves = async () => (await win.names()).filter((n) => n === 'live_save_keys').length;
  try {
    const en = await page.evaluate(() => ({ ...window.LiveRules.LABELS.en }));
    await showView(page, 'golive');
    await until(`the line "${en.mv_keys_unread}"`, note, en.mv_keys_unread);
    for (const id of KEY_CONTROLS) assert.equal(await page.isDisabled(id), true, `${id} is locked while the keys are unread`);
    assert.equal(await page.isChecked('#mv-use-yt'), true);

    await page.click('#mv-go');
    await until('going live to say the keys are unread', () => page.textContent('#mv-status'), en.mv_keys_unread);
    assert.equal(await saves(), 0, 'a save was sent while the keys were unread');

    // The keyring answers: the view's next ask reads the keys.
    await page.evaluate(() => window.mirevaltTest.setRule('live_keys', {}));
    await until('the read keys in the fields and the usual line',
      async () => [await note(), await page.inputValue('#mv-key-yt')], [en.mv_keys_saved, 'yt-saved']);
    for (const id of KEY_CONTROLS) assert.equal(await page.isDisabled(id), false, id);
    assert.equal(await saves(), 0);

    await page.fill('#mv-key-fb', 'fb-new');
    await page.dispatchEvent('#mv-key-fb', 'change');
    await until('the change saved', async () => (await core.invoke('live_keys')).facebook, 'fb-new');
    assert.deepEqual(await core.invoke('live_keys'), { youtube: 'yt-saved', facebook: 'fb-new', use_youtube: true, use_facebook: false });
  } finally {
    await win.done();
  }
});
