// The go-live view's compositing and encoding worker: owns the preview canvas, draws the camera (or black),
// the Gurbani bar and the moving line into it for every frame, and while live encodes the picture to H.264
// and the sound to AAC, posting every encoded piece back to the page. Also runs the encoder speed test.
importScripts('live-rules.js');
const R = self.LiveRules;

const st = {
  W: 1280, H: 720, FPS: R.FPS,
  canvas: null, g: null,
  overlay: null, barTop: false, previous: null, fadeFrom: 0,
  ticker: null, tickerH: 0, tickerSpeed: 140, tickerStart: 0,
  noCamera: false, timer: null,
  live: false, liveRun: 0, venc: null, aenc: null, kbps: 2500, t0: 0, statsTimer: null,
  frame: { lastFrameAt: -Infinity, frames: 0, frameNo: 0, skipped: 0 },
  encoded: 0, ending: Promise.resolve(),
  sound: { base: null, samples: 0, held: { pieces: [], frames: 0, ms: 0 }, out: { last: null } },
  sampleRate: R.SAMPLE_RATE,
  running: true,
};

function post(message, transfer) {
  self.postMessage(message, transfer || []);
}

function failure(prefix, e) {
  post({ t: 'error', message: prefix + (e && e.message !== undefined ? e.message : String(e)) });
}

function compose(frame) {
  const { g, W, H } = st;
  if (frame) {
    const r = R.coverRect(frame.displayWidth, frame.displayHeight, W, H);
    g.drawImage(frame, r.x, r.y, r.w, r.h);
  } else {
    g.fillStyle = '#000';
    g.fillRect(0, 0, W, H);
  }
  const now = performance.now();
  let k = 1;
  if (st.previous) {
    k = Math.min(1, (now - st.fadeFrom) / R.FADE_MS);
    if (k < 1) {
      g.globalAlpha = 1 - k;
      g.drawImage(st.previous, 0, 0, W, H);
    } else {
      st.previous.close();
      st.previous = null;
    }
  }
  // A bottom bar sits just above the moving line's band.
  const lift = st.ticker && !st.barTop ? st.tickerH : 0;
  if (st.overlay) {
    g.globalAlpha = k;
    g.drawImage(st.overlay, 0, -lift, W, H);
  }
  g.globalAlpha = 1;
  if (st.ticker) {
    g.globalAlpha = 0.78;
    g.fillStyle = '#000';
    g.fillRect(0, H - st.tickerH, W, st.tickerH);
    g.globalAlpha = 1;
    for (const x of R.tickerPositions(now - st.tickerStart, st.tickerSpeed, st.ticker.width, W)) {
      g.drawImage(st.ticker, x, H - st.tickerH);
    }
  }
}

// One camera frame, or one timer tick without a camera.
function onFrame(frame) {
  try {
    const now = performance.now();
    const encoder = st.live ? st.venc : null;
    const step = R.frameStep(st.frame, now, st.FPS, encoder ? encoder.encodeQueueSize : null);
    if (!step.take) return;
    compose(frame);
    if (frame) frame.close();
    frame = null;
    if (!step.encode) return;
    const stamp = R.videoStamp(now, st.t0, st.FPS);
    const picture = new VideoFrame(st.canvas, stamp);
    try {
      encoder.encode(picture, { keyFrame: step.key });
    } finally {
      picture.close();
    }
  } catch (e) {
    failure('', e);
  } finally {
    if (frame) frame.close();
  }
}

// The page hands over camera frames and sound pieces through message ports (this web view can neither
// make media tracks into streams nor transfer streams); each port is read as a stream here.
function portStream(port) {
  return new ReadableStream({
    start(controller) {
      port.onmessage = (e) => controller.enqueue(e.data);
    },
    cancel() {
      port.close();
    },
  });
}

async function readCamera(stream) {
  const reader = stream.getReader();
  try {
    for (;;) {
      const { value, done } = await reader.read();
      if (done) break;
      if (!st.running) {
        value.close();
        break;
      }
      onFrame(value);
    }
  } catch (e) {
    if (st.running) failure('Camera: ', e);
  } finally {
    reader.cancel().catch(() => {});
  }
}

// A piece of sound from the page's sound taker: {sampleRate, numberOfFrames, numberOfChannels, data: planar
// 32-bit floats, channel c at c × numberOfFrames}.
function onSound(piece) {
  try {
    if (!(st.live && st.aenc)) return;
    const held = st.sound.held;
    const ms = R.stampSound(st.sound, performance.now() - st.t0, piece.numberOfFrames, piece.sampleRate);
    // A re-synced stamp starts a new run of sound.
    if (held.frames > 0 && Math.abs(ms - (held.ms + (held.frames / piece.sampleRate) * 1000)) > 1) encodeHeld();
    if (held.frames === 0) held.ms = ms;
    held.pieces.push(piece);
    held.frames += piece.numberOfFrames;
    if (held.frames >= R.SOUND_BATCH_FRAMES) encodeHeld();
  } catch (e) {
    failure('Sound encoder: ', e);
  }
}

// The sound encoder costs about the same for each call whatever its length, so sound is encoded a few
// pieces at a time: one piece per call falls behind on a busy computer.
function encodeHeld() {
  const held = st.sound.held;
  if (held.frames === 0) return;
  const joined = R.joinSound(held.pieces);
  const ms = held.ms;
  st.sound.held = { pieces: [], frames: 0, ms: 0 };
  const data = new AudioData({ format: 'f32-planar', ...joined, timestamp: R.whole(ms * 1000) });
  try {
    st.aenc.encode(data);
  } finally {
    data.close();
  }
}

async function readSound(stream) {
  const reader = stream.getReader();
  try {
    for (;;) {
      const { value, done } = await reader.read();
      if (done) break;
      if (!st.running) break;
      onSound(value);
    }
  } catch (e) {
    if (st.running) failure('Sound: ', e);
  } finally {
    reader.cancel().catch(() => {});
  }
}

function copyBuffer(source) {
  const view = ArrayBuffer.isView(source) ? new Uint8Array(source.buffer, source.byteOffset, source.byteLength) : new Uint8Array(source);
  return view.slice().buffer;
}

function onOutput(chunk, meta, configKind) {
  const config = meta && meta.decoderConfig;
  if (config && config.description) {
    const data = copyBuffer(config.description);
    post({ t: 'packet', kind: configKind, key: false, ts: 0, data }, [data]);
  }
  const data = new ArrayBuffer(chunk.byteLength);
  chunk.copyTo(data);
  if (configKind === 0) st.encoded += 1;
  const ms = configKind === 0 ? chunk.timestamp / 1000 : R.aacStamp(st.sound.out, chunk.timestamp / 1000, st.sampleRate);
  post({ t: 'packet', kind: configKind + 1, key: chunk.type === 'key', ts: Math.max(0, R.whole(ms)), data }, [data]);
}

async function startLive(m) {
  const run = ++st.liveRun;
  st.kbps = m.kbps;
  const base = R.videoConfig(st.W, st.H, st.kbps, st.FPS);
  let config = base;
  try {
    const constant = { ...base, bitrateMode: 'constant' };
    if ((await VideoEncoder.isConfigSupported(constant)).supported) config = constant;
  } catch (_) {
    // The encoder's own bitrate mode then.
  }
  if (run !== st.liveRun) return;
  const venc = new VideoEncoder({ output: (c, meta) => onOutput(c, meta, 0), error: (e) => failure('Video encoder: ', e) });
  venc.configure(config);
  let aenc = null;
  st.sampleRate = m.sampleRate || R.SAMPLE_RATE;
  if (m.audio !== false) {
    aenc = new AudioEncoder({ output: (c, meta) => onOutput(c, meta, 2), error: (e) => failure('Sound encoder: ', e) });
    aenc.configure({
      codec: 'mp4a.40.2', sampleRate: st.sampleRate, numberOfChannels: m.channels || R.CHANNELS,
      bitrate: (m.audioKbps || R.AUDIO_KBPS) * 1000,
    });
  }
  st.venc = venc;
  st.aenc = aenc;
  st.t0 = performance.now();
  st.frame.frameNo = 0;
  st.frame.skipped = 0;
  st.encoded = 0;
  st.sound = { base: null, samples: 0, held: { pieces: [], frames: 0, ms: 0 }, out: { last: null } };
  st.live = true;
  st.statsTimer = setInterval(postStats, 1000);
}

function postStats() {
  if (!st.live) return;
  post({
    t: 'stats', frames: st.frame.frames, venc: st.venc ? st.venc.state : 'none', encoded: st.encoded,
    skipped: st.frame.skipped, queue: st.venc ? st.venc.encodeQueueSize : 0,
    seconds: Math.floor((performance.now() - st.t0) / 1000),
  });
}

// Both encoders leave the state at once; their last chunks still come out while they flush. Each encoder is
// closed only after its flush, and `st.ending` holds the flushes still running so that nothing is closed
// or ended under them.
async function stopLive() {
  st.live = false;
  st.liveRun += 1;
  clearInterval(st.statsTimer);
  if (st.aenc) {
    try {
      encodeHeld();
    } catch (e) {
      failure('Sound encoder: ', e);
    }
  }
  const encoders = [st.venc, st.aenc].filter(Boolean);
  st.venc = null;
  st.aenc = null;
  st.ending = Promise.all([st.ending, ...encoders.map(finishEncoder)]);
  await st.ending;
}

async function finishEncoder(encoder) {
  try {
    await encoder.flush();
  } catch (_) {
    // Nothing more comes out of it.
  }
  try {
    encoder.close();
  } catch (_) {
    // Already closed by its own error.
  }
}

async function bench(w, h) {
  const canvas = new OffscreenCanvas(w, h);
  const g = canvas.getContext('2d');
  let chunks = 0;
  const encoder = new VideoEncoder({ output: () => { chunks += 1; }, error: () => {} });
  encoder.configure({ codec: R.videoCodec(h), width: w, height: h, bitrate: 2500000, framerate: 30, avc: { format: 'avc' },
    latencyMode: 'realtime' });
  const start = performance.now();
  for (let i = 0; i < 60; i++) {
    g.fillStyle = `hsl(${i * 6}, 50%, 40%)`;
    g.fillRect(0, 0, w, h);
    for (let k = 0; k < 60; k++) {
      g.fillStyle = `rgba(${(k * 41) % 255}, 90, ${(i * 4) % 255}, 0.6)`;
      g.fillRect((k * 97 + i * 9) % w, (k * 61) % h, w / 10, h / 10);
    }
    const frame = new VideoFrame(canvas, { timestamp: i * 33333 });
    try {
      encoder.encode(frame, { keyFrame: i === 0 });
    } finally {
      frame.close();
    }
    while (encoder.encodeQueueSize > 2) await new Promise((resolve) => setTimeout(resolve, 1));
  }
  try {
    await encoder.flush();
  } catch (_) {
    // Counted what came out.
  }
  const seconds = (performance.now() - start) / 1000;
  try {
    encoder.close();
  } catch (_) {
    // Closed by an error.
  }
  post({ t: 'bench', fps: R.whole(chunks / seconds) });
}

function init(m) {
  st.W = m.width || 1280;
  st.H = m.height || 720;
  st.FPS = m.fps || R.FPS;
  st.canvas = m.canvas;
  st.canvas.width = st.W;
  st.canvas.height = st.H;
  // In main memory, like the page's pictures: each frame is read back for the encoder anyway, and a GPU
  // canvas's frames would carry textures of this thread's graphics context to the encoder's threads.
  st.g = st.canvas.getContext('2d', { alpha: false, desynchronized: true, willReadFrequently: true });
  st.g.imageSmoothingQuality = 'medium';
  if (m.video) {
    readCamera(portStream(m.video));
  } else {
    st.noCamera = true;
    st.timer = setInterval(() => onFrame(null), 1000 / st.FPS);
  }
  if (m.audio) readSound(portStream(m.audio));
  compose(null);
}

function setOverlay(m) {
  if (m.fade && st.overlay) {
    if (st.previous) st.previous.close();
    st.previous = st.overlay;
    st.fadeFrom = performance.now();
  } else if (st.overlay) {
    st.overlay.close();
  }
  st.overlay = m.bitmap || null;
  st.barTop = !!m.top;
  if (st.noCamera && !st.live && st.g) compose(null);
}

function setTicker(m) {
  if (st.ticker) st.ticker.close();
  st.ticker = m.bitmap || null;
  st.tickerH = m.height || 0;
  st.tickerSpeed = m.speed || 140;
  st.tickerStart = performance.now();
}

async function stop() {
  st.running = false;
  clearInterval(st.timer);
  await stopLive();
  for (const bitmap of [st.overlay, st.previous, st.ticker]) if (bitmap) bitmap.close();
  self.close();
}

self.onmessage = async (e) => {
  const m = e.data || {};
  try {
    if (m.t === 'init') init(m);
    else if (m.t === 'overlay') setOverlay(m);
    else if (m.t === 'ticker') setTicker(m);
    else if (m.t === 'live' && m.on) await startLive(m);
    // Every encoded piece has been posted by now: the page may end the stream.
    else if (m.t === 'live') await stopLive().then(() => post({ t: 'stopped' }));
    else if (m.t === 'bench') await bench(m.width, m.height);
    else if (m.t === 'stop') await stop();
  } catch (err) {
    failure('', err);
  }
};
