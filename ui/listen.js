// The listening controller of the main window: prepares the speech model, runs the following engine in a
// worker, captures sound from a microphone or a recording, relays the engine's decodes to the core and puts
// the engine's line on screen as the operator's click would. The operator stays in charge: their line always
// wins, and while the screen is hidden or shows a message listening changes nothing on screen.
//
// All rules live in createListening(env), which takes the page's script API, the document, the storage, the
// worker and the audio graph as parameters, so the same code runs under node with stand-ins.
(() => {
  'use strict';

  const CHUNK = 1600;
  const RATE = 16000;
  const MiB = 1048576;
  const QUIET_MS = 4000;
  const SOUND_LEVEL = 0.0001;
  const DEFAULT_MIC = 'Default microphone';

  const errorText = (e) => (typeof e === 'string' ? e : String(e?.message ?? e));

  // env: invoke, listen (the script API); showLine(args) (show_line, sent in turn with the page's commands
  // that change the screens, so that a Hide pressed while the line is on its way acts after it); doc
  // (getElementById, createElement, documentElement.lang);
  // labels (the label tables by language); storage (getItem, setItem); makeWorker(); audio (open(onChunk)
  // answers a graph {microphone(deviceId), play(bytes, onEnded), close()}; devices(); onDeviceChange(fn));
  // ask(text) (the confirmation dialog); log(...) (the console); now() (milliseconds).
  function createListening(env) {
    const { invoke, listen, showLine, doc, labels, storage, makeWorker, audio, ask, log, now } = env;
    const $ = (id) => doc.getElementById(id);
    const ui = {
      panel: doc.getElementsByClassName('listen')[0], toggle: $('listen-toggle'), tStart: $('listen-t-start'),
      tStop: $('listen-t-stop'), again: $('listen-again'), status: $('listen-status'), progress: $('listen-progress'),
      meter: $('listen-meter'), mic: $('listen-mic'), find: $('listen-find'), fileBtn: $('listen-file-btn'),
      file: $('listen-file'), heard: $('listen-heard'),
    };

    let on = false;
    let starting = false;
    let worker = null;
    let workerReady = null;
    let pendingStart = null;
    let graph = null;
    let source = null; // 'mic' or 'file' while listening
    let live = { visible: false, verseId: null, announcement: null };
    let gotState = false;
    let pinned = false;
    let hidden = false;
    let lastSent = null;
    let level = 0;
    let soundAt = 0;
    // Every lock and reset sent takes the next number; a show from before the newest one is stale.
    let seq = 0;
    let relay = Promise.resolve();
    // The last stop's unload: a start waits for it, so that it cannot land after the start's load.
    let unloading = Promise.resolve();

    const findOn = () => ui.find.checked;
    const held = () => hidden || live.announcement != null;

    // A label of the page's language, else English, else the key; each {name} is filled once.
    function label(key, values = {}) {
      const lang = doc.documentElement.lang;
      let text = labels?.[lang]?.[key] ?? labels?.en?.[key] ?? key;
      for (const [name, value] of Object.entries(values)) text = text.replace(`{${name}}`, () => String(value));
      return text;
    }

    function show(text, state = '') {
      ui.status.textContent = text;
      ui.panel.setAttribute('data-state', state);
    }
    const say = (key, state = '', values) => show(label(key, values), state);
    const sayWaiting = () => (findOn() ? say('listen_s_search', 'search') : say('listen_s_need'));

    function drawSwitch() {
      ui.toggle.setAttribute('aria-pressed', on ? 'true' : 'false');
      ui.tStart.hidden = on;
      ui.tStop.hidden = !on;
      ui.meter.hidden = !on;
      ui.again.hidden = !on;
      if (!on) ui.meter.firstElementChild.style.width = '0%';
    }

    function post(message, transfer) {
      if (worker) worker.postMessage(message, transfer ?? []);
    }
    function sendReset() {
      seq += 1;
      post({ t: 'reset', seq });
    }
    function sendLock(verseId) {
      seq += 1;
      post({ t: 'lock', verseId, free: findOn(), seq });
    }

    // ---- Start -----------------------------------------------------------------------------------------

    function download() {
      ui.progress.value = 0;
      ui.progress.hidden = false;
      let unlisten = null;
      return new Promise((resolve, reject) => {
        const onAuto = ({ payload: p }) => {
          if (p.phase === 'download') {
            ui.progress.value = p.total > 0 ? Math.round((p.done / p.total) * 100) : 0;
            say('listen_dl_p', '', { a: Math.round(p.done / MiB), b: Math.round(p.total / MiB) });
          } else if (p.phase === 'done') resolve();
          else if (p.phase === 'stopped') reject(new Error('The download was stopped.'));
          else reject(new Error(p.message));
        };
        Promise.resolve(listen('auto', onAuto))
          .then((u) => { unlisten = u; return invoke('auto_download'); })
          .catch(reject);
      }).finally(() => {
        ui.progress.hidden = true;
        if (typeof unlisten === 'function') unlisten();
      });
    }

    // The engine and its corpus are built once per page; a failed build is forgotten so the next start tries again.
    function startEngine() {
      if (workerReady) return workerReady;
      const w = makeWorker();
      worker = w;
      workerReady = new Promise((resolve, reject) => {
        pendingStart = { resolve, reject };
        w.onmessage = (e) => onEngine(w, e.data);
        w.onerror = (e) => engineFault(e?.message || 'The listening engine did not start.');
        invoke('auto_corpus').then((rows) => w.postMessage({ t: 'init', rows }), (e) => reject(new Error(errorText(e))));
      });
      workerReady.then(() => { pendingStart = null; }, () => {
        pendingStart = null;
        w.terminate();
        if (worker === w) {
          worker = null;
          workerReady = null;
        }
      });
      return workerReady;
    }

    function closeAudio() {
      const g = graph;
      graph = null;
      source = null;
      if (g) g.close();
    }

    async function start(file) {
      if (on || starting) return;
      starting = true;
      ui.toggle.disabled = true;
      let loaded = false;
      try {
        const status = await invoke('auto_status');
        if (!status.ready) {
          if (!ask(label('listen_dl', { mb: Math.round(status.downloadBytes / MiB) }))) {
            show('');
            return;
          }
          await download();
        }
        say('listen_s_ready');
        await unloading;
        await invoke('auto_load');
        loaded = true;
        await startEngine();
        if (!graph) graph = await audio.open(onChunk);
        const g = graph;
        if (file) {
          await g.play(await file.arrayBuffer(), () => {
            if (on && graph === g) stop('listen_s_ended');
          });
          source = 'file';
        } else {
          await g.microphone(ui.mic.value);
          source = 'mic';
          fillMics();
        }
        pinned = false;
        hidden = false;
        lastSent = null;
        soundAt = now();
        on = true;
        drawSwitch();
        sendReset();
        if (live.verseId != null && live.announcement == null) follow(live.verseId);
        else sayWaiting();
      } catch (e) {
        closeAudio();
        on = false;
        drawSwitch();
        // Off means unloaded, as after a stop.
        if (loaded) unload();
        if (e?.name === 'NotAllowedError' || e?.name === 'SecurityError') say('listen_s_denied', 'error');
        else if (e?.name === 'NotFoundError' || e?.name === 'OverconstrainedError') say('listen_s_nomic', 'error');
        else show(errorText(e), 'error');
      } finally {
        starting = false;
        ui.toggle.disabled = false;
      }
    }

    function stop(key) {
      closeAudio();
      on = false;
      pinned = false;
      ui.heard.textContent = '';
      if (key) say(key);
      else show('');
      drawSwitch();
      unload();
    }

    function unload() {
      unloading = invoke('auto_unload').then(() => {}, () => {});
    }

    // ---- Sound -----------------------------------------------------------------------------------------

    function onChunk(samples) {
      let sum = 0;
      for (let i = 0; i < samples.length; i += 8) sum += samples[i] * samples[i];
      level = Math.sqrt(sum / (samples.length / 8));
      if (level >= SOUND_LEVEL) soundAt = now();
      ui.meter.firstElementChild.style.width = `${Math.min(100, Math.round(Math.sqrt(level) * 180))}%`;
      // Without a shabad to follow and without finding by itself there is nothing to listen for.
      if (worker && on && (pinned || findOn())) worker.postMessage({ t: 'audio', samples }, [samples.buffer]);
    }

    // ---- The engine's messages -------------------------------------------------------------------------

    // One decode at a time goes to the core, in the order asked.
    function relayDecode(w, m) {
      relay = relay.then(() => invoke('auto_decode', m.samples).then(
        (r) => w.postMessage({ t: 'asrResult', id: m.id, pieces: r.pieces, times: r.times, frames: r.frames,
          inferMs: r.inferMs }),
        (e) => w.postMessage({ t: 'asrResult', id: m.id, error: errorText(e) })));
    }

    function engineFault(message) {
      if (pendingStart) {
        pendingStart.reject(new Error(message));
        return;
      }
      log('Listening engine:', message);
      if (on) show(`${label('listen_s_stopped')} ${String(message).split('\n')[0]}`, 'error');
    }

    const stale = (m) => typeof m.seq === 'number' && m.seq < seq;

    function onShow(m) {
      if (!on || m.verseId == null || m.shabadId == null || stale(m)) return;
      if (held() || (!pinned && !findOn()) || m.verseId === live.verseId) return;
      lastSent = m.verseId;
      showLine({ kind: 'shabad', key: String(m.shabadId), verseId: m.verseId })
        .catch((e) => show(errorText(e), 'error'));
    }

    function onStatus(m) {
      if (!on || stale(m)) return;
      ui.heard.textContent = m.heard ?? '';
      if (live.announcement != null) say('listen_s_msg');
      else if (hidden) say('listen_s_hidden');
      else if (m.state === 'locked') say(pinned ? 'listen_s_follow' : 'listen_s_found', 'follow');
      else if (!findOn()) say('listen_s_need');
      else if (now() - soundAt > QUIET_MS) say('listen_s_quiet', 'search');
      else say('listen_s_search', 'search');
    }

    function onEngine(w, m) {
      switch (m?.t) {
        case 'asr': relayDecode(w, m); break;
        case 'ready': pendingStart?.resolve(); break;
        case 'show': onShow(m); break;
        case 'status': onStatus(m); break;
        case 'error': engineFault(m.message); break;
        default:
      }
    }

    // ---- The line on screen ----------------------------------------------------------------------------

    function follow(verseId) {
      pinned = !findOn();
      lastSent = null;
      sendLock(verseId);
      say('listen_s_follow', 'follow');
    }

    function onSnapshot(snap) {
      const visible = Boolean(snap?.live?.visible);
      const verseId = visible && snap.verse ? snap.verse.id : null;
      const before = live;
      live = { visible, verseId, announcement: snap?.live?.announcement ?? null };
      if (!on || !worker) return;
      if (before.visible && !visible) hidden = true;
      if (visible) hidden = false;
      if (verseId == null || verseId === before.verseId || verseId === lastSent) return;
      follow(verseId);
    }

    // ---- Controls --------------------------------------------------------------------------------------

    function searchAgain() {
      if (!worker || !on) return;
      pinned = false;
      hidden = false;
      lastSent = null;
      sendReset();
      sayWaiting();
    }

    function findChanged() {
      storage.setItem('listen-find', findOn() ? '1' : '0');
      if (!on) return;
      if (live.verseId != null) {
        pinned = !findOn();
        sendLock(live.verseId);
      } else if (!pinned) {
        // Nothing to follow: the status line says whether listening looks for the shabad or waits for a line.
        sayWaiting();
      }
    }

    function micChanged() {
      storage.setItem('listen-mic', ui.mic.value);
      if (on && source === 'mic') {
        stop();
        start();
      }
    }

    function fileChosen() {
      const file = ui.file.files?.[0];
      ui.file.value = '';
      if (!file || starting) return;
      if (on) stop();
      start(file);
    }

    async function fillMics() {
      const want = ui.mic.value || storage.getItem('listen-mic') || '';
      let devices = [];
      try {
        devices = await audio.devices();
      } catch {
        devices = [];
      }
      const inputs = devices.filter((d) => d.kind === 'audioinput' && d.deviceId
        && d.deviceId !== 'default' && d.deviceId !== 'communications');
      const option = (value, text) => {
        const o = doc.createElement('option');
        o.value = value;
        o.textContent = text;
        return o;
      };
      ui.mic.replaceChildren(option('', DEFAULT_MIC),
        ...inputs.map((d, i) => option(d.deviceId, d.label || `Microphone ${i + 1}`)));
      ui.mic.value = inputs.some((d) => d.deviceId === want) ? want : '';
    }

    function init() {
      ui.find.checked = storage.getItem('listen-find') !== '0';
      ui.toggle.addEventListener('click', () => (on ? stop() : start()));
      ui.again.addEventListener('click', searchAgain);
      ui.find.addEventListener('change', findChanged);
      ui.mic.addEventListener('change', micChanged);
      ui.fileBtn.addEventListener('click', () => ui.file.click());
      ui.file.addEventListener('change', fileChosen);
      Promise.resolve(listen('state', ({ payload }) => {
        gotState = true;
        onSnapshot(payload);
      })).catch(() => {});
      // The answer stands for the screen only while no newer state event has come.
      invoke('get_snapshot').then((snap) => { if (!gotState) onSnapshot(snap); }, () => {});
      const filled = fillMics();
      audio.onDeviceChange(() => fillMics());
      return filled;
    }

    return { init, start, stop, get on() { return on; }, get level() { return level; } };
  }

  // The page's audio: a context at 16 kHz with the capture worklet, fed by a microphone or a recording.
  function browserAudio(win) {
    const media = () => win.navigator.mediaDevices;
    return {
      async open(onChunk) {
        const ctx = new win.AudioContext({ sampleRate: RATE });
        let stream = null;
        let player = null;
        try {
          await ctx.audioWorklet.addModule('auto-capture.js');
          const node = new win.AudioWorkletNode(ctx, 'capture', {
            numberOfInputs: 1, numberOfOutputs: 0, processorOptions: { chunk: CHUNK },
          });
          node.port.onmessage = (e) => onChunk(e.data);
          // Never waited for: a context the browser keeps suspended must not hold the start forever.
          if (ctx.state === 'suspended') ctx.resume().catch(() => {});
          return {
            node,
            sampleRate: ctx.sampleRate,
            // Call-style processing harms music: echo cancellation, noise suppression and gain control stay off.
            async microphone(deviceId) {
              stream = await media().getUserMedia({
                audio: {
                  deviceId: deviceId ? { exact: deviceId } : undefined, channelCount: 1,
                  echoCancellation: false, noiseSuppression: false, autoGainControl: false,
                },
              });
              ctx.createMediaStreamSource(stream).connect(node);
            },
            // Heard on the speakers while it is followed.
            async play(bytes, onEnded) {
              const buffer = await ctx.decodeAudioData(bytes);
              player = ctx.createBufferSource();
              player.buffer = buffer;
              player.connect(node);
              player.connect(ctx.destination);
              player.onended = onEnded;
              player.start();
            },
            close() {
              try {
                player?.stop();
              } catch {
                // already ended
              }
              if (player) player.onended = null;
              stream?.getTracks().forEach((t) => t.stop());
              ctx.close().catch(() => {});
            },
          };
        } catch (e) {
          stream?.getTracks().forEach((t) => t.stop());
          ctx.close().catch(() => {});
          throw e;
        }
      },
      async devices() {
        return media().enumerateDevices();
      },
      onDeviceChange(fn) {
        media()?.addEventListener('devicechange', fn);
      },
    };
  }

  window.Listening = { createListening, browserAudio };
})();
