import { test, describe, before } from 'node:test';
import assert from 'node:assert/strict';
import { encodeKey, selfScore } from '../../ui/auto-key.js';
import { buildCorpus } from '../../ui/auto-corpus.js';
import { NgramIndex, Retriever } from '../../ui/auto-retrieval.js';
import { buildTestCorpus, corpusRows } from '../lib/corpus-rows.mjs';
import { rowsOf, lineMaker } from './lib/corpus-fixture.mjs';

const retrieverOf = (shabads) => {
  const corpus = buildCorpus(rowsOf(shabads));
  return { corpus, retriever: new Retriever(corpus) };
};

describe('retrieval over the small real corpus', () => {
  let corpus;
  let retriever;
  let rows;
  before(() => {
    rows = corpusRows(buildTestCorpus('small'));
    corpus = buildCorpus(rows);
    retriever = new Retriever(corpus);
  });
  // The So Purakh line "ਸੋ ਪੁਰਖੁ ਨਿਰੰਜਨੁ ਹਰਿ ਪੁਰਖੁ ਨਿਰੰਜਨੁ ਹਰਿ ਅਗਮਾ ਅਗਮ ਅਪਾਰਾ ॥".
  const lineOf = (start) => rows.text.findIndex((t) => t.replace(/[;.]/g, '').startsWith(start));

  test('a sung line finds its own shabad first at its line', () => {
    const line = lineOf('ਸੋ ਪੁਰਖੁ ਨਿਰੰਜਨੁ ਹਰਿ');
    assert.ok(line >= 0);
    const { hits, self } = retriever.search(corpus.lines[line].key);
    assert.equal(self, selfScore(encodeKey(corpus.lines[line].key)));
    assert.equal(hits[0].shabad, corpus.shabadOf[line]);
    assert.equal(hits[0].line, line);
    assert.equal(hits[0].score, 1);
    assert.ok(hits.length <= 80);
    for (let i = 1; i < hits.length; i++) {
      assert.ok(hits[i - 1].score > hits[i].score || (hits[i - 1].score === hits[i].score && hits[i - 1].sw >= hits[i].sw));
    }
  });

  test('a line sung twice scores twice its self score less one restart against its shabad', () => {
    const line = lineOf('ਸੋ ਪੁਰਖੁ ਨਿਰੰਜਨੁ ਹਰਿ');
    const key = corpus.lines[line].key;
    const self = selfScore(encodeKey(key));
    const { hit } = retriever.scoreShabad(key + key, corpus.shabadOf[line]);
    assert.equal(hit.sw, Math.fround(2 * self - 0.8));
    assert.ok(hit.score < 1);
    assert.equal(hit.score, hit.sw / (2 * self));
  });

  test('fewer than 6 letters find nothing', () => {
    const key = corpus.lines[lineOf('ਸੋ ਪੁਰਖੁ ਨਿਰੰਜਨੁ ਹਰਿ')].key;
    assert.deepEqual(retriever.search(key.slice(0, 5)).hits, []);
    assert.ok(retriever.search(key.slice(0, 6)).hits.length > 0);
    assert.deepEqual(retriever.search('').hits, []);
  });

  test('lines of one shabad: one hit per singable line in reading order, floor 4', () => {
    const line = lineOf('ਸੋ ਪੁਰਖੁ ਨਿਰੰਜਨੁ ਹਰਿ');
    const s = corpus.shabadOf[line];
    const { hits, self } = retriever.scoreShabadLines('sopu', s);
    assert.equal(self, 3);
    assert.deepEqual(hits.map((h) => h.line), corpus.singableLinesOf(s));
    assert.ok(hits.every((h) => h.score === h.sw / 4));
  });
});

describe('retrieval over made-up shabads', () => {
  const make = lineMaker(7);

  test('equal shabads keep candidate order; equal candidates keep the order of first entry', () => {
    const a = make(); const b = make();
    const { corpus, retriever } = retrieverOf([[a, b], [make(), make()], [a, b]]);
    assert.deepEqual(retriever.candidateLines(encodeKey(corpus.lines[0].key), 300).slice(0, 2), [0, 4]);
    const { hits } = retriever.search(corpus.lines[0].key);
    assert.deepEqual(hits.slice(0, 2).map((h) => [h.shabad, h.line]), [[0, 0], [2, 4]]);
    assert.equal(hits[0].score, hits[1].score);
  });

  test('headings and invocations are never matched', () => {
    const { corpus, retriever } = retrieverOf([['ਗਉੜੀ ਮਹਲਾ ੫ ॥', 'ੴ ਸਤਿਗੁਰ ਪ੍ਰਸਾਦਿ ॥', make()], [make()]]);
    assert.equal(corpus.isSingable(0), false);
    assert.equal(corpus.isSingable(1), false);
    const { hits } = retriever.search(corpus.lines[0].key + corpus.lines[1].key);
    assert.ok(hits.every((h) => h.line !== 0 && h.line !== 1));
  });

  test('an empty reference scores zero at the shabad\'s first line', () => {
    const { retriever } = retrieverOf([[make()], ['ਗਉੜੀ ਮਹਲਾ ੫ ॥', 'ਰਾਗੁ ਆਸਾ ॥']]);
    const { hit } = retriever.scoreShabad('sopurKunirjnu', 1);
    assert.deepEqual([hit.line, hit.shabad, hit.sw, hit.score], [1, 1, 0, 0]);
    assert.deepEqual(retriever.scoreShabadLines('sopurKunirjnu', 1).hits, []);
  });

  test('a shabad of 48 lines is aligned whole; one of 49 only near its candidates', () => {
    const long = Array.from({ length: 49 }, () => make());
    const short = Array.from({ length: 48 }, () => make());
    const { corpus, retriever } = retrieverOf([short, long]);
    for (const [s, first] of [[0, 0], [1, 48]]) {
      const q = corpus.lines[first + 2].key + corpus.lines[first + 40].key;
      const { hits } = retriever.search(q);
      assert.equal(hits[0].shabad, s);
      assert.equal(hits[0].line, first + 40);
      assert.deepEqual([hits[0].qStart, hits[0].qEnd], [0, q.length]);
    }
    assert.ok(retriever.refCache.has(0));
    assert.ok(!retriever.refCache.has(1));
    // Sung alone, a line of the long shabad is found within the neighbourhood of its candidates.
    const { hits } = retriever.search(corpus.lines[48 + 30].key);
    assert.equal(hits[0].line, 48 + 30);
  });
});

describe('n-gram index', () => {
  // `count` sequences of which the first `common` hold the gram [1,2,3]; each also holds grams of its own.
  const indexOf = (count, common, included = () => true) => {
    const seqs = Array.from({ length: count }, (_, i) => Uint8Array.from(
      i < common ? [1, 2, 3, 10 + (i % 20), 30 - (i % 7)] : [4, 5, 6, 10 + (i % 20), 30 - (i % 7)]));
    return new NgramIndex(seqs, 39, 3, Array.from({ length: count }, (_, i) => included(i)), 0.04);
  };
  const scores = (index, query) => {
    const got = new Map();
    index.scoreInto(Uint8Array.from(query), { add: (l, v) => got.set(l, (got.get(l) ?? 0) + v) }, 1);
    return got;
  };

  const cases = [
    ['in 51 of 200 lines: above 50', 200, 51, () => true, 0],
    ['in 50 of 200 lines', 200, 50, () => true, 50],
    ['in 81 of 2000 lines: above 4 %', 2000, 81, () => true, 0],
    ['in 80 of 2000 lines', 2000, 80, () => true, 80],
    ['lines that are not included do not count', 2001, 81, (i) => i !== 0, 80],
  ];
  for (const [name, count, common, included, touched] of cases) {
    test(`a common gram ${name}`, () => {
      const got = scores(indexOf(count, common, included), [1, 2, 3]);
      assert.equal(got.size, touched);
      assert.ok([...got.keys()].every((l) => l < common && included(l)));
    });
  }

  test('a repeated query gram counts once, in ascending line order', () => {
    const index = indexOf(200, 20);
    const once = scores(index, [1, 2, 3]);
    assert.deepEqual(scores(index, [1, 2, 3, 1, 2, 3]), once);
    assert.deepEqual([...once.keys()], Array.from({ length: 20 }, (_, i) => i));
    assert.ok(Math.abs(once.get(0) - Math.log(200 / 20) / index.norm[0]) < 1e-12);
  });
});
