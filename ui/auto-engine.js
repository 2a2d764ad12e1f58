// The listening engine's worker: builds the corpus and the retriever from the saved Gurbani, measures how
// fast the model decodes, then turns the captured sound into the line to show. Loaded as a module worker by
// the listening controller; imported elsewhere (tests, benchmarks) it only exports createEngineHost.
import { buildCorpus } from './auto-corpus.js';
import { Retriever } from './auto-retrieval.js';
import { Engine, SAMPLE_RATE } from './auto-follow.js';
import { Pacer } from './auto-pacer.js';

const PROBE_SAMPLES = 5 * SAMPLE_RATE;

function errorText(err) {
  const message = String(err?.message ?? err);
  return err?.stack && !err.stack.startsWith(message) ? `${message}\n${err.stack}` : (err?.stack ?? message);
}

// post(message, transfer) receives every outgoing message. Options: random (the probe noise's source, a
// function answering [0, 1)), clock (milliseconds, for loadMs).
export function createEngineHost(post, { random = Math.random, clock = () => performance.now() } = {}) {
  let engine = null;
  let pacer = null;
  let initStarted = false;
  let verseIds = [];
  let shabadIds = [];
  let lineOfVerse = new Map();
  let pumping = false;
  let lastShown = '';
  let seq = null;
  let nextId = 1;
  const waiting = new Map();

  function decode(samples) {
    const id = nextId++;
    const copy = new Float32Array(samples);
    return new Promise((resolve, reject) => {
      waiting.set(id, { resolve, reject });
      post({ t: 'asr', id, samples: copy }, [copy.buffer]);
    });
  }

  function settle(msg) {
    const pending = waiting.get(msg.id);
    if (!pending) return;
    waiting.delete(msg.id);
    if (msg.error !== undefined) pending.reject(new Error(String(msg.error)));
    else pending.resolve({ pieces: msg.pieces, times: msg.times, frames: msg.frames, inferMs: msg.inferMs });
  }

  async function init(rows) {
    const started = clock();
    try {
      verseIds = rows.ids;
      shabadIds = rows.shabads.map((s) => s[1]);
      lineOfVerse = new Map(verseIds.map((id, line) => [id, line]));
      const retriever = new Retriever(buildCorpus(rows));
      const noise = () => Float32Array.from({ length: PROBE_SAMPLES }, () => (random() - 0.5) * 0.01);
      await decode(noise());
      const probeMs = (await decode(noise())).inferMs ?? 0;
      const created = new Engine(retriever);
      pacer = new Pacer();
      const o = created.o;
      o.paceScale = pacer.calibrate(probeMs, 5, o.followHopSec, o.followWindowSec);
      engine = created;
      post({ t: 'ready', lines: verseIds.length, shabads: shabadIds.length, loadMs: clock() - started, probeMs,
        pace: o.paceScale });
    } catch (err) {
      post({ t: 'error', message: errorText(err) });
    }
  }

  function report(reason) {
    const { shabad, line } = engine.displayed();
    const text = `${shabad}|${line}`;
    if (text === lastShown) return;
    lastShown = text;
    post({ t: 'show', shabadId: shabad === null ? null : shabadIds[shabad], verseId: line === null ? null : verseIds[line],
      reason, seq });
  }

  function adjustPace(ev) {
    const o = engine.o;
    const searching = ev.reason === 'search' || ev.state === 'searching';
    const [baseWindow, baseHop] = searching ? [o.searchWindowSec, o.searchHopSec] : [o.followWindowSec, o.followHopSec];
    const cost = ev.windowSec > baseWindow ? ev.inferMs * (baseWindow / ev.windowSec) : ev.inferMs;
    o.paceScale = pacer.update(cost, baseHop);
  }

  async function pump() {
    if (pumping) return;
    pumping = true;
    try {
      while (engine.due()) {
        const ev = await engine.step(decode);
        if (!ev) continue;
        adjustPace(ev);
        post({ t: 'status', state: ev.state, reason: ev.reason, confidence: ev.confidence, heard: ev.heard,
          inferMs: Math.round(ev.inferMs), pace: engine.pace, at: ev.t, seq });
        report(ev.reason);
      }
    } catch (err) {
      post({ t: 'error', message: errorText(err) });
    } finally {
      pumping = false;
    }
  }

  // A message without seq counts as the newest: it keeps the last number.
  const noteSeq = (msg) => { if (typeof msg.seq === 'number') seq = msg.seq; };

  function lock(msg) {
    noteSeq(msg);
    const line = lineOfVerse.get(msg.verseId);
    if (line === undefined) {
      post({ t: 'status', state: 'unknown-line', seq });
      return;
    }
    engine.operatorLock(line, Boolean(msg.free));
    lastShown = `${engine.corpus.shabadOf[line]}|${line}`;
  }

  function receive(msg) {
    switch (msg?.t) {
      case 'init':
        if (initStarted) return;
        initStarted = true;
        init(msg.rows);
        return;
      case 'asrResult':
        settle(msg);
        return;
      case 'audio':
        if (!engine) return;
        engine.append(msg.samples);
        pump();
        return;
      case 'lock':
        if (engine) lock(msg);
        return;
      case 'reset':
        if (!engine) return;
        noteSeq(msg);
        engine.reset();
        lastShown = '';
        return;
      default:
    }
  }

  return { receive };
}

// Inside a worker, wire the host to the worker's messages.
if (typeof WorkerGlobalScope !== 'undefined' && typeof self !== 'undefined' && self instanceof WorkerGlobalScope) {
  const host = createEngineHost((message, transfer) => self.postMessage(message, transfer ?? []));
  self.addEventListener('message', (e) => host.receive(e.data));
}
