// The rules of going live that need no page or worker: sizes, timing, stamps, packing, verdicts and texts.
// A plain script: the main page loads it before golive.js, the compositing worker with importScripts, and
// node's tests in a vm context. Everything is on `LiveRules`.
(function (scope) {
  'use strict';

  // quality -> [width, height, video kbit/s]
  const SIZES = { 1080: [1920, 1080, 4500], 720: [1280, 720, 2500], 480: [854, 480, 1200] };
  const FPS = 30;
  const AUDIO_KBPS = 128;
  const SAMPLE_RATE = 48000;
  const CHANNELS = 2;
  const FADE_MS = 300;
  const QUEUE_LIMIT = 2;
  const RESYNC_MS = 250;
  const TICKER_MAX_WIDTH = 16000;
  const HEADER_BYTES = 10;
  const SOUND_BATCH_FRAMES = 4096;
  const AAC_FRAME = 1024;
  const STOP_MIN_MS = 400;
  const STOP_MAX_MS = 5000;

  // Nearest whole number, a half going up.
  function whole(x) {
    return Math.floor(x + 0.5);
  }

  // Frames closer than one frame time (less a 4 ms allowance) to the last one taken are dropped.
  function frameDue(now, lastFrameAt, fps) {
    return now - lastFrameAt >= 1000 / fps - 4;
  }

  // A slow encoder skips a frame rather than queue it.
  function encoderBehind(queueSize) {
    return queueSize > QUEUE_LIMIT;
  }

  // One key frame every two seconds of encoded pictures; frameNo counts encoded frames only.
  function isKeyFrame(frameNo, fps) {
    return frameNo % (fps * 2) === 0;
  }

  // Taking one frame: the gate, then the encoder's queue. `st` holds lastFrameAt, frames, frameNo and
  // skipped; `queue` is the video encoder's queue size, or null when nothing is being encoded.
  function frameStep(st, now, fps, queue) {
    if (!frameDue(now, st.lastFrameAt, fps)) return { take: false, encode: false, key: false };
    st.lastFrameAt = now;
    st.frames += 1;
    if (queue === null || queue === undefined) return { take: true, encode: false, key: false };
    if (encoderBehind(queue)) {
      st.skipped += 1;
      return { take: true, encode: false, key: false };
    }
    const key = isKeyFrame(st.frameNo, fps);
    st.frameNo += 1;
    return { take: true, encode: true, key };
  }

  // H.264 Main profile: level 4.0 from 1080 lines up, else level 3.1.
  function videoCodec(height) {
    return height >= 1080 ? 'avc1.4D4028' : 'avc1.4D401F';
  }

  function videoConfig(width, height, kbps, fps) {
    return { codec: videoCodec(height), width, height, bitrate: kbps * 1000, framerate: fps, avc: { format: 'avc' },
      latencyMode: 'realtime' };
  }

  // Video timestamps in microseconds from the worker clock; frame duration at the frame rate.
  function videoStamp(now, t0, fps) {
    return { timestamp: whole((now - t0) * 1000), duration: whole(1000000 / fps) };
  }

  // Sound timestamps from counted samples, re-synced to the computer's clock only when they drift more than
  // 250 ms. `clock` is {base (ms or null), samples}; answers the piece's start in ms and counts its frames.
  function stampSound(clock, now, frames, sampleRate) {
    if (clock.base === null || clock.base === undefined) {
      clock.base = now;
      clock.samples = 0;
    }
    let ms = clock.base + (clock.samples / sampleRate) * 1000;
    if (Math.abs(ms - now) > RESYNC_MS) {
      clock.base = now;
      clock.samples = 0;
      ms = now;
    }
    clock.samples += frames;
    return ms;
  }

  // Stamps of the AAC frames, in ms. Every frame that one call to the sound encoder gives out carries the
  // stamp of that call's sound, so a frame stamped no later than the one before follows it by one frame's
  // length (1024 samples). `clock` is {last: ms or null}.
  function aacStamp(clock, chunkMs, sampleRate) {
    const next = clock.last === null || clock.last === undefined ? -Infinity : clock.last + (AAC_FRAME / sampleRate) * 1000;
    clock.last = Math.max(chunkMs, next);
    return clock.last;
  }

  // Pieces of planar sound (channel c at c × numberOfFrames) joined into one piece of the same layout; all
  // have the first one's rate and channels.
  function joinSound(pieces) {
    const { sampleRate, numberOfChannels } = pieces[0];
    const numberOfFrames = pieces.reduce((n, p) => n + p.numberOfFrames, 0);
    const data = new Float32Array(numberOfFrames * numberOfChannels);
    let at = 0;
    for (const p of pieces) {
      const src = p.data instanceof Float32Array ? p.data : new Float32Array(p.data);
      for (let c = 0; c < numberOfChannels; c++) {
        data.set(src.subarray(c * p.numberOfFrames, (c + 1) * p.numberOfFrames), c * numberOfFrames + at);
      }
      at += p.numberOfFrames;
    }
    return { sampleRate, numberOfFrames, numberOfChannels, data };
  }

  // Camera picture scaled to cover the canvas, centred, overflow cropped equally on both sides.
  function coverRect(frameWidth, frameHeight, width, height) {
    const s = Math.max(width / frameWidth, height / frameHeight);
    const w = frameWidth * s;
    const h = frameHeight * s;
    return { x: (width - w) / 2, y: (height - h) / 2, w, h };
  }

  // The moving line's copies: the first enters at the right edge and moves left, and each further copy
  // follows a quarter of the picture width after the end of the one before, so the line never jumps.
  // Answers the left edges of the copies that are on the picture.
  function tickerPositions(elapsedMs, speed, textWidth, width) {
    const moved = (elapsedMs / 1000) * speed;
    const pitch = textWidth + 0.25 * width;
    const out = [];
    for (let n = Math.max(0, Math.floor((moved - width - textWidth) / pitch)); ; n++) {
      const x = width - moved + n * pitch;
      if (x >= width) break;
      if (x > -textWidth) out.push(x);
    }
    return out;
  }

  // The 10-byte MediaPacket headers and payloads back to back, in arrival order.
  function packPackets(queue) {
    let total = 0;
    for (const p of queue) total += HEADER_BYTES + p.data.byteLength;
    const body = new Uint8Array(total);
    const view = new DataView(body.buffer);
    let at = 0;
    for (const p of queue) {
      const payload = new Uint8Array(p.data);
      view.setUint8(at, p.kind);
      view.setUint8(at + 1, p.key ? 1 : 0);
      view.setUint32(at + 2, ((p.ts % 4294967296) + 4294967296) % 4294967296, true);
      view.setUint32(at + 6, payload.byteLength, true);
      body.set(payload, at + HEADER_BYTES);
      at += HEADER_BYTES + payload.byteLength;
    }
    return body;
  }

  // Configuration packets go out at once.
  function isConfigPacket(kind) {
    return kind === 0 || kind === 2;
  }

  // The size row for a quality; null when automatic quality has no stored pick yet (the speed test runs).
  function sizeFor(quality, storedAuto) {
    if (quality !== 'auto' && Object.hasOwn(SIZES, quality)) return SIZES[quality];
    if (quality === 'auto' && storedAuto && Object.hasOwn(SIZES, storedAuto)) return SIZES[storedAuto];
    return null;
  }

  // Automatic quality never picks 1080.
  function benchPick(fps) {
    return fps >= 55 ? '720' : '480';
  }

  // The moving line's band, font size and speed for a picture size.
  function tickerSizes(width, height) {
    const th = whole(height * 0.065);
    return { th, fs: whole(th * 0.58), speed: whole(width / 9) };
  }

  function tickerWidth(measured, fs) {
    return Math.min(TICKER_MAX_WIDTH, Math.ceil(measured * 1.15) + 2 * fs);
  }

  // Characters XML 1.0 does not allow (most C0 controls, lone surrogates, U+FFFE and U+FFFF) are dropped.
  function xmlText(text) {
    return String(text).replace(/[^\t\n\r\u0020-\uD7FF\uE000-\uFFFD\u{10000}-\u{10FFFF}]/gu, '');
  }

  // What the bar shows: visible or hidden, then the message, then the verse.
  function verseKey(snap) {
    const live = (snap && snap.live) || {};
    const verse = snap && snap.verse;
    return (live.visible ? 'v' : 'h') + (live.announcement ?? '') + (verse && verse.id !== undefined && verse.id !== null ? verse.id : '');
  }

  // One status poll: per destination the sending rate and whether it dropped frames; busy when the worker
  // skipped more than 2 frames since the last poll. `last` maps service -> {sent, dropped} and is updated.
  function pollVerdict(dests, last, skipped, lastSkipped) {
    let slow = false;
    const kbps = {};
    for (const d of dests) {
      const before = last[d.service] || { sent: d.sentBytes, dropped: d.droppedFrames };
      if (d.droppedFrames > before.dropped) slow = true;
      kbps[d.service] = whole(((d.sentBytes - before.sent) * 8) / 2 / 1000);
      last[d.service] = { sent: d.sentBytes, dropped: d.droppedFrames };
    }
    return { slow, busy: skipped - lastSkipped > 2, kbps };
  }

  // The status after a poll: [text or label key, kind], or null when it stays.
  function pollStatus(verdict, services, clock, label) {
    if (verdict.slow) return ['mv_s_slow', 'warn'];
    if (verdict.busy) return ['mv_s_cpu', 'warn'];
    const states = Object.values(services);
    if (states.length > 0 && states.every((s) => s.state === 'live')) return [label('mv_s_live') + ' ' + clock, 'live'];
    return null;
  }

  function clockText(seconds) {
    const s = Math.max(0, Math.floor(seconds));
    const two = (n) => String(n).padStart(2, '0');
    return Math.floor(s / 3600) + ':' + two(Math.floor(s / 60) % 60) + ':' + two(s % 60);
  }

  const SERVICE_NAMES = { youtube: 'YouTube', facebook: 'Facebook' };

  function destinationText(service, dest, label) {
    const name = SERVICE_NAMES[service] || service;
    let text;
    if (dest.state === 'live') text = label('mv_s_live') + (dest.kbps > 0 ? ' · ' + dest.kbps + ' kbps' : '');
    else if (dest.state === 'connecting') text = label('mv_s_connecting');
    else if (dest.state === 'retry') text = label('mv_s_retry') + (dest.message ? ' (' + dest.message + ')' : '');
    else text = label('mv_s_stopped');
    return name + ': ' + text;
  }

  // A `live` event for a destination not chosen changes nothing: answers whether it applied.
  function applyLiveEvent(services, payload) {
    if (!payload || !Object.hasOwn(services, payload.service)) return false;
    services[payload.service] = { ...services[payload.service], state: payload.state, message: payload.message || '' };
    return true;
  }

  // The chosen destinations in the order youtube, facebook: ticked and with a key that is not blank.
  function chosenServices(useYoutube, youtubeKey, useFacebook, facebookKey) {
    const chosen = [];
    if (useYoutube && youtubeKey.trim()) chosen.push('youtube');
    if (useFacebook && facebookKey.trim()) chosen.push('facebook');
    return chosen;
  }

  function meterPercent(peak) {
    return Math.min(100, whole((peak / 128) * 140));
  }

  function isLabelKey(text) {
    return typeof text === 'string' && /^mv_[a-z_]+$/.test(text);
  }

  const LABELS = {
    en: {
      mv_intro: 'Send the camera with the Gurbani bar straight to YouTube or Facebook. No OBS needed.',
      mv_camera: 'Camera',
      mv_nocam: 'No camera: Gurbani screen only',
      mv_mic: 'Sound',
      mv_quality: 'Picture quality',
      mv_q_auto: 'Automatic (suits this computer)',
      mv_q_1080: '1080p (strong computer and internet)',
      mv_q_720: '720p',
      mv_q_480: '480p (older laptop or slow internet)',
      mv_preview: 'Turn camera on',
      mv_preview_off: 'Turn camera off',
      mv_go: 'Go live',
      mv_stop: 'Stop live',
      mv_where: 'Where to go live',
      mv_show: 'Show',
      mv_hide: 'Hide',
      mv_yt_help: 'YouTube Studio, Create, Go live, Stream: copy the Stream key.',
      mv_fb_help: 'Facebook, Rere video, Streaming software: copy the Stream key. A persistent key does not change every time.',
      mv_ticker: 'Moving line along the bottom',
      mv_ticker_on: 'Show the moving line',
      mv_ticker_ph: 'For example: Langar is ready in the hall',
      mv_keys_saved: 'Kept on this computer only.',
      mv_keys_unread: 'The saved stream keys could not be read yet: this computer\'s keyring has not answered. Unlock it if it asks for your password; the keys show here as soon as it answers.',
      mv_s_off: 'The camera is off.',
      mv_s_preview: 'This is what will go live. Press Go live when ready.',
      mv_s_checking: 'Checking what this computer can manage…',
      mv_s_starting: 'Starting…',
      mv_s_live: 'Rere',
      mv_s_connecting: 'Connecting…',
      mv_s_retry: 'Connection lost. Trying again…',
      mv_s_stopped: 'Stopped',
      mv_s_slow: 'The internet is too slow for this quality: some frames are being skipped. Choose a lower quality next time.',
      mv_s_cpu: 'This computer is busy: some frames are being skipped. Choose 480p next time.',
      mv_need_dest: 'Tick YouTube or Facebook and paste its stream key.',
      mv_confirm_stop: 'Stop the live stream?',
      mv_chosen: 'Chosen for this computer:',
      mv_cam_denied: 'The system did not allow the camera. Check the camera permission for this user in the system\'s privacy settings, then try again.',
      mv_cam_busy: 'The camera is in use by another program (for example OBS or Zoom). Close it and try again.',
      mv_tip: 'You can keep using the rest of the app while live: the bar changes as you show lines.',
      mv_same: 'Follow the kirtan by listening hears this same sound (untick to keep its own microphone)',
    },
    pa: {
      mv_intro: 'ਕੈਮਰਾ ਅਤੇ ਗੁਰਬਾਣੀ ਦੀ ਪੱਟੀ ਸਿੱਧੀ YouTube ਜਾਂ Facebook ਤੇ ਭੇਜੋ। OBS ਦੀ ਲੋੜ ਨਹੀਂ।',
      mv_camera: 'ਕੈਮਰਾ',
      mv_nocam: 'ਕੈਮਰਾ ਨਹੀਂ: ਸਿਰਫ਼ ਗੁਰਬਾਣੀ ਸਕਰੀਨ',
      mv_mic: 'ਆਵਾਜ਼',
      mv_quality: 'ਤਸਵੀਰ ਦੀ ਕੁਆਲਿਟੀ',
      mv_q_auto: 'ਆਪਣੇ ਆਪ (ਇਸ ਕੰਪਿਊਟਰ ਮੁਤਾਬਕ)',
      mv_q_1080: '1080p (ਤਕੜਾ ਕੰਪਿਊਟਰ ਅਤੇ ਇੰਟਰਨੈੱਟ)',
      mv_q_720: '720p',
      mv_q_480: '480p (ਪੁਰਾਣਾ ਲੈਪਟਾਪ ਜਾਂ ਹੌਲੀ ਇੰਟਰਨੈੱਟ)',
      mv_preview: 'ਕੈਮਰਾ ਚਾਲੂ ਕਰੋ',
      mv_preview_off: 'ਕੈਮਰਾ ਬੰਦ ਕਰੋ',
      mv_go: 'ਲਾਈਵ ਜਾਓ',
      mv_stop: 'ਲਾਈਵ ਬੰਦ ਕਰੋ',
      mv_where: 'ਕਿੱਥੇ ਲਾਈਵ ਜਾਣਾ ਹੈ',
      mv_show: 'ਵਿਖਾਓ',
      mv_hide: 'ਲੁਕਾਓ',
      mv_yt_help: 'YouTube Studio, Create, Go live, Stream ਵਿੱਚੋਂ Stream key ਕਾਪੀ ਕਰੋ।',
      mv_fb_help: 'Facebook, Rere video, Streaming software ਵਿੱਚੋਂ Stream key ਕਾਪੀ ਕਰੋ। Persistent key ਹਰ ਵਾਰ ਨਹੀਂ ਬਦਲਦੀ।',
      mv_ticker: 'ਹੇਠਾਂ ਚੱਲਣ ਵਾਲੀ ਪੱਟੀ',
      mv_ticker_on: 'ਚੱਲਣ ਵਾਲੀ ਪੱਟੀ ਵਿਖਾਓ',
      mv_ticker_ph: 'ਜਿਵੇਂ: ਲੰਗਰ ਹਾਲ ਵਿੱਚ ਤਿਆਰ ਹੈ',
      mv_keys_saved: 'ਸਿਰਫ਼ ਇਸੇ ਕੰਪਿਊਟਰ ਤੇ ਰੱਖੀ ਜਾਂਦੀ ਹੈ।',
      mv_keys_unread: 'ਸੰਭਾਲੀ ਹੋਈ ਸਟ੍ਰੀਮ ਕੀ ਅਜੇ ਪੜ੍ਹੀ ਨਹੀਂ ਜਾ ਸਕੀ: ਇਸ ਕੰਪਿਊਟਰ ਦੀ ਕੀਰਿੰਗ (keyring) ਨੇ ਅਜੇ ਜਵਾਬ ਨਹੀਂ ਦਿੱਤਾ। ਜੇ ਉਹ ਪਾਸਵਰਡ ਮੰਗੇ ਤਾਂ ਉਸ ਨੂੰ ਖੋਲ੍ਹੋ; ਜਵਾਬ ਆਉਂਦੇ ਹੀ ਕੀ ਇੱਥੇ ਦਿਸੇਗੀ।',
      mv_s_off: 'ਕੈਮਰਾ ਬੰਦ ਹੈ।',
      mv_s_preview: 'ਇਹੀ ਲਾਈਵ ਜਾਵੇਗਾ। ਤਿਆਰ ਹੋਵੋ ਤਾਂ ਲਾਈਵ ਜਾਓ ਦਬਾਓ।',
      mv_s_checking: 'ਵੇਖ ਰਿਹਾ ਹੈ ਕਿ ਇਹ ਕੰਪਿਊਟਰ ਕਿੰਨਾ ਸਾਂਭ ਸਕਦਾ ਹੈ…',
      mv_s_starting: 'ਸ਼ੁਰੂ ਹੋ ਰਿਹਾ ਹੈ…',
      mv_s_live: 'ਲਾਈਵ',
      mv_s_connecting: 'ਜੁੜ ਰਿਹਾ ਹੈ…',
      mv_s_retry: 'ਕੁਨੈਕਸ਼ਨ ਟੁੱਟ ਗਿਆ। ਮੁੜ ਜੁੜ ਰਿਹਾ ਹੈ…',
      mv_s_stopped: 'ਬੰਦ',
      mv_s_slow: 'ਇਸ ਕੁਆਲਿਟੀ ਲਈ ਇੰਟਰਨੈੱਟ ਹੌਲੀ ਹੈ: ਕੁਝ ਫ਼ਰੇਮ ਛੱਡੇ ਜਾ ਰਹੇ ਹਨ। ਅਗਲੀ ਵਾਰ ਘੱਟ ਕੁਆਲਿਟੀ ਚੁਣੋ।',
      mv_s_cpu: 'ਕੰਪਿਊਟਰ ਉੱਤੇ ਭਾਰ ਹੈ: ਕੁਝ ਫ਼ਰੇਮ ਛੱਡੇ ਜਾ ਰਹੇ ਹਨ। ਅਗਲੀ ਵਾਰ 480p ਚੁਣੋ।',
      mv_need_dest: 'YouTube ਜਾਂ Facebook ਤੇ ਟਿੱਕ ਲਾਓ ਅਤੇ ਉਸਦੀ ਸਟ੍ਰੀਮ ਕੀ ਪਾਓ।',
      mv_confirm_stop: 'ਲਾਈਵ ਬੰਦ ਕਰੀਏ?',
      mv_chosen: 'ਇਸ ਕੰਪਿਊਟਰ ਲਈ ਚੁਣਿਆ:',
      mv_cam_denied: 'ਸਿਸਟਮ ਨੇ ਕੈਮਰੇ ਦੀ ਇਜਾਜ਼ਤ ਨਹੀਂ ਦਿੱਤੀ। ਸਿਸਟਮ ਦੀਆਂ ਪਰਦੇਦਾਰੀ ਸੈਟਿੰਗਾਂ ਵਿੱਚ ਇਸ ਵਰਤੋਂਕਾਰ ਲਈ ਕੈਮਰੇ ਦੀ ਇਜਾਜ਼ਤ ਵੇਖੋ, ਫਿਰ ਦੁਬਾਰਾ ਕੋਸ਼ਿਸ਼ ਕਰੋ।',
      mv_cam_busy: 'ਕੈਮਰਾ ਕਿਸੇ ਹੋਰ ਪ੍ਰੋਗਰਾਮ (ਜਿਵੇਂ OBS ਜਾਂ Zoom) ਵਿੱਚ ਚੱਲ ਰਿਹਾ ਹੈ। ਉਸਨੂੰ ਬੰਦ ਕਰਕੇ ਮੁੜ ਕੋਸ਼ਿਸ਼ ਕਰੋ।',
      mv_tip: 'ਲਾਈਵ ਦੌਰਾਨ ਬਾਕੀ ਐਪ ਵਰਤਦੇ ਰਹੋ: ਜੋ ਪੰਕਤੀ ਤੁਸੀਂ ਲਾਓਗੇ ਉਹੀ ਪੱਟੀ ਵਿੱਚ ਆਵੇਗੀ।',
      mv_same: 'ਕੀਰਤਨ ਸੁਣ ਕੇ ਨਾਲ ਚੱਲਣਾ ਵੀ ਇਹੀ ਆਵਾਜ਼ ਸੁਣੇ (ਆਪਣਾ ਵੱਖਰਾ ਮਾਈਕ ਰੱਖਣ ਲਈ ਟਿੱਕ ਹਟਾਓ)',
    },
    hi: {
      mv_intro: 'कैमरा और गुरबाणी की पट्टी सीधे YouTube या Facebook पर भेजें। OBS की ज़रूरत नहीं।',
      mv_camera: 'कैमरा',
      mv_nocam: 'कैमरा नहीं: सिर्फ़ गुरबाणी स्क्रीन',
      mv_mic: 'आवाज़',
      mv_quality: 'तस्वीर की क्वालिटी',
      mv_q_auto: 'अपने आप (इस कंप्यूटर के हिसाब से)',
      mv_q_1080: '1080p (तेज़ कंप्यूटर और इंटरनेट)',
      mv_q_720: '720p',
      mv_q_480: '480p (पुराना लैपटॉप या धीमा इंटरनेट)',
      mv_preview: 'कैमरा चालू करें',
      mv_preview_off: 'कैमरा बंद करें',
      mv_go: 'लाइव जाएँ',
      mv_stop: 'लाइव बंद करें',
      mv_where: 'कहाँ लाइव जाना है',
      mv_show: 'दिखाएँ',
      mv_hide: 'छिपाएँ',
      mv_yt_help: 'YouTube Studio, Create, Go live, Stream में से Stream key कॉपी करें।',
      mv_fb_help: 'Facebook, Rere video, Streaming software में से Stream key कॉपी करें। Persistent key हर बार नहीं बदलती।',
      mv_ticker: 'नीचे चलने वाली पट्टी',
      mv_ticker_on: 'चलने वाली पट्टी दिखाएँ',
      mv_ticker_ph: 'जैसे: लंगर हॉल में तैयार है',
      mv_keys_saved: 'सिर्फ़ इसी कंप्यूटर पर रखी जाती है।',
      mv_keys_unread: 'सहेजी गई स्ट्रीम की अभी पढ़ी नहीं जा सकी: इस कंप्यूटर की कीरिंग (keyring) ने अभी जवाब नहीं दिया। अगर वह पासवर्ड माँगे तो उसे खोलें; जवाब आते ही की यहाँ दिखेगी।',
      mv_s_off: 'कैमरा बंद है।',
      mv_s_preview: 'यही लाइव जाएगा। तैयार हों तो लाइव जाएँ दबाएँ।',
      mv_s_checking: 'देख रहा है कि यह कंप्यूटर कितना संभाल सकता है…',
      mv_s_starting: 'शुरू हो रहा है…',
      mv_s_live: 'लाइव',
      mv_s_connecting: 'जुड़ रहा है…',
      mv_s_retry: 'कनेक्शन टूट गया। फिर से जुड़ रहा है…',
      mv_s_stopped: 'बंद',
      mv_s_slow: 'इस क्वालिटी के लिए इंटरनेट धीमा है: कुछ फ़्रेम छोड़े जा रहे हैं। अगली बार कम क्वालिटी चुनें।',
      mv_s_cpu: 'कंप्यूटर पर भार है: कुछ फ़्रेम छोड़े जा रहे हैं। अगली बार 480p चुनें।',
      mv_need_dest: 'YouTube या Facebook पर टिक लगाएँ और उसकी स्ट्रीम की डालें।',
      mv_confirm_stop: 'लाइव बंद करें?',
      mv_chosen: 'इस कंप्यूटर के लिए चुना:',
      mv_cam_denied: 'सिस्टम ने कैमरे की अनुमति नहीं दी। सिस्टम की निजता सेटिंग्स में इस उपयोगकर्ता के लिए कैमरे की अनुमति जाँचें, फिर दोबारा कोशिश करें।',
      mv_cam_busy: 'कैमरा किसी और प्रोग्राम (जैसे OBS या Zoom) में चल रहा है। उसे बंद करके फिर कोशिश करें।',
      mv_tip: 'लाइव के दौरान बाकी ऐप इस्तेमाल करते रहें: जो पंक्ति आप लगाएँगे वही पट्टी में आएगी।',
      mv_same: 'कीर्तन सुनकर साथ चलना भी यही आवाज़ सुने (अपना अलग माइक रखने के लिए टिक हटाएँ)',
    },
  };

  // The stream is ended once the worker has put out all it encoded (`flushed` settles), never sooner than
  // STOP_MIN_MS and never later than STOP_MAX_MS, so an encoder that never finishes cannot keep it open.
  // `sleep(ms)` answers a promise kept after ms. Answers whether the worker finished in time.
  function endOfStream(flushed, sleep) {
    const finished = Promise.race([flushed.then(() => true, () => true), sleep(STOP_MAX_MS).then(() => false)]);
    return Promise.all([finished, sleep(STOP_MIN_MS)]).then(([done]) => done);
  }

  // A label in the language, else English, else the key itself.
  function labelIn(tables, lang, key) {
    const table = tables[lang];
    if (table && Object.hasOwn(table, key)) return table[key];
    if (tables.en && Object.hasOwn(tables.en, key)) return tables.en[key];
    return key;
  }

  scope.LiveRules = Object.freeze({
    SIZES, FPS, AUDIO_KBPS, SAMPLE_RATE, CHANNELS, FADE_MS, TICKER_MAX_WIDTH, HEADER_BYTES, STOP_MIN_MS,
    STOP_MAX_MS, LABELS,
    whole, frameDue, encoderBehind, frameStep, isKeyFrame, videoCodec, videoConfig, videoStamp, stampSound, coverRect,
    tickerPositions, packPackets, isConfigPacket, sizeFor, benchPick, tickerSizes, tickerWidth, xmlText, verseKey,
    pollVerdict, pollStatus, clockText, destinationText, applyLiveEvent, chosenServices, meterPercent, isLabelKey,
    labelIn, endOfStream, joinSound, aacStamp,
    SOUND_BATCH_FRAMES,
  });
})(globalThis);
