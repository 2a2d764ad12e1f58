// The streaming commands through the harness: keys on disk, the refusals of live_start, the status shape,
// live_push's refusals, the rhythm of the reconnection waits, live_media's guards, the keyring asked at start,
// and saved keys kept whole while it does not answer.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createCipheriv, randomBytes } from 'node:crypto';
import {
  existsSync, readFileSync, statSync, mkdirSync, mkdtempSync, rmSync, writeFileSync, symlinkSync, truncateSync,
} from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startHarness } from '../lib/harness.mjs';
import { until } from '../lib/until.mjs';

// The first `live` event in the given state, waiting for more as they come.
async function waitForState(events, state) {
  for (let n = 1; ; n++) {
    const hit = (await events.waitFor('live', n, 10000)).find((e) => e.payload.state === state);
    if (hit) return hit;
  }
}

const meta = { width: 1280, height: 720, fps: 30, videoKbps: 2500, audioKbps: 128, sampleRate: 48000, channels: 2 };

test('stream keys, live_start refusals, status and stop', async () => {
  const h = await startHarness({ endpoints: { youtube_ingest: 'rtmp://127.0.0.1:1/live2', wait_scale: 0.01 } });
  try {
    assert.deepEqual(await h.invoke('live_keys'), { youtube: '', facebook: '', use_youtube: false, use_facebook: false });
    await assert.rejects(h.invoke('live_start', { services: ['youtube'], meta }), { message: 'The YouTube stream key is empty.' });
    assert.equal(await h.invoke('live_save_keys', { keys: { youtube: '  yt-secret\n', use_youtube: true } }), null);
    const file = join(h.dataDir, 'live.json');
    assert.equal(statSync(file).mode & 0o777, 0o600);
    assert.doesNotMatch(readFileSync(file, 'utf8'), /yt-secret/);
    assert.equal((await h.invoke('live_keys')).youtube, 'yt-secret');
    await assert.rejects(h.invoke('live_save_keys', {}), { message: 'command live_save_keys missing required key keys' });

    await assert.rejects(h.invoke('live_start', { services: ['youtube', 'YouTube'], meta }), { message: 'Unknown service.' });
    await assert.rejects(h.invoke('live_start', { services: [], meta }), { message: 'Tick YouTube or Facebook first.' });
    await assert.rejects(h.invoke('live_start', { services: ['youtube'], meta: [1, 2, 3, 4, 5, 6] }),
      { message: 'invalid args `meta` for command `live_start`: invalid length 6, expected struct Meta with 7 elements' });
    await assert.rejects(h.invoke('live_push', {}, { raw: new Uint8Array(0) }), { message: 'Not live.' });
    assert.deepEqual(await h.invoke('live_status'), { live: false });

    const events = await h.events();
    assert.equal(await h.invoke('live_start', { services: ['youtube'], meta }), null);
    await assert.rejects(h.invoke('live_start', { services: ['youtube'], meta }), { message: 'Already live. Stop first.' });
    const retry = await waitForState(events, 'retry');
    assert.match(retry.payload.message, /^Could not reach 127\.0\.0\.1: /);
    assert.equal(await h.invoke('live_push', {}, { raw: new Uint8Array([7, 0, 0, 0, 0, 0, 0, 0, 0, 0]) }).catch((e) => e.message),
      'Unknown video packet.');
    assert.equal(await h.invoke('live_push', {}, { raw: new Uint8Array([3, 0, 0, 0, 0, 0, 1, 0, 0, 0, 9]) }), null);
    const status = await h.invoke('live_status');
    assert.deepEqual(Object.keys(status), ['dests', 'live', 'seconds']);
    assert.deepEqual(Object.keys(status.dests[0]), ['droppedFrames', 'queuedBytes', 'sentBytes', 'service']);
    assert.equal(await h.invoke('live_stop'), null);
    assert.equal((await waitForState(events, 'stopped')).payload.message, '');
    assert.deepEqual(await h.invoke('live_status'), { live: false });
    events.close();
  } finally {
    await h.close();
  }
});

test('failed attempts wait 3 s, 3 s, then 8 s each (scaled), and the stop ends the wait', async () => {
  const scale = 0.5;
  // Nothing listens on port 1: every attempt fails at once, so the gaps between events are the waits.
  const h = await startHarness({ endpoints: { youtube_ingest: 'rtmp://127.0.0.1:1/live2', wait_scale: scale } });
  try {
    await h.invoke('live_save_keys', { keys: { youtube: 'yt-secret' } });
    const events = await h.events();
    await h.invoke('live_start', { services: ['youtube'], meta });
    const live = await events.waitFor('live', 10, 40_000);
    assert.deepEqual(live.map((e) => e.payload.state),
      ['connecting', 'retry', 'connecting', 'retry', 'connecting', 'retry', 'connecting', 'retry', 'connecting', 'retry']);
    assert.deepEqual(live.filter((e) => e.payload.state === 'connecting').map((e) => e.payload.message),
      ['', 'Connecting again', 'Connecting again', 'Connecting again', 'Connecting again']);
    const at = live.map((e) => events.times[events.seen.indexOf(e)]);
    // From each retry to the next attempt. A busy machine only makes a wait longer, so a short wait need only
    // stay clear of a long one (2.1 s to spare here) and a long one clear of twice its length.
    const gaps = [1, 3, 5, 7].map((i) => at[i + 1] - at[i]);
    const short = 3000 * scale, long = 8000 * scale;
    gaps.forEach((gap, i) => {
      const [least, below] = i < 2 ? [short * 0.9, long * 0.9] : [long * 0.9, long * 2];
      assert.ok(gap >= least && gap < below, `wait ${i + 1}: ${gap.toFixed(0)} ms, expected ${i < 2 ? short : long}`);
    });
    // A stop during a wait ends the run within one drain step.
    assert.equal(await h.invoke('live_stop'), null);
    const after = await events.waitFor('live', 11, 5000);
    assert.deepEqual(after[10].payload, { message: '', service: 'youtube', state: 'stopped' });
    events.close();
  } finally {
    await h.close();
  }
});

test('live_media reads plain files of the media folder only', async () => {
  const h = await startHarness();
  try {
    const media = join(h.dataDir, 'media');
    mkdirSync(media, { recursive: true });
    writeFileSync(join(media, 'logo.png'), 'PNGDATA');
    symlinkSync(join(media, 'logo.png'), join(media, 'link.png'));
    assert.equal(Buffer.from(await h.invoke('live_media', { name: 'logo.png' })).toString(), 'PNGDATA');
    for (const name of ['logo..png', '../x.png', 'a/b.png', '']) {
      await assert.rejects(h.invoke('live_media', { name }), { message: 'Bad file name.' });
    }
    await assert.rejects(h.invoke('live_media', { name: 'missing.png' }), { message: 'No such file or directory' });
    await assert.rejects(h.invoke('live_media', { name: 'link.png' }), { message: 'Too many levels of symbolic links' });
    execFileSync('mkfifo', [join(media, 'pipe.png')]);
    await assert.rejects(h.invoke('live_media', { name: 'pipe.png' }), { message: 'That is not a plain file.' });
    // 32 MiB is the most it reads; sparse files, so the test writes nothing of that size.
    writeFileSync(join(media, 'edge.png'), '');
    truncateSync(join(media, 'edge.png'), 32 * 1024 * 1024);
    assert.equal((await h.invoke('live_media', { name: 'edge.png' })).length, 32 * 1024 * 1024);
    writeFileSync(join(media, 'over.png'), '');
    truncateSync(join(media, 'over.png'), 32 * 1024 * 1024 + 1);
    await assert.rejects(h.invoke('live_media', { name: 'over.png' }), { message: 'That file is too large.' });
  } finally {
    await h.close();
  }
});

// A session bus that takes each connection and never answers: a keyring lookup on it waits for good, as one
// on a keyring locked at login waits for the operator's password.
async function silentBus() {
  const dir = mkdtempSync(join(tmpdir(), 'mirevalt-bus-'));
  const connected = [];
  const server = createServer((socket) => { connected.push(socket); });
  await new Promise((resolve) => server.listen(join(dir, 'bus'), resolve));
  return {
    connected,
    server,
    env: { DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(dir, 'bus')}` },
    async close() {
      for (const s of connected) s.destroy();
      await new Promise((r) => server.close(r));
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

test('the keyring is asked at start, before any key command', async () => {
  const bus = await silentBus();
  let h;
  try {
    h = await startHarness({ env: bus.env });
    await until('a connection to the session bus without a key command', () => bus.connected.length, (n) => n > 0);
    // No saved keys to keep apart: while the keyring is silent, a new wrapping key goes to the key file.
    assert.equal(await h.invoke('live_save_keys', { keys: { youtube: 'yt-secret' } }), null);
    assert.equal(statSync(join(h.configDir, 'org.mirevalt.app', 'stream-keys.key')).mode & 0o777, 0o600);
    assert.equal((await h.invoke('live_keys')).youtube, 'yt-secret');
  } finally {
    await h?.close();
    await bus.close();
  }
});

test('keys saved under the keyring\'s wrapping key, while it does not answer: unread, and never replaced', async () => {
  const unread = 'The saved stream keys could not be read yet (the keyring has not answered), so nothing was changed. ' +
    'Unlock the keyring, then try again.';
  // The stored form of a key under a wrapping key that only the keyring holds.
  const wrapping = randomBytes(32);
  const seal = (plain, field) => {
    const nonce = randomBytes(12);
    const cipher = createCipheriv('aes-256-gcm', wrapping, nonce);
    cipher.setAAD(Buffer.from(field));
    const sealed = Buffer.concat([nonce, cipher.update(plain), cipher.final(), cipher.getAuthTag()]);
    return 'enc1:' + sealed.toString('base64');
  };
  const saved = JSON.stringify({ youtube: seal('yt-saved', 'youtube'), facebook: seal('fb-saved', 'facebook'),
    use_youtube: true, use_facebook: true }, null, 2);
  const bus = await silentBus();
  let h;
  try {
    h = await startHarness({ env: bus.env });
    const file = join(h.dataDir, 'live.json');
    writeFileSync(file, saved, { mode: 0o600 });
    assert.deepEqual(await h.invoke('live_keys'),
      { youtube: '', facebook: '', use_youtube: true, use_facebook: true, unread: true });
    for (const keys of [{}, { youtube: 'yt-typed', use_youtube: true }]) {
      await assert.rejects(h.invoke('live_save_keys', { keys }), { message: unread }, JSON.stringify(keys));
    }
    await assert.rejects(h.invoke('live_start', { services: ['youtube'], meta }), { message: unread });
    assert.equal(readFileSync(file, 'utf8'), saved);
    assert.equal(existsSync(join(h.configDir, 'org.mirevalt.app', 'stream-keys.key')), false,
      'a second wrapping key was made while the keyring had not answered');
  } finally {
    await h?.close();
    await bus.close();
  }
});
