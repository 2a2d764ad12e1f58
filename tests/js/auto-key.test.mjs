import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import {
  KEY_ALPHABET, HEADER_WORDS, RAAG_NAMES, Role, toKey, toKeyTimed, toKeyWithBoundaries, stripVishraam,
  deriveRole, encodeKey, skeleton, selfScore,
} from '../../ui/auto-key.js';
import { buildScoreTable, RepeatAligner } from '../../ui/auto-align.js';

describe('matching key', () => {
  test('tables have their sizes', () => {
    assert.equal(KEY_ALPHABET.length, 39);
    assert.equal(new Set(HEADER_WORDS).size, 41);
    assert.equal(new Set(RAAG_NAMES).size, 35);
  });

  const keys = [
    ['consonants and vowel signs', 'ਸੋ ਪੁਰਖੁ', 'sopurKu'],
    ['Ik Oankar', 'ੴ', 'YikWoAkar'],
    ['independent vowels', 'ਅਆਇਈਉਊਏਐਓਔੲੳ', 'AAaYiYiWuWuYeAEWoAOYW'],
    ['nasal marks, addak, virama, digits, dandas and Latin give nothing', 'ਸੰਤਾਂ ਸੱਚ ਪ੍ਰ ॥੧॥ abc ।', 'sqascpr'],
    ['yakash', 'ਸ\u0A75ੈ ਲਿਖ੍ਯ', 'syEliKy'],
    ['the model word boundary gives nothing', '\u2581ਸਚ\u2581', 'sc'],
  ];
  for (const [name, text, key] of keys) test(name, () => assert.equal(toKey(text), key));

  test('precomposed nukta letters key as their base letter', () => {
    const cases = [['\u0A33', 'l'], ['\u0A36', 's'], ['\u0A59', 'K'], ['\u0A5A', 'g'], ['\u0A5B', 'j'], ['\u0A5E', 'f'],
      ['\u0A38\u0A3C', 's']];
    for (const [ch, key] of cases) assert.equal(toKey(ch), key, ch);
  });

  test('boundaries: line start, word, phrase after a pause mark', () => {
    const r = toKeyWithBoundaries('ਸੋ ਪੁਰਖੁ; ਨਿਰੰਜਨੁ');
    assert.equal(r.key, 'sopurKunirjnu');
    assert.deepEqual([...r.flags], [3, 0, 1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0]);
  });

  test('a pause carries over a verse number and a danda', () => {
    const r = toKeyWithBoundaries('ਕਰਤਾ. ॥੧॥ ਪੁਰਖੁ ਨਿਰਭਉ');
    assert.deepEqual([...r.flags], [3, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0]);
    const plain = toKeyWithBoundaries('ਕਰਤਾ ॥੧॥ ਪੁਰਖੁ');
    assert.equal(plain.flags[4], 1);
  });

  test('pieces keep the index of the piece each letter came from', () => {
    const r = toKeyTimed(['\u2581ਸੋ', '', 'ੴ', null]);
    assert.equal(r.key, 'soYikWoAkar');
    assert.deepEqual(r.pieceIndex, [0, 0, 2, 2, 2, 2, 2, 2, 2, 2, 2]);
  });

  test('stripVishraam', () => assert.equal(stripVishraam('  ਸੋ;  ਪੁਰਖੁ. ,ਨਿਰੰਜਨੁ \t॥ '), 'ਸੋ ਪੁਰਖੁ ਨਿਰੰਜਨੁ ॥'));

  const roles = [
    ['a heading with a heading word', 'ਗਉੜੀ ਮਹਲਾ ੫ ॥', Role.Header],
    ['a raag name first in a short line', 'ਆਸਾ ਘਰੁ ੨ ॥', Role.Header],
    ['a raag name with six words is a verse', 'ਆਸਾ ਕਰਤਾ ਪੁਰਖੁ ਨਿਰਭਉ ਨਿਰਵੈਰੁ ਅਕਾਲ ॥', Role.Verse],
    ['a heading word among seven words is a verse', 'ਮਹਲਾ ਇਕ ਦੋ ਤਿਨ ਚਾਰ ਪੰਜ ਛੇ', Role.Verse],
    ['a verse number makes it a verse', 'ਸਲੋਕੁ ਮਹਲਾ ੧ ॥੧॥', Role.Verse],
    ['any line with ਰਹਾਉ is Rahao', 'ਰਹਾਉ ॥', Role.Rahao],
    ['ਰਹਾਉ wins over a heading word', 'ਮਹਲਾ ੧ ॥ ਰਹਾਉ ॥', Role.Rahao],
    ['ੴ with at most 6 words is Mangal', 'ੴ ਸਤਿਗੁਰ ਪ੍ਰਸਾਦਿ ॥', Role.Mangal],
    ['ੴ with more than 6 words is a verse', 'ੴ ਸਤਿ ਨਾਮੁ ਕਰਤਾ ਪੁਰਖੁ ਨਿਰਭਉ ਨਿਰਵੈਰੁ ਅਕਾਲ ॥', Role.Verse],
    ['the table spelling of ਪਾਤਸ਼ਾਹੀ is a heading', '\u0A2A\u0A3E\u0A24\u0A38\u0A3C\u0A3E\u0A39\u0A40 ੧੦ ॥', Role.Header],
    ['written with U+0A36 it does not match', '\u0A2A\u0A3E\u0A24\u0A36\u0A3E\u0A39\u0A40 ੧੦ ॥', Role.Verse],
    ['pause marks do not hide a heading word', 'ਸਲੋਕੁ; ਮਹਲਾ. ੩ ॥', Role.Header],
    ['a plain verse', 'ਸੋ ਪੁਰਖੁ ਨਿਰੰਜਨੁ ਹਰਿ ਪੁਰਖੁ ਨਿਰੰਜਨੁ ॥', Role.Verse],
  ];
  for (const [name, text, role] of roles) test(`role: ${name}`, () => assert.equal(deriveRole(text), role));

  test('skeleton and self score', () => {
    const codes = encodeKey('sopurKuYy');
    assert.deepEqual([...skeleton(codes)], [4, 3, 8, 0, 1]);
    assert.equal(selfScore(codes), 5 + 4 * 0.5);
  });
});

describe('score table', () => {
  const { sub, gap, size } = buildScoreTable();
  const s = (a, b) => sub[KEY_ALPHABET.indexOf(a) * size + KEY_ALPHABET.indexOf(b)];
  const cases = [
    ['k', 'k', 1], ['a', 'a', 0.5], ['A', 'A', 0.5], ['a', 'k', -0.55], ['k', 'a', -0.55], ['a', 'i', -0.25],
    ['k', 's', -0.55], ['k', 'K', 0.4], ['K', 'k', 0.4], ['G', 'k', 0.4], ['n', 'm', 0.4], ['R', 'd', 0.4],
    ['e', 'E', 0.15], ['W', 'o', 0.15], ['i', 'Y', 0.15], ['u', 'i', -0.25],
  ];
  for (const [a, b, v] of cases) test(`${a}-${b}`, () => assert.equal(s(a, b), Math.fround(v)));
  test('gap costs', () => {
    assert.equal(gap[KEY_ALPHABET.indexOf('a')], Math.fround(-0.25));
    assert.equal(gap[KEY_ALPHABET.indexOf('W')], Math.fround(-0.25));
    assert.equal(gap[KEY_ALPHABET.indexOf('k')], Math.fround(-0.6));
  });
});

describe('repeat aligner', () => {
  const aligner = new RepeatAligner();
  const costsOf = (flags) => Float32Array.from(flags, (f) => [Infinity, 2, 0.8, 0.8][f]);
  const line = toKeyWithBoundaries('ਸੋ ਪੁਰਖੁ; ਨਿਰੰਜਨੁ');
  const ref = encodeKey(line.key);
  const self = selfScore(ref);

  test('a line sung twice chains two segments for one restart at its start', () => {
    const a = aligner.align(encodeKey(line.key + line.key), ref, costsOf(line.flags));
    assert.equal(a.score, Math.fround(2 * self - 0.8));
    assert.deepEqual([a.qStart, a.qEnd, a.rStart, a.rEnd], [0, 26, 0, 13]);
  });

  test('a return to a phrase restarts at the phrase', () => {
    const a = aligner.align(encodeKey(line.key + 'nirjnu'), ref, costsOf(line.flags));
    assert.equal(a.score, Math.fround(self + 5 - 0.8));
    assert.deepEqual([a.rStart, a.rEnd], [7, 13]);
  });

  test('a restart is not allowed inside a word', () => {
    const q = encodeKey(line.key + 'rjnu');
    const inside = costsOf(line.flags);
    assert.ok(aligner.align(q, ref, inside).score < Math.fround(self + 3.5 - 0.8));
    inside[9] = 0.8;
    assert.equal(aligner.align(q, ref, inside).score, Math.fround(self + 3.5 - 0.8));
  });

  test('the first cell reaching the best value wins', () => {
    const twice = encodeKey('sopurKsopurK');
    const a = aligner.align(encodeKey('sopurK'), twice, new Float32Array(12).fill(Infinity));
    assert.deepEqual([a.rStart, a.rEnd], [0, 6]);
  });

  test('no match and an empty reference give zero', () => {
    assert.equal(aligner.align(encodeKey('aaaa'), encodeKey('kkkk'), new Float32Array(4).fill(0.8)).score, 0);
    assert.equal(aligner.align(encodeKey('kkkk'), new Uint8Array(0), new Float32Array(0)).score, 0);
  });

  test('grows for a long reference and gives the same answers after', () => {
    const long = encodeKey('ab'.repeat(400) + line.key);
    const costs = new Float32Array(long.length).fill(Infinity);
    const a = aligner.align(encodeKey(line.key), long, costs);
    assert.equal(a.score, Math.fround(self));
    assert.equal(a.rEnd, long.length);
    const b = aligner.align(encodeKey(line.key + line.key), ref, costsOf(line.flags));
    assert.equal(b.score, Math.fround(2 * self - 0.8));
  });
});
