// The listening controller (ui/listen.js) under node, with stand-ins for the script API, the engine's
// worker and the audio graph: its start, the line on screen, the engine's messages and the operator's controls.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { controller, snapshot, settle, LABELS } from './lib/listen-stand-ins.mjs';
import { plain } from './lib/fake-dom.mjs';
import { buildTestCorpus, corpusRows } from '../lib/corpus-rows.mjs';
import { piecesOf } from '../lib/engine-sim.mjs';
import { buildCorpus } from '../../ui/auto-corpus.js';

const en = LABELS.en;
const without = (list, key) => list.map(({ transfer, ...rest }) => (key ? rest[key] : rest));

// Started and listening from the microphone, with the given screen.
async function listening(options = {}) {
  const t = await controller(options);
  await t.start();
  assert.equal(t.c.on, true, t.status().join(' | '));
  return t;
}

describe('start', () => {
  test('the edge cases of a start, one table', async () => {
    const cases = [
      { name: 'nothing on screen, find-by-itself on', snap: snapshot({ visible: false }),
        sent: [['reset', 1]], status: [en.listen_s_search, 'search'] },
      { name: 'a line on screen: reset, then lock for it', snap: snapshot({ verse: 12 }),
        sent: [['reset', 1], ['lock', 2, 12, true]], status: [en.listen_s_follow, 'follow'] },
      { name: 'a line on screen, find-by-itself off: a pinned lock', snap: snapshot({ verse: 12 }),
        stored: { 'listen-find': '0' }, sent: [['reset', 1], ['lock', 2, 12, false]], status: [en.listen_s_follow, 'follow'] },
      { name: 'a message on screen: only reset', snap: snapshot({ verse: 12, announcement: 'Langar is ready' }),
        sent: [['reset', 1]], status: [en.listen_s_search, 'search'] },
      { name: 'a hidden line counts as none', snap: snapshot({ visible: false, verse: 12 }),
        stored: { 'listen-find': '0' }, sent: [['reset', 1]], status: [en.listen_s_need, ''] },
    ];
    for (const k of cases) {
      const t = await listening({ snap: k.snap, stored: k.stored });
      const got = t.worker.sent.filter((m) => m.t !== 'init')
        .map((m) => (m.t === 'lock' ? [m.t, m.seq, m.verseId, m.free] : [m.t, m.seq]));
      assert.deepEqual(got, k.sent, k.name);
      assert.deepEqual(t.status(), k.status, k.name);
      assert.deepEqual(t.api.names().filter((n) => n.startsWith('auto_')), ['auto_status', 'auto_load', 'auto_corpus'], k.name);
      assert.deepEqual(t.audio.current.mics, [''], k.name);
      assert.equal(t.els['listen-toggle'].getAttribute('aria-pressed'), 'true', k.name);
      assert.deepEqual([t.els['listen-t-start'].hidden, t.els['listen-t-stop'].hidden, t.els['listen-meter'].hidden,
        t.els['listen-again'].hidden], [true, false, false, false], k.name);
    }
  });

  test('declining the download leaves the status empty and listening off; nothing is downloaded', async () => {
    const t = await controller({ answers: { auto_status: () => ({ ready: false, downloadBytes: 157_286_400 }) }, confirm: false });
    t.els['listen-status'].textContent = 'old text';
    await t.start();
    assert.equal(t.c.on, false);
    assert.deepEqual(t.status(), ['', '']);
    assert.deepEqual(t.asked, ['About 150 MB ({mb} once). Download it now?']);
    assert.deepEqual(t.api.names().filter((n) => n.startsWith('auto_')), ['auto_status']);
    assert.equal(t.workers.length, 0);
    assert.equal(t.audio.graphs.length, 0);
    assert.equal(t.els['listen-toggle'].disabled, false);
  });

  test('the download: progress from the auto event, then the start goes on; its end phases', async () => {
    const noDigest = "This build of Velkoran Rere cannot check the listening model's download, so it cannot fetch it.";
    const cases = [
      ['done', { phase: 'done', message: '', done: 0, total: 0 }, null],
      ['stopped', { phase: 'stopped', message: 'whatever', done: 0, total: 0 }, 'The download was stopped.'],
      ['error', { phase: 'error', message: 'The model server could not be reached.', done: 0, total: 0 },
        'The model server could not be reached.'],
      ['refused: no digest to check it by', { phase: 'error', message: noDigest, done: 0, total: 1_048_576 }, noDigest],
    ];
    for (const [name, end, failure] of cases) {
      const t = await controller({
        answers: { auto_status: () => ({ ready: false, downloadBytes: 1_048_576 }), auto_download: () => null },
      });
      const started = t.c.start();
      await settle();
      assert.deepEqual(t.api.names().slice(-2), ['listen auto', 'auto_download'], name);
      assert.equal(t.els['listen-progress'].hidden, false);
      t.api.emit('auto', { phase: 'download', message: '', done: 3 * 1048576 + 600_000, total: 10 * 1048576 });
      assert.deepEqual([t.els['listen-progress'].value, t.status()[0]], [36, 'Downloading: 4 of 10 MB'], name);
      t.api.emit('auto', { phase: 'download', message: '', done: 0, total: 0 });
      assert.equal(t.els['listen-progress'].value, 0, name);
      t.api.emit('auto', end);
      await started;
      await settle();
      assert.equal(t.els['listen-progress'].hidden, true, name);
      assert.equal(t.api.listeners('auto'), 0, name);
      if (failure) {
        assert.deepEqual([t.c.on, ...t.status()], [false, failure, 'error'], name);
        assert.ok(!t.api.names().includes('auto_load'), name);
      } else {
        assert.equal(t.c.on, true, name);
      }
    }
  });

  test('a second start while one is in progress is ignored; the switch is disabled meanwhile', async () => {
    const t = await controller();
    t.api.hold('auto_load');
    const first = t.c.start();
    await settle();
    assert.equal(t.els['listen-toggle'].disabled, true);
    assert.deepEqual(t.status(), [en.listen_s_ready, '']);
    t.els['listen-toggle'].click();
    await t.c.start();
    assert.equal(t.api.of('auto_status').length, 1);
    t.api.release('auto_load');
    await first;
    await settle();
    assert.equal(t.c.on, true);
    assert.equal(t.els['listen-toggle'].disabled, false);
  });

  test('failures of a start: microphone refused or missing, model, corpus, engine; the audio closes', async () => {
    const named = (name, message = 'x') => Object.assign(new Error(message), { name });
    const cases = [
      ['refused', { micError: named('NotAllowedError') }, [en.listen_s_denied, 'error']],
      ['refused by policy', { micError: named('SecurityError') }, [en.listen_s_denied, 'error']],
      ['no microphone', { micError: named('NotFoundError') }, [en.listen_s_nomic, 'error']],
      ['device gone', { micError: named('OverconstrainedError') }, [en.listen_s_nomic, 'error']],
      ['other device failure', { micError: named('AbortError', 'The device is busy.') }, ['The device is busy.', 'error']],
      ['model', { answers: { auto_load: () => { throw 'The listening model is not on this computer yet.'; } } },
        ['The listening model is not on this computer yet.', 'error']],
      ['corpus', { answers: { auto_corpus: () => { throw 'No Gurbani is saved on this computer yet.'; } } },
        ['No Gurbani is saved on this computer yet.', 'error']],
    ];
    for (const [name, k, status] of cases) {
      const t = await controller({ answers: k.answers });
      t.audio.micError = k.micError ?? null;
      await t.start();
      assert.deepEqual([t.c.on, ...t.status()], [false, ...status], name);
      assert.ok(t.audio.graphs.every((g) => g.closed), name);
      assert.equal(t.els['listen-toggle'].getAttribute('aria-pressed'), 'false', name);
      // The model loaded for the failed start is unloaded again.
      assert.equal(t.api.of('auto_unload').length, t.api.of('auto_load').length > 0 && name !== 'model' ? 1 : 0, name);
    }
  });

  test('the engine is built once per page; a failed build is terminated and built again next time', async () => {
    const t = await controller({ ready: false });
    const first = t.c.start();
    await settle();
    t.worker.onerror({});
    await first;
    assert.deepEqual(t.status(), ['The listening engine did not start.', 'error']);
    assert.equal(t.workers[0].terminated, true);

    const second = t.c.start();
    await settle();
    assert.equal(t.workers.length, 2);
    t.worker.emit({ t: 'error', message: 'Corpus broken\n  at build' });
    await second;
    assert.deepEqual(t.status(), ['Corpus broken\n  at build', 'error']);

    const third = t.c.start();
    await settle();
    t.worker.emit({ t: 'ready' });
    await third;
    assert.equal(t.c.on, true);
    t.c.stop();
    await settle();
    await t.start();
    assert.equal(t.workers.length, 3, 'kept across a stop');
    assert.equal(t.worker.of('init').length, 1);
    assert.deepEqual(plain(t.worker.of('init')[0].rows), { ids: [1, 2, 3] });
    assert.deepEqual(without(t.worker.sent, 't'), ['init', 'reset', 'reset']);
  });
});

describe('sound', () => {
  test('level, meter and the quiet status; no audio without a line when find-by-itself is off', async () => {
    const t = await listening({ stored: { 'listen-find': '0' } });
    t.tick(10_000);
    for (const [value, width] of [[0, '0%'], [0.01, '18%'], [0.5, '100%']]) {
      t.chunk(value);
      assert.equal(t.els['listen-meter'].children[0].style.width, width);
      assert.ok(Math.abs(t.c.level - value) < 1e-6);
    }
    assert.equal(t.worker.of('audio').length, 0);
    await t.fromEngine({ t: 'status', state: 'searching', heard: 'ਸਤਿ' });
    assert.deepEqual(t.status(), [en.listen_s_need, '']);

    const on = await listening();
    on.tick(4000);
    const samples = on.chunk(0.00005);
    const [audio] = on.worker.of('audio');
    assert.equal(audio.samples, samples);
    assert.ok(audio.transfer.length === 1 && audio.transfer[0] === samples.buffer, 'the chunk is transferred');
    await on.fromEngine({ t: 'status', state: 'searching' });
    assert.deepEqual(on.status(), [en.listen_s_search, 'search']);
    on.tick(1);
    await on.fromEngine({ t: 'status', state: 'searching' });
    assert.deepEqual(on.status(), [en.listen_s_quiet, 'search']);
    on.chunk(0.0002);
    await on.fromEngine({ t: 'status', state: 'searching' });
    assert.deepEqual(on.status(), [en.listen_s_search, 'search']);
  });

  test('a recording: played, its end stops listening with the ended text; a microphone change only stores', async () => {
    const t = await controller();
    const bytes = new ArrayBuffer(8);
    await t.start({ arrayBuffer: async () => bytes });
    assert.equal(t.c.on, true);
    const g = t.audio.current;
    assert.equal(g.played, bytes);
    assert.deepEqual(g.mics, []);
    t.els['listen-mic'].replaceChildren({ value: '' }, { value: 'usb-1' });
    t.els['listen-mic'].value = 'usb-1';
    t.els['listen-mic'].dispatch('change');
    await settle();
    assert.equal(t.storage.get('listen-mic'), 'usb-1');
    assert.equal(t.audio.graphs.length, 1);
    assert.equal(t.c.on, true);
    t.els['listen-heard'].textContent = 'ਸਤਿ';
    g.onEnded();
    await settle();
    assert.deepEqual([t.c.on, ...t.status(), t.els['listen-heard'].textContent], [false, en.listen_s_ended, '', '']);
    assert.equal(g.closed, true);
    assert.equal(t.api.of('auto_unload').length, 1);
    g.onEnded();
    assert.equal(t.api.of('auto_unload').length, 1, 'a second end changes nothing');
  });

  test('a microphone change while listening from a microphone stops and starts with the new one', async () => {
    const t = await listening();
    t.els['listen-mic'].replaceChildren({ value: '' }, { value: 'usb-2' });
    t.els['listen-mic'].value = 'usb-2';
    t.api.hold('auto_load');
    t.els['listen-mic'].dispatch('change');
    await settle();
    assert.equal(t.audio.graphs[0].closed, true);
    assert.deepEqual(t.api.names().filter((n) => /^auto_(un)?load$/.test(n)), ['auto_load', 'auto_unload', 'auto_load']);
    t.api.release('auto_load');
    await settle();
    assert.equal(t.c.on, true);
    assert.deepEqual(t.audio.current.mics, ['usb-2']);
    assert.equal(t.storage.get('listen-mic'), 'usb-2');
  });

  test('a recording chosen while listening stops, then starts with the file', async () => {
    const t = await listening();
    const file = { arrayBuffer: async () => new ArrayBuffer(4) };
    t.els['listen-file'].files = [file];
    t.els['listen-file'].value = 'C:\\fakepath\\kirtan.wav';
    t.els['listen-file-btn'].click();
    assert.equal(t.els['listen-file'].clicks, 1);
    t.els['listen-file'].dispatch('change');
    await settle();
    await settle();
    assert.equal(t.els['listen-file'].value, '');
    assert.equal(t.audio.graphs.length, 2);
    assert.ok(t.audio.graphs[1].played);
    assert.equal(t.c.on, true);
  });
});

describe('the engine and the screen', () => {
  test('show: the ignored cases, then the line goes on screen and its own change coming back sends no lock', async () => {
    const t = await listening({ snap: snapshot({ verse: 12 }) });
    const shows = () => t.api.of('show_line').map((c) => plain(c.args));
    const locks = () => t.worker.of('lock').length;
    const ignored = [
      { t: 'show', shabadId: 7, verseId: 12, seq: 2 }, // already visible
      { t: 'show', shabadId: 7, verseId: null, seq: 2 }, // the engine lost the shabad
      { t: 'show', shabadId: null, verseId: 13, seq: 2 },
      { t: 'show', shabadId: 7, verseId: 13, seq: 1 }, // from before the operator's lock
    ];
    for (const m of ignored) await t.fromEngine(m);
    assert.deepEqual(shows(), []);
    await t.fromEngine({ t: 'show', shabadId: 7, verseId: 13, seq: 2, reason: 'follow' });
    await t.fromEngine({ t: 'show', shabadId: 7, verseId: 14 }); // without a number: the newest
    assert.deepEqual(shows(), [{ kind: 'shabad', key: '7', verseId: 13 }, { kind: 'shabad', key: '7', verseId: 14 }]);
    // A Hide pressed while the line is on its way must not be overtaken by it.
    assert.ok(t.api.of('show_line').every((c) => c.inTurn), "the lines go in turn with the page's commands");
    await t.state(snapshot({ verse: 14 }));
    assert.equal(locks(), 1);
    await t.state(snapshot({ verse: 30 }));
    assert.equal(locks(), 2, 'the operator showing a line sends exactly one lock');
    assert.deepEqual([t.worker.of('lock')[1].verseId, t.worker.of('lock')[1].seq], [30, 3]);
    await t.state(snapshot({ verse: 30 }));
    assert.equal(locks(), 2);
    // After the operator's line, a show numbered before it is stale.
    await t.fromEngine({ t: 'show', shabadId: 7, verseId: 15, seq: 2 });
    assert.equal(shows().length, 2);
    await t.fromEngine({ t: 'show', shabadId: 9, verseId: 31, seq: 3 });
    assert.equal(shows().length, 3);
  });

  test('hidden screen and message: shows ignored; coming back with its own line sends no lock, with another one does', async () => {
    for (const [name, away, back] of [
      ['hidden', snapshot({ visible: false, verse: 13 }), snapshot({ verse: 13 })],
      ['message', snapshot({ verse: 13, announcement: 'Ardas' }), snapshot({ verse: 13 })],
    ]) {
      const t = await listening();
      await t.fromEngine({ t: 'show', shabadId: 7, verseId: 13, seq: 1 });
      await t.state(snapshot({ verse: 13 }));
      await t.state(away);
      await t.fromEngine({ t: 'show', shabadId: 7, verseId: 14, seq: 1 });
      await t.fromEngine({ t: 'status', state: 'locked', heard: 'ਹਰਿ' });
      assert.deepEqual(t.status(), [name === 'hidden' ? en.listen_s_hidden : en.listen_s_msg, ''], name);
      assert.equal(t.api.of('show_line').length, 1, name);
      await t.state(back);
      assert.equal(t.worker.of('lock').length, 0, name);
      await t.fromEngine({ t: 'show', shabadId: 7, verseId: 15, seq: 1 });
      assert.equal(t.api.of('show_line').length, 2, `${name}: the next change is shown`);
      await t.state(away);
      await t.state(snapshot({ verse: 40 }));
      assert.deepEqual(t.worker.of('lock').map((m) => m.verseId), [40], name);
    }
  });

  test('find-by-itself off: nothing moves until the operator shows a line, then the engine is pinned', async () => {
    const t = await listening({ stored: { 'listen-find': '0' } });
    await t.fromEngine({ t: 'show', shabadId: 7, verseId: 13 });
    assert.equal(t.api.of('show_line').length, 0);
    await t.state(snapshot({ verse: 12 }));
    assert.deepEqual(plain(without(t.worker.of('lock'))), [{ t: 'lock', verseId: 12, free: false, seq: 2 }]);
    t.chunk();
    assert.equal(t.worker.of('audio').length, 1);
    await t.fromEngine({ t: 'show', shabadId: 7, verseId: 13 });
    assert.equal(t.api.of('show_line').length, 1);
    await t.fromEngine({ t: 'status', state: 'locked', heard: '<b>ਸਤਿ</b>' });
    assert.deepEqual(t.status(), [en.listen_s_follow, 'follow']);
    assert.equal(t.els['listen-heard'].textContent, '<b>ਸਤਿ</b>');
  });

  test('status table rows, and stale statuses dropped', async () => {
    const t = await listening();
    const rows = [
      [{ state: 'locked' }, [en.listen_s_found, 'follow']],
      [{ state: 'searching' }, [en.listen_s_search, 'search']],
      [{ state: 'unknown-line' }, [en.listen_s_search, 'search']],
    ];
    for (const [m, status] of rows) {
      await t.fromEngine({ t: 'status', ...m });
      assert.deepEqual(t.status(), status, m.state);
    }
    await t.fromEngine({ t: 'status', state: 'locked', seq: 0 });
    assert.deepEqual(t.status(), [en.listen_s_search, 'search'], 'older than the reset');
  });

  test('the decode relay: one auto_decode in flight, answers and failures back with their id', async () => {
    let n = 0;
    const t = await listening({ answers: { auto_decode: () => { n += 1; if (n === 2) throw 'Listening failed: x'; return { pieces: ['ਸ'], times: [0.1], frames: 5, inferMs: 3 }; } } });
    t.api.hold('auto_decode');
    const a = new Float32Array(16000);
    t.worker.emit({ t: 'asr', id: 5, samples: a });
    t.worker.emit({ t: 'asr', id: 6, samples: new Float32Array(8) });
    await settle();
    assert.equal(t.api.heldCount('auto_decode'), 1);
    assert.equal(t.api.of('auto_decode')[0].args, a);
    t.api.release('auto_decode');
    await settle();
    await settle();
    assert.deepEqual(plain(without(t.worker.of('asrResult'))), [
      { t: 'asrResult', id: 5, pieces: ['ਸ'], times: [0.1], frames: 5, inferMs: 3 },
      { t: 'asrResult', id: 6, error: 'Listening failed: x' },
    ]);
  });

  test('an engine error while on: console, "Listening stopped:" and its first line; listening goes on', async () => {
    const t = await listening();
    await t.fromEngine({ t: 'error', message: 'Decode failed\n  at step' });
    assert.deepEqual(t.status(), [`${en.listen_s_stopped} Decode failed`, 'error']);
    assert.deepEqual(t.logged, ['Listening engine: Decode failed\n  at step']);
    assert.equal(t.c.on, true);
    t.chunk();
    assert.equal(t.worker.of('audio').length, 1);
  });

  test('a failed show_line shows its message', async () => {
    const t = await listening({ answers: { show_line: () => { throw 'That line is not saved on this computer.'; } } });
    await t.fromEngine({ t: 'show', shabadId: 7, verseId: 13 });
    assert.deepEqual(t.status(), ['That line is not saved on this computer.', 'error']);
  });
});

describe('controls', () => {
  test('find-by-itself: stored, and a lock with the new free for the line on screen', async () => {
    const t = await listening({ snap: snapshot({ verse: 12 }) });
    assert.equal(t.els['listen-find'].checked, true);
    t.els['listen-find'].checked = false;
    t.els['listen-find'].dispatch('change');
    assert.equal(t.storage.get('listen-find'), '0');
    assert.deepEqual(t.worker.of('lock').map((m) => [m.verseId, m.free, m.seq]), [[12, true, 2], [12, false, 3]]);
    const off = await controller({ stored: { 'listen-find': '0' } });
    assert.equal(off.els['listen-find'].checked, false);
  });

  test('search again: reset, the status, and pinned cleared; stop: off, unloaded, the worker kept', async () => {
    const t = await listening({ snap: snapshot({ verse: 12 }), stored: { 'listen-find': '0' } });
    t.els['listen-again'].click();
    assert.deepEqual(t.worker.types().slice(-1), ['reset']);
    assert.deepEqual(t.status(), [en.listen_s_need, '']);
    t.chunk();
    assert.equal(t.worker.of('audio').length, 0, 'no longer pinned');
    t.els['listen-heard'].textContent = 'ਸਤਿ';
    t.els['listen-toggle'].click();
    await settle();
    assert.deepEqual([t.c.on, ...t.status(), t.els['listen-heard'].textContent], [false, '', '', '']);
    assert.equal(t.audio.current.closed, true);
    assert.equal(t.api.of('auto_unload').length, 1);
    assert.equal(t.worker.terminated, false);
    assert.equal(t.els['listen-toggle'].getAttribute('aria-pressed'), 'false');
    assert.equal(t.els['listen-meter'].children[0].style.width, '0%');
  });

  test('the microphone list: refilled on a device change, the choice kept, unnamed ones numbered', async () => {
    const t = await controller({ stored: { 'listen-mic': 'b' } });
    t.audio.list = [
      { kind: 'audioinput', deviceId: 'default', label: 'Default' },
      { kind: 'audioinput', deviceId: 'communications', label: 'Comms' },
      { kind: 'audioinput', deviceId: '', label: '' },
      { kind: 'videoinput', deviceId: 'cam', label: 'Camera' },
      { kind: 'audioinput', deviceId: 'a', label: 'USB mic' },
      { kind: 'audioinput', deviceId: 'b', label: '' },
    ];
    await t.audio.deviceChange();
    const options = () => t.els['listen-mic'].children.map((o) => [o.value, o.textContent]);
    assert.deepEqual(options(), [['', 'Default microphone'], ['a', 'USB mic'], ['b', 'Microphone 2']]);
    assert.equal(t.els['listen-mic'].value, 'b');
    t.els['listen-mic'].value = 'a';
    t.audio.list = t.audio.list.filter((d) => d.deviceId !== 'b');
    await t.audio.deviceChange();
    assert.equal(t.els['listen-mic'].value, 'a');
    t.audio.list = [];
    await t.audio.deviceChange();
    assert.deepEqual([options(), t.els['listen-mic'].value], [[['', 'Default microphone']], '']);
    t.audio.list = null; // the listing fails
    await t.audio.deviceChange();
    assert.deepEqual(options(), [['', 'Default microphone']], 'a failed listing counts as none');
  });

  test('labels in the page language, else English; the snapshot answer stands only until a state event', async () => {
    const t = await listening({ lang: 'pa' });
    assert.deepEqual(t.status(), [LABELS.pa.listen_s_search, 'search']);
    await t.fromEngine({ t: 'status', state: 'locked' });
    assert.deepEqual(t.status(), [en.listen_s_found, 'follow']);

    const late = await controller({ hold: ['get_snapshot'], snap: snapshot({ verse: 12 }) });
    assert.deepEqual(late.api.names().slice(0, 2), ['listen state', 'get_snapshot']);
    await late.state(snapshot({ verse: 30 }));
    late.api.release('get_snapshot');
    await settle();
    await late.start();
    assert.deepEqual(late.worker.of('lock').map((m) => m.verseId), [30]);
  });
});

describe('with the real engine', () => {
  test('it finds the shabad and shows its line; the operator\'s line wins over a step that waited for its decode', async () => {
    const rows = corpusRows(buildTestCorpus('small'));
    const corpus = buildCorpus(rows);
    const [sung, other] = corpus.shabads.filter((s) => corpus.singableLinesOf(s.index).length >= 4);
    const sungLines = corpus.singableLinesOf(sung.index);
    const pieces = sungLines.slice(1, 3).flatMap((l) => piecesOf(corpus.lines[l].text));
    // Every window hears two lines of the sung shabad, spread over it.
    const decode = (samples) => {
      const sec = samples.length / 16000;
      return { pieces, times: pieces.map((_, i) => (i * sec) / pieces.length), frames: 0, inferMs: 20 };
    };
    const t = await controller({ realEngine: true, answers: { auto_corpus: () => rows, auto_decode: decode } });
    await t.start();
    assert.equal(t.c.on, true, t.status().join(' | '));
    const feed = async (chunks) => {
      for (let i = 0; i < chunks; i++) {
        t.chunk(0.1);
        await settle();
      }
    };
    for (let i = 0; i < 100 && t.api.of('show_line').length === 0; i++) await feed(1);
    const [found] = t.api.of('show_line').map((c) => plain(c.args));
    assert.ok(found, 'the engine put a line on screen');
    assert.equal(found.key, String(rows.shabads[sung.index][1]));
    assert.ok(sungLines.map((l) => rows.ids[l]).includes(found.verseId));
    await t.state(snapshot({ verse: found.verseId }));
    assert.equal(t.worker.of('lock').length, 0);

    // The operator holds listening to their shabad, and shows a line of it while a step waits for its decode.
    t.els['listen-find'].checked = false;
    t.els['listen-find'].dispatch('change');
    t.api.hold('auto_decode');
    for (let i = 0; i < 100 && t.api.heldCount('auto_decode') === 0; i++) await feed(1);
    assert.equal(t.api.heldCount('auto_decode'), 1);
    const operators = rows.ids[corpus.singableLinesOf(other.index)[1]];
    await t.state(snapshot({ verse: operators }));
    t.api.release('auto_decode');
    await feed(40);
    assert.deepEqual(plain(t.worker.of('lock').map(({ verseId, free }) => ({ verseId, free }))),
      [{ verseId: found.verseId, free: false }, { verseId: operators, free: false }]);
    assert.equal(t.api.of('show_line').length, 1, 'nothing replaced the operator\'s line');
    assert.ok(t.api.of('auto_decode').length > 10, 'listening went on');
  });
});
