// Listening in the main window against the real core and recogniser: a "letters as levels" model (each
// 25 ms frame's peak level is one letter) and a 16 kHz float WAV, chosen as a recording, that spells lines
// of a saved shabad. The page plays it through the capture worklet and the engine's worker; the engine finds
// the shabad and the controller puts its line on screen; then a line the operator shows wins.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { CHROMIUM } from './lib/browser.mjs';
import { openMainWindow, smallBase } from './lib/main-window.mjs';
import { buildSmallCorpus } from '../lib/corpus.mjs';
import { startServer } from '../lib/server.mjs';
import { makeModels, modelFiles, modelTable, placeModelFiles } from '../lib/speech.mjs';
import { piecesOf } from '../lib/engine-sim.mjs';
import { until } from '../lib/until.mjs';
import { buildCorpus } from '../../ui/auto-corpus.js';

const RATE = 16000;
const FRAME = 400;
const LETTERS = 256;

// The letter list: the word boundary, the dandas and every Gurmukhi code point, then fillers up to its size.
const letters = ['\u2581', '\u0964', '\u0965', ...Array.from({ length: 0x80 }, (_, i) => String.fromCharCode(0x0a00 + i))];
letters.push(...Array.from({ length: LETTERS - letters.length }, (_, i) => `x${i}`));

let browser;
let core;
let scratch;

before(async () => {
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'mirevalt-listen-'));
  makeModels();
  const files = modelFiles('levels', JSON.stringify(letters));
  core = await startServer({ loadVerses: buildSmallCorpus(), loadBase: smallBase(), settings: { port: 0 },
    endpoints: { model_files: modelTable(files) } });
  placeModelFiles(core.dataDir, files);
  // The recording plays by itself: no click starts the page's audio here.
  browser = await chromium.launch({ executablePath: CHROMIUM, headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--autoplay-policy=no-user-gesture-required'] });
});

after(async () => {
  await Promise.allSettled([browser?.close(), core?.close()]);
  if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
});

// A mono 32-bit float WAV at 16 kHz spelling `texts`: each letter two frames at its level, then two silent
// frames (so repeated letters stay apart); half a second of silence after each line.
function spelledWav(texts) {
  const samples = [];
  const push = (value, count) => { for (let i = 0; i < count; i++) samples.push(value); };
  for (const text of texts) {
    for (const piece of piecesOf(text)) {
      assert.ok(letters.includes(piece), `a letter of the list: ${piece}`);
      push((letters.indexOf(piece) + 1) / 400, 2 * FRAME);
      push(0, 2 * FRAME);
    }
    push(0, RATE / 2);
  }
  const data = Buffer.from(Float32Array.from(samples).buffer);
  const head = Buffer.alloc(58);
  head.write('RIFF', 0);
  head.writeUInt32LE(50 + data.length, 4);
  head.write('WAVE', 8);
  head.write('fmt ', 12);
  head.writeUInt32LE(18, 16);
  head.writeUInt16LE(3, 20); // IEEE float
  head.writeUInt16LE(1, 22);
  head.writeUInt32LE(RATE, 24);
  head.writeUInt32LE(RATE * 4, 28);
  head.writeUInt16LE(4, 32);
  head.writeUInt16LE(32, 34);
  head.writeUInt16LE(0, 36);
  head.write('fact', 38);
  head.writeUInt32LE(4, 42);
  head.writeUInt32LE(samples.length, 46);
  head.write('data', 50);
  head.writeUInt32LE(data.length, 54);
  return { bytes: Buffer.concat([head, data]), seconds: samples.length / RATE };
}

// The first two shabads with at least four singable lines: the sung one and the operator's other one.
function pickShabads(rows) {
  const corpus = buildCorpus(rows);
  const picked = corpus.shabads.filter((s) => corpus.singableLinesOf(s.index).length >= 4).slice(0, 2);
  assert.equal(picked.length, 2, 'the small corpus has two shabads of four singable lines');
  return picked.map((s) => {
    const lines = corpus.singableLinesOf(s.index);
    return { id: rows.shabads[s.index][1], verses: lines.map((l) => rows.ids[l]), texts: lines.map((l) => corpus.lines[l].text) };
  });
}

const snapshot = () => core.invoke('get_snapshot');
const decodes = (page) => page.evaluate(() => window.mirevaltTest.names().filter((n) => n === 'auto_decode').length);

test('a recording: the engine finds the shabad, its line goes on screen, then the operator\'s line wins', async () => {
  const [sung, other] = pickShabads(await core.invoke('auto_corpus'));
  const texts = sung.texts.slice(1, 4);
  // Sung four times over: on a busy machine finding the shabad can take most of two rounds, and listening
  // after the operator's line needs recording left to listen to.
  const wav = spelledWav([...texts, ...texts, ...texts, ...texts]);
  const wavPath = path.join(scratch, 'kirtan.wav');
  fs.writeFileSync(wavPath, wav.bytes);

  const win = await openMainWindow(browser, core, { clock: false });
  const { page } = win;
  try {
    const chosen = Date.now();
    await page.setInputFiles('#listen-file', wavPath);
    await page.waitForFunction(() => window.mirevaltTest.names().includes('show_line'), null, { timeout: 60_000 })
      .catch(async (e) => {
        throw new Error(`no line was shown (status: ${await page.textContent('#listen-status')}): ${e.message}`);
      });
    const shown = await until('a line of the sung shabad on screen', snapshot, (s) => s.verse?.shabadId === sung.id);
    assert.ok(sung.verses.includes(shown.verse.id), `the line on screen (${shown.verse.id}) is one of the sung shabad's`);
    const call = (await win.calls()).find((c) => c.name === 'show_line');
    assert.deepEqual(call.args, { kind: 'shabad', key: String(sung.id), verseId: call.args.verseId });
    await page.waitForFunction(() => document.querySelector('.listen').dataset.state === 'follow');
    await until('the following status', () => page.textContent('#listen-status'), 'Found the shabad. Following it.');
    await until('listening pressed', () => page.getAttribute('#listen-toggle', 'aria-pressed'), 'true');
    await until('what was heard', () => page.textContent('#listen-heard'), (t) => t !== '');
    const audio = await page.evaluate(() => window.mirevaltTest.calls.filter((c) => c.name === 'auto_decode').length);
    assert.ok(audio >= 3, 'the probes and at least one window were decoded');

    // The operator holds listening to their own shabad and shows a line of it: it stays, however the singing goes.
    await page.click('#listen-find');
    await core.invoke('show_line', { kind: 'shabad', key: String(other.id), verseId: other.verses[1] });
    const at = await decodes(page);
    const heldAfter = Math.round((Date.now() - chosen) / 1000);
    // A few more windows, or the recording's end when a busy machine made the engine pace its decodes out.
    await page.waitForFunction((n) => window.mirevaltTest.names().filter((c) => c === 'auto_decode').length >= n + 4
      || document.getElementById('listen-status').textContent === 'The recording has finished.', at,
    { timeout: (wav.seconds + 30) * 1000 });
    assert.ok(await decodes(page) > at, `listening went on after the operator's line: no window was decoded after it `
      + `(it came ${heldAfter} s after the ${wav.seconds} s recording was chosen)`);
    const after = await snapshot();
    assert.equal(after.verse.id, other.verses[1]);
    const shows = (await win.calls()).filter((c) => c.name === 'show_line');
    assert.ok(shows.every((c) => c.args.key === String(sung.id)), 'listening never left for another shabad on its own');
    await until('finding held in the stored choice',
      () => page.evaluate(() => localStorage.getItem('listen-find')), '0');

    // The end of the recording stops listening.
    await page.waitForFunction(() => document.getElementById('listen-status').textContent === 'The recording has finished.',
      null, { timeout: (wav.seconds + 30) * 1000 });
    await until('listening unpressed', () => page.getAttribute('#listen-toggle', 'aria-pressed'), 'false');
    await page.waitForFunction(() => window.mirevaltTest.names().includes('auto_unload'));
    await until('the engine unloaded', async () => (await core.invoke('auto_status')).loaded, false);
  } finally {
    await win.done();
  }
});
