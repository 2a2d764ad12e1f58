// The small corpus of real Gurbani, built at test time into the build tree (never committed). The corpus
// tool sits next to the repository (or is named by CORPUS_TOOL); it returns at once when the build is current.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { root } from './harness.mjs';

const corpusDir = join(root, 'build', 'test-corpus', 'small');
export const smallCorpusVerses = join(corpusDir, 'packs', 'verses.jsonl');

export function buildSmallCorpus() {
  const tool = [process.env.CORPUS_TOOL, join(root, '..', 'shared', 'corpus', 'build'),
    join(root, '..', '..', 'shared', 'corpus', 'build')].find((p) => p && existsSync(p));
  if (!tool) throw new Error('the corpus tool was not found; set CORPUS_TOOL');
  execFileSync(tool, [corpusDir, '--small'], {
    stdio: 'inherit',
    env: { ...process.env, CORPUS_CACHE: join(root, 'build', 'test-corpus', 'cache') },
  });
  return smallCorpusVerses;
}

// The verses of the small corpus by id, as the core was loaded with them.
export function smallCorpusById() {
  const lines = readFileSync(smallCorpusVerses, 'utf8').split('\n').filter(Boolean);
  return new Map(lines.map((l) => JSON.parse(l)).map((v) => [v.id, v]));
}
