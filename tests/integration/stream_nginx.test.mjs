// Publishing to a real RTMP server (nginx with its RTMP module): a stream made by ffmpeg goes through the
// harness to both services and comes back whole from nginx's recordings; RTMPS through a TLS front under a
// test authority; a stream key that nginx checks.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startHarness } from '../lib/harness.mjs';
import { until } from '../lib/until.mjs';
import { startNginxRtmp } from '../lib/nginx-rtmp.mjs';
import { makeAuthority } from '../lib/data-server.mjs';
import { makeTestFlv, flvPackets, pushBodies } from '../lib/flv.mjs';

const meta = { width: 640, height: 360, fps: 30, videoKbps: 1000, audioKbps: 128, sampleRate: 48000, channels: 2 };

// The first `live` event of `service` in `state`, waiting for more as they come.
async function liveEvent(events, service, state, ms = 20_000) {
  for (let n = 1; ; n++) {
    const got = await events.waitFor('live', n, ms);
    const hit = got.find((e) => e.payload.service === service && e.payload.state === state);
    if (hit) return hit.payload;
  }
}

// Starts what `body` needs and closes all of it on every path: a scratch folder, nginx, then harnesses.
async function withPeer(nginxOptions, body) {
  const work = mkdtempSync(join(tmpdir(), 'mirevalt-rtmp-'));
  const harnesses = [];
  let nginx;
  try {
    const options = typeof nginxOptions === 'function' ? nginxOptions(work) : nginxOptions;
    nginx = await startNginxRtmp(options);
    await body({
      work,
      nginx,
      harness: async (endpoints, keys) => {
        const h = await startHarness({ endpoints: { wait_scale: 0.05, ...endpoints } });
        harnesses.push(h);
        await h.invoke('live_save_keys', { keys });
        return h;
      },
    });
  } finally {
    for (const h of harnesses) await h.close();
    await nginx?.close();
    rmSync(work, { recursive: true, force: true });
  }
}

function probe(file) {
  const out = execFileSync('ffprobe', ['-v', 'error', '-count_packets', '-show_entries',
    'stream=codec_type,codec_name,profile,width,height,r_frame_rate,sample_rate,channels,nb_read_packets',
    '-of', 'json', file]);
  const streams = JSON.parse(out).streams;
  return Object.fromEntries(streams.map((s) => [s.codec_type, s]));
}

test('a stream pushed to both services comes back whole from the recordings', async () => {
  await withPeer({}, async ({ work, nginx, harness }) => {
    const source = flvPackets(readFileSync(makeTestFlv(join(work, 'source.flv'), meta)));
    const bodies = pushBodies(source, 100);
    const h = await harness({
      youtube_ingest: `rtmp://127.0.0.1:${nginx.port}/live2`,
      facebook_ingest: `rtmp://127.0.0.1:${nginx.port}/rtmp`,
    }, { youtube: 'yt-key-1', facebook: 'fb-key-2', use_youtube: true, use_facebook: true });
    const events = await h.events();
    assert.equal(await h.invoke('live_start', { services: ['youtube', 'facebook'], meta }), null);
    // What waits in a queue before its connection is thrown away: push once both are live.
    await liveEvent(events, 'youtube', 'live');
    await liveEvent(events, 'facebook', 'live');
    for (const body of bodies) assert.equal(await h.invoke('live_push', {}, { raw: body }), null);

    // Everything pushed has gone out before the stop.
    const total = source.reduce((sum, p) => sum + p.payload.length, 0);
    const { dests } = await until(`all ${total} bytes sent to both`, () => h.invoke('live_status'),
      (st) => st.dests.every((d) => d.queuedBytes === 0 && d.sentBytes === total));
    assert.deepEqual(dests.map((d) => d.droppedFrames), [0, 0]);
    assert.equal(await h.invoke('live_stop'), null);
    await liveEvent(events, 'youtube', 'stopped');
    await liveEvent(events, 'facebook', 'stopped');
    events.close();

    const frames = (packets, kind) => packets.filter((p) => p.kind === kind);
    for (const [app, key] of [['live2', 'yt-key-1'], ['rtmp', 'fb-key-2']]) {
      await nginx.waitForNotice('record_done', app, key);
      const file = nginx.recordFile(app, key);
      const { video, audio } = probe(file);
      assert.deepEqual(
        [video.codec_name, video.profile, video.width, video.height, video.r_frame_rate, Number(video.nb_read_packets)],
        ['h264', 'Main', meta.width, meta.height, `${meta.fps}/1`, frames(source, 1).length], app);
      assert.deepEqual([audio.codec_name, Number(audio.sample_rate), audio.channels, Number(audio.nb_read_packets)],
        ['aac', meta.sampleRate, meta.channels, frames(source, 3).length], app);
      // Every frame as it was pushed, in order, at its time.
      const recorded = flvPackets(readFileSync(file));
      for (const kind of [1, 3]) {
        const sent = frames(source, kind), got = frames(recorded, kind);
        assert.equal(got.length, sent.length);
        got.forEach((p, i) => {
          assert.ok(p.payload.equals(sent[i].payload) && p.key === sent[i].key, `${app}: frame ${i} of kind ${kind}`);
          assert.equal(p.ts - got[0].ts, sent[i].ts - sent[0].ts, `${app}: time of frame ${i} of kind ${kind}`);
        });
      }
    }
  });
});

test('RTMPS publishes under the test authority; without it or under another name the connection is refused', async () => {
  await withPeer((work) => ({ tls: makeAuthority(join(work, 'tls')) }), async ({ work, nginx, harness }) => {
    const keys = { youtube: 'yt-key-1', facebook: 'fb-key-2' };
    const trusted = await harness({
      youtube_ingest: `rtmps://127.0.0.1:${nginx.tlsPort}/live2`,
      // The certificate names 127.0.0.1 only.
      facebook_ingest: `rtmps://localhost:${nginx.tlsPort}/rtmp`,
      extra_ca_file: join(work, 'tls', 'ca.pem'),
    }, keys);
    let events = await trusted.events();
    await trusted.invoke('live_start', { services: ['youtube', 'facebook'], meta });
    await liveEvent(events, 'youtube', 'live');
    assert.match((await liveEvent(events, 'facebook', 'retry')).message, /^Secure connection failed: .+\(hostname mismatch\)$/);
    await trusted.invoke('live_stop');
    events.close();

    const untrusted = await harness({ youtube_ingest: `rtmps://127.0.0.1:${nginx.tlsPort}/live2` }, keys);
    events = await untrusted.events();
    await untrusted.invoke('live_start', { services: ['youtube'], meta });
    assert.match((await liveEvent(events, 'youtube', 'retry')).message,
      /^Secure connection failed: .+\(unable to get local issuer certificate\)$/);
    await untrusted.invoke('live_stop');
    events.close();
  });
});

test('a stream key the server refuses is retried; the right one goes live', async () => {
  await withPeer({ publishKey: 'right-key' }, async ({ nginx, harness }) => {
    const h = await harness({ youtube_ingest: `rtmp://127.0.0.1:${nginx.port}/live2` }, { youtube: 'wrong-key' });
    let events = await h.events();
    await h.invoke('live_start', { services: ['youtube'], meta });
    // nginx answers a refused key by closing the connection; the run tries again.
    const first = (await events.waitFor('live', 3)).map((e) => [e.payload.state, e.payload.message]);
    assert.deepEqual(first,
      [['connecting', ''], ['retry', 'The server closed the connection.'], ['connecting', 'Connecting again']]);
    assert.equal((await nginx.waitForNotice('publish', 'live2', 'wrong-key')).status, 403);
    await h.invoke('live_stop');
    await liveEvent(events, 'youtube', 'stopped');
    events.close();

    await h.invoke('live_save_keys', { keys: { youtube: 'right-key' } });
    events = await h.events();
    await h.invoke('live_start', { services: ['youtube'], meta });
    await liveEvent(events, 'youtube', 'live');
    assert.equal((await nginx.waitForNotice('publish', 'live2', 'right-key')).status, 204);
    await h.invoke('live_stop');
    await liveEvent(events, 'youtube', 'stopped');
    events.close();
  });
});
