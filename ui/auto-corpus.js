// The saved Gurbani as the engine holds it: every line's key, boundaries and role, grouped by shabad.
import { Role, deriveRole, stripVishraam, toKeyWithBoundaries } from './auto-key.js';

// rows: the answer of auto_corpus ({ids, text, page, shabads, sources}).
export function buildCorpus(rows) {
  const count = rows.text.length;
  const lines = new Array(count);
  for (let i = 0; i < count; i++) {
    const text = rows.text[i];
    const { key, flags } = toKeyWithBoundaries(text);
    lines[i] = { text, plain: stripVishraam(text), key, keyFlags: flags, role: deriveRole(text) };
  }
  const shabadOf = new Int32Array(count).fill(-1);
  const shabads = rows.shabads.map(([, , start, lineCount], index) => {
    for (let i = start; i < start + lineCount; i++) shabadOf[i] = index;
    return { index, start, count: lineCount };
  });
  return new Corpus(lines, shabads, shabadOf);
}

export class Corpus {
  constructor(lines, shabads, shabadOf) {
    this.lines = lines;
    this.shabads = shabads;
    this.shabadOf = shabadOf;
  }

  isSingable(line) {
    const l = this.lines[line];
    return l.role !== Role.Header && l.role !== Role.Mangal && l.key.length > 0;
  }

  linesOf(shabad) {
    const { start, count } = this.shabads[shabad];
    return Array.from({ length: count }, (_, i) => start + i);
  }

  singableLinesOf(shabad) {
    return this.linesOf(shabad).filter((l) => this.isSingable(l));
  }
}
