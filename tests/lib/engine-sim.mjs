// Drives the listening engine's host as the page's worker would be driven, on a simulated clock: audio
// chunks of 1600 samples whose values are their own sample numbers, and a stand-in decoder that answers
// each `asr` with model pieces for the seconds the window covers.
import { createEngineHost } from '../../ui/auto-engine.js';

export const RATE = 16000;
export const CHUNK = 1600;
const BOUNDARY = '\u2581';

// Model pieces of a text: its letters one by one (NFD), a word-boundary piece for each run of spaces.
export function piecesOf(text) {
  return [...text.replace(/[;.,]/g, '').trim().replace(/\s+/g, BOUNDARY).normalize('NFD')];
}

// A decoder for a script of sung segments {from, to, pieces}: each segment's pieces evenly spread over it.
export function scriptDecoder(segments) {
  return ({ start, end }) => {
    const pieces = [];
    const times = [];
    for (const s of segments) {
      if (s.to <= start || s.from >= end) continue;
      const step = (s.to - s.from) / s.pieces.length;
      s.pieces.forEach((p, i) => {
        const at = s.from + i * step;
        if (at >= start && at < end) { pieces.push(p); times.push(at - start); }
      });
    }
    return { pieces, times };
  };
}

// options: probeMs (inference time of the probes), inferMs (of every other decode), random (probe noise).
export function engineSim({ probeMs = 100, inferMs = 50, random } = {}) {
  const out = [];
  const requests = [];
  let sent = 0;
  let probes = 2;
  let held = null;
  const sim = {
    out,
    requests,
    decoder: () => ({ pieces: [], times: [] }),
    get seconds() { return sent / RATE; },
    // Holds every decode answer until release() (a decode the model is still busy with).
    hold() { held = []; },
    release() {
      const list = held ?? [];
      held = null;
      for (const r of list) sim.answer(r);
    },
    answer(r) {
      const result = r.probe ? { pieces: [], times: [], inferMs: probeMs } : { inferMs, ...sim.decoder(r) };
      queueMicrotask(() => host.receive({ t: 'asrResult', id: r.id, frames: 0, ...result }));
    },
    fail(r, error) { queueMicrotask(() => host.receive({ t: 'asrResult', id: r.id, error })); },
    send(msg) { host.receive(msg); return settle(); },
    async feed(seconds) {
      const chunks = Math.round((seconds * RATE) / CHUNK);
      for (let c = 0; c < chunks; c++) {
        const samples = Float32Array.from({ length: CHUNK }, (_, k) => sent + k);
        sent += CHUNK;
        host.receive({ t: 'audio', samples });
        await settle();
      }
    },
    of(type) { return out.filter((m) => m.t === type); },
  };
  const host = createEngineHost((msg, transfer) => {
    out.push(msg);
    if (msg.t !== 'asr') return;
    const r = { id: msg.id, samples: msg.samples, transfer, probe: probes > 0, end: sent / RATE };
    r.start = r.end - msg.samples.length / RATE;
    if (probes > 0) probes--;
    requests.push(r);
    if (held && !r.probe) held.push(r);
    else sim.answer(r);
  }, random ? { random } : {});
  return sim;
}

// Lets every queued answer and the steps it starts run to their end.
export function settle() {
  return new Promise((resolve) => setImmediate(resolve));
}
