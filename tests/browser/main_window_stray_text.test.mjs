// No view of the main window ever shows a left-out value as words: every view (and the download dialog) is
// drawn with Gurbani saved and without, with the sharing service running and not, with the phone remote on
// and off, in English, Punjabi and Hindi, and no text node of the page may read "null", "undefined", "NaN"
// or "[object Object]".
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startMainCore, openBrowser, openMainWindow } from './lib/main-window.mjs';
import { openShabad } from './lib/operator.mjs';

// Each view, and what shows that its builder has drawn it.
const VIEWS = [
  ['search', '#kb button'],
  ['banis', '#bani-list li'],
  ['ang', '#ang-form'],
  ['hukam', '#btn-hukam'],
  ['reader', '#lines li, #reader-empty:not([hidden])'],
  ['lists', '#lists-body .row'],
  ['history', '#history-list li, #history-empty:not([hidden])'],
  ['saved', '#saved-list li, #saved-empty:not([hidden])'],
  ['display', '#display-form details.group'],
  ['screens', '#screens-body h3'],
  ['golive', '#mv-status:not(:empty)'],
  ['remote', '#remote-body .checks'],
  ['timed', '#timed-body .row'],
  ['settings', '#settings-form details.group'],
  ['help', '#help-body h3'],
];

let browser;
let withData;
let noData;

before(async () => {
  browser = await openBrowser();
  [withData, noData] = await Promise.all([startMainCore(), startMainCore({ verses: false })]);
  // Gurbani saved: a line was shown (history), one is saved, a list and a timed message exist.
  const sec = await withData.invoke('get_section', { kind: 'shabad', key: '45' });
  await withData.invoke('show_line', { kind: 'shabad', key: '45', verseId: sec.items[1].id });
  await withData.invoke('saved_toggle', { kind: 'shabad', key: '45', verseId: sec.items[1].id, label: sec.items[1].uni });
  await withData.invoke('sequence_save', { id: null, name: 'Evening diwan', items: [
    { type: 'message', key: '', label: 'Welcome' }, { type: 'shabad', key: '45', label: sec.title }] });
});
after(async () => {
  await Promise.allSettled([browser?.close(), withData?.close(), noData?.close()]);
});

// Every text node of the page that reads as a left-out value, with the element holding it; each node is
// given once, at the first look that finds it (hidden views keep theirs).
function strayTexts(page) {
  return page.evaluate(() => {
    const stray = /\b(null|undefined|NaN)\b|\[object Object\]/;
    window.strayFound = window.strayFound || new WeakSet();
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    const found = [];
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (!stray.test(node.data) || window.strayFound.has(node)) continue;
      window.strayFound.add(node);
      found.push(`${JSON.stringify(node.data)} in ${node.parentElement.outerHTML.slice(0, 240)}`);
    }
    return found;
  });
}

// Draws every view and the download dialog; gives each stray text found, named by the state and view.
async function strayInViews(page, state) {
  const faults = [];
  const look = async (where) => {
    for (const text of await strayTexts(page)) faults.push(`${state}, ${where}: ${text}`);
  };
  for (const [view, drawn] of VIEWS) {
    await page.click(`#nav button[data-view="${view}"]`);
    await page.waitForSelector(`#view-${view}:not([hidden])`);
    await page.waitForSelector(`#view-${view} :is(${drawn})`, { state: 'attached' });
    await look(view);
  }
  await page.click('#nav button[data-view="settings"]');
  await page.click('#settings-form button:text-is("Save or update Gurbani")');
  await page.waitForSelector('#wizard[open] #wiz-body button');
  await look('download dialog');
  await page.keyboard.press('Escape');
  await page.waitForSelector('#wizard:not([open])', { state: 'attached' });
  return faults;
}

test('no view shows null, undefined, NaN or [object Object], in any state or language', async () => {
  const faults = [];
  for (const [data, core] of [['Gurbani saved', withData], ['nothing saved', noData]]) {
    const defaults = await core.invoke('get_settings');
    const info = await core.invoke('server_info');
    try {
      for (const lang of ['en', 'pa', 'hi']) {
        // The sharing service running with the remote on, then neither.
        for (const [running, remote] of [[true, true], [false, false]]) {
          await core.invoke('save_settings', { settings: { ...defaults, ui_lang: lang, remote_on: remote, simple_mode: false,
            setup_done: true, schedule: [{ id: 'a', time: '07:30', days: [0, 6], text: 'Langar is ready', secs: 300, on: true }] } });
          const rules = running ? {} : { server_info: { answer: { ...info, port: 0, running: false, clients: 0 } } };
          const win = await openMainWindow(browser, core, { rules });
          try {
            const state = `${data}, ${lang}, service ${running ? 'running' : 'not running'}, remote ${remote ? 'on' : 'off'}`;
            if (core === withData) {
              await win.page.click('#nav button[data-view="lists"]');
              await win.page.click('#lists-body .seq-list li:has-text("Evening diwan") button:text-is("Start")');
              await win.page.waitForSelector('#list-now:not([hidden])');
              await openShabad(win.page, core, '45');
            }
            faults.push(...await strayInViews(win.page, state));
          } finally {
            await win.done();
          }
        }
      }
    } finally {
      await core.invoke('save_settings', { settings: defaults });
    }
  }
  assert.deepEqual(faults, []);
});
