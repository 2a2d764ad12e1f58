// The go-live view: camera, sound and quality, the stream keys, the camera preview drawn by the compositing
// worker (live-worker.js), the Gurbani bar and the moving line made into pictures for it, and going live
// with the streaming commands. The stream keys go only to live_keys, live_save_keys and their two fields.
(() => {
  'use strict';
  const R = window.LiveRules;
  const { invoke, listen } = window.mirevalt;
  const SVG_NS = 'http://www.w3.org/2000/svg';
  const XHTML_NS = 'http://www.w3.org/1999/xhtml';
  const BAR_PAUSE_MS = 40;
  const SEND_MS = 100;
  const POLL_MS = 2000;

  for (const lang of Object.keys(R.LABELS)) {
    window.I18N[lang] = Object.assign(window.I18N[lang] || {}, R.LABELS[lang]);
  }

  const $ = (id) => document.getElementById(id);
  const store = {
    get(key) {
      try { return localStorage.getItem(key); } catch (_) { return null; }
    },
    set(key, value) {
      try { localStorage.setItem(key, value); } catch (_) { /* storage full or off: the choice lasts this run */ }
    },
  };

  const view = {
    worker: null, camera: null, mic: null, audio: null, analyser: null, size: null, liveOn: false,
    snap: null, lastVerseKey: '', queue: [], stats: { skipped: 0, encoded: 0 }, lastSkipped: 0,
    services: {}, lastSent: {}, keys: { youtube: '', facebook: '', use_youtube: false, use_facebook: false },
    css: null, fonts: new Map(), statusKey: null, sendTimer: null, pollTimer: null, barTimer: null,
    benchAnswer: null, starting: false, stopping: null, onStopped: null, keysUnread: false,
  };

  function label(key) {
    return R.labelIn(window.I18N, document.documentElement.lang || 'en', key);
  }

  // A label key shows that label (again on a change of language); anything else is shown as it is.
  function setStatus(text, kind) {
    const el = $('mv-status');
    if (R.isLabelKey(text)) {
      view.statusKey = text;
      el.textContent = label(text);
    } else {
      view.statusKey = null;
      el.textContent = String(text);
    }
    el.dataset.kind = kind || '';
  }

  function errorText(e) {
    return typeof e === 'string' ? e : (e && e.message) || String(e);
  }

  function relabel() {
    if (view.statusKey) $('mv-status').textContent = label(view.statusKey);
    $('mv-ticker').placeholder = label('mv_ticker_ph');
    for (const id of ['yt', 'fb']) {
      $('mv-show-' + id).textContent = label($('mv-key-' + id).type === 'password' ? 'mv_show' : 'mv_hide');
    }
    drawDestinations();
  }

  // ---- devices ----

  const isReal = (d) => d.deviceId && d.deviceId !== 'default' && d.deviceId !== 'communications';

  function fillList(select, entries, stored) {
    const current = select.value;
    select.replaceChildren(...entries.map(([value, text]) => {
      const option = document.createElement('option');
      option.value = value;
      option.textContent = text;
      return option;
    }));
    const has = (v) => v !== null && entries.some(([value]) => value === v);
    if (has(current) && select.dataset.filled) select.value = current;
    else if (has(stored)) select.value = stored;
    select.dataset.filled = '1';
  }

  async function listDevices() {
    let devices = [];
    try {
      devices = await navigator.mediaDevices.enumerateDevices();
    } catch (_) {
      devices = [];
    }
    const cams = devices.filter((d) => d.kind === 'videoinput');
    const realCams = cams.filter(isReal);
    const mics = devices.filter((d) => d.kind === 'audioinput' && isReal(d));
    const storedCam = store.get('mv-mv-cam');
    const camEntries = [['none', label('mv_nocam')]];
    const defaultCam = realCams.length === 0 && cams.length > 0;
    if (defaultCam) camEntries.push(['', label('mv_camera')]);
    realCams.forEach((d, i) => camEntries.push([d.deviceId, d.label || label('mv_camera') + ' ' + (i + 1)]));
    const camList = $('mv-cam');
    fillList(camList, camEntries, storedCam);
    if (defaultCam && camList.value === 'none' && storedCam !== 'none') camList.value = '';
    if (storedCam === null && realCams.length > 0 && camList.value === 'none') camList.value = realCams[0].deviceId;
    const micEntries = [['', 'Default microphone']];
    mics.forEach((d, i) => micEntries.push([d.deviceId, d.label || label('mv_mic') + ' ' + (i + 1)]));
    fillList($('mv-mic'), micEntries, store.get('mv-mv-mic'));
  }

  // ---- the worker ----

  function onWorkerMessage(e) {
    const m = e.data || {};
    if (m.t === 'packet') {
      view.queue.push(m);
      if (R.isConfigPacket(m.kind)) send();
    } else if (m.t === 'stats') {
      view.stats = m;
    } else if (m.t === 'stopped') {
      if (view.onStopped) view.onStopped();
    } else if (m.t === 'bench') {
      if (view.benchAnswer) view.benchAnswer(m.fps);
    } else if (m.t === 'error') {
      if (view.benchAnswer) view.benchAnswer(0);
      console.error('go live: ' + m.message);
      setStatus(m.message, 'bad');
    }
  }

  async function chooseSize(worker) {
    const quality = $('mv-quality').value;
    const row = R.sizeFor(quality, store.get('mv-auto'));
    if (row) return row;
    setStatus('mv_s_checking', '');
    const fps = await new Promise((resolve) => {
      view.benchAnswer = resolve;
      worker.postMessage({ t: 'bench', width: 1280, height: 720 });
    });
    view.benchAnswer = null;
    const pick = R.benchPick(fps);
    store.set('mv-auto', pick);
    return R.SIZES[pick];
  }

  function cameraError(e) {
    if (e && e.name === 'NotAllowedError') return 'mv_cam_denied';
    if (e && (e.name === 'NotReadableError' || e.name === 'TrackStartError')) return 'mv_cam_busy';
    return errorText(e);
  }

  async function openCamera(size) {
    const choice = $('mv-cam').value;
    if (choice === 'none') return null;
    // The camera's frames reach the worker only with the window's GPU compositing, off until a camera is used.
    await invoke('live_compositing');
    const video = { width: { ideal: size[0] }, height: { ideal: size[1] }, frameRate: { ideal: R.FPS, max: R.FPS } };
    if (choice) video.deviceId = { exact: choice };
    try {
      return await navigator.mediaDevices.getUserMedia({ video });
    } catch (e) {
      throw new Error(cameraError(e), { cause: e });
    }
  }

  // The sound input through the 48 kHz context into the sound taker, whose pieces go straight to the
  // worker through a port; also into the level analyser of the meter.
  async function openSound() {
    const choice = $('mv-mic').value;
    const audio = { echoCancellation: false, noiseSuppression: false, autoGainControl: false };
    if (choice) audio.deviceId = { exact: choice };
    view.mic = await navigator.mediaDevices.getUserMedia({ audio });
    view.audio = new AudioContext({ sampleRate: R.SAMPLE_RATE });
    await view.audio.audioWorklet.addModule('live-sound.js');
    const source = view.audio.createMediaStreamSource(view.mic);
    const taker = new AudioWorkletNode(view.audio, 'live-sound', {
      channelCount: R.CHANNELS, channelCountMode: 'explicit', channelInterpretation: 'speakers',
    });
    const silent = view.audio.createGain();
    silent.gain.value = 0;
    source.connect(taker).connect(silent).connect(view.audio.destination);
    view.analyser = view.audio.createAnalyser();
    view.analyser.fftSize = 512;
    source.connect(view.analyser);
    await view.audio.resume();
    meter();
    const channel = new MessageChannel();
    taker.port.postMessage(channel.port1, [channel.port1]);
    return channel.port2;
  }

  // Camera frames as the video element presents them, each handed to the worker through a port.
  function cameraFrames(stream) {
    const video = document.createElement('video');
    video.muted = true;
    video.playsInline = true;
    video.srcObject = stream;
    const channel = new MessageChannel();
    const out = channel.port1;
    const next = () => {
      if (view.camera !== stream) {
        out.close();
        video.srcObject = null;
        return;
      }
      try {
        const frame = new VideoFrame(video, { timestamp: Math.round(performance.now() * 1000) });
        out.postMessage(frame, [frame]);
      } catch (_) {
        // No picture yet.
      }
      video.requestVideoFrameCallback(next);
    };
    video.requestVideoFrameCallback(next);
    video.play().catch((e) => setStatus(errorText(e), 'bad'));
    return channel.port2;
  }

  function meter() {
    const bar = $('mv-meter').firstElementChild;
    const bytes = new Uint8Array(512);
    const step = () => {
      if (!view.audio || !view.analyser) {
        bar.style.width = '0%';
        return;
      }
      view.analyser.getByteTimeDomainData(bytes);
      let peak = 0;
      for (const b of bytes) peak = Math.max(peak, Math.abs(b - 128));
      bar.style.width = R.meterPercent(peak) + '%';
      requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
  }

  async function cameraOn() {
    if (view.worker || view.starting || view.stopping) return;
    view.starting = true;
    updateButtons();
    try {
      const old = $('mv-canvas');
      const canvas = old.cloneNode(true);
      old.replaceWith(canvas);
      const worker = new Worker('live-worker.js');
      view.worker = worker;
      worker.onmessage = onWorkerMessage;
      worker.onerror = (e) => {
        console.error('go live: ' + e.message);
        setStatus(e.message || 'The picture maker stopped.', 'bad');
      };
      view.size = await chooseSize(worker);
      const [width, height] = view.size;
      view.camera = await openCamera(view.size);
      const video = view.camera ? cameraFrames(view.camera) : null;
      const audio = await openSound();
      const offscreen = canvas.transferControlToOffscreen();
      const transfer = [offscreen, ...(video ? [video] : []), ...(audio ? [audio] : [])];
      worker.postMessage({ t: 'init', canvas: offscreen, width, height, fps: R.FPS, video, audio }, transfer);
      await listDevices();
      const opened = view.camera && view.camera.getVideoTracks()[0].getSettings().deviceId;
      if (opened && [...$('mv-cam').options].some((o) => o.value === opened)) $('mv-cam').value = opened;
      makeBar().catch((e) => console.error('go live bar: ' + errorText(e)));
      makeTicker().catch((e) => console.error('go live moving line: ' + errorText(e)));
      const auto = $('mv-quality').value === 'auto';
      $('mv-size').textContent = (auto ? label('mv_chosen') + ' ' : '') + height + 'p';
      setStatus('mv_s_preview', 'ok');
    } catch (e) {
      view.starting = false;
      cameraOff(true);
      setStatus(errorText(e), 'bad');
    } finally {
      view.starting = false;
      updateButtons();
    }
  }

  function cameraOff(quiet) {
    if (view.liveOn || view.stopping) return;
    if (view.worker) view.worker.postMessage({ t: 'stop' });
    view.worker = null;
    for (const stream of [view.camera, view.mic]) if (stream) stream.getTracks().forEach((t) => t.stop());
    view.camera = null;
    view.mic = null;
    if (view.audio) view.audio.close().catch(() => {});
    view.audio = null;
    view.analyser = null;
    if (!quiet) setStatus('mv_s_off', '');
    updateButtons();
  }

  // ---- the bar and the moving line as pictures ----

  async function styleSheet() {
    if (view.css === null) {
      const res = await fetch('render.css');
      if (!res.ok) throw new Error('render.css: ' + res.status);
      view.css = await res.text();
    }
    return view.css;
  }

  async function dataAddress(url, type) {
    if (!view.fonts.has(url)) {
      let address = '';
      try {
        const res = await fetch(url);
        if (res.ok) address = await blobAddress(await res.blob(), type);
      } catch (_) {
        address = '';
      }
      view.fonts.set(url, address);
    }
    return view.fonts.get(url);
  }

  function blobAddress(blob, type) {
    return new Promise((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () => resolve(type ? String(reader.result).replace(/^data:[^;,]*/, 'data:' + type) : reader.result);
      reader.onerror = () => reject(reader.error);
      reader.readAsDataURL(blob);
    });
  }

  // The renderer's sheet without its font rules, with the wanted families' rules put back in front, each
  // with its file inlined.
  async function pictureStyle(display) {
    const css = await styleSheet();
    const rules = css.match(/@font-face\s*\{[^}]*\}/g) || [];
    const rest = css.replace(/@font-face\s*\{[^}]*\}/g, '');
    const wanted = new Set(["'Noto Sans Gurmukhi'"]);
    const fonts = window.GurbaniRender.GUR_FONTS;
    if (display && Object.hasOwn(fonts, display.gur_font)) wanted.add(fonts[display.gur_font]);
    if (display && display.tr_font === 'atkinson') wanted.add("'Atkinson Hyperlegible'");
    const kept = [];
    for (const rule of rules) {
      const family = (rule.match(/font-family:\s*('[^']*')/) || [])[1];
      const file = (rule.match(/url\('([^']+)'\)/) || [])[1];
      if (!wanted.has(family) || !file) continue;
      const address = await dataAddress(file, 'font/woff2');
      if (address) kept.push(rule.replace(/url\('[^']+'\)/, "url('" + address + "')"));
    }
    return kept.join('\n') + '\n' + rest;
  }

  // An SVG picture holding the XHTML node, drawn through a page canvas into an image bitmap: a bitmap made
  // straight from an SVG image counts as foreign in the worker.
  async function picture(node, width, height, style) {
    const svg = document.createElementNS(SVG_NS, 'svg');
    svg.setAttribute('width', String(width));
    svg.setAttribute('height', String(height));
    const foreign = document.createElementNS(SVG_NS, 'foreignObject');
    foreign.setAttribute('width', '100%');
    foreign.setAttribute('height', '100%');
    const box = document.createElementNS(XHTML_NS, 'div');
    box.style.cssText = `position:relative;width:${width}px;height:${height}px;overflow:hidden`;
    const sheet = document.createElementNS(XHTML_NS, 'style');
    sheet.textContent = style;
    box.append(sheet, node);
    foreign.append(box);
    svg.append(foreign);
    const text = new XMLSerializer().serializeToString(svg);
    const image = new Image();
    image.src = 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(text);
    await image.decode();
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    // A canvas kept in main memory: a bitmap of a GPU canvas carries a texture of this thread's graphics
    // context, and the worker that draws and frees it on its own thread corrupts that context's cache
    // (the web process then dies).
    canvas.getContext('2d', { willReadFrequently: true }).drawImage(image, 0, 0, width, height);
    const bitmap = await createImageBitmap(canvas);
    // The drawn picture and the canvas hold a frame's worth each until the collector finds them, which for
    // a new line every few seconds is minutes of a stream: they are let go now.
    image.src = '';
    canvas.width = 0;
    canvas.height = 0;
    return bitmap;
  }

  // A copy of the rendered bar as XHTML nodes: every element and text node rebuilt in the XHTML namespace,
  // so the serialiser writes well-formed markup whatever the text holds.
  function xhtmlCopy(node) {
    if (node.nodeType === Node.TEXT_NODE) return document.createTextNode(R.xmlText(node.data));
    if (node.nodeType !== Node.ELEMENT_NODE) return null;
    const ns = node.namespaceURI === SVG_NS ? SVG_NS : XHTML_NS;
    const copy = document.createElementNS(ns, node.localName);
    for (const a of node.attributes) {
      if (a.name === 'id' || a.name.includes(':')) continue;
      // Through the style object: the page's policy refuses style attributes set as markup.
      if (a.name === 'style') copy.style.cssText = R.xmlText(a.value);
      else copy.setAttribute(a.name, R.xmlText(a.value));
    }
    for (const child of node.childNodes) {
      const c = xhtmlCopy(child);
      if (c) copy.append(c);
    }
    return copy;
  }

  async function inlinePictures(root) {
    for (const img of [...root.getElementsByTagName('img')]) {
      const src = img.getAttribute('src') || '';
      const at = src.indexOf('/media/');
      let name = null;
      try {
        name = at >= 0 ? decodeURIComponent(src.slice(at + 7)) : null;
      } catch (_) {
        name = null;
      }
      if (!name) {
        img.remove();
        continue;
      }
      try {
        const bytes = await invoke('live_media', { name });
        img.setAttribute('src', await blobAddress(new Blob([bytes])));
      } catch (_) {
        img.remove();
      }
    }
  }

  async function makeBar() {
    const worker = view.worker;
    if (!worker || !view.snap || !view.size) return;
    const [width, height] = view.size;
    const snap = view.snap;
    const host = $('mv-host');
    host.style.width = width + 'px';
    host.style.height = height + 'px';
    const full = $('mv-cam').value === 'none';
    window.GurbaniRender.render(host, snap, { mode: full ? 'full' : 'bar', override: { animations: false } });
    host.style.setProperty('--u', width / 100 + 'px');
    const clone = xhtmlCopy(host);
    clone.style.position = 'absolute';
    clone.style.left = '0';
    clone.style.top = '0';
    await inlinePictures(clone);
    const style = await pictureStyle(snap.display);
    const bitmap = await picture(clone, width, height, style);
    const key = R.verseKey(snap);
    const fade = key !== view.lastVerseKey;
    view.lastVerseKey = key;
    if (view.worker !== worker) {
      bitmap.close();
      return;
    }
    const top = !!(snap.display && snap.display.position === 'top');
    worker.postMessage({ t: 'overlay', bitmap, fade, top }, [bitmap]);
  }

  async function makeTicker() {
    const worker = view.worker;
    if (!worker || !view.size) return;
    const [width, height] = view.size;
    const text = R.xmlText($('mv-ticker').value.trim());
    if (!$('mv-ticker-on').checked || !text) {
      worker.postMessage({ t: 'ticker', bitmap: null });
      return;
    }
    const { th, fs, speed } = R.tickerSizes(width, height);
    const font = `600 ${fs}px 'Noto Sans Gurmukhi', 'Segoe UI', sans-serif`;
    const measure = document.createElement('canvas').getContext('2d');
    measure.font = font;
    const tw = R.tickerWidth(measure.measureText(text).width, fs);
    const style = (await pictureStyle(null)) +
      ` .tk{font:600 ${fs}px 'Noto Sans Gurmukhi','Segoe UI',sans-serif;color:#fff;white-space:nowrap;line-height:${th}px;padding:0 ${fs}px}`;
    const line = document.createElementNS(XHTML_NS, 'div');
    line.setAttribute('class', 'tk');
    line.textContent = text;
    const bitmap = await picture(line, tw, th, style);
    if (view.worker !== worker) {
      bitmap.close();
      return;
    }
    worker.postMessage({ t: 'ticker', bitmap, height: th, speed }, [bitmap]);
    store.set('mv-ticker', $('mv-ticker').value);
  }

  function onState({ payload }) {
    view.snap = payload;
    clearTimeout(view.barTimer);
    view.barTimer = setTimeout(() => makeBar().catch((e) => console.error('go live bar: ' + errorText(e))), BAR_PAUSE_MS);
  }

  // ---- keys ----

  function keysFromFields() {
    return {
      youtube: $('mv-key-yt').value.trim(), facebook: $('mv-key-fb').value.trim(),
      use_youtube: $('mv-use-yt').checked, use_facebook: $('mv-use-fb').checked,
    };
  }

  // Nothing is sent while the saved keys are unread: a save would replace keys the view never saw.
  async function saveKeys() {
    if (view.keysUnread) {
      setStatus('mv_keys_unread', 'bad');
      return false;
    }
    view.keys = keysFromFields();
    try {
      await invoke('live_save_keys', { keys: view.keys });
      return true;
    } catch (e) {
      setStatus(errorText(e), 'bad');
      return false;
    }
  }

  // Unread keys (the keyring has not answered yet) lock the key fields and boxes, and the line under them
  // says so until a later ask reads them.
  function showKeysUnread(unread) {
    view.keysUnread = unread;
    for (const id of ['mv-key-yt', 'mv-key-fb', 'mv-use-yt', 'mv-use-fb']) $(id).disabled = unread;
    const note = $('mv-keys-note');
    note.dataset.i18n = unread ? 'mv_keys_unread' : 'mv_keys_saved';
    note.dataset.kind = unread ? 'warn' : '';
    note.textContent = label(note.dataset.i18n);
  }

  async function loadKeys() {
    try {
      const keys = await invoke('live_keys');
      view.keys = keys;
      $('mv-key-yt').value = keys.youtube || '';
      $('mv-key-fb').value = keys.facebook || '';
      $('mv-use-yt').checked = !!keys.use_youtube;
      $('mv-use-fb').checked = !!keys.use_facebook;
      showKeysUnread(!!keys.unread);
      if (keys.unread) setTimeout(loadKeys, POLL_MS);
    } catch (_) {
      // The empty defaults stay.
    }
  }

  function toggleShown(id) {
    const field = $('mv-key-' + id);
    field.type = field.type === 'password' ? 'text' : 'password';
    $('mv-show-' + id).textContent = label(field.type === 'password' ? 'mv_show' : 'mv_hide');
  }

  // ---- going live ----

  function meta() {
    const [width, height, videoKbps] = view.size;
    return { width, height, fps: R.FPS, videoKbps, audioKbps: R.AUDIO_KBPS, sampleRate: R.SAMPLE_RATE, channels: R.CHANNELS };
  }

  async function goLive() {
    if (view.liveOn || view.stopping) return;
    if (view.keysUnread) return void setStatus('mv_keys_unread', 'bad');
    const chosen = R.chosenServices($('mv-use-yt').checked, $('mv-key-yt').value, $('mv-use-fb').checked, $('mv-key-fb').value);
    if (chosen.length === 0) {
      setStatus('mv_need_dest', 'bad');
      return;
    }
    if (!(await saveKeys())) return;
    if (!view.worker) await cameraOn();
    if (!view.worker) return;
    setStatus('mv_s_starting', '');
    // Set before the call: the first `live` events can arrive before its answer.
    view.services = {};
    for (const s of chosen) view.services[s] = { state: 'connecting', message: '', kbps: 0 };
    try {
      await invoke('live_start', { services: chosen, meta: meta() });
    } catch (e) {
      setStatus(errorText(e), 'bad');
      return;
    }
    view.liveOn = true;
    view.queue = [];
    view.lastSent = {};
    view.lastSkipped = view.stats.skipped = 0;
    view.worker.postMessage({ t: 'live', on: true, kbps: view.size[2], audioKbps: R.AUDIO_KBPS, sampleRate: R.SAMPLE_RATE,
      channels: R.CHANNELS });
    followSameSound();
    view.sendTimer = setInterval(send, SEND_MS);
    view.pollTimer = setInterval(poll, POLL_MS);
    updateButtons();
    drawDestinations();
  }

  function send() {
    if (view.queue.length === 0) return;
    const body = R.packPackets(view.queue);
    view.queue = [];
    invoke('live_push', body).catch((e) => {
      if (view.liveOn) setStatus(errorText(e), 'bad');
    });
  }

  async function poll() {
    let status;
    try {
      status = await invoke('live_status');
    } catch (_) {
      return;
    }
    if (!status || !status.live || !view.liveOn) return;
    const clock = R.clockText(status.seconds);
    $('mv-clock').textContent = clock;
    const verdict = R.pollVerdict(status.dests || [], view.lastSent, view.stats.skipped || 0, view.lastSkipped);
    view.lastSkipped = view.stats.skipped || 0;
    for (const [service, kbps] of Object.entries(verdict.kbps)) {
      if (Object.hasOwn(view.services, service)) view.services[service].kbps = kbps;
    }
    drawDestinations();
    const shown = R.pollStatus(verdict, view.services, clock, label);
    if (shown) setStatus(shown[0], shown[1]);
  }

  function drawDestinations() {
    const list = $('mv-dests');
    list.replaceChildren(...Object.entries(view.services).map(([service, dest]) => {
      const item = document.createElement('li');
      item.dataset.state = dest.state;
      item.textContent = R.destinationText(service, dest, label);
      return item;
    }));
  }

  function onLive({ payload }) {
    if (!R.applyLiveEvent(view.services, payload)) return;
    drawDestinations();
    if (payload.state === 'retry') setStatus('mv_s_retry', 'warn');
  }

  function stopLive() {
    if (!view.liveOn) return;
    if (!window.confirm(label('mv_confirm_stop'))) return;
    view.liveOn = false;
    clearInterval(view.pollTimer);
    // The encoders run behind the picture: what they still hold is sent before the stream ends.
    const flushed = new Promise((resolve) => { view.onStopped = resolve; });
    if (view.worker) view.worker.postMessage({ t: 'live', on: false });
    else view.onStopped();
    const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
    view.stopping = R.endOfStream(flushed, sleep).then((done) => {
      if (!done) console.error('go live: the encoders did not finish; the stream ends without their last pieces');
      clearInterval(view.sendTimer);
      send();
      return invoke('live_stop').catch(() => {});
    }).finally(() => {
      view.onStopped = null;
      view.stopping = null;
      updateButtons();
    });
    setStatus('mv_s_preview', 'ok');
    updateButtons();
  }

  // The listening view hears the stream's sound when the box is ticked.
  function followSameSound() {
    const listenMic = $('listen-mic');
    const choice = $('mv-mic').value;
    if (!$('mv-same').checked || !listenMic || listenMic.value === choice) return;
    if (![...listenMic.options].some((o) => o.value === choice)) return;
    listenMic.value = choice;
    listenMic.dispatchEvent(new Event('change', { bubbles: true }));
  }

  function updateButtons() {
    const on = !!view.worker;
    $('mv-t-preview').hidden = on;
    $('mv-t-preview-off').hidden = !on;
    $('mv-preview').disabled = view.liveOn || view.starting || !!view.stopping;
    $('mv-go').hidden = view.liveOn;
    $('mv-go').disabled = !!view.stopping;
    $('mv-stop').hidden = !view.liveOn;
    $('mv-clock').hidden = !view.liveOn;
    for (const id of ['mv-cam', 'mv-mic', 'mv-quality']) $(id).disabled = on || view.starting;
  }

  // ---- load ----

  function wire() {
    $('mv-cam').addEventListener('change', () => store.set('mv-mv-cam', $('mv-cam').value));
    $('mv-mic').addEventListener('change', () => store.set('mv-mv-mic', $('mv-mic').value));
    $('mv-quality').addEventListener('change', () => store.set('mv-mv-quality', $('mv-quality').value));
    $('mv-preview').addEventListener('click', () => (view.worker ? cameraOff() : cameraOn()));
    $('mv-go').addEventListener('click', () => goLive());
    $('mv-stop').addEventListener('click', () => stopLive());
    for (const id of ['mv-key-yt', 'mv-key-fb', 'mv-use-yt', 'mv-use-fb']) $(id).addEventListener('change', () => saveKeys());
    $('mv-show-yt').addEventListener('click', () => toggleShown('yt'));
    $('mv-show-fb').addEventListener('click', () => toggleShown('fb'));
    const ticker = () => makeTicker().catch((e) => console.error('go live moving line: ' + errorText(e)));
    $('mv-ticker').addEventListener('change', ticker);
    $('mv-ticker-on').addEventListener('change', () => {
      store.set('mv-ticker-on', $('mv-ticker-on').checked ? '1' : '0');
      ticker();
    });
    $('mv-same').addEventListener('change', () => {
      store.set('mv-same', $('mv-same').checked ? '1' : '0');
      if (view.liveOn) followSameSound();
    });
    new MutationObserver(relabel).observe(document.documentElement, { attributes: true, attributeFilter: ['lang'] });
    window.addEventListener('pagehide', () => {
      if (view.liveOn || view.stopping) invoke('live_stop').catch(() => {});
    });
  }

  async function start() {
    wire();
    $('mv-ticker').value = store.get('mv-ticker') || '';
    $('mv-ticker-on').checked = store.get('mv-ticker-on') === '1';
    const quality = store.get('mv-mv-quality') || 'auto';
    if ([...$('mv-quality').options].some((o) => o.value === quality)) $('mv-quality').value = quality;
    $('mv-same').checked = store.get('mv-same') !== '0';
    await listen('state', onState);
    await listen('live', onLive);
    invoke('get_snapshot').then((snap) => { view.snap = snap; }, () => {});
    // A stream still running now was started by this window's page before the web view lost it (its
    // process ended): nothing can feed or stop it any more, so it is stopped.
    invoke('live_status').then((s) => s && s.live && invoke('live_stop'), () => {});
    listDevices();
    if (navigator.mediaDevices) navigator.mediaDevices.addEventListener('devicechange', () => listDevices());
    loadKeys();
    updateButtons();
    setStatus('mv_s_off', '');
  }

  start();
})();
