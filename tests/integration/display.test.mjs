// The line on screen through the real core, on real Gurbani (the small test corpus): what each command
// publishes, where stepping lands, and the history it leaves.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from '../lib/harness.mjs';
import { buildSmallCorpus, smallCorpusVerses as verses } from '../lib/corpus.mjs';

before(buildSmallCorpus);


async function withCore(fn) {
  const h = await startHarness({ loadVerses: verses });
  let events;
  try {
    events = await h.events();
    await fn(h, events);
  } finally {
    events?.close();
    await h.close();
  }
}

const states = (events) => events.seen.filter((e) => e.event === 'state').map((e) => e.payload);

function assertSortedKeys(value, where = '$') {
  if (Array.isArray(value)) return value.forEach((v, i) => assertSortedKeys(v, `${where}[${i}]`));
  if (value === null || typeof value !== 'object') return;
  const keys = Object.keys(value);
  // Byte order equals UTF-16 order for the ASCII keys used here.
  assert.deepEqual(keys, [...keys].sort(), `keys of ${where}`);
  for (const k of keys) assertSortedKeys(value[k], `${where}.${k}`);
}

test('show_line publishes exactly one state, sorted, with the look widened', async () => {
  await withCore(async (h, events) => {
    assert.equal(await h.invoke('show_line', { kind: 'shabad', key: '1', verseId: 1 }), null);
    const [s] = (await events.waitFor('state', 1)).map((e) => e.payload);
    assert.deepEqual(await h.invoke('get_snapshot'), s);
    // States arrive in order: once the next change's state is in, nothing else came between.
    await h.invoke('set_visible', { visible: false });
    await events.waitFor('state', 2);
    assert.deepEqual(states(events).map((x) => x.live.visible), [true, false]);
    assertSortedKeys(s);
    assert.deepEqual(Object.keys(s), ['build', 'display', 'live', 'next', 'overview', 'verse']);
    assert.deepEqual(s.live, { announcement: null, key: '1', kind: 'shabad', overview: false, visible: true });
    assert.equal(s.verse.id, 1);
    assert.equal(s.verse.uni, 'ੴ ਸਤਿ ਨਾਮੁ ਕਰਤਾ ਪੁਰਖੁ ਨਿਰਭਉ ਨਿਰਵੈਰੁ ਅਕਾਲ ਮੂਰਤਿ ਅਜੂਨੀ ਸੈਭੰ ਗੁਰ ਪ੍ਰਸਾਦਿ ॥');
    assert.equal(s.display.line_height, 1.4500000476837158);
    assert.equal(s.display.size, 3.4000000953674316);
    assert.match(s.build, /^\d+$/);
  });
});

test('refused commands publish nothing', async () => {
  await withCore(async (h, events) => {
    const refusals = [
      ['show_line', { kind: 'shabad', key: '1', verseId: 999999999 }, 'That line is not saved on this computer.'],
      ['step_live', { delta: 1 }, 'Nothing is open yet.'],
      ['step_section_live', { dir: 1 }, 'Nothing is open yet.'],
      ['jump_live', { end: true }, 'Nothing is open yet.'],
      ['show_line', { kind: 'shabad', key: '1', verseId: 2.5 },
        'invalid args `verseId` for command `show_line`: invalid type: floating point `2.5`, expected i64'],
    ];
    for (const [name, args, message] of refusals) await assert.rejects(h.invoke(name, args), { message }, name);
    // A change made after the refusals: its snapshot must be the first and only one.
    await h.invoke('set_visible', { visible: true });
    await events.waitFor('state', 1);
    // States arrive in order: once the next change's state is in, nothing else came between.
    await h.invoke('set_visible', { visible: false });
    await events.waitFor('state', 2);
    assert.deepEqual(states(events).map((x) => [x.live.key, x.live.visible]), [['', true], ['', false]]);
  });
});

test('stepping crosses into the neighbouring shabads', async () => {
  await withCore(async (h, events) => {
    const cases = [
      // [shown kind, key, verse], command, args, [landed key, verse]
      [['shabad', '1', 10], 'step_live', { delta: 1 }, ['2', 11]], // last line of shabad 1 -> first of 2
      [['shabad', '2', 11], 'step_live', { delta: -1 }, ['1', 10]], // and back onto the last line
      [['shabad', '3', 25], 'step_section_live', { dir: -1 }, ['2', 11]], // the previous shabad's first line
      [['shabad', '3', 25], 'step_section_live', { dir: 1 }, ['4', 31]],
      [['shabad', '2', 13], 'jump_live', { end: true }, ['2', 16]],
      [['shabad', '2', 13], 'step_live', { delta: 9007199254740991 }, ['3', 17]],
    ];
    for (const [[kind, key, verseId], name, args, [toKey, toVerse]] of cases) {
      const before = states(events).length + 1;
      await h.invoke('show_line', { kind, key, verseId });
      await events.waitFor('state', before);
      assert.equal(await h.invoke(name, args), null);
      const got = await events.waitFor('state', before + 1);
      const s = got.at(-1).payload;
      assert.deepEqual([s.live.key, s.verse.id], [toKey, toVerse], `${name} ${JSON.stringify(args)} from ${key}@${verseId}`);
    }
    await h.invoke('show_line', { kind: 'shabad', key: '1', verseId: 1 });
    await assert.rejects(h.invoke('step_section_live', { dir: -1 }), { message: 'There is no previous shabad.' });
  });
});

test('history keeps one row per visit and the newest 300', async () => {
  await withCore(async (h) => {
    for (const verseId of [1, 2, 3]) await h.invoke('show_line', { kind: 'shabad', key: '1', verseId });
    let rows = await h.invoke('history_list');
    assert.equal(rows.length, 1);
    assert.equal(rows[0].label, 'ੴ ਸਤਿ ਨਾਮੁ ਕਰਤਾ ਪੁਰਖੁ ਨਿਰਭਉ ਨਿਰਵੈਰੁ ਅਕਾਲ ਮੂਰਤਿ ਅਜੂਨੀ ਸੈਭੰ ਗੁਰ ਪ੍ਰਸਾਦਿ ॥');
    assert.equal(rows[0].verseId, 3);
    assert.deepEqual(Object.keys(rows[0]), ['id', 'key', 'kind', 'label', 'ts', 'verseId']);

    await h.invoke('history_clear');
    for (let i = 0; i < 301; i++) {
      await h.invoke('show_line', { kind: 'shabad', key: String(1 + (i % 2)), verseId: i % 2 ? 11 : 1 });
    }
    rows = await h.invoke('history_list');
    assert.equal(rows.length, 300);
    assert.equal(rows[0].id - rows.at(-1).id, 299);
  });
});
