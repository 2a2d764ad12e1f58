// The model download through the harness against loopback HTTPS stand-ins of the model server and hub.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, symlinkSync, truncateSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startHarness } from '../lib/harness.mjs';
import { redirect, serve, startModelSources, status, trickle } from '../lib/model-sources.mjs';
import { sha256 } from '../lib/speech.mjs';

const vocab = Buffer.from(JSON.stringify(Array.from({ length: 256 }, (_, i) => `L${i}`)));
const model = randomBytes(1 << 20);
const files = [
  { name: 'edge-vocab.json', label: 'Letter list', bytes: vocab },
  { name: 'model.int8.onnx', label: 'Kirtan listening model', bytes: model },
];
const table = (rows = files) => rows.map((f) => ({ name: f.name, label: f.label, size: f.bytes.length, sha256: f.sha256 ?? sha256(f.bytes), remote_name: f.remote === false ? null : f.name }));
const damaged = (bytes) => { const b = Buffer.from(bytes); b[7] ^= 1; return b; };
const mirrorPath = (name) => `/gurbani-data/auto/${name}`;
const hubPath = (name) => `/kirtan/model/resolve/0123abc/${name}`;
const isEnd = (e) => e.event === 'auto' && ['done', 'stopped', 'error'].includes(e.payload.phase);

// One harness against fresh stand-ins; `run` gets both and an event log opened before anything starts. A table
// of rows, or `builtIn` for the build's own model table and digests.
const builtIn = 'the build\'s own table';
async function withSources(run, rows = files) {
  const sources = await startModelSources();
  let h;
  try {
    const ownTable = rows === builtIn ? {} : { model_files: table(rows) };
    h = await startHarness({ endpoints: { ...sources.endpoints, ...ownTable } });
    const events = await h.events();
    try {
      await run({ h, sources, events });
    } finally {
      events.close();
    }
  } finally {
    if (h) await h.close();
    await sources.close();
  }
}

// Waits for the end event; answers it with auto_status asked the moment it arrived.
async function ending(h, events, ms = 20000) {
  const deadline = Date.now() + ms;
  while (!events.seen.some(isEnd)) {
    if (Date.now() > deadline) throw new Error(`no end event; saw ${JSON.stringify(events.seen)}`);
    await new Promise((r) => setTimeout(r, 10));
  }
  const statusNow = await h.invoke('auto_status');
  return { end: events.seen.find(isEnd).payload, statusNow };
}

const total = vocab.length + model.length;
const autoFiles = (h) => (existsSync(join(h.dataDir, 'auto')) ? readdirSync(join(h.dataDir, 'auto')).sort() : []);

test('a damaged copy on the model server gives way to the hub, reached through a redirect', async () => {
  await withSources(async ({ h, sources, events }) => {
    assert.deepEqual(await h.invoke('auto_status'), { busy: false, downloadBytes: total, loaded: false, ready: false });
    sources.mirror.routes.set(mirrorPath('edge-vocab.json'), serve(vocab));
    sources.mirror.routes.set(mirrorPath('model.int8.onnx'), serve(damaged(model)));
    sources.hub.routes.set(hubPath('model.int8.onnx'), redirect(`${sources.mirror.origin}/content/model`));
    sources.mirror.routes.set('/content/model', serve(model));
    assert.equal(await h.invoke('auto_download'), null);
    const { end, statusNow } = await ending(h, events);
    assert.deepEqual(end, { done: total, message: 'Ready.', phase: 'done', total });
    assert.deepEqual(statusNow, { busy: false, downloadBytes: 0, loaded: false, ready: true });
    assert.deepEqual(readFileSync(join(h.dataDir, 'auto', 'model.int8.onnx')), model);
    assert.deepEqual(autoFiles(h), ['edge-vocab.json', 'model.int8.onnx']);
    assert.equal(statSync(join(h.dataDir, 'auto')).mode & 0o777, 0o700);
    assert.deepEqual(sources.hub.requests, [hubPath('model.int8.onnx')]);
  });
});

test('a file with one source that fails ends the run before later files', async () => {
  const rows = [{ ...files[0], remote: false }, files[1]];
  await withSources(async ({ h, sources, events }) => {
    await h.invoke('auto_download');
    const { end } = await ending(h, events);
    const url = `${sources.endpoints.model_server}/edge-vocab.json`;
    assert.deepEqual(end, { done: 0, message: `The download did not finish: ${url}: 404 Not Found. Check the internet and try again.`, phase: 'error', total });
    assert.deepEqual(sources.mirror.requests, [mirrorPath('edge-vocab.json')]);
    assert.deepEqual(sources.hub.requests, []);
  }, rows);
});

test('both sources damaged: the error names the file, finished files stay, nothing partial is left', async () => {
  await withSources(async ({ h, sources, events }) => {
    sources.mirror.routes.set(mirrorPath('edge-vocab.json'), serve(vocab));
    sources.mirror.routes.set(mirrorPath('model.int8.onnx'), serve(damaged(model)));
    // Longer than the file can be: the attempt ends without taking the rest.
    sources.hub.routes.set(hubPath('model.int8.onnx'), serve(Buffer.concat([model, randomBytes(4 << 20)])));
    await h.invoke('auto_download');
    const { end, statusNow } = await ending(h, events);
    assert.deepEqual(end, {
      done: vocab.length, phase: 'error', total,
      message: 'The download did not finish: model.int8.onnx arrived damaged. Check the internet and try again.',
    });
    assert.equal(statusNow.downloadBytes, model.length);
    assert.deepEqual(autoFiles(h), ['edge-vocab.json']);
  });
});

test('cancel during a slow body removes the partial file and ends stopped; two starts make one run', async () => {
  await withSources(async ({ h, sources, events }) => {
    sources.mirror.routes.set(mirrorPath('edge-vocab.json'), serve(vocab));
    sources.mirror.routes.set(mirrorPath('model.int8.onnx'), trickle(model, 64, 60));
    await Promise.all([h.invoke('auto_download'), h.invoke('auto_download')]);
    await events.waitFor('auto', 3, 10000);  // progress is flowing
    const progress = events.seen.filter((e) => e.payload.phase === 'download');
    assert.ok(progress.every((e) => e.payload.message === 'Kirtan listening model' && e.payload.total === total));
    assert.equal(await h.invoke('auto_cancel'), null);
    const { end, statusNow } = await ending(h, events);
    assert.deepEqual(end, { done: vocab.length, message: 'Stopped.', phase: 'stopped', total });
    assert.equal(statusNow.busy, false);
    assert.deepEqual(autoFiles(h), ['edge-vocab.json']);
    // A later start runs anew: its end is the second, so the first two starts made one run.
    sources.mirror.routes.set(mirrorPath('model.int8.onnx'), serve(model));
    events.seen.length = 0;
    await h.invoke('auto_download');
    assert.equal((await ending(h, events)).end.phase, 'done');
    assert.equal(sources.mirror.requests.filter((u) => u === mirrorPath('model.int8.onnx')).length, 2);
  });
});

test('progress events come at least 200 ms apart and never pass the file', async () => {
  await withSources(async ({ h, sources, events }) => {
    sources.mirror.routes.set(mirrorPath('edge-vocab.json'), serve(vocab));
    sources.mirror.routes.set(mirrorPath('model.int8.onnx'), trickle(model, 32, 40));
    const started = performance.now();
    await h.invoke('auto_download');
    const { end } = await ending(h, events);
    const elapsed = performance.now() - started;
    assert.equal(end.phase, 'done');
    const progress = events.seen.filter((e) => e.payload.phase === 'download').map((e) => e.payload.done);
    // 32 pieces arrive; spaced by 200 ms, at most one event per 200 ms of the whole run can be sent.
    assert.ok(progress.length >= 2 && progress.length <= Math.floor(elapsed / 200) + 1, `${progress.length} events in ${elapsed} ms`);
    assert.ok(progress.every((done, i) => done > vocab.length && done <= total && (i === 0 || done > progress[i - 1])));
  });
});

test('a link planted as the partial file is never written through', async () => {
  await withSources(async ({ h, sources, events }) => {
    sources.mirror.routes.set(mirrorPath('edge-vocab.json'), serve(vocab));
    sources.hub.routes.set(hubPath('edge-vocab.json'), serve(vocab));
    const target = join(h.dataDir, 'elsewhere.txt');
    writeFileSync(target, 'keep me');
    mkdirSync(join(h.dataDir, 'auto'), { mode: 0o700 });
    symlinkSync(target, join(h.dataDir, 'auto', 'edge-vocab.json.part'));
    await h.invoke('auto_download');
    const { end } = await ending(h, events);
    assert.equal(end.phase, 'error');
    assert.match(end.message, /^The download did not finish: Too many levels of symbolic links\. Check the internet and try again\.$/);
    assert.equal(readFileSync(target, 'utf8'), 'keep me');
  });
});

// This build's table: the sizes of the real files, and no digest of them (the all-zero placeholder).
const builtInSizes = { 'edge-vocab.json': 2658, 'model.int8.onnx': 184311219 };
const builtInTotal = builtInSizes['edge-vocab.json'] + builtInSizes['model.int8.onnx'];
const noDigest = "This build of Velkoran Rere cannot check the listening model's download, so it cannot fetch it.";

test('a file the build has no digest for is never fetched: one end event says why before any request', async () => {
  const cases = [
    ['the build\'s own table', builtIn, builtInTotal],
    ['an empty digest for the model only', [files[0], { ...files[1], sha256: '' }], total],
  ];
  for (const [name, rows, whole] of cases) {
    await withSources(async ({ h, sources, events }) => {
      for (const f of files) {
        sources.mirror.routes.set(mirrorPath(f.name), serve(f.bytes));
        sources.hub.routes.set(hubPath(f.name), serve(f.bytes));
      }
      await h.invoke('auto_download');
      const { end, statusNow } = await ending(h, events);
      assert.deepEqual(end, { done: 0, message: noDigest, phase: 'error', total: whole }, name);
      assert.equal(events.seen.filter((e) => e.event === 'auto').length, 1, name);
      assert.deepEqual([sources.mirror.requests, sources.hub.requests], [[], []], name);
      assert.deepEqual(statusNow, { busy: false, downloadBytes: whole, loaded: false, ready: false }, name);
      assert.deepEqual(autoFiles(h), [], name);
    }, rows);
  }
});

test('files copied by hand at the right length are used without a digest and never removed', async () => {
  await withSources(async ({ h, sources, events }) => {
    const dir = join(h.dataDir, 'auto');
    mkdirSync(dir, { mode: 0o700 });
    const list = JSON.stringify(Array.from({ length: 256 }, (_, i) => `L${i}`));
    writeFileSync(join(dir, 'edge-vocab.json'), list.padEnd(builtInSizes['edge-vocab.json'], ' '));
    writeFileSync(join(dir, 'model.int8.onnx'), '');
    truncateSync(join(dir, 'model.int8.onnx'), builtInSizes['model.int8.onnx']);  // sparse: nothing that size is written
    const ready = { busy: false, downloadBytes: 0, loaded: false, ready: true };
    assert.deepEqual(await h.invoke('auto_status'), ready);
    await h.invoke('auto_download');
    const { end, statusNow } = await ending(h, events);
    assert.deepEqual(end, { done: 0, message: 'Ready.', phase: 'done', total: 0 });
    assert.deepEqual(statusNow, ready);
    // Zeros are no model: the runtime says so when it opens it, and both files stay as they were.
    await assert.rejects(h.invoke('auto_load'), (e) => /^The listening model could not be opened: /.test(e.message) || assert.fail(e.message));
    assert.deepEqual(autoFiles(h), ['edge-vocab.json', 'model.int8.onnx']);
    assert.equal(statSync(join(dir, 'model.int8.onnx')).size, builtInSizes['model.int8.onnx']);
    assert.equal(readFileSync(join(dir, 'edge-vocab.json'), 'utf8').trimEnd(), list);
    assert.deepEqual(await h.invoke('auto_status'), ready);
    assert.deepEqual([sources.mirror.requests, sources.hub.requests], [[], []]);
  }, builtIn);
});
