// The following engine: keeps the last seconds of sound, decodes sliding windows of it, searches for the
// shabad being sung, locks on it, follows its lines with a line tracker, and yields to the operator's line.
// Its clock is stream time: the samples received so far at 16 kHz.
import { toKeyTimed } from './auto-key.js';
import { LineTracker } from './auto-tracker.js';
import { addHits, createEvidence, rank } from './auto-evidence.js';

export const SAMPLE_RATE = 16000;

export const DEFAULT_ENGINE_OPTIONS = Object.freeze({
  searchWindowSec: 10,
  searchHopSec: 1,
  minSearchAudioSec: 3,
  followWindowSec: 5,
  followHopSec: 0.5,
  tailSec: 3,
  globalCheckSec: 2,
  globalWindowSec: 10,
  evidenceHalfLifeSec: 20,
  windowBaseline: 0.58,
  alignedCharsForFullWeight: 20,
  topShabadsPerWindow: 30,
  distinctLineScore: 0.6,
  distinctLineBonus: 0.15,
  distinctLineWindowSec: 60,
  supportWindowSec: 45,
  minSupport: 3,
  lockEvidence: 0.7,
  lockMargin: 0.3,
  instantLockScore: 0.88,
  instantLockMargin: 0.2,
  instantLockMinChars: 24,
  switchStickiness: 0.3,
  pairedWindowSec: 12,
  pairedMinSamples: 4,
  pairedMargin: 0.12,
  pairedWinFraction: 0.75,
  pairedMinScore: 0.65,
  lyricScore: 0.6,
  lostWindowSec: 15,
  lostMinHops: 16,
  lostScore: 0.35,
  lostMinSelf: 8,
  staleSec: 45,
  paceScale: 1,
});

// What one decode gives the engine, from the model's pieces and their times in the window.
export function decodedWindow(result, sampleCount) {
  const { key, pieceIndex } = toKeyTimed(result.pieces ?? []);
  const times = result.times ?? [];
  const keyTimes = Float64Array.from(pieceIndex, (p) => times[p] ?? 0);
  const text = (result.pieces ?? []).join('').replace(/\u2581/g, ' ').trim();
  return { key, keyTimes, windowSec: sampleCount / SAMPLE_RATE, text, inferMs: result.inferMs ?? 0 };
}

// The letters heard in the last `sec` seconds of the window.
export function keySince(win, sec) {
  const from = win.windowSec - sec;
  const i = win.keyTimes.findIndex((t) => t >= from);
  return i < 0 ? '' : win.key.slice(i);
}

const mean = (list) => list.reduce((s, x) => s + x.score, 0) / list.length;

export class Engine {
  constructor(retriever, options = {}) {
    this.retriever = retriever;
    this.corpus = retriever.corpus;
    this.o = { ...DEFAULT_ENGINE_OPTIONS, ...options };
    const o = this.o;
    this.capacity = Math.ceil(Math.max(o.searchWindowSec, o.followWindowSec) * SAMPLE_RATE) + 4 * SAMPLE_RATE;
    this.audio = new Float32Array(this.capacity);
    this.total = 0;
    this.sinceReset = 0;
    this.nextAt = Math.round(o.minSearchAudioSec * SAMPLE_RATE);
    this.state = 'listening';
    this.evidence = createEvidence();
    this.tracker = null;
    this.lastGlobal = -Infinity;
    this.lastGlobalTop = 1;
    this.recentEmission = [];
    this.voicedEmission = [];
    this.lockedAt = 0;
    this.paired = new Map();
    this.manual = false;
    // Counts the operator's locks and resets, so that a step overtaken by one while it waited is dropped.
    this.epoch = 0;
  }

  get pace() {
    return this.o.paceScale;
  }

  now() {
    return this.total / SAMPLE_RATE;
  }

  append(samples) {
    const { audio, capacity } = this;
    for (let i = 0; i < samples.length; i++) audio[(this.total + i) % capacity] = samples[i];
    this.total += samples.length;
    this.sinceReset += samples.length;
  }

  due() {
    return this.total >= this.nextAt;
  }

  // The last `sec` seconds, never reaching back past the last reset.
  window(sec) {
    const len = Math.min(Math.round(sec * SAMPLE_RATE), this.total, this.sinceReset, this.capacity);
    const out = new Float32Array(len);
    const start = this.total - len;
    for (let i = 0; i < len; i++) out[i] = this.audio[(start + i) % this.capacity];
    return out;
  }

  scheduleAfter(hopSec) {
    this.nextAt = this.total + Math.round(hopSec * this.pace * SAMPLE_RATE);
  }

  // One step. decode(samples) answers a promise of the DecodeResult. Answers the step's event, or null when
  // an operator's lock or a reset arrived while the step waited for its decode (the step then changes nothing).
  async step(decode) {
    if (this.state === 'listening') this.state = 'searching';
    const t = this.now();
    const epoch = this.epoch;
    const o = this.o;
    if (this.state === 'searching') {
      const samples = this.window(o.searchWindowSec);
      const win = decodedWindow(await decode(samples), samples.length);
      if (this.epoch !== epoch) return null;
      this.scheduleAfter(o.searchHopSec);
      return this.event(t, win, this.searchStep(t, win));
    }
    const global = t - this.lastGlobal >= o.globalCheckSec * this.pace;
    const samples = this.window(global ? o.globalWindowSec : o.followWindowSec);
    const win = decodedWindow(await decode(samples), samples.length);
    if (this.epoch !== epoch) return null;
    this.scheduleAfter(o.followHopSec);
    return this.event(t, win, this.followStep(t, win, global));
  }

  event(t, win, { reason, confidence }) {
    return { t, state: this.state, reason, confidence, heard: win.text, windowSec: win.windowSec, inferMs: win.inferMs };
  }

  searchStep(t, win) {
    const o = this.o;
    const { hits } = this.retriever.search(win.key);
    addHits(this.evidence, hits, t, o);
    const [top, second] = hits;
    if (top && top.score >= o.instantLockScore && top.qEnd - top.qStart >= o.instantLockMinChars
      && (!second || top.score - second.score >= o.instantLockMargin)) {
      this.startTracking(top.shabad, top.line, win);
      return { reason: 'lock-instant', confidence: top.score };
    }
    const ranked = rank(this.evidence, t, o);
    const best = ranked[0];
    if (best && best.score >= o.lockEvidence && best.score - (ranked[1]?.score ?? 0) >= o.lockMargin
      && best.record.support.length >= o.minSupport) {
      this.startTracking(best.shabad, this.lineFor(best, hits), win);
      return { reason: 'lock', confidence: best.score };
    }
    return { reason: 'search', confidence: best?.score ?? 0 };
  }

  lineFor(ranked, hits) {
    return hits.find((h) => h.shabad === ranked.shabad)?.line ?? ranked.record.bestLine;
  }

  followStep(t, win, global) {
    const o = this.o;
    const pace = this.pace;
    const followed = this.tracker.shabad;
    const update = this.tracker.update(keySince(win, o.tailSec));
    let reason = update.held ? 'hold' : 'follow';

    const { hit, self } = this.retriever.scoreShabad(keySince(win, o.followWindowSec), followed);
    if (self >= o.lostMinSelf && this.lastGlobalTop >= o.lyricScore) this.recentEmission.push({ t, score: hit.score });
    this.recentEmission = this.recentEmission.filter((x) => t - x.t <= o.lostWindowSec * pace);
    if (self >= o.lostMinSelf) this.voicedEmission.push({ t, score: hit.score });
    this.voicedEmission = this.voicedEmission.filter((x) => t - x.t <= o.staleSec);

    if (global) {
      this.lastGlobal = t;
      const { hits, self: globalSelf } = this.retriever.search(win.key);
      addHits(this.evidence, hits, t, o);
      this.lastGlobalTop = hits[0]?.score ?? 0;
      if (!this.manual && globalSelf >= o.lostMinSelf) this.comparePaired(t, win.key, hits, followed);
      if (!this.manual) {
        const challenger = this.pairedChallenger(t);
        if (challenger) {
          this.startTracking(challenger.shabad, challenger.line, win);
          return { reason: 'switch-paired', confidence: challenger.mean };
        }
      }
      const ranked = rank(this.evidence, t, o);
      const best = ranked[0];
      if (!this.manual && best && best.shabad !== followed && best.score >= o.lockEvidence
        && best.score - (ranked.find((r) => r.shabad === followed)?.score ?? 0) >= o.lockMargin + o.switchStickiness
        && best.record.support.length >= o.minSupport) {
        this.startTracking(best.shabad, this.lineFor(best, hits), win);
        return { reason: 'switch', confidence: best.score };
      }
    }

    if (!this.manual && this.recentEmission.length >= o.lostMinHops && mean(this.recentEmission) < o.lostScore) {
      this.dropTracker(followed);
      this.lockedAt = this.now();
      reason = 'unlock';
    }
    if (this.tracker && !this.manual && t - this.lockedAt >= o.staleSec
      && this.voicedEmission.length >= o.lostMinHops && mean(this.voicedEmission) < o.lostScore) {
      this.dropTracker(followed);
      this.paired.clear();
      reason = 'unlock-stale';
    }
    return { reason, confidence: update.posterior };
  }

  dropTracker(shabad) {
    this.tracker = null;
    this.state = 'searching';
    this.evidence.delete(shabad);
    this.recentEmission = [];
    this.voicedEmission = [];
  }

  comparePaired(t, key, hits, followed) {
    const o = this.o;
    const locked = this.retriever.scoreShabad(key, followed).hit.score;
    const rivals = hits.slice(0, 5).map((h) => ({ shabad: h.shabad, score: h.score, line: h.line }));
    for (const { shabad } of rank(this.evidence, t, o).slice(0, 3)) {
      if (rivals.some((r) => r.shabad === shabad)) continue;
      const { hit } = this.retriever.scoreShabad(key, shabad);
      rivals.push({ shabad, score: hit.score, line: hit.line });
    }
    for (const r of rivals) {
      if (r.shabad === followed || r.score < o.pairedMinScore) continue;
      if (!this.paired.has(r.shabad)) this.paired.set(r.shabad, []);
      this.paired.get(r.shabad).push({ t, d: r.score - locked, line: r.line });
    }
  }

  pairedChallenger(t) {
    const o = this.o;
    const span = o.pairedWindowSec * this.pace;
    let best = null;
    for (const [shabad, list] of this.paired) {
      const recent = list.filter((c) => t - c.t <= span);
      if (!recent.length) { this.paired.delete(shabad); continue; }
      this.paired.set(shabad, recent);
      if (recent.length < o.pairedMinSamples) continue;
      const m = recent.reduce((s, c) => s + c.d, 0) / recent.length;
      const won = recent.filter((c) => c.d > 0).length / recent.length;
      if (m >= o.pairedMargin && won >= o.pairedWinFraction && (!best || m > best.mean)) {
        best = { shabad, mean: m, line: recent[recent.length - 1].line };
      }
    }
    return best;
  }

  // Starts a tracker on the shabad at the line that best matches the last seconds, else at `line`.
  startTracking(shabad, line, win) {
    const { hits, self } = this.retriever.scoreShabadLines(keySince(win, this.o.tailSec + 1), shabad, 4);
    let recent = null;
    if (self >= 3 && hits.length) {
      let top = hits[0];
      for (const h of hits) if (h.score > top.score) top = h;
      recent = top.line;
    }
    this.tracker = new LineTracker(this.retriever, shabad, recent ?? line);
    this.state = 'locked';
    this.recentEmission = [];
    this.voicedEmission = [];
    this.paired.clear();
    this.lockedAt = this.now();
    this.lastGlobalTop = 1;
  }

  // The operator's line: move the tracker within the followed shabad, or lock on the line's shabad.
  operatorLock(line, free) {
    this.epoch++;
    const shabad = this.corpus.shabadOf[line];
    if (this.state === 'locked' && this.tracker?.shabad === shabad) {
      this.tracker.force(line);
    } else {
      this.tracker = new LineTracker(this.retriever, shabad, this.corpus.isSingable(line) ? line : null);
      this.tracker.force(line);
      this.state = 'locked';
      this.recentEmission = [];
      this.voicedEmission = [];
      this.lockedAt = this.now();
    }
    this.manual = !free;
  }

  reset() {
    this.epoch++;
    this.tracker = null;
    this.manual = false;
    this.evidence.clear();
    this.recentEmission = [];
    this.voicedEmission = [];
    this.paired.clear();
    this.lockedAt = this.now();
    this.state = this.total > 0 ? 'searching' : 'listening';
    this.sinceReset = 0;
    this.nextAt = this.total + Math.round(this.o.minSearchAudioSec * SAMPLE_RATE);
  }

  // The line on show: its shabad and line index, each null when there is none.
  displayed() {
    return { shabad: this.tracker?.shabad ?? null, line: this.tracker?.displayedLine ?? null };
  }
}
