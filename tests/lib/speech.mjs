// Listening fixtures: the generated tiny models (build/test-models, never committed), a letter list, the
// model table for --endpoints, and raw bodies of float scores.
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { copyFileSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { root } from './harness.mjs';

export const V = 320;  // classes of every test model; 319 is the blank
export const modelsDir = join(root, 'build', 'test-models');
export const installedRuntime = join(root, 'build', 'onnxruntime', 'libonnxruntime.so.1');

export function makeModels() {
  if (!existsSync('/usr/bin/python3')) throw new Error('/usr/bin/python3 is missing (scripts/setup-deps.sh installs it)');
  execFileSync('/usr/bin/python3', [join(root, 'tests', 'lib', 'make-models.py'), modelsDir], { stdio: 'inherit' });
  return modelsDir;
}

export const letters = Array.from({ length: 256 }, (_, i) => `L${i}`);
export const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

// The two model files as the auto folder and the model table hold them.
export function modelFiles(variant = 'tiny', vocab = JSON.stringify(letters)) {
  const model = readFileSync(join(modelsDir, `${variant}.onnx`));
  return [
    { name: 'edge-vocab.json', label: 'Letter list', bytes: Buffer.from(vocab) },
    { name: 'model.int8.onnx', label: 'Kirtan listening model', bytes: model },
  ];
}

export function modelTable(files, remote = true) {
  return files.map((f) => ({
    name: f.name, label: f.label, size: f.bytes.length, sha256: sha256(f.bytes), remote_name: remote ? f.name : null,
  }));
}

export function placeModelFiles(dataDir, files) {
  mkdirSync(join(dataDir, 'auto'), { recursive: true });
  for (const f of files) writeFileSync(join(dataDir, 'auto', f.name), f.bytes);
}

// Frames of V scores, each row with one winning class (or given rows whole).
export function scores(rows) {
  const out = new Float32Array(rows.length * V);
  rows.forEach((row, f) => {
    if (Array.isArray(row)) out.set(row, f * V);
    else out[f * V + row] = 1;
  });
  return Buffer.from(out.buffer);
}

export function copyRuntime(to) {
  copyFileSync(installedRuntime, to);
  return to;
}
