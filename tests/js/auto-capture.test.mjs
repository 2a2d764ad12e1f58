// The capture worklet (ui/auto-capture.js) run unchanged in a vm context with a stand-in of the worklet
// scope: render quanta of 128 frames in, chunks of exactly the asked size out, stereo averaged to mono.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { ROOT } from './lib/fake-dom.mjs';

const QUANTUM = 128;

// A processor as the audio thread makes it; its posted chunks (and what each transferred) are collected.
function processor(processorOptions) {
  const registered = new Map();
  const posted = [];
  class AudioWorkletProcessor {
    constructor() {
      this.port = { postMessage: (data, transfer) => posted.push({ data, transfer }) };
    }
  }
  const context = { AudioWorkletProcessor, registerProcessor: (name, cls) => registered.set(name, cls), Float32Array };
  vm.createContext(context);
  vm.runInContext(fs.readFileSync(path.join(ROOT, 'ui/auto-capture.js'), 'utf8'), context, { filename: 'auto-capture.js' });
  const Capture = registered.get('capture');
  assert.ok(Capture, 'the processor is registered as "capture"');
  return { node: new Capture({ processorOptions }), posted };
}

// Feeds `frames` frames of `channels` channels, channel c at frame i holding f(c, i), in render quanta.
function feed(node, frames, channels, f) {
  const kept = [];
  for (let start = 0; start < frames; start += QUANTUM) {
    const n = Math.min(QUANTUM, frames - start);
    const input = Array.from({ length: channels }, (_, c) => Float32Array.from({ length: n }, (_, i) => f(c, start + i)));
    kept.push(node.process([input], [], {}));
  }
  return kept;
}

test('chunks of exactly 1600 samples across quanta; mono unchanged, stereo averaged, more channels use the first two', () => {
  const cases = [
    ['mono', 1, (c, i) => i / 4096, (i) => i / 4096],
    ['stereo', 2, (c, i) => (c === 0 ? i / 4096 : -0.25), (i) => Math.fround(0.5 * (Math.fround(i / 4096) - 0.25))],
    ['four channels', 4, (c, i) => (c < 2 ? 0.5 : 1), () => 0.5],
  ];
  for (const [name, channels, f, expected] of cases) {
    const { node, posted } = processor();
    const alive = feed(node, 5000, channels, f);
    assert.ok(alive.every((r) => r === true), `${name}: the processor stays alive`);
    assert.equal(posted.length, 3, name);
    posted.forEach(({ data, transfer }, k) => {
      assert.equal(data.length, 1600, name);
      assert.ok(transfer.length === 1 && transfer[0] === data.buffer, `${name}: the chunk's memory is transferred`);
      for (const i of [0, 1, 127, 128, 1599]) assert.equal(data[i], Math.fround(expected(k * 1600 + i)), `${name} chunk ${k} [${i}]`);
    });
    assert.notEqual(posted[0].data.buffer, posted[1].data.buffer, `${name}: a new buffer after each chunk`);
  }
});

test('no input or an input without channels adds nothing; the chunk size can be asked for', () => {
  const { node, posted } = processor({ chunk: 200 });
  assert.equal(node.process([], [], {}), true);
  assert.equal(node.process([[]], [], {}), true);
  feed(node, 256, 1, () => 0.1);
  assert.deepEqual(posted.map((p) => p.data.length), [200]);
  feed(node, 144, 1, () => 0.1);
  assert.deepEqual(posted.map((p) => p.data.length), [200, 200]);
});
