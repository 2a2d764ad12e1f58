// Accuracy and cost of the listening engine on the whole corpus: simulated recitation of real shabads,
// as the model's letter stream with character errors, pauses, repeated lines, the refrain returning and a
// few letters heard in instrumental breaks, replayed through the real engine on a simulated clock.
//
//   node --expose-gc bench/listen-sim.mjs [runs per error rate, default 40] [seed, default 1]
//       [--rates=0.2,0.35,0.5] [--set=option=value ...]
// --set changes an engine option for this run only, to weigh a change of the constants.
import { buildCorpus } from '../ui/auto-corpus.js';
import { Engine } from '../ui/auto-follow.js';
import { Role, hasVerseNumber } from '../ui/auto-key.js';
import { Retriever } from '../ui/auto-retrieval.js';
import { buildTestCorpus, corpusRows } from '../tests/lib/corpus-rows.mjs';
import { engineSim, piecesOf, RATE } from '../tests/lib/engine-sim.mjs';

const flags = process.argv.slice(2).filter((a) => a.startsWith('--'));
const [runsArg, seedArg] = process.argv.slice(2).filter((a) => !a.startsWith('--'));
const RUNS = Number(runsArg ?? 40);
const SEED = Number(seedArg ?? 1);
const ERROR_RATES = (flags.find((f) => f.startsWith('--rates='))?.slice(8) ?? '0.2,0.35,0.5').split(',').map(Number);
const OVERRIDES = Object.fromEntries(flags.filter((f) => f.startsWith('--set=')).map((f) => {
  const [name, value] = f.slice(6).split('=');
  return [name, Number(value)];
}));
const RUN_SEC = 80;
const INFER_MS = 120;

function rng(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Letters that sound alike (and that the model confuses), as groups of Gurmukhi letters and vowel signs.
const ALIKE = ['ਕਖਗਘ', 'ਚਛਜਝ', 'ਟਠਡਢ', 'ਤਥਦਧ', 'ਪਫਬਭ', 'ਨਣਮ', 'ਰੜਡ', 'ਬਵ', 'ਯਜ',
  '\u0A3F\u0A40', '\u0A41\u0A42', '\u0A47\u0A48', '\u0A4B\u0A4C', '\u0A3E\u0A05', 'ਇਈਏ', 'ਉਊਓ']
  .map((g) => [...g.normalize('NFD')].filter((c) => c !== '\u0A3C'));
const LETTERS = [...'ਕਖਗਘਚਛਜਝਟਠਡਢਤਥਦਧਨਪਫਬਭਮਯਰਲਵਸਹੜਅਆਇਈਉਊਏ\u0A3E\u0A3F\u0A40\u0A41\u0A42\u0A47\u0A48\u0A4B\u0A4C'];

function corrupt(pieces, rate, r) {
  const pick = (list) => list[Math.floor(r() * list.length)];
  const out = [];
  for (const p of pieces) {
    if (p === '\u2581' || r() >= rate) { out.push(p); continue; }
    const kind = r();
    if (kind < 0.6) {
      const group = ALIKE.find((g) => g.includes(p));
      out.push(group && r() < 0.7 ? pick(group.filter((c) => c !== p)) : pick(LETTERS));
    } else if (kind < 0.8) {
      // dropped
    } else {
      out.push(pick(LETTERS), p);
    }
  }
  return out;
}

// One performance of a shabad: segments {from, to, pieces, line} on the run's own clock (seconds from 0).
function perform(corpus, shabad, rate, r) {
  const lines = corpus.singableLinesOf(shabad);
  const refrain = [];
  lines.forEach((l, i) => {
    if (corpus.lines[l].role !== Role.Rahao) return;
    const prev = i > 0 ? corpus.lines[lines[i - 1]] : null;
    if (prev && prev.role === Role.Verse && !hasVerseNumber(prev.plain) && !refrain.includes(lines[i - 1])) refrain.push(lines[i - 1]);
    refrain.push(l);
  });
  const segments = [];
  let t = 0;
  const pause = (a, b) => { t += a + r() * (b - a); };
  const breakWithLetters = (a, b) => {
    const from = t;
    pause(a, b);
    const n = Math.floor(r() * 4);
    for (let i = 0; i < n; i++) {
      const at = from + r() * (t - from);
      segments.push({ from: at, to: at + 0.2, pieces: [LETTERS[Math.floor(r() * LETTERS.length)]], line: null });
    }
  };
  const sing = (line) => {
    const clean = piecesOf(corpus.lines[line].text);
    const perPiece = 0.15 + r() * 0.07;
    const pieces = corrupt(clean, rate, r);
    const to = t + clean.length * perPiece;
    segments.push({ from: t, to, pieces, line });
    t = to;
    pause(0.3, 1.5);
  };
  breakWithLetters(2, 6);
  const order = refrain.length && r() < 0.5 ? [...refrain] : [];
  for (const l of lines) {
    order.push(l);
    if (r() < 0.4) order.push(l);
    if (refrain.length && hasVerseNumber(corpus.lines[l].plain) && !refrain.includes(l)) order.push(...refrain);
  }
  for (const l of order) {
    if (t > RUN_SEC - 5) break;
    sing(l);
    if (r() < 0.15) breakWithLetters(3, 6);
  }
  return { segments, end: Math.min(t, RUN_SEC) };
}

const median = (xs) => {
  if (!xs.length) return NaN;
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const quantile = (xs, q) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(q * xs.length))];
const pct = (x) => `${(100 * x).toFixed(1)} %`;

// Step costs, split by the kind of step.
const costs = { search: [], follow: [] };
for (const [name, kind] of [['searchStep', 'search'], ['followStep', 'follow']]) {
  const original = Engine.prototype[name];
  Engine.prototype[name] = function timed(...args) {
    Object.assign(this.o, OVERRIDES);
    const start = performance.now();
    try { return original.apply(this, args); } finally { costs[kind].push(performance.now() - start); }
  };
}

// What the searches saw of the sung shabad: its hit's score and whether it came first.
let sungShabad = null;
let searchLog = [];
const search = Retriever.prototype.search;
Retriever.prototype.search = function logged(key) {
  const answer = search.call(this, key);
  if (sungShabad !== null && key.length >= 6) {
    const hit = answer.hits.find((h) => h.shabad === sungShabad);
    searchLog.push({ score: hit?.score ?? 0, top: answer.hits[0]?.shabad === sungShabad });
  }
  return answer;
};

const memory = () => {
  globalThis.gc?.();
  const m = process.memoryUsage();
  return m.heapUsed + m.external + m.arrayBuffers;
};

const loadStarted = performance.now();
const rows = corpusRows(buildTestCorpus('full'));
console.log(`corpus: ${rows.ids.length} lines, ${rows.shabads.length} shabads (read in ${((performance.now() - loadStarted) / 1000).toFixed(1)} s)`);
const corpus = buildCorpus(rows);
const memBefore = memory();
const sim = engineSim({ probeMs: INFER_MS, inferMs: INFER_MS });
await sim.send({ t: 'init', rows });
const ready = sim.of('ready')[0];
if (!ready) throw new Error(`the engine did not start: ${sim.of('error')[0]?.message}`);
const memAfter = memory();

const r = rng(SEED);
const eligible = corpus.shabads.filter((s) => corpus.singableLinesOf(s.index).length >= 4).map((s) => s.index);
const shabadIdOf = (s) => rows.shabads[s][1];

console.log(`runs: ${RUNS} per error rate, ${RUN_SEC} s each at most, shabads drawn from ${eligible.length} with 4 or more singable lines, seed ${SEED}`);
if (Object.keys(OVERRIDES).length) console.log(`changed engine options: ${JSON.stringify(OVERRIDES)}`);
console.log('errors | first shown right | any wrong shown | never found | median s to find | lines followed');
const diagnostics = [];
for (const rate of ERROR_RATES) {
  searchLog = [];
  const lockReasons = { 'lock-instant': 0, lock: 0 };
  let right = 0;
  let wrong = 0;
  let never = 0;
  const findTimes = [];
  let followSteps = 0;
  let followRight = 0;
  for (let run = 0; run < RUNS; run++) {
    const shabad = eligible[Math.floor(r() * eligible.length)];
    const { segments, end } = perform(corpus, shabad, rate, r);
    const t0 = sim.seconds;
    const sungFrom = segments.find((s) => s.line !== null)?.from ?? 0;
    await sim.send({ t: 'reset' });
    sungShabad = shabad;
    const outStart = sim.out.length;
    sim.decoder = ({ start, end: winEnd }) => {
      const pieces = [];
      const times = [];
      for (const s of segments) {
        const from = t0 + s.from;
        const to = t0 + s.to;
        if (to <= start || from >= winEnd) continue;
        const step = (to - from) / s.pieces.length;
        s.pieces.forEach((p, i) => {
          const at = from + i * step;
          if (at >= start && at < winEnd) { pieces.push(p); times.push(at - start); }
        });
      }
      return { pieces, times };
    };
    await sim.feed(end);
    // Replay the run's messages: the line on show after each step against the line being sung.
    let shown = null;
    let firstShabad = null;
    let anyWrong = false;
    for (const m of sim.out.slice(outStart)) {
      if (m.t === 'show') {
        shown = m.verseId === null ? null : m;
        if (shown && firstShabad === null) firstShabad = shown.shabadId;
        if (shown && shown.shabadId !== shabadIdOf(shabad)) anyWrong = true;
      } else if (m.t === 'status' && firstShabad !== null) {
        const at = m.at - t0;
        const sung = segments.filter((s) => s.line !== null && s.from <= at).at(-1);
        if (!sung) continue;
        followSteps++;
        if (shown && shown.verseId === rows.ids[sung.line]) followRight++;
      }
    }
    const firstLock = sim.out.slice(outStart).find((m) => m.t === 'status' && m.reason.startsWith('lock'));
    if (firstLock) lockReasons[firstLock.reason]++;
    if (firstShabad === null) never++;
    else if (firstShabad === shabadIdOf(shabad)) right++;
    if (anyWrong) wrong++;
    // Seconds from the first sung letter to the step that first showed the sung shabad.
    const found = sim.out.slice(outStart).findIndex((m) => m.t === 'show' && m.shabadId === shabadIdOf(shabad) && m.verseId !== null);
    if (found >= 0) {
      const status = sim.out.slice(outStart, outStart + found).filter((m) => m.t === 'status').at(-1);
      findTimes.push(status.at - t0 - sungFrom);
    }
  }
  const locks = lockReasons['lock-instant'] + lockReasons.lock;
  diagnostics.push(`${pct(rate).padStart(6)} | ${pct(lockReasons['lock-instant'] / Math.max(locks, 1)).padStart(12)} | `
    + `${median(searchLog.map((x) => x.score)).toFixed(2).padStart(28)} | ${pct(searchLog.filter((x) => x.top).length / Math.max(searchLog.length, 1)).padStart(22)}`);
  console.log(`${pct(rate).padStart(6)} | ${pct(right / RUNS).padStart(17)} | ${pct(wrong / RUNS).padStart(15)} | ${pct(never / RUNS).padStart(11)} | ${median(findTimes).toFixed(1).padStart(16)} | ${pct(followRight / Math.max(followSteps, 1)).padStart(14)}`);
}

console.log('\nwhere it comes from (searches of 6 letters or more while the run\'s shabad was sung or awaited):');
console.log('errors | instant locks | median score of the sung shabad | sung shabad ranked first');
for (const line of diagnostics) console.log(line);

const o = { searchHop: 1000, followHop: 500 };
console.log('\nengine cost (whole corpus, node):');
console.log(`  init (corpus, indexes, probes): ${ready.loadMs.toFixed(0)} ms; memory held by the engine: ${((memAfter - memBefore) / 1048576).toFixed(0)} MB`);
for (const [kind, hop] of [['search', o.searchHop], ['follow', o.followHop]]) {
  const xs = costs[kind];
  const p50 = quantile(xs, 0.5);
  const p95 = quantile(xs, 0.95);
  console.log(`  ${kind} step (${xs.length}): p50 ${p50.toFixed(2)} ms, p95 ${p95.toFixed(2)} ms; `
    + `share of its ${hop} ms hop at pace 1: p50 ${pct(p50 / hop)}, p95 ${pct(p95 / hop)}`);
}
