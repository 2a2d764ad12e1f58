// What going live needs of this web view, checked in the real page: encoders with constant bitrate, the
// microphone with its processing off, the 48 kHz sound path, the SVG picture drawn untainted, and the
// worker making both streams from camera frames and sound pieces handed over through ports. Prints one
// PASS or FAIL line per check; the media track streams that this view lacks are reported, not required.
probe.run(async () => {
  const { print } = probe;
  let failed = 0;
  async function check(name, fn) {
    try {
      await print('PASS ' + name + ' ' + ((await fn()) ?? ''));
    } catch (e) {
      failed += 1;
      await print('FAIL ' + name + ' ' + ((e && e.message) || e));
    }
  }
  const assert = (ok, text) => { if (!ok) throw new Error(text); };
  const R = window.LiveRules;

  await check('encoders-constant-bitrate', async () => {
    for (const h of [1080, 720, 480]) {
      const w = R.SIZES[h][0];
      const video = { ...R.videoConfig(w, h, R.SIZES[h][2], 30), bitrateMode: 'constant' };
      assert((await VideoEncoder.isConfigSupported(video)).supported, 'H.264 ' + h);
    }
    const audio = { codec: 'mp4a.40.2', sampleRate: 48000, numberOfChannels: 2, bitrate: 128000, bitrateMode: 'constant' };
    assert((await AudioEncoder.isConfigSupported(audio)).supported, 'AAC');
  });

  await check('media-track-streams', () =>
    `MediaStreamTrackProcessor ${typeof MediaStreamTrackProcessor}; stream transfer ${(() => {
      const s = new ReadableStream();
      try { new MessageChannel().port1.postMessage(s, [s]); return 'works'; } catch (_) { return 'refused'; }
    })()}`);

  let mic = null;
  await check('microphone-processing-off', async () => {
    mic = await navigator.mediaDevices.getUserMedia({ audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false } });
    const track = mic.getAudioTracks()[0];
    assert(track.readyState === 'live', 'track ' + track.readyState);
    assert(track.getSettings().echoCancellation === false, 'echo cancellation on');
    return track.label;
  });

  let audio = null;
  let soundPort = null;
  await check('sound-48k-stereo-pieces', async () => {
    audio = new AudioContext({ sampleRate: 48000 });
    assert(audio.sampleRate === 48000, 'rate ' + audio.sampleRate);
    await audio.audioWorklet.addModule('live-sound.js');
    const taker = new AudioWorkletNode(audio, 'live-sound', { channelCount: 2, channelCountMode: 'explicit' });
    const silent = audio.createGain();
    silent.gain.value = 0;
    audio.createMediaStreamSource(mic).connect(taker).connect(silent).connect(audio.destination);
    await audio.resume();
    const probeChannel = new MessageChannel();
    taker.port.postMessage(probeChannel.port1, [probeChannel.port1]);
    const piece = await new Promise((resolve) => { probeChannel.port2.onmessage = (e) => resolve(e.data); });
    assert(piece.sampleRate === 48000 && piece.numberOfChannels === 2 && piece.data.length === 2 * piece.numberOfFrames,
      'piece ' + JSON.stringify({ ...piece, data: piece.data.length }));
    probeChannel.port2.close();
    const channel = new MessageChannel();
    taker.port.postMessage(channel.port1, [channel.port1]);
    soundPort = channel.port2;
    return piece.numberOfFrames + ' frames a piece';
  });

  await check('svg-picture-untainted', async () => {
    const svg = '<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20"><foreignObject width="100%" height="100%">' +
      '<div xmlns="http://www.w3.org/1999/xhtml"><style>.a{width:40px;height:20px;background:#0a0}</style><div class="a"></div></div>' +
      '</foreignObject></svg>';
    const image = new Image();
    image.src = 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(svg);
    await image.decode();
    const canvas = document.createElement('canvas');
    canvas.width = 40;
    canvas.height = 20;
    const g = canvas.getContext('2d');
    g.drawImage(image, 0, 0);
    const pixel = [...g.getImageData(20, 10, 1, 1).data].join(',');
    assert(pixel === '0,170,0,255', 'pixel ' + pixel);
    (await createImageBitmap(canvas)).close();
  });

  await check('worker-encodes-camera-and-sound', async () => {
    // As the view does before it opens a camera.
    await window.mirevalt.invoke('live_compositing');
    // A drawn picture stands in for the camera: its frames go to the worker as the view's camera frames do.
    const source = document.createElement('canvas');
    source.width = 640;
    source.height = 480;
    const sg = source.getContext('2d');
    const painter = setInterval(() => { sg.fillStyle = `hsl(${performance.now() % 360}, 60%, 50%)`; sg.fillRect(0, 0, 640, 480); }, 30);
    const video = document.createElement('video');
    video.muted = true;
    video.srcObject = source.captureStream(30);
    await video.play();
    const frames = new MessageChannel();
    const next = () => {
      const frame = new VideoFrame(video, { timestamp: Math.round(performance.now() * 1000) });
      frames.port1.postMessage(frame, [frame]);
      if (!done) video.requestVideoFrameCallback(next);
    };
    let done = false;
    video.requestVideoFrameCallback(next);
    const worker = new Worker('live-worker.js');
    const kinds = [0, 0, 0, 0];
    let firstVideoKey = null;
    const errors = [];
    worker.onmessage = (e) => {
      const m = e.data;
      if (m.t === 'packet') {
        kinds[m.kind] += 1;
        if (m.kind === 1 && firstVideoKey === null) firstVideoKey = m.key;
      } else if (m.t === 'error') errors.push(m.message);
    };
    const canvas = document.createElement('canvas').transferControlToOffscreen();
    worker.postMessage({ t: 'init', canvas, width: 1280, height: 720, fps: 30, video: frames.port2, audio: soundPort },
      [canvas, frames.port2, soundPort]);
    worker.postMessage({ t: 'live', on: true, kbps: 2500, audioKbps: 128, sampleRate: 48000, channels: 2 });
    await probe.until('packets of all four kinds', () => kinds.every((n) => n > 0) && kinds[1] > 10, 20000)
      .catch((e) => { throw new Error(e.message + ': ' + kinds + ' ' + errors); });
    worker.postMessage({ t: 'stop' });
    done = true;
    clearInterval(painter);
    assert(firstVideoKey === true, 'the first video chunk is not a key frame');
    assert(errors.length === 0, errors.join('; '));
    return 'packets by kind ' + kinds.join(',');
  });

  if (mic) mic.getTracks().forEach((t) => t.stop());
  if (audio) await audio.close();
  if (failed) throw new Error(failed + ' capability checks failed');
});
