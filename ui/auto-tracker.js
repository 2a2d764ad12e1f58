// Which line of the followed shabad is being sung: a belief over its singable lines that favours staying,
// going on and returning to the refrain, weighed by how well each line matches the last seconds heard.
import { Role, hasVerseNumber } from './auto-key.js';

export const DEFAULT_TRACKER_OPTIONS = Object.freeze({
  stay: 0.9,
  next: 0.05,
  toRahao: 0.025,
  previous: 0.01,
  other: 0.015,
  beta: 12,
  minQuerySelf: 3,
  minEmission: 0.6,
  showPosterior: 0.6,
  switchPosterior: 0.6,
  switchMargin: 0.25,
  switchHops: 2,
  instantPosterior: 0.85,
});

export class LineTracker {
  constructor(retriever, shabad, startLine = null, options = DEFAULT_TRACKER_OPTIONS) {
    const corpus = retriever.corpus;
    this.retriever = retriever;
    this.options = { ...DEFAULT_TRACKER_OPTIONS, ...options };
    this.shabad = shabad;
    this.lines = corpus.singableLinesOf(shabad);
    const n = this.lines.length;
    this.rahaoStart = refrainStarts(corpus, this.lines);
    this.trans = transitions(n, this.rahaoStart, this.options);
    this.belief = new Float64Array(n).fill(n ? 1 / n : 0);
    this.displayed = null;
    this.pending = null;
    const start = startLine === null ? -1 : this.lines.indexOf(startLine);
    if (start >= 0) {
      this.concentrate(start, 0.6);
      this.displayed = start;
    }
  }

  // The corpus line index on show, or null.
  get displayedLine() {
    return this.displayed === null ? null : this.lines[this.displayed];
  }

  concentrate(local, share) {
    const n = this.lines.length;
    if (n === 1) { this.belief[0] = 1; return; }
    this.belief.fill((1 - share) / Math.max(n - 1, 1));
    this.belief[local] = share;
  }

  force(line) {
    const local = this.lines.indexOf(line);
    if (local < 0) return;
    this.concentrate(local, 0.9);
    this.displayed = local;
    this.pending = null;
  }

  held() {
    const posterior = this.displayed !== null ? this.belief[this.displayed] : Math.max(0, ...this.belief);
    return { line: this.displayedLine, posterior, held: true };
  }

  update(key) {
    const n = this.lines.length;
    if (n === 0) return { line: null, posterior: 0, held: true };
    const o = this.options;
    const { hits, self } = this.retriever.scoreShabadLines(key, this.shabad, 4);
    let best = -Infinity;
    for (const h of hits) best = Math.max(best, h.score);
    if (self < o.minQuerySelf || best < o.minEmission) return this.held();
    const { trans, belief } = this;
    const post = new Float64Array(n);
    let sum = 0;
    for (let to = 0; to < n; to++) {
      let prior = 0;
      for (let from = 0; from < n; from++) prior += belief[from] * trans[from * n + to];
      post[to] = prior * Math.exp(o.beta * (hits[to].score - best));
      sum += post[to];
    }
    let top = 0;
    for (let i = 0; i < n; i++) {
      post[i] /= sum;
      if (post[i] > post[top]) top = i;
    }
    this.belief = post;
    const topPost = post[top];
    if (this.displayed === null) {
      if (topPost >= o.showPosterior) this.displayed = top;
    } else if (top !== this.displayed) {
      if (topPost >= o.instantPosterior) {
        this.displayed = top;
        this.pending = null;
      } else if (topPost >= o.switchPosterior && topPost - post[this.displayed] >= o.switchMargin) {
        const hops = this.pending?.line === top ? this.pending.hops + 1 : 1;
        if (hops >= o.switchHops) {
          this.displayed = top;
          this.pending = null;
        } else {
          this.pending = { line: top, hops };
        }
      } else {
        this.pending = null;
      }
    } else {
      this.pending = null;
    }
    const posterior = this.displayed === null ? topPost : post[this.displayed];
    return { line: this.displayedLine, posterior, held: false };
  }
}

// Local indices where a refrain group starts: a refrain spanning two lines starts at its first.
function refrainStarts(corpus, lines) {
  const starts = [];
  lines.forEach((line, i) => {
    if (corpus.lines[line].role !== Role.Rahao) return;
    const prev = i > 0 ? corpus.lines[lines[i - 1]] : null;
    const start = prev && prev.role === Role.Verse && !hasVerseNumber(prev.plain) ? i - 1 : i;
    if (!starts.includes(start)) starts.push(start);
  });
  return starts;
}

function transitions(n, rahao, o) {
  const trans = new Float64Array(n * n);
  for (let f = 0; f < n; f++) {
    const row = f * n;
    trans[row + f] += o.stay;
    trans[row + (f + 1 < n ? f + 1 : f)] += o.next;
    const targets = rahao.filter((r) => r !== f);
    if (targets.length) for (const r of targets) trans[row + r] += o.toRahao / targets.length;
    else trans[row + f] += o.toRahao;
    trans[row + (f > 0 ? f - 1 : f)] += o.previous;
    for (let t = 0; t < n; t++) trans[row + t] += o.other / n;
    let sum = 0;
    for (let t = 0; t < n; t++) sum += trans[row + t];
    for (let t = 0; t < n; t++) trans[row + t] /= sum;
  }
  return trans;
}
