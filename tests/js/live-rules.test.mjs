// The rules of going live that the go-live view and its worker share, loaded as the page loads them.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import vm from 'node:vm';
import path from 'node:path';
import { ROOT, plain } from './lib/fake-dom.mjs';

const context = {};
vm.createContext(context);
vm.runInContext(fs.readFileSync(path.join(ROOT, 'ui/live-rules.js'), 'utf8'), context, { filename: 'live-rules.js' });
const R = context.LiveRules;

// Frame times of a camera at `fps` for one second, through the gate and the encoder (queue sizes by frame).
function run(fps, { queue = () => 0, seconds = 1 } = {}) {
  const st = { lastFrameAt: -Infinity, frames: 0, frameNo: 0, skipped: 0 };
  const keys = [];
  for (let i = 0; i < fps * seconds; i++) {
    const step = R.frameStep(st, (i * 1000) / fps, R.FPS, queue(i));
    if (step.encode) keys.push(step.key);
  }
  return { st, keys };
}

describe('frames', () => {
  test('the gate takes 30 of a 60 fps camera, all of a 30 fps one, and 15 of a 15 fps one', () => {
    for (const [fps, taken] of [[60, 30], [30, 30], [15, 15], [120, 30]]) assert.equal(run(fps).st.frames, taken, `${fps} fps`);
    assert.equal(R.frameDue(29.33, 0, 30), false);
    assert.equal(R.frameDue(29.34, 0, 30), true);
  });

  test('a queue of 3 skips the frame and leaves the key-frame count alone', () => {
    // Frames 10 to 19 find the encoder behind.
    const { st, keys } = run(30, { queue: (i) => (i >= 10 && i < 20 ? 3 : 2), seconds: 4 });
    assert.equal(st.skipped, 10);
    assert.equal(st.frameNo, 110);
    assert.equal(keys.length, 110);
    assert.deepEqual(keys.flatMap((k, i) => (k ? [i] : [])), [0, 60]);
  });

  test('not live: frames are composed, nothing is encoded or skipped', () => {
    const { st, keys } = run(30, { queue: () => null });
    assert.deepEqual([st.frames, st.frameNo, st.skipped, keys.length], [30, 0, 0, 0]);
  });

  test('the first encoded frame and every 60th are key frames', () => {
    const { keys } = run(30, { seconds: 5 });
    assert.deepEqual(keys.flatMap((k, i) => (k ? [i] : [])), [0, 60, 120]);
  });

  test('stamps: microseconds from the stream start, 33,333 per frame at 30 fps', () => {
    assert.deepEqual(plain(R.videoStamp(1000.0125, 1000, 30)), { timestamp: 13, duration: 33333 });
    assert.deepEqual(plain(R.videoStamp(2000, 1000, 25)), { timestamp: 1000000, duration: 40000 });
    assert.equal(R.whole(2.5), 3);
    assert.equal(R.whole(-2.5), -2);
  });

  test('codec and configuration by height', () => {
    for (const [h, codec] of [[1080, 'avc1.4D4028'], [1440, 'avc1.4D4028'], [720, 'avc1.4D401F'], [480, 'avc1.4D401F']]) {
      assert.equal(R.videoCodec(h), codec, String(h));
    }
    assert.deepEqual(plain(R.videoConfig(1280, 720, 2500, 30)), {
      codec: 'avc1.4D401F', width: 1280, height: 720, bitrate: 2500000, framerate: 30, avc: { format: 'avc' },
      latencyMode: 'realtime',
    });
  });

  test('the camera picture covers the canvas, cropped equally', () => {
    assert.deepEqual(plain(R.coverRect(640, 480, 1280, 720)), { x: 0, y: -120, w: 1280, h: 960 });
    assert.deepEqual(plain(R.coverRect(1920, 800, 1280, 720)), { x: -224, y: 0, w: 1728, h: 720 });
  });

  test('the moving line enters at the right edge, repeats a quarter width behind and never jumps', () => {
    assert.deepEqual(plain(R.tickerPositions(0, 140, 500, 1280)), []);
    assert.deepEqual(plain(R.tickerPositions(1000, 140, 500, 1280)), [1140]);
    // After 10 s at 140 px/s the first copy is at 1280 - 1400 = -120; its end at 380, the repeat at 700.
    assert.deepEqual(plain(R.tickerPositions(10000, 140, 500, 1280)), [-120, 700]);
    // Every copy seen 50 ms later has moved 7 px left; only copies at the edges come and go.
    for (let t = 0; t < 3600000; t += 7919) {
      const now = R.tickerPositions(t, 140, 500, 1280);
      const later = R.tickerPositions(t + 50, 140, 500, 1280);
      const moved = now.map((x) => x - 7).filter((x) => x > -500);
      const entered = later.filter((x) => x > 1280 - 7 - 1e-6);
      assert.deepEqual(later.filter((x) => !entered.includes(x)).map(Math.round), moved.map(Math.round), `at ${t} ms`);
    }
  });
});

describe('sound stamps', () => {
  const rate = 48000;

  test('pieces are stamped from counted samples, the first at the clock', () => {
    const clock = { base: null, samples: 0 };
    assert.equal(R.stampSound(clock, 500, 480, rate), 500);
    assert.equal(R.stampSound(clock, 530, 480, rate), 510);
    assert.equal(R.stampSound(clock, 700, 480, rate), 520);
  });

  test('a piece 251 ms off is stamped with the clock and the count restarts; 250 ms is kept', () => {
    const late = { base: 0, samples: 0 };
    assert.equal(R.stampSound(late, 251, 480, rate), 251);
    assert.deepEqual(plain(late), { base: 251, samples: 480 });
    const early = { base: 0, samples: 48000 };
    assert.equal(R.stampSound(early, 749, 480, rate), 749);
    const edge = { base: 0, samples: 0 };
    assert.equal(R.stampSound(edge, 250, 480, rate), 0);
  });

  test('the AAC frames of one encoder call, all stamped alike, follow each other by 1024 samples', () => {
    const clock = { last: null };
    const frame = (1024 / rate) * 1000;
    // Two calls of 4096 samples (4 frames each) at 1000 ms and 1085.33 ms, then one after a re-sync at 2000 ms.
    const given = [1000, 1000, 1000, 1000, 1000 + 4 * frame, 1000 + 4 * frame, 1000 + 4 * frame, 1000 + 4 * frame, 2000];
    const stamps = given.map((ms) => R.aacStamp(clock, ms, rate));
    const expected = [...Array(8).keys()].map((k) => 1000 + k * frame).concat([2000]);
    assert.deepEqual(stamps.map((ms) => ms.toFixed(3)), expected.map((ms) => ms.toFixed(3)));
    // One frame given out late: the next one is not stamped before it.
    const late = { last: null };
    assert.deepEqual([500, 530, 510].map((ms) => R.whole(R.aacStamp(late, ms, rate))), [500, 530, 551]);
  });

  test('planar pieces are joined channel by channel', () => {
    const piece = (n, start) => ({ sampleRate: rate, numberOfFrames: n, numberOfChannels: 2,
      data: Float32Array.from({ length: 2 * n }, (_, i) => (i < n ? start + i : -(start + i - n))) });
    const joined = R.joinSound([piece(2, 1), piece(3, 3)]);
    assert.deepEqual([joined.sampleRate, joined.numberOfFrames, joined.numberOfChannels], [rate, 5, 2]);
    assert.deepEqual([...joined.data], [1, 2, 3, 4, 5, -1, -2, -3, -4, -5]);
  });
});

describe('packets', () => {
  const bytes = (...b) => Uint8Array.from(b).buffer;

  test('10-byte headers, payloads back to back, ts modulo 2^32, the configuration last', () => {
    const body = R.packPackets([
      { kind: 1, key: true, ts: 4294967296 + 5, data: bytes(9, 8) },
      { kind: 3, key: false, ts: 21, data: bytes() },
      { kind: 0, key: false, ts: 0, data: bytes(1, 2, 3) },
    ]);
    assert.deepEqual(Array.from(body), [
      1, 1, 5, 0, 0, 0, 2, 0, 0, 0, 9, 8,
      3, 0, 21, 0, 0, 0, 0, 0, 0, 0,
      0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 1, 2, 3,
    ]);
    assert.deepEqual([0, 1, 2, 3].map(R.isConfigPacket), [true, false, true, false]);
  });

  test('a large timestamp and length are little-endian', () => {
    const body = R.packPackets([{ kind: 1, key: false, ts: 0x01020304, data: new ArrayBuffer(0x0105) }]);
    assert.deepEqual(Array.from(body.subarray(0, 10)), [1, 0, 4, 3, 2, 1, 5, 1, 0, 0]);
    assert.equal(body.byteLength, 10 + 0x105);
  });
});

describe('sizes', () => {
  test('quality, stored pick and the speed test', () => {
    const cases = [
      ['1080', null, [1920, 1080, 4500]],
      ['720', '480', [1280, 720, 2500]],
      ['480', null, [854, 480, 1200]],
      ['auto', '720', [1280, 720, 2500]],
      ['auto', '1080', [1920, 1080, 4500]],
      ['auto', null, null],
      ['auto', '360', null],
      ['auto', 'toString', null],
    ];
    for (const [quality, stored, row] of cases) assert.deepEqual(plain(R.sizeFor(quality, stored)), row, `${quality} ${stored}`);
    assert.deepEqual([55, 54, 120, 0].map(R.benchPick), ['720', '480', '720', '480']);
  });

  test('the moving line: band, font, speed and the widest picture', () => {
    const cases = [[1920, 1080, 70, 41, 213], [1280, 720, 47, 27, 142], [854, 480, 31, 18, 95]];
    for (const [w, h, th, fs, speed] of cases) assert.deepEqual(plain(R.tickerSizes(w, h)), { th, fs, speed }, `${h}`);
    assert.equal(R.tickerWidth(20000, 27), 16000);
    assert.equal(R.tickerWidth(100, 27), 115 + 54);
    assert.equal(R.tickerWidth(100.1, 27), 116 + 54);
  });

  test('the sound meter', () => {
    assert.deepEqual([0, 1, 64, 90, 92, 128].map(R.meterPercent), [0, 1, 70, 98, 100, 100]);
  });
});

describe('texts', () => {
  test('characters XML does not allow are dropped, the rest kept', () => {
    assert.equal(R.xmlText('a\u0000b\u0007c\u001Fd\tE\n\r'), 'abcd\tE\n\r');
    assert.equal(R.xmlText('ਲੰਗਰ <b>&amp; "x" 😀'), 'ਲੰਗਰ <b>&amp; "x" 😀');
    assert.equal(R.xmlText('x\uD800y\uDFFFz\uFFFE\uFFFF'), 'xyz');
  });

  test('what the bar shows', () => {
    const cases = [
      [{ live: { visible: true, announcement: null }, verse: { id: 12 } }, 'v12'],
      [{ live: { visible: false, announcement: null }, verse: { id: 12 } }, 'h12'],
      [{ live: { visible: true, announcement: 'Langar' }, verse: null }, 'vLangar'],
      [{ live: { visible: true }, verse: { id: 0 } }, 'v0'],
      [null, 'h'],
    ];
    for (const [snap, key] of cases) assert.equal(R.verseKey(snap), key);
  });

  test('the stream clock', () => {
    assert.deepEqual([0, 59, 61, 3599, 3600, 36061].map(R.clockText), ['0:00:00', '0:00:59', '0:01:01', '0:59:59', '1:00:00', '10:01:01']);
  });

  const label = (key) => R.LABELS.en[key];

  test('destination texts', () => {
    const cases = [
      ['youtube', { state: 'live', kbps: 2630 }, 'YouTube: Rere · 2630 kbps'],
      ['youtube', { state: 'live', kbps: 0 }, 'YouTube: Rere'],
      ['facebook', { state: 'connecting' }, 'Facebook: Connecting…'],
      ['facebook', { state: 'retry', message: 'Could not reach x' }, 'Facebook: Connection lost. Trying again… (Could not reach x)'],
      ['facebook', { state: 'retry', message: '' }, 'Facebook: Connection lost. Trying again…'],
      ['youtube', { state: 'stopped' }, 'YouTube: Stopped'],
      ['youtube', { state: 'failed' }, 'YouTube: Stopped'],
    ];
    for (const [service, dest, text] of cases) assert.equal(R.destinationText(service, dest, label), text);
  });

  test('the chosen destinations: ticked with a key that is not blank, YouTube first', () => {
    assert.deepEqual(plain(R.chosenServices(true, 'a', true, 'b')), ['youtube', 'facebook']);
    assert.deepEqual(plain(R.chosenServices(true, '  ', true, 'b')), ['facebook']);
    assert.deepEqual(plain(R.chosenServices(false, 'a', false, 'b')), []);
  });

  test('a live event for a destination not chosen changes nothing', () => {
    const services = { youtube: { state: 'connecting', message: '' } };
    assert.equal(R.applyLiveEvent(services, { service: 'facebook', state: 'live', message: '' }), false);
    assert.equal(R.applyLiveEvent(services, { service: 'toString', state: 'live' }), false);
    assert.deepEqual(plain(services), { youtube: { state: 'connecting', message: '' } });
    assert.equal(R.applyLiveEvent(services, { service: 'youtube', state: 'retry' }), true);
    assert.deepEqual(plain(services), { youtube: { state: 'retry', message: '' } });
  });

  test('label keys and look-up: the language, then English, then the key', () => {
    assert.deepEqual(['mv_s_off', 'mv_', 'mv_S', 'mv_x1', 'Already live. Stop first.', 'mv_s_live'].map(R.isLabelKey),
      [true, false, false, false, false, true]);
    const tables = { en: { a: 'A', b: 'B' }, pa: { a: 'ੳ' } };
    assert.deepEqual(['a', 'b', 'c'].map((k) => R.labelIn(tables, 'pa', k)), ['ੳ', 'B', 'c']);
    assert.equal(R.labelIn(tables, 'xx', 'a'), 'A');
  });
});

describe('status polls', () => {
  const dest = (service, sentBytes, droppedFrames = 0) => ({ service, sentBytes, droppedFrames, queuedBytes: 0 });

  test('sending rate of the last two seconds; a new destination starts from its current values', () => {
    const last = {};
    let v = R.pollVerdict([dest('youtube', 100000)], last, 0, 0);
    assert.deepEqual(plain(v.kbps), { youtube: 0 });
    v = R.pollVerdict([dest('youtube', 757500)], last, 0, 0);
    assert.deepEqual(plain(v.kbps), { youtube: 2630 });
  });

  test('slow beats busy; three skips are busy, two per poll never; all live shows the clock', () => {
    const live = { youtube: { state: 'live' }, facebook: { state: 'live' } };
    const half = { youtube: { state: 'live' }, facebook: { state: 'connecting' } };
    const label = (key) => R.LABELS.en[key];
    const last = { youtube: { sent: 0, dropped: 0 }, facebook: { sent: 0, dropped: 0 } };
    const dropped = R.pollVerdict([dest('youtube', 0), dest('facebook', 0, 4)], last, 10, 0);
    assert.deepEqual([dropped.slow, dropped.busy], [true, true]);
    assert.deepEqual(plain(R.pollStatus(dropped, live, '0:00:04', label)), ['mv_s_slow', 'warn']);
    const busy = R.pollVerdict([dest('youtube', 0), dest('facebook', 0, 4)], last, 13, 10);
    assert.deepEqual(plain(R.pollStatus(busy, live, '0:00:06', label)), ['mv_s_cpu', 'warn']);
    let skipped = 13;
    for (let poll = 0; poll < 5; poll++) {
      const calm = R.pollVerdict([dest('youtube', 0), dest('facebook', 0, 4)], last, skipped + 2, skipped);
      skipped += 2;
      assert.equal(calm.busy, false);
      assert.deepEqual(plain(R.pollStatus(calm, live, '0:00:08', label)), ['Rere 0:00:08', 'live']);
      assert.equal(R.pollStatus(calm, half, '0:00:08', label), null);
    }
  });
});

describe('the end of a stream', () => {
  // A clock the test moves: sleeps end when it passes their time.
  function fakeClock() {
    const clock = { now: 0, sleeps: [] };
    clock.sleep = (ms) => new Promise((resolve) => clock.sleeps.push({ at: clock.now + ms, resolve }));
    clock.to = async (t) => {
      clock.now = t;
      for (const s of clock.sleeps.filter((s) => s.at <= t)) s.resolve();
      for (let i = 0; i < 5; i++) await Promise.resolve();
    };
    return clock;
  }

  // [case, when the worker reports (ms, or null for never, or 'fail'), when the stream ends, finished in time]
  const CASES = [
    ['a quick flush still waits the minimum', 10, R.STOP_MIN_MS, true],
    ['a slow flush is waited for', 3000, 3000, true],
    ['a failed flush ends the wait too', 'fail', R.STOP_MIN_MS, true],
    ['a worker that never reports is waited for only so long', null, R.STOP_MAX_MS, false],
  ];
  for (const [name, reports, ends, inTime] of CASES) {
    test(name, async () => {
      const clock = fakeClock();
      let report;
      const flushed = new Promise((resolve, reject) => { report = reports === 'fail' ? reject : resolve; });
      let ended = null;
      R.endOfStream(flushed, clock.sleep).then((done) => { ended = { at: clock.now, done }; });
      const times = [...new Set([0, 10, R.STOP_MIN_MS, 3000, R.STOP_MAX_MS, 10000])].sort((a, b) => a - b);
      for (const t of times) {
        if (reports === 'fail' ? t === 10 : t === reports) report();
        await clock.to(t);
        if (ended) break;
      }
      assert.deepEqual(ended, { at: ends, done: inTime });
    });
  }
});

describe('labels', () => {
  const KEYS = ['mv_intro', 'mv_camera', 'mv_nocam', 'mv_mic', 'mv_quality', 'mv_q_auto', 'mv_q_1080', 'mv_q_720',
    'mv_q_480', 'mv_preview', 'mv_preview_off', 'mv_go', 'mv_stop', 'mv_where', 'mv_show', 'mv_hide', 'mv_yt_help',
    'mv_fb_help', 'mv_ticker', 'mv_ticker_on', 'mv_ticker_ph', 'mv_keys_saved', 'mv_keys_unread', 'mv_s_off',
    'mv_s_preview', 'mv_s_checking', 'mv_s_starting', 'mv_s_live', 'mv_s_connecting', 'mv_s_retry', 'mv_s_stopped',
    'mv_s_slow', 'mv_s_cpu', 'mv_need_dest', 'mv_confirm_stop', 'mv_chosen', 'mv_cam_denied', 'mv_cam_busy', 'mv_tip',
    'mv_same'];

  test('all 40 keys in all three tables, each a label key, none empty', () => {
    assert.equal(KEYS.length, 40);
    for (const lang of ['en', 'pa', 'hi']) {
      assert.deepEqual(Object.keys(R.LABELS[lang]).sort(), [...KEYS].sort(), lang);
      for (const key of KEYS) assert.ok(R.LABELS[lang][key].trim(), `${lang} ${key}`);
    }
  });

  test('a few texts exactly, and the camera refusal without Windows', () => {
    assert.equal(R.LABELS.en.mv_s_retry, 'Connection lost. Trying again…');
    assert.equal(R.LABELS.pa.mv_s_live, 'ਲਾਈਵ');
    assert.equal(R.LABELS.hi.mv_confirm_stop, 'लाइव बंद करें?');
    for (const lang of ['en', 'pa', 'hi']) assert.doesNotMatch(R.LABELS[lang].mv_cam_denied, /Windows|ਵਿੰਡੋਜ਼|विंडोज़/);
  });
});
