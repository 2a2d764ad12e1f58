import { test, describe, before } from 'node:test';
import assert from 'node:assert/strict';
import { buildCorpus } from '../../ui/auto-corpus.js';
import { Retriever } from '../../ui/auto-retrieval.js';
import { LineTracker } from '../../ui/auto-tracker.js';
import { buildTestCorpus, corpusRows } from '../lib/corpus-rows.mjs';
import { rowsOf } from './lib/corpus-fixture.mjs';

// A retriever whose line scores the test sets, over a corpus of made-up lines.
function scripted(shabads) {
  const corpus = buildCorpus(rowsOf(shabads));
  const fake = {
    corpus,
    scores: [],
    self: 10,
    scoreShabadLines(key, s) {
      return { self: fake.self, hits: corpus.singableLinesOf(s).map((line, i) => ({ line, shabad: s, score: fake.scores[i] })) };
    },
  };
  return fake;
}
const FIVE = ['ਕਕ ॥੧॥', 'ਖਖ ॥', 'ਗਗ ॥੧॥ ਰਹਾਉ ॥', 'ਘਘ ॥੨॥', 'ਚਚ ॥੨॥'];
const near = (a, b) => Math.abs(a - b) < 1e-9;

describe('line tracker: refrain starts and transitions', () => {
  const cases = [
    ['a refrain spanning two lines starts at its first', FIVE, [1]],
    ['a refrain after a closed stanza starts at itself', ['ਕਕ ॥੧॥', 'ਗਗ ॥ ਰਹਾਉ ॥', 'ਘਘ ॥੨॥'], [1]],
    ['a refrain first in the shabad', ['ਗਗ ਰਹਾਉ ॥', 'ਘਘ ॥੧॥'], [0]],
    ['headings are not lines; a refrain after a heading starts at itself', ['ਮਹਲਾ ੫ ॥', 'ਗਗ ਰਹਾਉ ॥', 'ਘਘ ॥੧॥'], [0]],
    ['two refrains', ['ਕਕ ॥', 'ਗਗ ॥੧॥ ਰਹਾਉ ॥', 'ਘਘ ॥੨॥', 'ਚਚ ਰਹਾਉ ਦੂਜਾ ॥੧॥'], [0, 3]],
    ['no refrain', ['ਕਕ ॥੧॥', 'ਘਘ ॥੨॥'], []],
  ];
  for (const [name, lines, starts] of cases) {
    test(name, () => assert.deepEqual(new LineTracker(scripted([lines]), 0).rahaoStart, starts));
  }

  test('transition rows: stay, next, to the refrain, previous and a little everywhere', () => {
    const t = new LineTracker(scripted([FIVE]), 0);
    const rows = [
      [0.913, 0.078, 0.003, 0.003, 0.003], // the first line: previous stays on it
      [0.013, 0.928, 0.053, 0.003, 0.003], // the refrain start: its share of the refrain stays on it
      [0.003, 0.038, 0.903, 0.053, 0.003],
      [0.003, 0.028, 0.013, 0.903, 0.053],
      [0.003, 0.028, 0.003, 0.013, 0.953], // the last line: next stays on it
    ];
    rows.forEach((row, f) => row.forEach((p, to) => assert.ok(near(t.trans[f * 5 + to], p), `${f}->${to}`)));
  });

  test('without refrains the refrain share stays on the line', () => {
    const t = new LineTracker(scripted([['ਕਕ ॥੧॥', 'ਘਘ ॥੨॥', 'ਚਚ ॥੩॥']]), 0);
    assert.ok(near(t.trans[1 * 3 + 1], 0.9 + 0.025 + 0.005));
  });
});

describe('line tracker: belief and the line on show', () => {
  test('a start line holds 0.6 of the belief and is shown; without one nothing is', () => {
    const fake = scripted([FIVE]);
    const t = new LineTracker(fake, 0, 3);
    assert.equal(t.displayedLine, 3);
    assert.deepEqual([...t.belief], [0.1, 0.1, 0.1, 0.6, 0.1]);
    assert.equal(new LineTracker(fake, 0, null).displayedLine, null);
    assert.equal(new LineTracker(fake, 0, 99).displayedLine, null);
  });

  test('nothing shown until one line reaches 0.6', () => {
    const fake = scripted([FIVE]);
    const t = new LineTracker(fake, 0, null);
    fake.scores = [0.7, 0.7, 0.7, 0.8, 0.7];
    const first = t.update('x');
    assert.deepEqual([first.line, first.held], [null, false]);
    assert.ok(first.posterior < 0.6 && near(first.posterior, t.belief[3]));
    const second = t.update('x');
    assert.equal(second.line, 3);
    assert.ok(second.posterior >= 0.6);
  });

  const SWITCH = [0.7, 0.7, 0.7, 0.92, 0.7]; // line 3 leads by 0.25 at a posterior between 0.6 and 0.85
  const WEAK = [0.7, 0.7, 0.7, 0.74, 0.7];

  test('a rival leading by 0.25 at 0.6 takes over on the second update in a row', () => {
    const fake = scripted([FIVE]);
    const t = new LineTracker(fake, 0, 0);
    fake.scores = SWITCH;
    const r = t.update('x');
    assert.equal(r.line, 0);
    assert.ok(t.belief[3] >= 0.6 && t.belief[3] < 0.85 && t.belief[3] - t.belief[0] >= 0.25);
    assert.deepEqual(t.pending, { line: 3, hops: 1 });
    fake.scores = WEAK;
    assert.equal(t.update('x').line, 3);
    assert.equal(t.pending, null);
  });

  test('the same second update without the first does not switch', () => {
    const fake = scripted([FIVE]);
    const t = new LineTracker(fake, 0, 0);
    fake.scores = [0.7, 0.7, 0.7, 0.78, 0.7];
    t.update('x');
    assert.equal(t.pending, null);
    fake.scores = WEAK;
    assert.equal(t.update('x').line, 0);
  });

  test('an update between the two clears the pending line', () => {
    const fake = scripted([FIVE]);
    const t = new LineTracker(fake, 0, 0);
    fake.scores = SWITCH;
    t.update('x');
    fake.scores = [0.95, 0.7, 0.7, 0.7, 0.7];
    t.update('x');
    assert.equal(t.pending, null);
    assert.equal(t.displayedLine, 0);
  });

  test('a posterior of 0.85 takes over at once', () => {
    const fake = scripted([FIVE]);
    const t = new LineTracker(fake, 0, 0);
    fake.scores = [0.7, 0.7, 0.7, 1.1, 0.7];
    const r = t.update('x');
    assert.equal(r.line, 3);
    assert.ok(r.posterior >= 0.85);
  });

  const holds = [
    ['a self score below 3', 2.9, [0.7, 0.7, 0.7, 1.5, 0.7]],
    ['a best line below 0.6', 10, [0.59, 0.5, 0.5, 0.59, 0.5]],
  ];
  for (const [name, self, scores] of holds) {
    test(`holds on ${name}`, () => {
      const fake = scripted([FIVE]);
      const t = new LineTracker(fake, 0, 0);
      const before = [...t.belief];
      Object.assign(fake, { self, scores });
      assert.deepEqual(t.update('x'), { line: 0, posterior: 0.6, held: true });
      assert.deepEqual([...t.belief], before);
    });
  }

  test('force moves belief and the line on show; a line that is not singable changes nothing', () => {
    const fake = scripted([['ਮਹਲਾ ੫ ॥', ...FIVE], ['ਕਕ ॥']]);
    const t = new LineTracker(fake, 0, 1);
    fake.scores = SWITCH;
    t.update('x');
    assert.ok(t.pending);
    t.force(4);
    assert.equal(t.displayedLine, 4);
    assert.equal(t.pending, null);
    assert.deepEqual([...t.belief].map((b) => +b.toFixed(3)), [0.025, 0.025, 0.025, 0.9, 0.025]);
    const before = [...t.belief];
    t.force(0); // the heading
    t.force(6); // another shabad's line
    assert.equal(t.displayedLine, 4);
    assert.deepEqual([...t.belief], before);
  });

  test('a shabad without singable lines always holds and shows nothing', () => {
    const t = new LineTracker(scripted([['ਮਹਲਾ ੫ ॥', 'ੴ ਸਤਿਗੁਰ ਪ੍ਰਸਾਦਿ ॥']]), 0, 0);
    assert.deepEqual(t.update('sopurK'), { line: null, posterior: 0, held: true });
    t.force(0);
    assert.equal(t.displayedLine, null);
  });
});

describe('line tracker on real singing', () => {
  let corpus;
  let retriever;
  before(() => {
    corpus = buildCorpus(corpusRows(buildTestCorpus('small')));
    retriever = new Retriever(corpus);
  });

  test('follows a shabad sung line by line', () => {
    const s = corpus.shabadOf[corpus.lines.findIndex((l) => l.plain.startsWith('ਸੋ ਪੁਰਖੁ ਨਿਰੰਜਨੁ ਹਰਿ'))];
    const lines = corpus.singableLinesOf(s).slice(0, 6);
    const t = new LineTracker(retriever, s, lines[0]);
    for (const line of lines.slice(1)) {
      const key = corpus.lines[line].key;
      t.update(key.slice(0, Math.ceil(key.length / 2)));
      t.update(key);
      assert.equal(t.displayedLine, line);
    }
  });
});
