// The recogniser through the harness and the real runtime, with the generated tiny models: loading, its
// checks and messages, and decoding sound into letters.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { availableParallelism } from 'node:os';
import { chmodSync, existsSync, mkdtempSync, rmSync, writeFileSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startHarness } from '../lib/harness.mjs';
import { buildSmallCorpus } from '../lib/corpus.mjs';
import { V, copyRuntime, letters, makeModels, modelFiles, modelTable, placeModelFiles, scores } from '../lib/speech.mjs';

const threads = availableParallelism() >= 8 ? 4 : 2;
const notOnComputer = 'The listening model is not on this computer yet.';
const couldNotStart = /^The recogniser could not start \(.+\)\. Reinstalling Velkoran Rere usually fixes this\.$/;

before(() => makeModels());

// A harness whose model table matches `files`; the files are placed unless `place` is false.
async function withModel(files, run, { place = true, table = modelTable(files), recogniserLibrary } = {}) {
  const h = await startHarness({ endpoints: { model_files: table }, recogniserLibrary });
  try {
    if (place) placeModelFiles(h.dataDir, files);
    await run(h);
  } finally {
    await h.close();
  }
}

const rejects = (promise, message) => assert.rejects(promise, (e) => (message instanceof RegExp ? message.test(e.message) : e.message === message) || assert.fail(e.message));

test('load, load again, unload and load again without starting the runtime anew', async () => {
  const scratch = mkdtempSync(join(tmpdir(), 'mirevalt-runtime-'));
  try {
    const runtime = copyRuntime(join(scratch, 'libonnxruntime.so.1'));
    await withModel(modelFiles(), async (h) => {
      assert.deepEqual(await h.invoke('auto_status'), { busy: false, downloadBytes: 0, loaded: false, ready: true });
      assert.deepEqual(await h.invoke('auto_load'), { threads });
      assert.deepEqual(await h.invoke('auto_load'), { threads });
      assert.equal((await h.invoke('auto_status')).loaded, true);
      assert.equal(await h.invoke('auto_unload'), null);
      assert.equal(await h.invoke('auto_unload'), null);
      assert.equal((await h.invoke('auto_status')).loaded, false);
      // The library stays loaded: spoiling the file on disk no longer matters to this process.
      rmSync(runtime);
      writeFileSync(runtime, Buffer.alloc(16));
      assert.deepEqual(await h.invoke('auto_load'), { threads });
    }, { recogniserLibrary: runtime });
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
});

test('a missing file leaves the runtime unstarted; a damaged runtime fails to start for the whole process', async () => {
  const scratch = mkdtempSync(join(tmpdir(), 'mirevalt-runtime-'));
  try {
    const runtime = copyRuntime(join(scratch, 'libonnxruntime.so.1'));
    chmodSync(runtime, 0o644);
    const good = readFileSync(runtime);
    const damaged = Buffer.from(good);
    damaged[damaged.length >> 1] ^= 0xff;
    writeFileSync(runtime, damaged);
    const files = modelFiles();
    await withModel(files, async (h) => {
      placeModelFiles(h.dataDir, files.slice(1));
      await rejects(h.invoke('auto_load'), notOnComputer);
      placeModelFiles(h.dataDir, files);
      await rejects(h.invoke('auto_load'), couldNotStart);
      writeFileSync(runtime, good);  // mended, but the first outcome stands
      await rejects(h.invoke('auto_load'), couldNotStart);
      assert.equal((await h.invoke('auto_status')).loaded, false);
    }, { place: false, recogniserLibrary: runtime });
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
});

test('a letter list of the wrong size or form is refused and nothing stays loaded', async () => {
  const cases = [
    [JSON.stringify(letters.slice(0, 255)), 'size'],
    [JSON.stringify([...letters, 'x']), 'size'],
    ['[]', 'size'],
    [JSON.stringify({ a: 'b' }), 'read'],
    [JSON.stringify(letters.map((_, i) => i)), 'read'],
    [`${JSON.stringify(letters)} x`, 'read'],
  ];
  for (const [vocab, kind] of cases) {
    await withModel(modelFiles('tiny', vocab), async (h) => {
      await rejects(h.invoke('auto_load'), kind === 'size'
        ? "The listening model's letter list is not the expected size."
        : "The listening model's letter list could not be read.");
      assert.equal((await h.invoke('auto_status')).loaded, false);
    });
  }
});

test('a model file that does not match its digest is removed and counted as missing', async () => {
  const files = modelFiles();
  const table = modelTable(files);
  const swapped = Buffer.from(files[1].bytes);
  swapped[swapped.length - 1] ^= 1;
  await withModel([files[0], { ...files[1], bytes: swapped }], async (h) => {
    await rejects(h.invoke('auto_load'),
      'The listening model file model.int8.onnx was damaged and has been removed. Start listening again to download it.');
    assert.equal(existsSync(join(h.dataDir, 'auto', 'model.int8.onnx')), false);
    assert.deepEqual(await h.invoke('auto_status'), { busy: false, downloadBytes: files[1].bytes.length, loaded: false, ready: false });
    await rejects(h.invoke('auto_load'), notOnComputer);
  }, { table });
});

test('model files the build has no digest for are taken by their length: loaded, never removed', async () => {
  const files = modelFiles();
  for (const digest of ['', '0'.repeat(64)]) {
    const table = modelTable(files).map((row) => ({ ...row, sha256: digest }));
    await withModel(files, async (h) => {
      assert.deepEqual(await h.invoke('auto_load'), { threads }, `digest "${digest}"`);
      for (const f of files) assert.deepEqual(readFileSync(join(h.dataDir, 'auto', f.name)), f.bytes, `digest "${digest}"`);
    }, { table });
  }
});

const spf = (samples, frames) => (samples / 16000) / frames;
const A = 5;
const B = 7;
const blank = V - 1;
const row = (values) => { const r = new Array(V).fill(0); for (const [i, v] of Object.entries(values)) r[i] = v; return r; };

test('decode: letters, times and refusals', async () => {
  await withModel(modelFiles(), async (h) => {
    const decode = (body) => h.invoke('auto_decode', {}, { raw: body });
    await rejects(decode(scores([A])), 'The listening model is not loaded.');
    await h.invoke('auto_load');
    const cases = [
      ['A A blank A B B', scores([A, A, blank, A, B, B]), ['L5', 'L5', 'L7'], [0, 3, 4]],
      ['a tie goes to the lower class', scores([row({ 9: 2, 3: 2 })]), ['L3'], [0]],
      ['NaN at index 0 stays the best', scores([row({ 0: NaN, 4: 1 })]), ['L0'], [0]],
      ['NaN never wins', scores([row({ 2: NaN, 6: 0.5 })]), ['L6'], [0]],
      ['a class past the letter list', scores([300, blank, 256]), ['', ''], [0, 2]],
    ];
    for (const [name, body, pieces, frames] of cases) {
      const got = await decode(body);
      const n = body.length / 4;
      assert.deepEqual({ frames: got.frames, pieces: got.pieces, times: got.times },
        { frames: n / V, pieces, times: frames.map((f) => f * spf(n, n / V)) }, name);
      assert.equal(typeof got.inferMs, 'number', name);
    }
    const empty = await decode(Buffer.alloc(0));
    assert.deepEqual({ ...empty, inferMs: 0 }, { frames: 0, inferMs: 0, pieces: [], times: [] });
    const second = await decode(scores(Array.from({ length: 100 }, (_, f) => (f === 50 ? A : blank))));
    assert.deepEqual(second.times, [1]);
    const longest = await decode(Buffer.alloc(2_560_000));
    assert.equal(longest.frames, 2000);
    await rejects(decode(Buffer.alloc(6)), 'That audio is not the expected size.');
    await rejects(decode(Buffer.alloc(2_560_004)), 'That audio is not the expected size.');
    await rejects(h.invoke('auto_decode', { audio: [] }), 'No audio was sent.');
    await h.invoke('auto_unload');
    await rejects(decode(scores([A])), 'The listening model is not loaded.');
  });
});

test('decode: frames bounded by the rows that exist; a model without out_len fails and stays usable', async () => {
  const cases = [['negative', 0], ['long', 3]];
  for (const [variant, frames] of cases) {
    await withModel(modelFiles(variant), async (h) => {
      await h.invoke('auto_load');
      const got = await h.invoke('auto_decode', {}, { raw: scores([A, B, A]) });
      assert.equal(got.frames, frames, variant);
    });
  }
  await withModel(modelFiles('no-out-len'), async (h) => {
    await h.invoke('auto_load');
    await rejects(h.invoke('auto_decode', {}, { raw: scores([A]) }), /^Listening failed: /);
    await rejects(h.invoke('auto_decode', {}, { raw: scores([A]) }), /^Listening failed: /);
    assert.equal((await h.invoke('auto_status')).loaded, true);
  });
});

// CPU time the harness has used so far, in clock ticks.
function cpuTicks(h) {
  const fields = readFileSync(`/proc/${h.child.pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return Number(fields[11]) + Number(fields[12]);
}

test('unload while a decode runs waits for it', async () => {
  await withModel(modelFiles('slow'), async (h) => {
    await h.invoke('auto_load');
    const body = Buffer.alloc(2_560_000);
    const idle = cpuTicks(h);
    let settled = false;
    const decoded = h.invoke('auto_decode', {}, { raw: body }).finally(() => { settled = true; });
    // The slow model is running once the harness has burnt a fifth of a second of processor time.
    while (cpuTicks(h) - idle < 20 && !settled) await new Promise((r) => setImmediate(r));
    assert.equal(settled, false, 'the decode ended before it was seen running');
    // Released in the middle of the run, the session would take the decode down with it.
    assert.equal(await h.invoke('auto_unload'), null);
    assert.equal((await decoded).frames, 2000);
    await rejects(h.invoke('auto_decode', {}, { raw: body }), 'The listening model is not loaded.');
  });
});

test('auto_corpus: nothing saved, then the small corpus', async () => {
  const empty = await startHarness();
  try {
    await rejects(empty.invoke('auto_corpus'), 'No Gurbani is saved on this computer yet. Download it in Settings first.');
  } finally {
    await empty.close();
  }
  const h = await startHarness({ loadVerses: buildSmallCorpus() });
  try {
    const corpus = await h.invoke('auto_corpus');
    assert.deepEqual(Object.keys(corpus), ['ids', 'page', 'shabads', 'sources', 'text']);
    assert.equal(corpus.shabads.reduce((n, run) => n + run[3], 0), corpus.ids.length);
    assert.ok(corpus.text.some((t) => /[;.]( |$)/.test(t)), 'no pause marks at all');
  } finally {
    await h.close();
  }
});
