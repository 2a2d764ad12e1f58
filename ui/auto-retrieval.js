// Retrieval: two n-gram indexes cut the corpus down to a few hundred lines and their shabads, then the
// repeat aligner scores each candidate shabad (or, for a long one, the neighbourhood of its candidates).
import { KEY_ALPHABET, SKELETON_CLASSES, encodeKey, selfScore, skeleton } from './auto-key.js';
import { RepeatAligner, buildScoreTable } from './auto-align.js';

export const DEFAULT_RETRIEVER_OPTIONS = Object.freeze({
  candidateLines: 300,
  candidateShabads: 80,
  maxDfFraction: 0.04,
  skeletonN: 4,
  charWeight: 1,
  skeletonWeight: 1,
  queryFloor: 10,
  tailFloor: 4,
  restartLine: 0.8,
  restartPhrase: 0.8,
  restartWord: 2,
  maxRefLines: 48,
  refNeighbourhood: 8,
});

const REF_CACHE_LIMIT = 4000;

export class NgramIndex {
  // seqs: code sequence per line; included: per line, whether it is indexed.
  constructor(seqs, alphabet, n, included, maxDfFraction) {
    this.alphabet = alphabet;
    this.n = n;
    const grams = alphabet ** n;
    const lineCount = seqs.length;
    const seen = new Int32Array(grams).fill(-1);
    const df = new Int32Array(grams);
    let includedCount = 0;
    for (let l = 0; l < lineCount; l++) {
      if (!included[l]) continue;
      includedCount++;
      this.forEachGram(seqs[l], (g) => {
        if (seen[g] !== l) { seen[g] = l; df[g]++; }
      });
    }
    const start = new Int32Array(grams + 1);
    for (let g = 0; g < grams; g++) start[g + 1] = start[g] + df[g];
    const postings = new Int32Array(start[grams]);
    const fill = start.slice(0, grams);
    seen.fill(-1);
    for (let l = 0; l < lineCount; l++) {
      if (!included[l]) continue;
      this.forEachGram(seqs[l], (g) => {
        if (seen[g] !== l) { seen[g] = l; postings[fill[g]++] = l; }
      });
    }
    const maxDf = Math.max(50, Math.floor(includedCount * maxDfFraction));
    const idf = new Float64Array(grams);
    for (let g = 0; g < grams; g++) {
      idf[g] = df[g] === 0 || df[g] > maxDf ? 0 : Math.log(includedCount / df[g]);
    }
    const norm = new Float64Array(lineCount).fill(1);
    seen.fill(-1);
    for (let l = 0; l < lineCount; l++) {
      if (!included[l]) continue;
      let sum = 0;
      this.forEachGram(seqs[l], (g) => {
        if (seen[g] !== l) { seen[g] = l; sum += idf[g]; }
      });
      norm[l] = Math.sqrt(Math.max(sum, 1));
    }
    Object.assign(this, { start, postings, idf, norm, maxDf, includedCount });
    this.acc = new Float64Array(lineCount);
    this.queryStamp = new Int32Array(grams);
    this.stamp = 0;
  }

  forEachGram(seq, fn) {
    const { n, alphabet } = this;
    for (let p = 0; p + n <= seq.length; p++) {
      let g = 0;
      for (let k = 0; k < n; k++) g = g * alphabet + seq[p + k];
      fn(g);
    }
  }

  // Adds weight x (sum of idf of shared grams) / norm to each line's score; `table` records first entry.
  scoreInto(query, table, weight) {
    const { start, postings, idf, acc, norm, queryStamp } = this;
    const stamp = ++this.stamp;
    const touched = [];
    this.forEachGram(query, (g) => {
      if (queryStamp[g] === stamp) return;
      queryStamp[g] = stamp;
      const w = idf[g];
      if (w === 0) return;
      for (let k = start[g]; k < start[g + 1]; k++) {
        const l = postings[k];
        if (acc[l] === 0) touched.push(l);
        acc[l] += w;
      }
    });
    for (const l of touched) {
      table.add(l, (weight * acc[l]) / norm[l]);
      acc[l] = 0;
    }
  }
}

// Line scores in the order lines first entered the table.
class ScoreTable {
  constructor(lineCount) {
    this.score = new Float64Array(lineCount);
    this.entered = new Uint8Array(lineCount);
    this.order = [];
  }

  add(line, value) {
    if (!this.entered[line]) { this.entered[line] = 1; this.order.push(line); }
    this.score[line] += value;
  }

  clear() {
    for (const l of this.order) { this.score[l] = 0; this.entered[l] = 0; }
    this.order = [];
  }
}

export class Retriever {
  constructor(corpus, options = DEFAULT_RETRIEVER_OPTIONS) {
    this.corpus = corpus;
    this.options = { ...DEFAULT_RETRIEVER_OPTIONS, ...options };
    const count = corpus.lines.length;
    this.codes = corpus.lines.map((l) => encodeKey(l.key));
    const singable = Uint8Array.from({ length: count }, (_, i) => (corpus.isSingable(i) ? 1 : 0));
    this.singable = singable;
    this.charIndex = new NgramIndex(this.codes, KEY_ALPHABET.length, 3, singable, this.options.maxDfFraction);
    this.skeletonIndex = new NgramIndex(this.codes.map(skeleton), SKELETON_CLASSES, this.options.skeletonN,
      singable, this.options.maxDfFraction);
    this.costCache = new Array(count);
    this.refCache = new Map();
    this.aligner = new RepeatAligner(buildScoreTable());
    this.table = new ScoreTable(count);
  }

  restartCosts(line) {
    let c = this.costCache[line];
    if (!c) {
      const { restartLine, restartPhrase, restartWord } = this.options;
      const byFlag = [Infinity, restartWord, restartPhrase, restartLine];
      c = Float32Array.from(this.corpus.lines[line].keyFlags, (f) => byFlag[f]);
      this.costCache[line] = c;
    }
    return c;
  }

  // The given lines laid end to end, with every position's restart cost and line.
  buildRef(lines) {
    let n = 0;
    for (const l of lines) n += this.codes[l].length;
    const codes = new Uint8Array(n);
    const cost = new Float32Array(n);
    const lineAt = new Int32Array(n);
    let p = 0;
    for (const l of lines) {
      codes.set(this.codes[l], p);
      cost.set(this.restartCosts(l), p);
      lineAt.fill(l, p, p + this.codes[l].length);
      p += this.codes[l].length;
    }
    return { codes, cost, lineAt };
  }

  shabadRef(shabad) {
    let ref = this.refCache.get(shabad);
    if (!ref) {
      ref = this.buildRef(this.corpus.singableLinesOf(shabad));
      if (this.refCache.size > REF_CACHE_LIMIT) this.refCache.clear();
      this.refCache.set(shabad, ref);
    }
    return ref;
  }

  hit(q, self, ref, shabad, floor) {
    const a = this.aligner.align(q, ref.codes, ref.cost);
    const n = ref.codes.length;
    const line = n === 0 ? this.corpus.shabads[shabad].start : ref.lineAt[Math.min(Math.max(a.rEnd - 1, 0), n - 1)];
    return { line, shabad, sw: a.score, score: a.score / Math.max(self, floor), qStart: a.qStart, qEnd: a.qEnd };
  }

  candidateLines(q, limit) {
    const { table } = this;
    table.clear();
    this.charIndex.scoreInto(q, table, this.options.charWeight);
    this.skeletonIndex.scoreInto(skeleton(q), table, this.options.skeletonWeight);
    const lines = table.order.slice();
    lines.sort((a, b) => table.score[b] - table.score[a]);
    return lines.slice(0, limit);
  }

  search(key) {
    const q = encodeKey(key);
    const self = selfScore(q);
    if (q.length < 6) return { hits: [], self };
    const o = this.options;
    const groups = new Map();
    for (const line of this.candidateLines(q, o.candidateLines)) {
      const s = this.corpus.shabadOf[line];
      const group = groups.get(s);
      if (group) group.push(line);
      else if (groups.size < o.candidateShabads) groups.set(s, [line]);
    }
    const hits = [];
    for (const [s, cands] of groups) {
      const { start, count } = this.corpus.shabads[s];
      let ref;
      if (count <= o.maxRefLines) {
        ref = this.shabadRef(s);
      } else {
        const near = cands.slice(0, 4);
        const lines = [];
        for (let l = start; l < start + count; l++) {
          if (this.singable[l] && near.some((c) => Math.abs(c - l) <= o.refNeighbourhood)) lines.push(l);
        }
        ref = this.buildRef(lines);
      }
      hits.push(this.hit(q, self, ref, s, o.queryFloor));
    }
    hits.sort((a, b) => b.score - a.score || b.sw - a.sw);
    return { hits, self };
  }

  scoreShabadLines(key, shabad, floor = this.options.tailFloor) {
    const q = encodeKey(key);
    const self = selfScore(q);
    const hits = this.corpus.singableLinesOf(shabad).map((line) => {
      const a = this.aligner.align(q, this.codes[line], this.restartCosts(line));
      return { line, shabad, sw: a.score, score: a.score / Math.max(self, floor), qStart: a.qStart, qEnd: a.qEnd };
    });
    return { hits, self };
  }

  scoreShabad(key, shabad) {
    const q = encodeKey(key);
    const self = selfScore(q);
    return { hit: this.hit(q, self, this.shabadRef(shabad), shabad, this.options.queryFloor), self };
  }
}
