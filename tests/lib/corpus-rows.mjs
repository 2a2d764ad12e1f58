// The listening corpus as the core's auto_corpus answers it, made from the test corpus's packs: lines of a
// shabad with Gurmukhi text, by book, shabad, Ang, line number and id, pause marks appended to words.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { root } from './harness.mjs';

// Builds (or finds current) the corpus `small` or `full` under build/test-corpus and answers its folder.
export function buildTestCorpus(kind) {
  const dir = join(root, 'build', 'test-corpus', kind);
  const tool = [process.env.CORPUS_TOOL, join(root, '..', 'shared', 'corpus', 'build'),
    join(root, '..', '..', 'shared', 'corpus', 'build')].find((p) => p && existsSync(p));
  if (!tool) throw new Error('the corpus tool was not found; set CORPUS_TOOL');
  execFileSync(tool, kind === 'small' ? [dir, '--small'] : [dir], {
    stdio: ['ignore', 'ignore', 'inherit'],
    env: { ...process.env, CORPUS_CACHE: join(root, 'build', 'test-corpus', 'cache') },
  });
  return dir;
}

function markedText(uni, vis) {
  const marks = ['sttm', 'igurbani', 'sttm2'].map((k) => vis?.[k]).find((a) => Array.isArray(a) && a.length > 0);
  if (!marks) return uni;
  const words = uni.split(' ');
  for (const m of marks) {
    if (!Number.isInteger(m?.p) || m.p < 0 || m.p >= words.length || typeof m.t !== 'string') continue;
    const w = words[m.p];
    if (w === '' || !(w.endsWith(';') || w.endsWith('.'))) words[m.p] = w + (m.t === 'v' ? ';' : '.');
  }
  return words.join(' ');
}

const byBytes = (a, b) => (a < b ? -1 : a > b ? 1 : 0);

export function corpusRows(dir) {
  const base = JSON.parse(readFileSync(join(dir, 'packs', 'base.json'), 'utf8'));
  const sources = base.sources.map((s) => ({ id: s.id, name: s.name_pa ?? '', nameEn: s.name_en ?? '' }));
  const verses = readFileSync(join(dir, 'packs', 'verses.jsonl'), 'utf8').split('\n').filter(Boolean)
    .map((l) => JSON.parse(l)).filter((v) => v.shabadId > 0 && v.uni !== '');
  verses.sort((a, b) => byBytes(a.src, b.src) || a.shabadId - b.shabadId || (a.page ?? 0) - (b.page ?? 0)
    || a.line - b.line || a.id - b.id);
  const rows = { ids: [], page: [], shabads: [], sources, text: [] };
  let run = null;
  for (const v of verses) {
    let source = sources.findIndex((s) => s.id === v.src);
    if (source < 0) source = sources.push({ id: v.src, name: v.src, nameEn: v.src }) - 1;
    if (run && (run[0] !== source || run[1] !== v.shabadId)) { run[3] = rows.ids.length - run[2]; rows.shabads.push(run); run = null; }
    if (!run) run = [source, v.shabadId, rows.ids.length, 0, v.page ?? 0];
    rows.ids.push(v.id);
    rows.page.push(v.page ?? 0);
    rows.text.push(markedText(v.uni, v.vis));
  }
  if (run) { run[3] = rows.ids.length - run[2]; rows.shabads.push(run); }
  return rows;
}
