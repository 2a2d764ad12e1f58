import { test, describe, before } from 'node:test';
import assert from 'node:assert/strict';
import { buildCorpus } from '../../ui/auto-corpus.js';
import { Pacer } from '../../ui/auto-pacer.js';
import { DEFAULT_ENGINE_OPTIONS, decodedWindow, keySince } from '../../ui/auto-follow.js';
import { addHits, createEvidence, rank } from '../../ui/auto-evidence.js';
import { buildTestCorpus, corpusRows } from '../lib/corpus-rows.mjs';
import { engineSim, piecesOf, scriptDecoder, settle, RATE } from '../lib/engine-sim.mjs';

let rows;
let corpus;
before(() => {
  rows = corpusRows(buildTestCorpus('small'));
  corpus = buildCorpus(rows);
});

async function started(options) {
  const sim = engineSim(options);
  await sim.send({ t: 'init', rows });
  assert.equal(sim.of('ready').length, 1, JSON.stringify(sim.of('error')));
  return sim;
}

// A script singing the given lines one after the other from `from` seconds, `secPerLine` each.
function sung(lines, from, secPerLine = 6) {
  return lines.map((line, i) => ({ from: from + i * secPerLine, to: from + (i + 1) * secPerLine,
    pieces: piecesOf(corpus.lines[line].text) }));
}
const shabadLines = (s) => corpus.singableLinesOf(s);
const shows = (sim) => sim.of('show');
const reasons = (sim) => sim.of('status').map((m) => m.reason);

describe('engine start', () => {
  test('ready: counts, two probes of 5 s of faint noise from the given random source', async () => {
    let calls = 0;
    const sim = await started({ random: () => { calls++; return 0.75; } });
    const [ready] = sim.of('ready');
    assert.deepEqual([ready.lines, ready.shabads, ready.probeMs, ready.pace], [rows.ids.length, rows.shabads.length, 100, 1]);
    assert.ok(ready.loadMs >= 0);
    assert.equal(calls, 2 * 80000);
    assert.equal(sim.requests.length, 2);
    for (const r of sim.requests) {
      assert.equal(r.samples.length, 80000);
      assert.ok(r.samples.every((v) => v === Math.fround(0.0025)));
      assert.deepEqual(r.transfer, [r.samples.buffer]);
    }
  });

  const paces = [[350, 1], [351, 1.5], [525, 1.5], [700, 2], [1050, 3], [1051, 4], [5000, 4]];
  for (const [probeMs, pace] of paces) {
    test(`a probe decode of ${probeMs} ms gives pace ${pace}`, async () => {
      const sim = await started({ probeMs });
      assert.equal(sim.of('ready')[0].pace, pace);
    });
  }

  test('messages before init are ignored; a failed build answers error and later messages are ignored', async () => {
    const sim = engineSim();
    await sim.send({ t: 'audio', samples: new Float32Array(1600) });
    await sim.send({ t: 'lock', verseId: 1, free: true });
    await sim.send({ t: 'init', rows: { ids: [1], text: ['x'], page: [1], shabads: null, sources: [] } });
    assert.equal(sim.of('error').length, 1);
    assert.equal(sim.of('ready').length, 0);
    await sim.feed(4);
    await sim.send({ t: 'reset' });
    assert.deepEqual(sim.out.map((m) => m.t), ['error']);
  });
});

describe('decoding rhythm', () => {
  test('no decode before 3 s of audio; the first window is 3 s long and an unaltered copy', async () => {
    const sim = await started();
    await sim.feed(2.9);
    assert.equal(sim.requests.length, 2);
    await sim.feed(0.1);
    const [first] = sim.requests.slice(2);
    assert.equal(first.samples.length, 3 * RATE);
    assert.ok(first.samples.every((v, k) => v === k));
    await sim.feed(1);
    assert.equal(sim.requests.at(-1).samples.length, 4 * RATE, 'searching hops 1 s');
    await sim.feed(12);
    assert.equal(sim.requests.at(-1).samples.length, 10 * RATE);
    assert.equal(sim.requests.at(-1).samples[0], (16 - 10) * RATE);
  });

  test('after a reset a window never reaches back past it', async () => {
    const sim = await started();
    await sim.feed(8);
    const before = sim.requests.length;
    await sim.send({ t: 'reset' });
    await sim.feed(2.9);
    assert.equal(sim.requests.length, before);
    await sim.feed(0.1);
    const r = sim.requests.at(-1);
    assert.equal(r.samples.length, 3 * RATE);
    assert.equal(r.samples[0], 8 * RATE);
  });

  test('a failed decode answers error; the next audio asks again at once', async () => {
    const sim = await started();
    sim.hold();
    await sim.feed(3);
    const [r] = sim.requests.slice(2);
    sim.fail(r, 'The model is not loaded.');
    sim.release();
    await settle();
    assert.match(sim.of('error')[0].message, /^The model is not loaded\./);
    await sim.feed(0.1);
    assert.equal(sim.requests.length, 4);
    assert.equal(sim.of('status').length, 1);
  });
});

describe('finding and following', () => {
  test('an instant lock on a clear window, then the lines followed; a line is never reported twice', async () => {
    const sim = await started();
    const s = 52;
    const lines = shabadLines(s).slice(0, 6);
    sim.decoder = scriptDecoder(sung(lines, 0));
    await sim.feed(36);
    const statuses = sim.of('status');
    const lock = statuses.find((m) => m.state === 'locked');
    assert.equal(lock.reason, 'lock-instant');
    assert.ok(lock.confidence >= 0.88);
    const found = shows(sim).filter((m) => m.verseId !== null);
    assert.ok(found.every((m) => m.shabadId === rows.shabads[s][1]));
    assert.equal(found.at(-1).verseId, rows.ids[lines.at(-1)]);
    const texts = shows(sim).map((m) => `${m.shabadId}|${m.verseId}`);
    assert.ok(texts.every((t, i) => i === 0 || t !== texts[i - 1]));
    assert.ok(statuses.every((m, i) => i === 0 || m.at > statuses[i - 1].at));
    assert.ok(reasons(sim).slice(reasons(sim).indexOf('lock-instant') + 1).every((r) => r === 'follow' || r === 'hold'));
  });

  test('a lock on evidence needs three windows within 45 s', async () => {
    // 20 letters of a line per window: too few for an instant lock.
    const s = 17;
    const frag = (i) => piecesOf(corpus.lines[shabadLines(s)[i]].text).filter((p) => p !== '\u2581').slice(0, 20);
    let calls = 0;
    const plan = [];
    const sim = await started();
    sim.decoder = () => {
      const pieces = plan[calls++] ?? [];
      return { pieces, times: pieces.map((_, i) => 5 + i * 0.2) };
    };
    plan.push(frag(0), frag(2));
    await sim.feed(3 + 1);
    plan.push(...Array(50).fill(null), frag(4), frag(6));
    await sim.feed(52);
    assert.deepEqual(sim.of('status').filter((m) => m.state === 'locked'), [], 'two windows 50 s apart do not lock');
    plan.push(frag(8));
    await sim.feed(1);
    const last = sim.of('status').at(-1);
    assert.deepEqual([last.state, last.reason], ['locked', 'lock']);
    assert.ok(last.confidence >= 0.7);
    assert.equal(shows(sim).at(-1).shabadId, rows.shabads[s][1]);
  });

  test('a verse outside the corpus answers unknown-line and changes nothing', async () => {
    const sim = await started();
    await sim.send({ t: 'lock', verseId: 999999, free: true, seq: 3 });
    assert.deepEqual(sim.out.at(-1), { t: 'status', state: 'unknown-line', seq: 3 });
    await sim.feed(3);
    assert.equal(sim.of('status').at(-1).state, 'searching');
  });
});

describe('the operator\'s line', () => {
  test('with free false the engine never switches or unlocks, however the sound goes', async () => {
    const sim = await started();
    const held = 51;
    const other = shabadLines(4);
    await sim.send({ t: 'lock', verseId: rows.ids[shabadLines(held)[1]], free: false, seq: 1 });
    sim.decoder = scriptDecoder([...sung(other, 0), ...sung(other, 90)]);
    await sim.feed(150);
    assert.ok(sim.of('status').length > 200);
    assert.ok(sim.of('status').every((m) => m.state === 'locked' && (m.reason === 'follow' || m.reason === 'hold')));
    assert.ok(shows(sim).every((m) => m.shabadId === rows.shabads[held][1]));
  });

  test('with free true the same sound switches to the sung shabad', async () => {
    const sim = await started();
    const other = shabadLines(4);
    await sim.send({ t: 'lock', verseId: rows.ids[shabadLines(51)[1]], free: true });
    sim.decoder = scriptDecoder(sung(other, 0));
    await sim.feed(60);
    assert.ok(reasons(sim).some((r) => r === 'switch' || r === 'switch-paired' || r === 'unlock'));
    assert.equal(shows(sim).at(-1).shabadId, rows.shabads[4][1]);
  });

  test('a line of the followed shabad moves the tracker and is not reported back', async () => {
    const sim = await started();
    const s = 52;
    const lines = shabadLines(s);
    await sim.send({ t: 'lock', verseId: rows.ids[lines[0]], free: true, seq: 1 });
    await sim.send({ t: 'lock', verseId: rows.ids[lines[3]], free: true, seq: 2 });
    sim.decoder = scriptDecoder(sung([lines[3]], 0, 20));
    await sim.feed(10);
    assert.ok(sim.of('status').every((m) => m.state === 'locked' && m.seq === 2));
    assert.deepEqual(shows(sim), []);
  });

  test('an operator\'s heading line leaves the tracker\'s line, which is reported after the next step', async () => {
    const sim = await started();
    const s = 52;
    const heading = corpus.shabads[s].start;
    assert.equal(corpus.isSingable(heading), false);
    const lines = shabadLines(s);
    sim.decoder = scriptDecoder(sung([lines[2]], 0, 30));
    await sim.send({ t: 'lock', verseId: rows.ids[lines[2]], free: true });
    await sim.feed(3);
    assert.deepEqual(shows(sim), []);
    await sim.send({ t: 'lock', verseId: rows.ids[heading], free: true });
    await sim.feed(0.5);
    assert.deepEqual(shows(sim).map((m) => m.verseId), [rows.ids[lines[2]]]);
  });

  test('a heading line of another shabad locks on it with no line shown until one is heard', async () => {
    const sim = await started();
    const s = 53;
    const lines = shabadLines(s);
    await sim.send({ t: 'lock', verseId: rows.ids[corpus.shabads[s].start], free: false });
    sim.decoder = scriptDecoder(sung(lines.slice(0, 2), 0));
    await sim.feed(12);
    assert.equal(sim.of('status')[0].state, 'locked');
    const found = shows(sim).filter((m) => m.verseId !== null);
    assert.ok(found.length > 0 && found.every((m) => m.shabadId === rows.shabads[s][1]));
  });
});

describe('a step overtaken by the operator', () => {
  const setUp = async () => {
    const sim = await started();
    // Shabad 52 sung clearly: the window decoded at 4 s locks on it at once.
    sim.decoder = scriptDecoder(sung(shabadLines(52), 0));
    await sim.feed(3);
    sim.hold();
    await sim.feed(1);
    assert.equal(sim.requests.length, 4);
    assert.deepEqual(shows(sim).map((m) => m.verseId), [null], 'only the first step\'s empty line');
    return sim;
  };

  test('a lock while a step waits: the step is dropped and a fresh one follows the operator\'s line', async () => {
    const sim = await setUp();
    const held = shabadLines(51)[2];
    await sim.send({ t: 'lock', verseId: rows.ids[held], free: false, seq: 7 });
    sim.release();
    await settle();
    // The dropped step's clear window of another shabad neither locked nor reported; the step after it
    // decoded afresh (a lock does not move the due time) and followed the operator's shabad.
    assert.equal(sim.requests.length, 5);
    const statuses = sim.of('status');
    assert.equal(statuses.length, 2);
    assert.deepEqual([statuses[1].state, statuses[1].seq], ['locked', 7]);
    await sim.feed(5);
    assert.ok(sim.of('status').slice(1).every((m) => m.state === 'locked' && m.seq === 7));
    assert.ok(shows(sim).slice(1).every((m) => m.shabadId === rows.shabads[51][1] && m.seq === 7));
  });

  test('a reset while a step waits: the next decode still waits for 3 s of fresh audio', async () => {
    const sim = await setUp();
    await sim.send({ t: 'reset', seq: 4 });
    sim.release();
    await settle();
    assert.equal(sim.of('status').length, 1);
    assert.deepEqual(shows(sim).filter((m) => m.verseId !== null), []);
    await sim.feed(2.9);
    assert.equal(sim.requests.length, 4);
    await sim.feed(0.1);
    assert.equal(sim.requests.at(-1).samples.length, 3 * RATE);
    await settle();
    assert.equal(sim.of('status')[1].seq, 4);
    assert.ok(shows(sim).slice(1).every((m) => m.seq === 4));
  });

  test('a message without seq keeps the last number', async () => {
    const sim = await setUp();
    await sim.send({ t: 'reset', seq: 9 });
    await sim.send({ t: 'reset' });
    sim.release();
    await sim.feed(3);
    assert.equal(sim.of('status')[1].seq, 9);
  });
});

describe('pacer', () => {
  test('moves up a tier after 3 slow decodes in a row and down after 20 cheap ones', () => {
    const p = new Pacer();
    assert.equal(p.calibrate(400, 5, 0.5, 5), 1.5);
    p.update(600, 0.5); p.update(600, 0.5);
    p.update(300, 0.5); // between the two fractions: counts start again
    p.update(600, 0.5); p.update(600, 0.5);
    assert.equal(p.scale, 1.5);
    assert.equal(p.update(600, 0.5), 2);
    for (let i = 0; i < 19; i++) p.update(100, 0.5);
    assert.equal(p.scale, 2);
    assert.equal(p.update(100, 0.5), 1.5);
    for (let i = 0; i < 40; i++) p.update(10, 0.5);
    assert.equal(p.scale, 1);
    for (let i = 0; i < 30; i++) p.update(100000, 0.5);
    assert.equal(p.scale, 4);
  });

  test('slow decodes stretch the hops of the running engine', async () => {
    const sim = await started({ probeMs: 1051, inferMs: 1900 });
    assert.equal(sim.of('ready')[0].pace, 4);
    await sim.feed(3);
    await sim.feed(3.9);
    assert.equal(sim.requests.length, 3, 'the search hop is 4 s at pace 4');
    await sim.feed(0.1);
    assert.equal(sim.requests.length, 4);
    assert.equal(sim.of('status').at(-1).pace, 4);
  });
});

describe('decoded windows and evidence', () => {
  test('a decoded window: key letters timed by their piece, heard text, the letters of the last seconds', () => {
    const win = decodedWindow({ pieces: ['\u2581ਸੋ', '\u2581', 'ਪੁ', 'ਰ'], times: [0.5, null, 3.5, 4.75], inferMs: 12.5 }, 5 * RATE);
    assert.equal(win.key, 'sopur');
    assert.deepEqual([...win.keyTimes], [0.5, 0.5, 3.5, 3.5, 4.75]);
    assert.deepEqual([win.windowSec, win.text, win.inferMs], [5, 'ਸੋ ਪੁਰ', 12.5]);
    assert.equal(keySince(win, 1.5), 'pur');
    assert.equal(keySince(win, 0.2), '');
    assert.equal(keySince(win, 10), 'sopur');
  });

  const o = DEFAULT_ENGINE_OPTIONS;
  const hit = (shabad, score, aligned, line = shabad * 10) => ({ shabad, line, score, qStart: 0, qEnd: aligned });

  test('gains above the baseline, weighed by aligned letters, decaying with a half-life of 20 s', () => {
    const ev = createEvidence();
    addHits(ev, [hit(1, 0.78, 20), hit(2, 0.78, 10), hit(3, 0.58, 40)], 0, o);
    assert.deepEqual([...ev.keys()], [1, 2]);
    assert.ok(Math.abs(ev.get(1).e - 0.2) < 1e-12 && Math.abs(ev.get(2).e - 0.1) < 1e-12);
    addHits(ev, [hit(3, 0.5, 40), hit(2, 0.5, 40)], 20, o);
    assert.ok(Math.abs(ev.get(1).e - 0.1) < 1e-12);
    assert.deepEqual([ev.get(2).support, ev.get(2).bestLineScore], [[0], 0.5]);
    assert.equal(ev.has(3), false);
  });

  test('support lasts 45 s; a faded record without support is dropped', () => {
    const ev = createEvidence();
    addHits(ev, [hit(1, 0.7, 20)], 0, o);
    addHits(ev, [], 45, o);
    assert.deepEqual(ev.get(1).support, [0]);
    addHits(ev, [], 46, o);
    assert.deepEqual(ev.get(1).support, []);
    addHits(ev, [], 200, o);
    assert.equal(ev.has(1), false);
  });

  test('lock score: a bonus of 0.15 per further distinct line seen in the last 60 s, up to 0.3', () => {
    const ev = createEvidence();
    addHits(ev, [hit(1, 0.6, 20, 100)], 0, o);
    addHits(ev, [hit(1, 0.6, 20, 101)], 0, o);
    addHits(ev, [hit(1, 0.6, 20, 102)], 0, o);
    addHits(ev, [hit(1, 0.6, 20, 103), hit(2, 0.6, 20)], 0, o);
    const [first, second] = rank(ev, 0, o);
    assert.equal(first.shabad, 1);
    assert.ok(Math.abs(first.score - (0.08 + 0.3)) < 1e-12);
    assert.ok(Math.abs(second.score - 0.02) < 1e-12);
    assert.ok(Math.abs(rank(ev, 61, o)[0].score - 0.08 * 0.5 ** (61 / 20)) < 1e-12);
  });
});
