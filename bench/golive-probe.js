// The go-live benchmark's script in the live probe (after tests/gui/live/lib.js and the lines that define
// SECONDS, LINE_SECONDS, ALONE, SHOW_KEYS and STREAM_KEY): when ALONE, the speed test and the worker alone at
// 1280 × 720, 30 fps, no camera, for one minute; then the real view live for SECONDS with a new line shown
// every LINE_SECONDS. Prints one "FIGURE name value" line per figure and "MARK" lines that the shell side reads.
probe.run(async () => {
  const { $, print, until, choose, tick, type, press, dests } = probe;
  const { invoke } = window.mirevalt;
  const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  if (ALONE) {
    const tester = new Worker('live-worker.js');
    const speed = await new Promise((resolve) => {
      tester.onmessage = (e) => { if (e.data.t === 'bench') resolve(e.data.fps); };
      tester.postMessage({ t: 'bench', width: 1280, height: 720 });
    });
    tester.postMessage({ t: 'stop' });
    await print('FIGURE speed-test-fps ' + speed);

    const worker = new Worker('live-worker.js');
    let stats = null;
    let p0 = 0;
    const delays = [];
    worker.onmessage = (e) => {
      const m = e.data;
      if (m.t === 'stats') stats = m;
      if (m.t === 'packet' && m.kind === 1) delays.push(performance.now() - p0 - m.ts);
    };
    const canvas = document.createElement('canvas').transferControlToOffscreen();
    worker.postMessage({ t: 'init', canvas, width: 1280, height: 720, fps: 30, video: null, audio: null }, [canvas]);
    p0 = performance.now();
    worker.postMessage({ t: 'live', on: true, kbps: 2500, audioKbps: 128, sampleRate: 48000, channels: 2, audio: false });
    await wait(60000);
    worker.postMessage({ t: 'stop' });
    delays.sort((a, b) => a - b);
    await print('FIGURE worker-encoded-fps ' + (stats.encoded / stats.seconds).toFixed(1));
    await print('FIGURE worker-composed-fps ' + (stats.frames / stats.seconds).toFixed(1));
    await print('FIGURE worker-skipped-per-minute ' + Math.round((stats.skipped * 60) / stats.seconds));
    await print('FIGURE worker-frame-to-packet-ms-median ' + delays[delays.length >> 1].toFixed(1));
    await print('FIGURE worker-frame-to-packet-ms-p95 ' + delays[Math.floor(delays.length * 0.95)].toFixed(1));
  }

  await probe.openGoLive();
  choose('mv-cam', 'none');
  choose('mv-quality', '720');
  type('mv-key-yt', STREAM_KEY);
  tick('mv-use-yt', true);
  let liveAt = 0;
  new MutationObserver(() => { if (!$('mv-stop').hidden && !liveAt) liveAt = performance.now(); })
    .observe($('mv-stop'), { attributes: true, attributeFilter: ['hidden'] });
  press('mv-go');
  await until('live', () => dests().startsWith('live|'), 30000);
  await print('MARK live');
  const end = liveAt + SECONDS * 1000;
  for (let i = 0; performance.now() < end - LINE_SECONDS * 1000 - 2000; i++) {
    await wait(LINE_SECONDS * 1000);
    await invoke('show_line', SHOW_KEYS[i % SHOW_KEYS.length]);
    await print('MARK shown ' + ((performance.now() - liveAt) / 1000).toFixed(3));
  }
  await wait(end - performance.now());
  await print('MARK end');
  // The shell side takes its last sample on that mark, of the stream still running; what the stop frees or
  // makes would count against the stream.
  await wait(10000);
  await print('MARK stopping');
  press('mv-stop');
  await until('stopped', () => dests().startsWith('stopped|'), 15000);
});
