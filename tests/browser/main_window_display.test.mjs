// The Display view against the real core: its groups, the ready and saved looks, copying and pasting a look,
// the order list, the corner, the pictures and the own font, the reset, and how edits reach the core.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startMainCore, openBrowser, openMainWindow } from './lib/main-window.mjs';
import { showView, waitToast, saveCount, tinyPng, chooseFile } from './lib/views.mjs';
import { untilSettings, pauseClock } from './lib/operator.mjs';
import { until } from '../lib/until.mjs';
import { root } from '../lib/harness.mjs';

let browser;
let core;
let first;

before(async () => {
  browser = await openBrowser();
  core = await startMainCore();
  first = await core.invoke('get_settings');
});

after(async () => {
  await Promise.allSettled([browser?.close(), core?.close()]);
});

// A page on the core's start settings, shown on the Display view.
async function withDisplay(check, { on = core, patch = {}, ...options } = {}) {
  const start = on === core ? first : await on.invoke('get_settings');
  await on.invoke('save_settings', { settings: { ...start, ...patch } });
  const win = await openMainWindow(browser, on, options);
  try {
    await showView(win.page, 'display');
    await win.page.waitForSelector('#display-form details.group');
    await check(win.page, win);
  } finally {
    await win.done();
  }
}

const openGroups = (page) => page.$$eval('#display-form > details.group', (gs) => gs.filter((g) => g.open).map((g) => g.dataset.k));
const groupKeys = (page) => page.$$eval('#display-form > details.group', (gs) => gs.map((g) => g.dataset.k));
const group = (page, k) => `#display-form > details.group[data-k="${k}"]`;

// The form is built anew when the view is shown again: its old groups are marked, and the new ones have no mark.
const markForm = (page) => page.$$eval('#display-form > details.group', (gs) => gs.forEach((g) => { g.dataset.old = '1'; }));
const newForm = (page) => page.waitForSelector('#display-form > details.group:not([data-old])');

async function showAgain(page) {
  await markForm(page);
  await showView(page, 'search');
  await showView(page, 'display');
  await newForm(page);
}

async function openGroup(page, k) {
  if (!(await page.$eval(group(page, k), (g) => g.open))) await page.click(`${group(page, k)} > summary`);
}

test('the form: ten groups, the first visit opens two, open groups survive, simple mode keeps three', async () => {
  await withDisplay(async (page) => {
    await until('the ten groups',
      () => groupKeys(page), ['looks', 'what', 'sizes', 'fonts', 'colours', 'vis', 'bar', 'full', 'corner', 'motion']);
    await until('the two groups open on the first visit', () => openGroups(page), ['looks', 'what']);
    await until('the group titles',
      () => page.$$eval('#display-form summary', (s) => s.map((e) => e.textContent)), [
        'Ready looks and my looks', 'What to show', 'Sizes and spacing', 'Fonts', 'Colours', 'Pauses (Vishraams)',
        'The bar (OBS lower third)', 'Full screen (sangat screen)', 'Name or logo in a corner', 'Changing lines']);
    await until('the ready looks', () => page.locator('#display-form .looks button').count(), 12);
    await until('the language buttons', () => page.locator(`${group(page, 'what')} button.lang`).count(), 6);
    await until('the size sliders', () => page.locator(`${group(page, 'sizes')} input[type=range]`).count(), 10);

    // Open groups are kept when the view is built again; with all closed, the first two open again.
    await page.click(`${group(page, 'what')} > summary`);
    await page.click(`${group(page, 'bar')} > summary`);
    await showAgain(page);
    await until('the open groups kept', () => openGroups(page), ['looks', 'bar']);
    for (const k of ['looks', 'bar']) await page.click(`${group(page, k)} > summary`);
    await showAgain(page);
    await until('the first two groups open again', () => openGroups(page), ['looks', 'what']);

    // Simple mode while the view is shown: only the first three groups.
    await page.click('#b-simple');
    await page.waitForFunction(() => document.querySelectorAll('#display-form > details.group').length === 3);
    await until('the three groups of simple mode', () => groupKeys(page), ['looks', 'what', 'sizes']);
    await page.click('#b-simple');
    await page.waitForFunction(() => document.querySelectorAll('#display-form > details.group').length === 10);
  });
  await core.invoke('save_settings', { settings: first });
});

test('a group opened or closed while the form is being built again stays so in the new form', async () => {
  await withDisplay(async (page) => {
    await until('the two groups open on the first visit', () => openGroups(page), ['looks', 'what']);
    await page.evaluate(() => window.mirevaltTest.setRule('media_list', { hold: true }));
    await markForm(page);
    await showView(page, 'search');
    await showView(page, 'display');
    await page.waitForFunction(() => window.mirevaltTest.heldCount('media_list') === 3);
    await page.evaluate(() => window.mirevaltTest.setRule('media_list', {}));
    // The old form is still the one shown while the build waits for the pictures.
    await page.click(`${group(page, 'what')} > summary`);
    await page.click(`${group(page, 'bar')} > summary`);
    for (let i = 0; i < 3; i += 1) await page.evaluate(() => window.mirevaltTest.release('media_list'));
    await newForm(page);
    assert.deepEqual(await openGroups(page), ['looks', 'bar']);
  });
});

test('ready looks lay over the colour reset; translations are stored in table order; saved looks by exact name', async () => {
  await withDisplay(async (page) => {
    await page.click('#display-form .looks button:text-is("Floating card")');
    await waitToast(page, 'Floating card applied.');
    await page.click('#display-form .looks button:text-is("Over video, no bar")');
    await waitToast(page, 'Over video, no bar applied.');
    const d = (await untilSettings(core, (s) => s.display.bar_opacity === 0, 'the second look')).display;
    assert.deepEqual([d.bar_width, d.bar_offset, d.bar_radius, d.bar_opacity, d.bar_accent, d.bar_color, d.shadow],
      [100, 0, 0, 0, 'none', '#0b1b33', 'strong']);
    // The rebuild keeps the looks open and gives its summary the focus.
    await until('the focus in the looks',
      () => page.evaluate(() => document.activeElement.closest('details')?.dataset.k), 'looks');

    // Ticked Spanish, then Hindi (Prof. Sahib Singh), then unticked English: stored in table order.
    const tr = (label) => page.locator(`${group(page, 'what')} label:has-text("${label}") input`);
    await tr('Spanish').check();
    await tr('Hindi: Prof. Sahib Singh').check();
    await tr('English: BaniDB').uncheck();
    // A save may land between the clicks: wait for the one after the last.
    const s1 = await untilSettings(core, (s) => !s.display.translations.includes('en.bdb'), 'the translations');
    assert.deepEqual(s1.display.translations, ['hi.ss', 'es.sn']);

    // A look saved under a name that exists replaces it in place; another letter case adds one.
    // Choosing or saving a look draws the form again a moment later: the next step types into the new form.
    const nameBox = `${group(page, 'looks')} input[type=text]`;
    const redrawn = async (action) => {
      await page.$eval(nameBox, (box) => { box.dataset.old = '1'; });
      await action();
      await page.waitForSelector(`${nameBox}:not([data-old])`);
    };
    const saveAs = async (name) => {
      await redrawn(async () => {
        await page.fill(nameBox, name);
        await page.click(`${group(page, 'looks')} button:text-is("Save look")`);
      });
      await waitToast(page, `Saved as ${name.trim()}.`);
    };
    await saveAs('Sunday diwan');
    await saveAs('Evening');
    await redrawn(() => page.click('#display-form .looks button:text-is("Clean white")'));
    await saveAs('  Sunday diwan ');
    await saveAs('sunday diwan');
    const s2 = await untilSettings(core, (s) => s.presets.length === 3, 'three saved looks');
    assert.deepEqual(s2.presets.map((p) => p.name), ['Sunday diwan', 'Evening', 'sunday diwan']);
    assert.equal(s2.presets[0].display.bar_color, '#ffffff');
    assert.equal(s2.presets[1].display.bar_color, '#0b1b33');
    await until('the saved looks listed', () => page.locator('#display-form .my-looks li').count(), 3);
    await until("the first saved look's Use",
      () => page.getAttribute('#display-form .my-looks li:first-child button:text-is("Use")', 'aria-label'), 'Use Sunday diwan');

    // An empty name: the focus goes to the box, nothing is saved.
    await page.fill(`${group(page, 'looks')} input[type=text]`, '   ');
    await page.click(`${group(page, 'looks')} button:text-is("Save look")`);
    await waitToast(page, 'Type a name for the look first.');
    await until('the focus on the name box', () => page.evaluate(() => document.activeElement.type), 'text');

    // Use brings a saved look back whole; Delete needs two presses.
    await page.click('#display-form .my-looks li:nth-child(2) button:text-is("Use")');
    await waitToast(page, 'Evening applied.');
    await untilSettings(core, (s) => s.display.bar_color === '#0b1b33', 'the saved look in use');
    const del = page.locator('#display-form .my-looks li:first-child button:text-is("Delete")');
    await del.click();
    await until('Delete asking again',
      () => page.textContent('#display-form .my-looks li:first-child button:nth-of-type(3)'), 'Press again to delete');
    await page.click('#display-form .my-looks li:first-child button:text-is("Press again to delete")');
    await waitToast(page, 'Sunday diwan deleted.');
    await untilSettings(core, (s) => s.presets.length === 2, 'one look deleted');
  });
  await core.invoke('save_settings', { settings: first });
});

test('a copied look, pasted in a fresh data folder, gives the same look there', async () => {
  const fresh = await startMainCore();
  try {
    let copied;
    let mine;
    await withDisplay(async (page, win) => {
      await win.context.grantPermissions(['clipboard-read', 'clipboard-write']);
      await page.click('#display-form .looks button:text-is("Gurdwara hall screen")');
      await page.click(`${group(page, 'looks')} button:text-is("Copy this look")`);
      await waitToast(page, 'Copied. Paste it into Velkoran Rere on another computer.');
      copied = await page.evaluate(() => navigator.clipboard.readText());
      mine = (await untilSettings(core, (s) => s.display.gur_color === '#ffd27a', 'the look')).display;
    });
    assert.equal(copied, JSON.stringify(mine), 'compact, every key, in the record order');
    assert.equal(Object.keys(JSON.parse(copied)).length, 63);

    await withDisplay(async (page) => {
      await page.fill(`${group(page, 'looks')} textarea`, copied);
      await page.click(`${group(page, 'looks')} button:text-is("Use pasted look")`);
      await waitToast(page, 'Look applied.');
      const theirs = (await untilSettings(fresh, (s) => s.display.gur_color === '#ffd27a', 'the pasted look')).display;
      assert.deepEqual(theirs, mine);
    }, { on: fresh });
  } finally {
    await fresh.close();
  }
  await core.invoke('save_settings', { settings: first });
});

test('a paste takes only the fields that fit the form, and the next edit still saves', async () => {
  await withDisplay(async (page) => {
    const paste = async (text) => {
      await page.evaluate(() => { document.getElementById('toast').textContent = ''; });
      await page.fill(`${group(page, 'looks')} textarea`, text);
      await page.click(`${group(page, 'looks')} button:text-is("Use pasted look")`);
      await page.waitForFunction(() => document.getElementById('toast').textContent !== '');
      return page.textContent('#toast');
    };
    for (const text of ['not json', 'null', '5', '"x"', '[]', '{"zz":1}', '{"size":"x"}', '{"size":NaN}',
      '{"padding":[1],"gur_weight":600.5,"text_color":"red","bg_image":"../x","translations":["xx.yy"]}']) {
      assert.equal(await paste(text), 'That is not a copied look.', text);
    }
    assert.equal(await paste('{"size":5,"zz":1}'), 'Look applied.');
    await untilSettings(core, (s) => s.display.size === 5, 'the pasted size');

    const mixed = {
      size: 6, text_color: '#12345g', tr_color: '', gur_color: '#A0B0C0', padding: [1], gur_weight: 600.5,
      translations: ['pu.ss', 'xx.yy'], translit: ['en'], bg_image: '../x', corner_image: 'logo.png',
      bar_width: 120, letter_spacing: -0.05, vishraam: 'loud', shadow: 'soft', vignette: 'yes', corner_text: 'Hall',
      order: ['tr', 'gur'], muted: ['pu', 'zz'],
    };
    // The order list completes a pasted order with the missing parts when the form is built again. The
    // rebuild is held until the paste's own save has landed, so the completed order needs a save of its own.
    await page.evaluate(() => window.mirevaltTest.setRule('media_list', { hold: true }));
    assert.equal(await paste(JSON.stringify(mixed)), 'Look applied.');
    await untilSettings(core, (s) => s.display.size === 6, 'the paste\'s own save');
    await page.waitForFunction(() => window.mirevaltTest.heldCount('media_list') === 3);
    await page.evaluate(() => window.mirevaltTest.setRule('media_list', {}));
    for (let i = 0; i < 3; i += 1) await page.evaluate(() => window.mirevaltTest.release('media_list'));
    const d = (await untilSettings(core, (s) => s.display.order.length === 5, 'the valid fields')).display;
    assert.deepEqual(
      [d.text_color, d.tr_color, d.gur_color, d.padding, d.gur_weight, d.translations, d.translit, d.bg_image,
        d.corner_image, d.bar_width, d.letter_spacing, d.vishraam, d.shadow, d.vignette, d.corner_text, d.order, d.muted],
      ['#ffffff', '', '#A0B0C0', [0, 0, 0, 0], 600, ['en.bdb'], ['en'], '', 'logo.png', 100, -0.05, 'off', 'soft', true,
        'Hall', ['tr', 'gur', 'tl', 'info', 'next'], []]);

    // The next edit is saved: nothing the core refuses was taken.
    await openGroup(page, 'sizes');
    await page.locator(`${group(page, 'sizes')} input[type=range]`).first().fill('4');
    await untilSettings(core, (s) => s.display.size === 4, 'the next edit');
  });
  await core.invoke('save_settings', { settings: first });
});

test('order list, corner words, line change and the reset', async () => {
  const patch = { display: { ...first.display, order: ['next', 'zz', 'gur'], translations: ['pu.ss'], corner_text: '' } };
  await withDisplay(async (page) => {
    const rows = () => page.$$eval('#display-form ol.order li > span', (s) => s.map((e) => e.textContent));
    // An unknown key is dropped and the missing blocks come last, in their own order.
    await until('the order with the unknown key dropped',
      () => rows(), ['Next line', 'Gurmukhi line', 'Transliteration', 'Translations', 'Ang, writer and raag']);
    await until('the top Up disabled',
      () => page.isDisabled('#display-form ol.order li:first-child button[data-dir="up"]'), true);
    await until('the bottom Down disabled',
      () => page.isDisabled('#display-form ol.order li:last-child button[data-dir="down"]'), true);
    await page.click('#display-form ol.order button[aria-label="Move Gurmukhi line up"]');
    await until('the moved line', async () => (await rows()).slice(0, 2), ['Gurmukhi line', 'Next line']);
    // At the top its Up is disabled, so the focus goes to its Down.
    await until("the focus on the moved line's Down",
      () => page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Move Gurmukhi line down');
    await page.waitForFunction(() => window.mirevaltSaid.includes('Gurmukhi line is now number 1.'));
    await page.click('#display-form ol.order button[aria-label="Move Next line down"]');
    await until('the focus on the moved line',
      () => page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Move Next line down');
    await page.waitForFunction(() => window.mirevaltSaid.includes('Next line is now number 3.'));
    await untilSettings(core, (s) => s.display.order.join() === 'gur,tl,next,tr,info', 'the new order');

    // Words in a hidden corner move it to the top right; emptying them leaves it there.
    await openGroup(page, 'corner');
    const words = page.locator(`${group(page, 'corner')} input[type=text]`);
    await words.fill('Gurdwara Sahib');
    await until('the corner moved to the top right',
      () => page.locator(`${group(page, 'corner')} select`).nth(1).inputValue(), 'top-right');
    await words.fill('');
    await untilSettings(core, (s) => s.display.corner_pos === 'top-right' && s.display.corner_text === '', 'the corner');

    await openGroup(page, 'motion');
    await page.selectOption(`${group(page, 'motion')} select`, 'none');
    await untilSettings(core, (s) => s.display.animations === false && s.display.transition === 'none', 'no animation');
    await page.selectOption(`${group(page, 'motion')} select`, 'slide');
    await untilSettings(core, (s) => s.display.animations === true && s.display.transition === 'slide', 'animation back');

    // The reset keeps its fourteen fields and the saved looks.
    await page.fill(`${group(page, 'looks')} input[type=text]`, 'Mine');
    await page.click(`${group(page, 'looks')} button:text-is("Save look")`);
    await page.click('#display-form .looks button:text-is("Yellow on black, easiest to read")');
    const before = (await untilSettings(core, (s) => s.display.text_color === '#ffee00', 'the look')).display;
    const reset = page.locator(`${group(page, 'looks')} button:text-is("Reset everything to the start look")`);
    await reset.click();
    await page.click(`${group(page, 'looks')} button:text-is("Press again to reset")`);
    await waitToast(page, 'Back to the start look.');
    const after = await untilSettings(core, (s) => s.display.text_color === '#ffffff', 'the reset');
    const kept = ['larivaar', 'vishraam', 'vishraam_source', 'translations', 'translit', 'show_next', 'show_info',
      'corner_text', 'corner_image', 'corner_pos', 'corner_size', 'corner_clock', 'custom_font', 'bg_image'];
    for (const k of kept) assert.deepEqual(after.display[k], before[k], k);
    assert.deepEqual(after.display, { ...first.display, ...Object.fromEntries(kept.map((k) => [k, before[k]])) });
    assert.deepEqual(after.presets.map((p) => p.name), ['Mine']);
  }, { patch });
  await core.invoke('save_settings', { settings: first });
});

test('a background picture: added, shown from the local server, removed into the removed folder', async () => {
  const picture = tinyPng('hall picture.png');
  try {
    await withDisplay(async (page) => {
      await openGroup(page, 'full');
      await chooseFile(page, `${group(page, 'full')} button:text-is("Add a picture")`, picture.file);
      await waitToast(page, 'Added hall picture.png.');
      const s = await untilSettings(core, (x) => x.display.bg_image === 'hall-picture.png', 'the picture');
      assert.equal(s.display.bg_mode, 'image');
      const thumb = page.locator(`${group(page, 'full')} .thumb:has(input:checked) img`);
      await page.waitForFunction((sel) => document.querySelector(sel)?.naturalWidth === 16,
        `${group(page, 'full')} .thumb:has(input:checked) img`);
      await until('the picture from the local server',
        () => thumb.getAttribute('src'), (v) => /^http:\/\/127\.0\.0\.1:\d+\/media\/hall-picture\.png$/.test(v));
      await until('the focus in the full-screen group',
        () => page.evaluate(() => document.activeElement.closest('details')?.dataset.k), 'full');

      // "No picture" keeps the mode; choosing the picture again sets it.
      await page.click(`${group(page, 'full')} .thumb:has-text("No picture")`);
      await untilSettings(core, (x) => x.display.bg_image === '' && x.display.bg_mode === 'image', 'no picture');
      await page.click(`${group(page, 'full')} .thumb:has-text("hall-picture.png")`);
      await untilSettings(core, (x) => x.display.bg_image === 'hall-picture.png', 'the picture again');

      await page.click(`${group(page, 'full')} button:text-is("Remove this picture")`);
      await page.click(`${group(page, 'full')} button:text-is("Press again to remove it")`);
      await waitToast(page, 'Picture removed. A copy is kept in the removed folder.');
      const gone = await untilSettings(core, (x) => x.display.bg_image === '', 'the removal');
      assert.equal(gone.display.bg_mode, 'solid');
      assert.ok(fs.existsSync(path.join(core.dataDir, 'media', 'removed', 'hall-picture.png')));
      await until('only No picture left', () => page.locator(`${group(page, 'full')} .thumb`).count(), 1);
    });
  } finally {
    picture.remove();
  }
  await core.invoke('save_settings', { settings: first });
});

test('an own Gurmukhi font is added and drawn in the previews under the page policy', async () => {
  const font = path.join(root, 'ui', 'fonts', 'anek-gurmukhi-gurmukhi-400-normal.woff2');
  await withDisplay(async (page) => {
    await openGroup(page, 'fonts');
    await chooseFile(page, `${group(page, 'fonts')} button:text-is("Add a font file")`, font);
    const s = await untilSettings(core, (x) => x.display.custom_font !== '', 'the font');
    assert.equal(s.display.gur_font, 'custom');
    await until('the own font in the preview',
      () => page.$eval('#preview-display', (e) => e.style.getPropertyValue('--gfont')), "'MV Custom'");
    await page.waitForFunction(() => [...document.fonts].some((f) => f.family.replace(/["']/g, '') === 'MV Custom' && f.status === 'loaded'));
  });
  await core.invoke('save_settings', { settings: first });
});

test('five quick moves of the Gurmukhi size: a redraw on each, one save with the last value', async () => {
  await withDisplay(async (page, win) => {
    await openGroup(page, 'sizes');
    await pauseClock(page);
    const before = await saveCount(win);
    const sizeOf = () => page.$eval('#preview-display', (e) => e.style.getPropertyValue('--size'));
    const slider = page.locator(`${group(page, 'sizes')} input[type=range]`).first();
    const seen = [];
    for (const v of ['4', '4.5', '5', '5.5', '6']) {
      await slider.fill(v);
      seen.push(await sizeOf());
      await page.clock.runFor(40);
    }
    assert.equal(new Set(seen).size, 5, `the preview follows each move: ${seen}`);
    assert.equal(await saveCount(win), before);
    await page.clock.runFor(250);
    await until('one save', () => saveCount(win), before + 1);
    const saves = (await win.calls()).filter((c) => c.name === 'save_settings');
    assert.equal(saves.at(-1).args.settings.display.size, 6);
    await page.clock.resume();
    await untilSettings(core, (x) => x.display.size === 6, 'the last value');
    assert.equal(await saveCount(win), before + 1);
  });
  await core.invoke('save_settings', { settings: first });
});

test('overlapping builds: the newest one stays, bound to the current look', async () => {
  await withDisplay(async (page) => {
    await page.evaluate(() => window.mirevaltTest.setRule('media_list', { hold: true }));
    await showView(page, 'search');
    await showView(page, 'display');
    await page.waitForFunction(() => window.mirevaltTest.heldCount('media_list') === 3);
    await page.evaluate(() => window.mirevaltTest.setRule('media_list', {}));
    // A newer build finishes first and applies a look, which builds again: wait for the form that build draws.
    await page.$eval('#display-form > details[data-k="sizes"]', (g) => { g.dataset.mark = 'before'; });
    await page.click('#display-form .looks button:text-is("Minimal")');
    await waitToast(page, 'Minimal applied.');
    await page.waitForFunction(() => window.mirevaltTest.heldCount('media_list') === 3 &&
      document.querySelector('#display-form > details[data-k="sizes"]:not([data-mark])'));
    const marker = await page.$eval('#display-form > details[data-k="sizes"]', (g) => { g.dataset.mark = 'newest'; return 1; });
    assert.equal(marker, 1);
    for (let i = 0; i < 3; i += 1) await page.evaluate(() => window.mirevaltTest.release('media_list'));
    assert.equal(await page.$eval('#display-form > details[data-k="sizes"]', (g) => g.dataset.mark), 'newest');
    await openGroup(page, 'sizes');
    await page.locator(`${group(page, 'sizes')} input[type=range]`).first().fill('7');
    const s = await untilSettings(core, (x) => x.display.size === 7, 'the edit');
    assert.equal(s.display.bar_style, 'none', 'the edit went into the look in use');
  });
  await core.invoke('save_settings', { settings: first });
});
