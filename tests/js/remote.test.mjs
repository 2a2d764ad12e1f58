import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { ROOT, plain } from './lib/fake-dom.mjs';
import { VERSES, defaultDisplay } from '../browser/lib/snapshots.mjs';

// The remote page keeps its data-only logic in its own script element; run just that one.
function remoteLogic() {
  const html = fs.readFileSync(path.join(ROOT, 'src/server/pages/remote.html'), 'utf8');
  const m = html.match(/<script id="remote-logic">([\s\S]*?)<\/script>/);
  assert.ok(m, 'remote.html has its logic script');
  const context = { URLSearchParams };
  vm.createContext(context);
  vm.runInContext(m[1], context);
  return context.RemoteLogic;
}

const L = remoteLogic();

describe('PIN from the pairing link', () => {
  const cases = [
    ['#pin=042917', '042917'],
    ['#pin=', ''],
    ['#pin=12%2034+5', '12 34 5'],
    ['#pin=1234&x=9', '1234'],
    ['', null],
    ['#other=1', null],
    ['#x=1&pin=1234', null],
  ];
  for (const [hash, expected] of cases) {
    test(JSON.stringify(hash), () => assert.equal(L.pinFromHash(hash), expected));
  }
});

describe('language buttons', () => {
  const cases = [
    ['default look: Gurmukhi and English', {}, 'gur:on en:on'],
    ['every language in LANGS order', { translations: ['es.sn', 'hi.ss', 'en.bdb', 'pu.ss'], translit: ['en'] },
      'gur:on pu:on en:on hi:on es:on tl:on'],
    ['a muted language keeps its button, struck', { translations: ['pu.ss'], muted: ['en', 'gur'] }, 'gur:off pu:on en:off'],
    ['unknown codes get no button', { translations: ['xx.y'], muted: ['zz'] }, 'gur:on'],
  ];
  for (const [name, display, expected] of cases) {
    test(name, () => {
      const got = L.languageButtons({ ...defaultDisplay(), ...display })
        .map((b) => `${b.code}:${b.shown ? 'on' : 'off'}`).join(' ');
      assert.equal(got, expected);
    });
  }

  test('labels', () => {
    const labels = L.languageButtons({ translations: ['pu.a', 'en.b', 'hi.c', 'es.d'], translit: ['hi'] }).map((b) => b.label);
    assert.deepEqual(plain(labels), ['Gurmukhi', 'Punjabi', 'English', 'Hindi', 'Spanish', 'Transliteration']);
  });

  test('toggling adds or takes away; the only muted one gives an empty list', () => {
    assert.deepEqual(plain(L.toggleMuted(['en'], 'en')), []);
    assert.deepEqual(plain(L.toggleMuted(['en', 'tl', 'en'], 'en')), ['tl']);
    assert.deepEqual(plain(L.toggleMuted(['tl'], 'gur')), ['tl', 'gur']);
    assert.deepEqual(plain(L.toggleMuted(undefined, 'pu')), ['pu']);
  });
});

describe('search results and lists', () => {
  const cases = [
    ['a shabad', { shabadId: 42, src: 'G', page: 7 }, { kind: 'shabad', key: '42' }],
    ['no shabad: the Ang of its book', { shabadId: 0, src: 'D', page: 12 }, { kind: 'ang', key: 'D:12' }],
    ['no shabad, no book: book G', { shabadId: 0, src: '', page: 3 }, { kind: 'ang', key: 'G:3' }],
  ];
  for (const [name, verse, expected] of cases) {
    test(name, () => assert.deepEqual(plain(L.resultSection(verse)), expected));
  }

  test('section address encodes kind and key', () => {
    assert.equal(L.sectionPath('ang', 'G:1'), 'section?kind=ang&key=G%3A1');
    assert.equal(L.sectionPath('x&y=1', 'a b'), 'section?kind=x%26y%3D1&key=a%20b');
  });

  test('Bani filter matches a part of the Latin name or the Gurmukhi, ignoring case and outer spaces', () => {
    const japji = { id: 2, translit: 'Japji Sahib', uni: 'ਜਪੁਜੀ ਸਾਹਿਬ' };
    for (const f of ['', '  JAPJI ', 'sahib ਜਪੁ', 'ਸਾਹਿਬ']) assert.ok(L.baniMatches(japji, f), f);
    for (const f of ['rehras', 'japjisahib']) assert.ok(!L.baniMatches(japji, f), f);
  });

  test('a message item reads as one line; other items read their label', () => {
    assert.equal(L.itemLabel({ type: 'message', key: '', label: 'Welcome\nto the Gurdwara\r\nSahib' }),
      'Message: Welcome to the Gurdwara Sahib');
    assert.equal(L.itemLabel({ type: 'bani', key: '2', label: 'ਜਪੁਜੀ ਸਾਹਿਬ' }), 'ਜਪੁਜੀ ਸਾਹਿਬ');
  });
});

describe('now box and the marked line', () => {
  test('translation preference: bdb, then ssk, then ms', () => {
    assert.equal(L.translationOf({ tr: { en: { ms: 'm', ssk: 's', bdb: 'b' } } }), 'b');
    assert.equal(L.translationOf({ tr: { en: { ms: 'm', ssk: 's', bdb: '' } } }), 's');
    assert.equal(L.translationOf({ tr: { en: { ms: 'm' }, pu: { ss: 'p' } } }), 'm');
    assert.equal(L.translationOf({ tr: { pu: { ss: 'p' } } }), '');
    assert.equal(L.translationOf({}), '');
  });

  test('message first, then the line, then nothing', () => {
    const live = { announcement: null, visible: true };
    assert.deepEqual(plain(L.nowShowing({ live: { ...live, announcement: 'Ardas' }, verse: VERSES[0] })), { message: 'Ardas' });
    assert.deepEqual(plain(L.nowShowing({ live, verse: VERSES[2] })),
      { gur: VERSES[2].uni, tr: VERSES[2].tr.en.bdb });
    assert.equal(L.nowShowing({ live, verse: null }), null);
  });

  test('only a visible line is marked', () => {
    assert.equal(L.markedId({ live: { visible: true }, verse: VERSES[3] }), 4);
    assert.equal(L.markedId({ live: { visible: false }, verse: VERSES[3] }), null);
    assert.equal(L.markedId({ live: { visible: true }, verse: null }), null);
  });
});
