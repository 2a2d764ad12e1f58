// Checks of the shell's page API, run in the real web view. Each result goes to the probe program, which
// prints it; the GUI test reads the lines.
'use strict';

const results = [];
const MiB = 1024 * 1024;

function assert(cond, message) {
  if (!cond) throw new Error(message);
}

function canonical(value) {
  if (Array.isArray(value)) return value.map(canonical);
  if (value && typeof value === 'object') {
    return Object.fromEntries(Object.keys(value).sort().map((k) => [k, canonical(value[k])]));
  }
  return value;
}

function same(actual, expected, what) {
  const a = JSON.stringify(canonical(actual));
  const b = JSON.stringify(canonical(expected));
  assert(a === b, `${what}: got ${a}, expected ${b}`);
}

async function rejection(promise) {
  try {
    await promise;
  } catch (e) {
    return e;
  }
  throw new Error('resolved where a rejection was expected');
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function waitFor(cond, ms, what) {
  const end = performance.now() + ms;
  while (!cond()) {
    if (performance.now() > end) throw new Error('timed out waiting for ' + what);
    await sleep(10);
  }
}

async function sha256(bytes) {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
  return [...digest].map((b) => b.toString(16).padStart(2, '0')).join('');
}

function pattern(size) {
  const out = new Uint8Array(size);
  for (let i = 0; i < size; i++) out[i] = (i * 31 + 7) & 255;
  return out;
}

async function check(name, body) {
  let entry;
  try {
    entry = { name, ok: true, detail: String((await body()) ?? '') };
  } catch (e) {
    entry = { name, ok: false, detail: e instanceof Error ? `${e.message} (${String(e.stack).split('\n')[0]})` : String(e) };
  }
  results.push(entry);
  const li = document.createElement('li');
  li.className = entry.ok ? 'PASS' : 'FAIL';
  li.textContent = `${entry.ok ? 'PASS' : 'FAIL'} ${name} ${entry.detail}`;
  document.getElementById('out').append(li);
}

const { invoke, listen } = window.mirevalt;

async function run() {
  const loads = Number(sessionStorage.getItem('loads') || 0) + 1;
  sessionStorage.setItem('loads', String(loads));

  await check('encoders', async () => {
    const chunks = [];
    const video = new VideoEncoder({ output: (c) => chunks.push(c.byteLength), error: (e) => chunks.push(String(e)) });
    video.configure({ codec: 'avc1.42E01E', width: 320, height: 240, bitrate: 500000, framerate: 30 });
    const canvas = new OffscreenCanvas(320, 240);
    const g = canvas.getContext('2d');
    g.fillStyle = '#f0a202';
    g.fillRect(0, 0, 320, 240);
    for (let i = 0; i < 3; i++) {
      const frame = new VideoFrame(canvas, { timestamp: i * 33333 });
      video.encode(frame, { keyFrame: i === 0 });
      frame.close();
    }
    await video.flush();
    video.close();
    assert(chunks.length > 0 && chunks.every((c) => typeof c === 'number' && c > 0), 'video chunks ' + chunks);

    const audioChunks = [];
    const audio = new AudioEncoder({ output: (c) => audioChunks.push(c.byteLength), error: (e) => audioChunks.push(String(e)) });
    audio.configure({ codec: 'mp4a.40.2', sampleRate: 48000, numberOfChannels: 1, bitrate: 128000 });
    const samples = new Float32Array(48000 / 10);
    for (let i = 0; i < samples.length; i++) samples[i] = Math.sin(i / 10) * 0.3;
    for (let i = 0; i < 5; i++) {
      audio.encode(new AudioData({ format: 'f32', sampleRate: 48000, numberOfFrames: samples.length,
                                   numberOfChannels: 1, timestamp: i * 100000, data: samples }));
    }
    await audio.flush();
    audio.close();
    assert(audioChunks.length > 0 && audioChunks.every((c) => typeof c === 'number'), 'audio chunks ' + audioChunks);
    return `${chunks.length} video, ${audioChunks.length} audio chunks`;
  });

  await check('api-before-page-scripts', () => {
    same(window.apiAtFirstScript, 'object', 'typeof mirevalt in the first script');
    same([typeof invoke, typeof listen], ['function', 'function'], 'invoke and listen');
    assert(Object.isFrozen(window.mirevalt), 'the API object can be changed by the page');
  });

  await check('secure-context', () => {
    assert(window.isSecureContext, 'not a secure context');
    assert(location.origin === 'mirevalt://app', 'origin is ' + location.origin);
    for (const name of ['AudioWorkletNode', 'VideoEncoder', 'AudioEncoder', 'OffscreenCanvas', 'Worker', 'WebSocket']) {
      assert(typeof window[name] === 'function', name + ' missing');
    }
    assert(navigator.mediaDevices && navigator.mediaDevices.getUserMedia, 'getUserMedia missing');
  });

  await check('real-command', async () => {
    const settings = await invoke('get_settings');
    same(settings.port, 4300, 'port');
    assert(settings.display && typeof settings.display === 'object', 'display missing');
    assert(/^\d{6}$/.test(settings.remote_pin), 'pin ' + settings.remote_pin);
  });

  await check('command-error-is-its-text', async () => {
    const e = await rejection(invoke('save_settings', { settings: 5 }));
    assert(typeof e === 'string', 'rejection is a ' + typeof e);
    assert(e.startsWith('invalid args `settings` for command `save_settings`: '), e);
    const missing = await rejection(invoke('save_settings'));
    same(missing, 'command save_settings missing required key settings', 'missing key');
  });

  await check('unknown-names', async () => {
    for (const name of ['no_such_command', 'Get_settings', 'get_settings ', 'a/b?c#d%20e', 'ਸਤਿ', '']) {
      same(await rejection(invoke(name)), `Command ${name} not found`, JSON.stringify(name));
    }
  });

  await check('json-arguments', async () => {
    const args = { text: 'ਸਤਿ "quoted" \\ </script> \u2028', n: -5, big: 9007199254740991, list: [1, null, true, { a: [] }] };
    const r = await invoke('probe_echo', args);
    same(r.type, 'json', 'type');
    same(r.json, args, 'arguments');
    same((await invoke('probe_echo')).json, {}, 'no arguments');
  });

  await check('raw-body-and-header', async () => {
    const bytes = new Uint8Array(4096);
    for (let i = 0; i < bytes.length; i++) bytes[i] = i & 255;
    const name = encodeURIComponent('ਫੋਟੋ 1.png');
    const r = await invoke('probe_echo', bytes, { headers: { 'x-name': name } });
    same([r.type, r.size, r.sha256, r.name], ['bytes', 4096, await sha256(bytes), name], 'echo');
    assert(!r.headers.includes('x-mirevalt-token'), 'the bridge secret reached the command');
    // A view of part of a buffer sends only its own bytes; a plain ArrayBuffer works too.
    const view = bytes.subarray(3, 1003);
    const v = await invoke('probe_echo', view);
    same([v.size, v.sha256, v.name], [1000, await sha256(view), null], 'view');
    const b = await invoke('probe_echo', bytes.buffer.slice(0, 10));
    same([b.type, b.size], ['bytes', 10], 'ArrayBuffer');
    const empty = await invoke('probe_echo', new Uint8Array(0));
    same([empty.type, empty.size], ['bytes', 0], 'empty body');
  });

  await check('answered-on-ui-thread-or-later', async () => {
    same((await invoke('probe_echo_now', { a: 1 })).thread, 'ui', 'at once');
    same((await invoke('probe_echo', { a: 1 })).thread, 'other', 'from another thread');
    const many = await Promise.all([...Array(50).keys()].map((i) => invoke(i % 2 ? 'probe_echo' : 'probe_echo_now', { i })));
    same(many.map((r) => r.json.i), [...Array(50).keys()], 'parallel calls each get their own answer');
  });

  await check('raw-answer', async () => {
    const buf = await invoke('probe_bytes', { size: 1000 });
    assert(buf instanceof ArrayBuffer, 'answer is ' + Object.prototype.toString.call(buf));
    same(await sha256(buf), await sha256(pattern(1000)), 'bytes');
  });

  await check('events', async () => {
    const tricky = {
      text: "</script><script>throw 1</script>'); throw 2; ('",
      quotes: '\'"`${x}`', backslash: '\\', separators: '\u2028\u2029', gur: 'ਸਤਿ ਨਾਮੁ', emoji: '🙏',
      nested: [1, { a: null }], number: 1.5,
    };
    const first = [], second = [], other = [];
    const unlisten = await listen('state', (e) => first.push(e.payload));
    await listen('state', () => { throw new Error('a failing handler must not stop the others'); });
    await listen('state', (e) => second.push(e.payload));
    await listen('presence', (e) => other.push(e.payload));
    assert(typeof unlisten === 'function', 'listen does not resolve to a function');
    await invoke('probe_emit', { event: 'state', payload: tricky });
    await waitFor(() => first.length === 1 && second.length === 1, 30000, 'the event');
    same(first[0], tricky, 'payload');
    same(other, [], 'other event names');
    unlisten();
    await invoke('probe_emit', { event: 'state', payload: 7 });
    await waitFor(() => second.length === 2, 30000, 'the second event');
    same([first.length, second[1]], [1, 7], 'after unlisten');

    const order = [];
    await listen('order', (e) => order.push(e.payload));
    await invoke('probe_emit', { event: 'order', count: 300 });
    await waitFor(() => order.length === 300, 30000, 'ordered events');
    same(order, [...Array(300).keys()], 'order');
  });

  await check('40-MiB-round-trip', async () => {
    const size = 40 * MiB;
    const big = pattern(size);
    const digest = await sha256(big);
    let t = performance.now();
    const up = await invoke('probe_echo', big, { headers: { 'x-name': 'big.bin' } });
    const upMs = performance.now() - t;
    same([up.size, up.sha256, up.name], [size, digest, 'big.bin'], '40 MiB up');
    t = performance.now();
    const down = await invoke('probe_bytes', { size });
    const downMs = performance.now() - t;
    same([down.byteLength, await sha256(down)], [size, digest], '40 MiB down');
    return `up ${Math.round(upMs)} ms, down ${Math.round(downMs)} ms`;
  });

  await check('frames-get-no-api', async () => {
    const calls = await invoke('probe_count');
    const seen = [];
    const refused = [];
    addEventListener('message', (e) => seen.push(e.data));
    // The page policy allows no frames: a refused frame runs nothing, so it can reach neither the API nor a
    // command. A frame that does load must find no API either.
    document.addEventListener('securitypolicyviolation', (e) => {
      if (/^(frame|child)-src/.test(e.effectiveDirective || e.violatedDirective)) refused.push(e.blockedURI);
    });
    const foreign = document.createElement('iframe');
    foreign.sandbox = 'allow-scripts';
    // A data: document has an origin of its own.
    foreign.src = 'data:text/html,' + encodeURIComponent(`<script>
      const send = (result) => parent.postMessage({ from: 'foreign frame', api: typeof window.mirevalt, result }, '*');
      fetch('mirevalt://app/__ipc/probe_count', { method: 'POST', body: '{}',
        headers: { 'content-type': 'application/json', 'x-mirevalt-token': '00000000000000000000000000000000' } })
        .then((r) => r.text().then((t) => send(r.status + ' ' + t)), (e) => send('refused: ' + e));
    </scr` + `ipt>`);
    const own = document.createElement('iframe');
    own.src = 'frame.html';
    document.body.append(foreign, own);
    await waitFor(() => seen.length + refused.length >= 2, 30000, 'both frames loaded or refused');
    for (const m of seen) same(m.api, 'undefined', 'API in the ' + m.from);
    same(await invoke('probe_count'), calls + 1, 'calls of probe_count (the foreign frame\'s one must not arrive)');
    foreign.remove();
    own.remove();
    return `refused ${refused.length}, loaded ${seen.length}` + seen.map((m) => (m.result ? ' ' + m.result : '')).join('');
  });

  await check('no-new-windows', () => {
    same(window.open('mirevalt://app/index.html'), null, 'window.open');
    same(window.open('https://example.invalid/'), null, 'window.open to another site');
  });

  await check('storage-persists', () => {
    const before = Number(localStorage.getItem('runs') || 0);
    localStorage.setItem('runs', String(before + 1));
    return `runs-before=${before}`;
  });

  await check('microphone', async () => {
    const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
    const tracks = stream.getAudioTracks();
    same([tracks.length, tracks[0].readyState], [1, 'live'], 'audio track');
    tracks.forEach((t) => t.stop());
    return tracks[0].label;
  });

  await check('workers-and-worklets', async () => {
    const worker = new Worker('worker.js');
    const answer = await new Promise((resolve, reject) => {
      worker.onmessage = (e) => resolve(e.data);
      worker.onerror = (e) => reject(new Error('worker: ' + e.message));
      worker.postMessage(21);
    });
    worker.terminate();
    same(answer, 42, 'worker answer');
    const audio = new AudioContext();
    await audio.audioWorklet.addModule('worklet.js');
    const node = new AudioWorkletNode(audio, 'probe-silence');
    assert(node instanceof AudioWorkletNode, 'no worklet node');
    await audio.close();
    const css = await (await fetch('worker.js')).text();
    assert(css.includes('onmessage'), 'files of the page read as data');
  });

  // The listening controller's own capture path: a context at 16 kHz, the capture worklet, the microphone
  // with call-style processing off; the silent test microphone still gives whole chunks.
  await check('listen-capture', async () => {
    const chunks = [];
    const graph = await window.Listening.browserAudio(window).open((samples) => chunks.push(samples));
    try {
      same(graph.sampleRate, 16000, 'context rate');
      await graph.microphone('');
      await waitFor(() => chunks.length >= 3, 30000, 'three chunks');
      same(chunks.slice(0, 3).map((c) => [c instanceof Float32Array, c.length]), [[true, 1600], [true, 1600], [true, 1600]], 'chunks');
    } finally {
      graph.close();
    }
    return `${chunks.length} chunks`;
  });

  await check('monitors', async () => {
    const monitors = await invoke('probe_monitors');
    same(monitors.length, 1, 'monitors');
    same(monitors[0].frame, { x: 0, y: 0, width: 1024, height: 768 }, 'frame');
    const area = monitors[0].work_area;
    assert(area.width > 0 && area.width <= 1024 && area.height > 0 && area.height <= 768, 'work area ' + JSON.stringify(area));
    return JSON.stringify(monitors[0]);
  });

  await check('second-windows', async () => {
    // From worker threads, as the core's tasks call: a window opened and closed again, then the sangat
    // screen opened twice (the second replaces the first). The GUI test looks at what is left.
    const url = await invoke('probe_viewer_url');
    assert(url.startsWith('http://127.0.0.1:'), 'viewer address ' + url);
    same(await invoke('probe_open', { label: 'spare', title: 'spare window', url, monitor: null }), null, 'open spare');
    await invoke('probe_close', { label: 'spare' });
    const viewer = { label: 'viewer', title: 'Velkoran Rere: sangat screen', url: url + '?first', monitor: 0 };
    same(await invoke('probe_open', viewer), null, 'open viewer');
    same(await invoke('probe_open', { ...viewer, url }), null, 'open viewer again');
  });

  await check('loaded-once', () => same(loads, 1, 'page loads in this session'));

  await invoke('probe_report', { results });

  // The web process ends under the page: the window loads the page again, which then goes on below.
  await invoke('probe_end_web_process');
}

async function afterWebProcessEnded() {
  await check('reloaded-after-web-process-ended', async () => {
    same((await invoke('get_settings')).port, 4300, 'a command after the reload');
  });
  await invoke('probe_report', { results });

  // Last: the page must stay where it is when it tries to leave its origin.
  location.href = 'file:///etc/hostname';
  await sleep(500);
  location.href = 'http://127.0.0.1:9/elsewhere';
  await sleep(1000);
  await invoke('probe_done', { href: location.href });
}

invoke('probe_web_process_ended').then((ended) => (ended ? afterWebProcessEnded() : run())).catch((e) => invoke('probe_report', { results: [{ name: 'probe-page', ok: false, detail: String(e && e.stack || e) }] }));
