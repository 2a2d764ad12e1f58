// Shabad evidence gathered over successive searches: it decays with a half-life, counts the times it grew
// (support) and the distinct lines seen, and ranks the shabads for locking and switching.

export function createEvidence() {
  return new Map();
}

export function decay(record, t, o) {
  if (t > record.t) {
    record.e *= 0.5 ** ((t - record.t) / o.evidenceHalfLifeSec);
    record.t = t;
  }
}

export function addHits(evidence, hits, t, o) {
  for (const record of evidence.values()) decay(record, t, o);
  for (const hit of hits.slice(0, o.topShabadsPerWindow)) {
    const weight = Math.min(1, (hit.qEnd - hit.qStart) / o.alignedCharsForFullWeight);
    const c = Math.max(0, hit.score - o.windowBaseline) * weight;
    let record = evidence.get(hit.shabad);
    if (!record) {
      if (!(c > 0)) continue;
      record = { e: 0, t, support: [], lines: new Map(), bestLine: hit.line, bestLineScore: hit.score };
      evidence.set(hit.shabad, record);
    }
    record.e += c;
    if (c > 0) record.support.push(t);
    if (hit.score >= o.distinctLineScore) record.lines.set(hit.line, t);
    record.bestLine = hit.line;
    record.bestLineScore = hit.score;
  }
  for (const [shabad, record] of evidence) {
    record.support = record.support.filter((s) => t - s <= o.supportWindowSec);
    if (record.e < 0.01 && record.support.length === 0) evidence.delete(shabad);
  }
}

export function lockScore(record, t, o) {
  for (const [line, seen] of record.lines) if (t - seen > o.distinctLineWindowSec) record.lines.delete(line);
  const distinct = record.lines.size;
  return record.e + o.distinctLineBonus * Math.max(0, Math.min(distinct, 3) - 1);
}

// Every record with its lock score, highest first; equal scores keep the order of creation.
export function rank(evidence, t, o) {
  const ranked = [];
  for (const [shabad, record] of evidence) {
    decay(record, t, o);
    ranked.push({ shabad, record, score: lockScore(record, t, o) });
  }
  return ranked.sort((a, b) => b.score - a.score);
}
