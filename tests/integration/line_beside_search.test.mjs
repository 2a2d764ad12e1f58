// A line change beside searches, through the real core on the whole corpus: while one client searches
// without pause, every line another client puts on screen is published, once and in the order given.
// How soon is the publishing benchmark's to measure (bench-publish); here only order and loss.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { startHarness } from '../lib/harness.mjs';
import { buildTestCorpus } from '../lib/corpus.mjs';

let verses;
before(() => {
  verses = join(buildTestCorpus('full'), 'packs', 'verses.jsonl');
});

const states = (events) => events.seen.filter((e) => e.event === 'state').map((e) => e.payload);

test('every line change is published in order while another client searches', async () => {
  const h = await startHarness({ loadVerses: verses });
  let events;
  let stop = false;
  let searching;
  let searchFailed;
  try {
    events = await h.events();
    const section = await h.invoke('get_section', { kind: 'shabad', key: '1' });
    const ids = section.items.map((v) => v.id);
    assert.ok(ids.length >= 5, `the first shabad has ${ids.length} lines`);

    // Broad searches of every kind, one after another, each answered before the next is sent.
    const queries = [['ਸ', 'first_any'], ['ਹਰਿ', 'word'], ['the', 'english'], ['ਨ', 'word'], ['s', 'first_any'],
      ['h', 'first_start'], ['nwmu', 'word'], ['lord god', 'english']];
    let started = 0;
    let answered = 0;
    searching = (async () => {
      for (let i = 0; !stop; i++) {
        const [q, kind] = queries[i % queries.length];
        started++;
        const r = await h.invoke('search', { q, kind, page: i % 3 });
        assert.ok(r.total > 0, `"${q}" ${kind} found nothing`);
        answered++;
      }
    })().catch((e) => {
      searchFailed = e;
      stop = true;
    });
    while (answered < queries.length && !stop) await new Promise((r) => setImmediate(r));

    const shown = Array.from({ length: 40 }, (_, i) => ids[(i * 3) % ids.length]).filter((id, i, all) => i === 0 || id !== all[i - 1]);
    // Lines that went on screen, asked and answered, while one search was being answered: a line held
    // behind the search would be answered after it. How many searches end meanwhile depends on the
    // machine's speed: a slow one may answer none while all the lines change.
    let besideSearch = 0;
    for (const verseId of shown) {
      const searchOpen = started > answered;
      const answeredBefore = answered;
      assert.equal(await h.invoke('show_line', { kind: 'shabad', key: '1', verseId }), null);
      if (searchOpen && answered === answeredBefore) besideSearch++;
    }
    await events.waitFor('state', shown.length);
    stop = true;
    await searching;
    if (searchFailed) throw searchFailed;

    const published = states(events);
    assert.deepEqual(published.map((s) => s.verse.id), shown);
    assert.ok(published.every((s) => s.live.key === '1'));
    assert.ok(besideSearch > 0, 'no line went on screen while one search was being answered');
  } finally {
    stop = true;
    await searching;
    events?.close();
    await h.close();
  }
});
