// Letter scores over the matching key and the local alignment that lets one path chain several segments,
// so that a singer's repeat of a line, a return to a phrase or a jump ahead costs only a restart.
import { KEY_ALPHABET, isVowelLike } from './auto-key.js';

export const SCORES = Object.freeze({
  consonantMatch: 1,
  vowelMatch: 0.5,
  vowelConsonant: -0.55,
  vowelVowel: -0.25,
  consonantConsonant: -0.55,
  similarConsonant: 0.4,
  similarConsonants: [
    'kK', 'gG', 'cC', 'jJ', 'tT', 'dD', 'qQ', 'xX', 'pf', 'bB',
    'tq', 'TQ', 'dx', 'DX',
    'bp', 'kg', 'cj', 'td', 'qx', 'KG', 'CJ', 'TD', 'QX', 'fB',
    'Bp', 'Xq', 'Dt', 'Jc', 'Gk',
    'bv', 'Rr', 'Rd', 'yj', 'nm',
  ],
  similarVowel: 0.15,
  similarVowels: ['eE', 'oO', 'Aa', 'Yi', 'Ye', 'Wu', 'Wo', 'ie', 'uo'],
  vowelGap: -0.25,
  consonantGap: -0.6,
});

const SIZE = KEY_ALPHABET.length;

// Scores of every pair of key codes (row-major, SIZE x SIZE) and the gap cost of every code.
export function buildScoreTable(scores = SCORES) {
  const sub = new Float32Array(SIZE * SIZE);
  const gap = new Float32Array(SIZE);
  for (let a = 0; a < SIZE; a++) {
    const va = isVowelLike(KEY_ALPHABET[a]);
    gap[a] = va ? scores.vowelGap : scores.consonantGap;
    for (let b = 0; b < SIZE; b++) {
      const vb = isVowelLike(KEY_ALPHABET[b]);
      let s;
      if (a === b) s = va ? scores.vowelMatch : scores.consonantMatch;
      else if (va !== vb) s = scores.vowelConsonant;
      else s = va ? scores.vowelVowel : scores.consonantConsonant;
      sub[a * SIZE + b] = s;
    }
  }
  const setPairs = (pairs, value) => {
    for (const [x, y] of pairs) {
      const a = KEY_ALPHABET.indexOf(x);
      const b = KEY_ALPHABET.indexOf(y);
      sub[a * SIZE + b] = value;
      sub[b * SIZE + a] = value;
    }
  };
  setPairs(scores.similarConsonants, scores.similarConsonant);
  setPairs(scores.similarVowels, scores.similarVowel);
  return { sub, gap, size: SIZE };
}

const f32 = Math.fround;

export class RepeatAligner {
  constructor(table = buildScoreTable()) {
    this.table = table;
    this.grow(256);
  }

  grow(size) {
    this.size = size;
    this.prevV = new Float32Array(size);
    this.curV = new Float32Array(size);
    this.prevQ = new Int32Array(size);
    this.prevR = new Int32Array(size);
    this.curQ = new Int32Array(size);
    this.curR = new Int32Array(size);
  }

  // q: query codes; r: reference codes; cost: restart cost per reference position (Infinity: not allowed).
  // Answers the best score, the query span of the best path and the reference span of its last segment.
  align(q, r, cost) {
    const m = q.length;
    const n = r.length;
    if (n + 1 > this.size) this.grow(Math.max(n + 1, this.size * 2));
    const { sub, gap, size } = this.table;
    let { prevV, curV, prevQ, prevR, curQ, curR } = this;
    prevV.fill(0, 0, n + 1);
    for (let j = 0; j <= n; j++) { prevQ[j] = 0; prevR[j] = j; }
    let rowBest = 0;
    let rowBestQ = 0;
    let best = 0;
    let bestI = 0;
    let bestJ = 0;
    let bestQ = 0;
    let bestR = 0;
    for (let i = 1; i <= m; i++) {
      const qi = q[i - 1];
      const subRow = qi * size;
      const gapQ = gap[qi];
      const lastBest = rowBest;
      const lastBestQ = rowBestQ;
      rowBest = 0;
      rowBestQ = 0;
      curV[0] = 0;
      curQ[0] = i;
      curR[0] = 0;
      for (let j = 1; j <= n; j++) {
        const rj = r[j - 1];
        const s = sub[subRow + rj];
        let v;
        let qs;
        let rs;
        const d = prevV[j - 1];
        if (d > 0) { v = f32(d + s); qs = prevQ[j - 1]; rs = prevR[j - 1]; } else { v = s; qs = i - 1; rs = j - 1; }
        const c = cost[j - 1];
        if (c !== Infinity && lastBest > 0) {
          const w = f32(f32(lastBest - c) + s);
          if (w > v) { v = w; qs = lastBestQ; rs = j - 1; }
        }
        const up = f32(prevV[j] + gapQ);
        if (up > v) { v = up; qs = prevQ[j]; rs = prevR[j]; }
        const left = f32(curV[j - 1] + gap[rj]);
        if (left > v) { v = left; qs = curQ[j - 1]; rs = curR[j - 1]; }
        if (v <= 0) { v = 0; qs = i; rs = j; }
        curV[j] = v;
        curQ[j] = qs;
        curR[j] = rs;
        if (v > rowBest) { rowBest = v; rowBestQ = qs; }
        if (v > best) { best = v; bestI = i; bestJ = j; bestQ = qs; bestR = rs; }
      }
      [prevV, curV] = [curV, prevV];
      [prevQ, curQ] = [curQ, prevQ];
      [prevR, curR] = [curR, prevR];
    }
    Object.assign(this, { prevV, curV, prevQ, prevR, curQ, curR });
    if (best <= 0) return { score: 0, qStart: 0, qEnd: 0, rStart: 0, rEnd: 0 };
    return { score: best, qStart: bestQ, qEnd: bestI, rStart: bestR, rEnd: bestJ };
  }
}
