// The small corpus of real Gurbani, built at test time into the build tree (never committed) by corpus.sh,
// which finds the corpus tool next to the repository; it returns at once when the build is current.
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { root } from './harness.mjs';

const corpusDir = join(root, 'build', 'test-corpus', 'small');
export const smallCorpusVerses = join(corpusDir, 'packs', 'verses.jsonl');

// Throws the tool's own words when it is missing or fails, so the set-up fails with the reason.
export function buildSmallCorpus() {
  const run = spawnSync(join(root, 'tests', 'lib', 'corpus.sh'), [corpusDir, '--small'], {
    stdio: ['ignore', 'inherit', 'pipe'],
    encoding: 'utf8',
    env: { ...process.env, CORPUS_CACHE: join(root, 'build', 'test-corpus', 'cache') },
  });
  if (run.status !== 0) throw new Error(run.stderr.trim() || `the corpus tool failed: ${run.error ?? run.signal}`);
  return smallCorpusVerses;
}

// The verses of the small corpus by id, as the core was loaded with them.
export function smallCorpusById() {
  const lines = readFileSync(smallCorpusVerses, 'utf8').split('\n').filter(Boolean);
  return new Map(lines.map((l) => JSON.parse(l)).map((v) => [v.id, v]));
}
