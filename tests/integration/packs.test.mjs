// The Gurbani download from signed data packs, through the harness and the loopback stand-in of the data
// server, on the small corpus. BaniDB sits at a closed port, so only packs can fill the database.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { startHarness } from '../lib/harness.mjs';
import { buildSmallCorpus } from '../lib/corpus.mjs';
import { makeServerFiles, startDataServer, writePacks, writeManifest } from '../lib/data-server.mjs';

let work;
let files;
let server;
let corpusPacks;

before(() => {
  corpusPacks = dirname(buildSmallCorpus());
  work = mkdtempSync(join(tmpdir(), 'mirevalt-packs-'));
  files = makeServerFiles(work);
});

after(async () => {
  if (server) await server.close();
  if (work) rmSync(work, { recursive: true, force: true });
});

// A harness whose data server is the stand-in; `key` is the pack key it trusts.
async function harnessFor(key = files.publicKey, loadVerses = undefined) {
  const endpoints = {
    data_server: server.base, banidb: 'https://127.0.0.1:1/v2', extra_ca_file: files.caFile,
    pack_public_key: key, wait_scale: 0.01,
  };
  return startHarness({ endpoints, loadVerses });
}

// Waits for the end event of a run and answers every sync payload up to it.
async function run(h, events, sources) {
  const before = events.seen.filter((e) => e.event === 'sync').length;
  assert.equal(await h.invoke('sync_start', { sources }), null);
  for (;;) {
    const got = (await events.waitFor('sync', before + 1, 60000)).slice(before).map((e) => e.payload);
    if (got.some((p) => ['done', 'cancelled', 'error'].includes(p.phase))) return got;
    await events.waitFor('sync', events.seen.filter((e) => e.event === 'sync').length + 1, 60000);
  }
}

const endPhases = (payloads) => payloads.filter((p) => ['done', 'cancelled', 'error'].includes(p.phase));

test('a download from packs fills the database, then the update check is quiet', async () => {
  server = server ?? await startDataServer({ root: files.root, certFile: files.certFile, keyFile: files.keyFile });
  writePacks(corpusPacks, files.root, files.signKey, ['G', 'D']);
  const h = await harnessFor();
  const events = await h.events();
  try {
    const got = await run(h, events, ['G', 'D']);
    const messages = got.map((p) => p.message);
    for (const m of ['Getting Gurbani from the Velkoran server', 'Banis: downloading',
      'Sri Guru Granth Sahib Ji: saving', 'Preparing search']) {
      assert.ok(messages.includes(m), `missing "${m}" in ${JSON.stringify(messages)}`);
    }
    assert.deepEqual(got.at(-1), { done: 1, message: 'Everything is saved on this computer.', phase: 'done', total: 1 });
    assert.equal(endPhases(got).length, 1);
    for (const p of got) assert.deepEqual(Object.keys(p), ['done', 'message', 'phase', 'total']);

    const status = await h.invoke('db_status');
    const count = (id) => status.sources.find((s) => s.id === id)?.verses;
    // Every line of both packs, and the lines the base pack adds for the Banis.
    assert.equal(count('G'), 587);
    assert.ok(count('D') >= 19);
    assert.match(status.syncedAt, /^\d+$/);
    assert.equal(status.syncing, false);
    const found = await h.invoke('search', { q: 'grace', kind: 'english', source: null, page: null });
    assert.ok(JSON.stringify(found).includes('grace'), 'an English word of a pack is found');
    const orders = await h.invoke('sequences_list');
    assert.ok(orders.length >= 1, 'the ready-made running orders appear');
    assert.deepEqual(await h.invoke('data_update_check'), []);
  } finally {
    events.close();
    await h.close();
  }
});

test('partly stored books are offered; a cancel during a slow book pack keeps syncedAt', async () => {
  server = server ?? await startDataServer({ root: files.root, certFile: files.certFile, keyFile: files.keyFile });
  server.reset();
  const manifest = writePacks(corpusPacks, files.root, files.signKey, ['G', 'D']);
  // A few lines of each book, as an older download would have left them.
  const lines = readFileSync(join(corpusPacks, 'verses.jsonl'), 'utf8').split('\n').filter(Boolean);
  const some = [...lines.filter((l) => JSON.parse(l).src === 'G').slice(0, 10), ...lines.filter((l) => JSON.parse(l).src === 'D').slice(0, 5)];
  const partial = join(work, 'partial.jsonl');
  writeFileSync(partial, `${some.join('\n')}\n`);
  const h = await harnessFor(files.publicKey, partial);
  const events = await h.events();
  try {
    assert.deepEqual(await h.invoke('data_update_check'), ['D', 'G']);
    server.setFaults(manifest.sources.G.file, [{ chunk: 2000, everyMs: 40 }]);
    const stopping = (async () => {
      for (;;) {
        const seen = events.seen.filter((e) => e.event === 'sync');
        if (seen.some((e) => e.payload.message === 'Sri Guru Granth Sahib Ji: downloading')) {
          assert.equal(await h.invoke('sync_cancel'), null);
          return;
        }
        await events.waitFor('sync', seen.length + 1, 60000);
      }
    })();
    const got = await run(h, events, ['G', 'D']);
    await stopping;
    assert.deepEqual(endPhases(got), [{ done: 0, message: 'Download stopped. What was saved is kept.', phase: 'cancelled', total: 1 }]);
    assert.equal(got.at(-1).phase, 'cancelled');
    assert.ok(!got.some((p) => p.phase === 'index'));
    assert.equal((await h.invoke('db_status')).syncedAt, null);
  } finally {
    events.close();
    await h.close();
  }
});

test('a bad signature fetches no pack and hands over to BaniDB', async () => {
  server = server ?? await startDataServer({ root: files.root, certFile: files.certFile, keyFile: files.keyFile });
  writePacks(corpusPacks, files.root, files.signKey, ['G', 'D']);
  server.reset();
  const other = makeServerFiles(join(work, 'other'));
  const h = await harnessFor(other.publicKey);
  const events = await h.events();
  try {
    const got = await run(h, events, ['G']);
    assert.ok(got.some((p) => p.message === 'The Velkoran server did not answer (the list of Gurbani packs is not signed by Velkoran Rere). Using BaniDB instead.'));
    assert.deepEqual(server.requests.map((r) => r.name), ['manifest.json', 'manifest.sig']);
    assert.equal(endPhases(got).length, 1);
    assert.equal(got.at(-1).phase, 'error');
    assert.equal((await h.invoke('db_status')).syncedAt, null);
  } finally {
    events.close();
    await h.close();
  }
});

test('two sync_start at once give one run and one end event; format 2 is refused', async () => {
  server = server ?? await startDataServer({ root: files.root, certFile: files.certFile, keyFile: files.keyFile });
  const manifest = writePacks(corpusPacks, files.root, files.signKey, ['G', 'D']);
  server.reset();
  const h = await harnessFor();
  const events = await h.events();
  try {
    const [a, b] = await Promise.all([h.invoke('sync_start', { sources: ['D'] }), h.invoke('sync_start', { sources: ['D'] })]);
    assert.deepEqual([a, b], [null, null]);
    await events.waitFor('sync', 1, 60000);
    for (;;) {
      const payloads = events.seen.filter((e) => e.event === 'sync').map((e) => e.payload);
      if (endPhases(payloads).length > 0) break;
      await events.waitFor('sync', payloads.length + 1, 60000);
    }
    // A third run after the end: its own events follow, so the first run sent exactly one end event.
    writeManifest(files.root, files.signKey, { ...manifest, format: 2 });
    const third = await run(h, events, ['D']);
    const all = events.seen.filter((e) => e.event === 'sync').map((e) => e.payload);
    assert.equal(endPhases(all).length, 2);
    assert.equal(server.requests.filter((r) => r.name === manifest.base.file).length, 1);
    assert.ok(third.some((p) => p.message === 'The Velkoran server did not answer (these Gurbani packs are for a newer Velkoran Rere). Using BaniDB instead.'));
  } finally {
    events.close();
    await h.close();
  }
});
