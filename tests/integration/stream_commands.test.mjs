// The streaming commands through the harness: keys on disk, the refusals of live_start, the status shape,
// live_push's refusals, and live_media's guards.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, statSync, mkdirSync, writeFileSync, symlinkSync } from 'node:fs';
import { join } from 'node:path';
import { startHarness } from '../lib/harness.mjs';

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
  } finally {
    await h.close();
  }
});
