// The Gurbani download from BaniDB, through the harness and the loopback stand-in that serves both the data
// packs and the small corpus's BaniDB answers.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startHarness } from '../lib/harness.mjs';
import { buildTestCorpus } from '../lib/corpus.mjs';
import { makeServerFiles, startDataServer, writePacks } from '../lib/data-server.mjs';

let work;
let files;
let server;
let corpus;

before(async () => {
  corpus = buildTestCorpus('small');
  work = mkdtempSync(join(tmpdir(), 'mirevalt-banidb-'));
  files = makeServerFiles(work);
  server = await startDataServer({
    root: files.root, certFile: files.certFile, keyFile: files.keyFile, banidbRoot: join(corpus, 'banidb'),
  });
});

after(async () => {
  if (server) await server.close();
  if (work) rmSync(work, { recursive: true, force: true });
});

async function harnessFor(key) {
  const endpoints = {
    data_server: server.base, banidb: server.banidb, extra_ca_file: files.caFile, pack_public_key: key,
    wait_scale: 0.01, banidb_per_minute: 1000,
  };
  return startHarness({ endpoints });
}

const endPhases = (payloads) => payloads.filter((p) => ['done', 'cancelled', 'error'].includes(p.phase));

// Starts a run and answers every sync payload up to its end event.
async function run(h, events, sources) {
  const before = events.seen.filter((e) => e.event === 'sync').length;
  assert.equal(await h.invoke('sync_start', { sources }), null);
  for (;;) {
    const got = events.seen.filter((e) => e.event === 'sync').slice(before).map((e) => e.payload);
    if (endPhases(got).length > 0) return got;
    await events.waitFor('sync', before + got.length + 1, 120000);
  }
}

const banidbNames = () => server.requests.map((r) => r.name).filter((n) => n.startsWith('/v2/'));

test('with a bad pack signature everything comes from BaniDB, through 429 answers', async () => {
  writePacks(join(corpus, 'packs'), files.root, files.signKey, ['G', 'D']);
  server.reset();
  server.setFaults('/v2/angs/2/G', Array(6).fill({ status: 429, retryAfter: '1' }));
  const other = makeServerFiles(join(work, 'other'));
  const h = await harnessFor(other.publicKey);
  const events = await h.events();
  try {
    const got = await run(h, events, ['G', 'D']);
    const messages = got.map((p) => p.message);
    for (const m of ['The Velkoran server did not answer (the list of Gurbani packs is not signed by Velkoran Rere). Using BaniDB instead.',
      'Getting the list of books', 'Banis: jap jee saahib', 'Sri Guru Granth Sahib Ji: page 13', 'Dasam Bani: page 1', 'Preparing search']) {
      assert.ok(messages.includes(m), `missing "${m}"`);
    }
    assert.equal(endPhases(got).length, 1);
    assert.deepEqual(got.at(-1), { done: 1, message: 'Everything is saved on this computer.', phase: 'done', total: 1 });
    assert.equal(banidbNames().filter((n) => n === '/v2/angs/2/G').length, 7);

    const status = await h.invoke('db_status');
    const count = (id) => status.sources.find((s) => s.id === id)?.verses;
    assert.equal(count('G'), 587);
    assert.ok(count('D') >= 19);
    assert.match(status.syncedAt, /^\d+$/);
    assert.ok((await h.invoke('sequences_list')).length >= 1, 'the ready-made running orders appear');
  } finally {
    events.close();
    await h.close();
  }
});

test('a damaged book pack sends only that book to BaniDB', async () => {
  const manifest = writePacks(join(corpus, 'packs'), files.root, files.signKey, ['G', 'D']);
  server.reset();
  server.setAnswer(manifest.sources.D.file, { extra: 10 });
  const h = await harnessFor(files.publicKey);
  const events = await h.events();
  try {
    const got = await run(h, events, ['G', 'D']);
    assert.equal(got.at(-1).phase, 'done');
    const asked = banidbNames();
    assert.ok(!asked.includes('/v2/sources') && !asked.includes('/v2/banis'), asked.join(' '));
    assert.ok(asked.includes('/v2/angs/1/D') && asked.includes('/v2/angs/2/D'));
    assert.ok(!asked.some((n) => n.endsWith('/G')), asked.join(' '));
    assert.ok(got.some((p) => p.message === 'Dasam Bani: page 1'));
  } finally {
    events.close();
    await h.close();
  }
});

test('a book id that is not one refuses the start: no event, no request', async () => {
  server.reset();
  const h = await harnessFor(files.publicKey);
  const events = await h.events();
  try {
    for (const id of ['G/../x', '', 'ABCD', 'G?', 'ਗ']) {
      await assert.rejects(h.invoke('sync_start', { sources: ['G', id] }), { message: `"${id}" is not a book id.` });
    }
    assert.deepEqual(server.requests, []);
    assert.deepEqual(events.seen.filter((e) => e.event === 'sync'), []);
    assert.equal((await h.invoke('db_status')).syncing, false);
  } finally {
    events.close();
    await h.close();
  }
});

test("today's Hukamnama is stored from BaniDB and opens", async () => {
  server.reset();
  const h = await harnessFor(files.publicKey);
  try {
    const section = await h.invoke('hukamnama_today');
    assert.equal(section.kind, 'shabad');
    assert.equal(section.key, '1839');
    assert.deepEqual(banidbNames(), ['/v2/hukamnamas/today']);
  } finally {
    await h.close();
  }
});

// Waits until a `sync` payload that `match` accepts has arrived; answers its place in events.seen.
async function syncEventAt(events, match, what, ms) {
  const end = Date.now() + ms;
  for (;;) {
    const syncs = events.seen.filter((e) => e.event === 'sync');
    const at = events.seen.findIndex((e) => e.event === 'sync' && match(e.payload));
    if (at >= 0) return at;
    if (Date.now() > end) throw new Error(`waited ${ms} ms for ${what}; the last sync event was ${JSON.stringify(syncs.at(-1)?.payload)}`);
    await events.waitFor('sync', syncs.length + 1, Math.max(end - Date.now(), 1)).catch(() => {});
  }
}

async function until(check, what, ms) {
  const end = Date.now() + ms;
  while (!check()) {
    if (Date.now() > end) throw new Error(`waited ${ms} ms for ${what}; BaniDB saw ${banidbNames().join(' ')}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

test('Stop ends a download at once while it waits on BaniDB', async (t) => {
  const key = makeServerFiles(join(work, 'stop')).publicKey;  // the packs are refused: BaniDB is asked
  const cases = [
    {
      name: 'a full pacer (3 requests a minute)', perMinute: 3, faults: {},
      // The third request was the first Bani; the run now waits about a minute for a slot for the second.
      waiting: (events) => syncEventAt(events, (p) => p.phase === 'banis' && p.done === 1, 'the second Bani', 30000),
    },
    {
      name: '429 answers asking for 120 s', perMinute: 1000,
      faults: { '/v2/sources': Array(9).fill({ status: 429, retryAfter: '120' }) },
      waiting: () => until(() => banidbNames().includes('/v2/sources'), 'the first 429 answer', 30000),
    },
  ];
  for (const c of cases) {
    server.reset();
    for (const [name, rules] of Object.entries(c.faults)) server.setFaults(name, rules);
    const h = await startHarness({
      endpoints: {
        data_server: server.base, banidb: server.banidb, extra_ca_file: files.caFile, pack_public_key: key,
        wait_scale: 1, banidb_per_minute: c.perMinute,
      },
    });
    const events = await h.events();
    try {
      assert.equal(await h.invoke('sync_start', { sources: ['G'] }), null);
      await c.waiting(events);
      const asked = performance.now();
      assert.equal(await h.invoke('sync_cancel'), null);
      // The old waits ran on for a minute and more before the run looked at the stop request.
      const at = await syncEventAt(events, (p) => endPhases([p]).length > 0, `the end event (${c.name})`, 10000);
      t.diagnostic(`${c.name}: cancelled ${Math.round(events.times[at] - asked)} ms after sync_cancel`);
      const syncs = events.seen.filter((e) => e.event === 'sync').map((e) => e.payload);
      assert.deepEqual(endPhases(syncs), [{ done: 0, message: 'Download stopped. What was saved is kept.', phase: 'cancelled', total: 1 }], c.name);
      assert.equal((await h.invoke('db_status')).syncing, false, c.name);
    } finally {
      events.close();
      await h.close();
    }
  }
});
