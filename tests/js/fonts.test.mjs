import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { ROOT } from './lib/fake-dom.mjs';
import { FONT_NAMES } from '../browser/lib/static-server.mjs';

// One rule per line, in the form the go-live view parses: family in single quotes, file inside url('...').
const RULE = /^@font-face \{ font-family: '([^']+)'; font-weight: (\d+(?: \d+)?); font-display: swap; src: url\('fonts\/([^']+)'\) format\('woff2'\); \}$/;

const faces = fs.readFileSync(path.join(ROOT, 'ui/render.css'), 'utf8')
  .split('\n').filter((l) => l.startsWith('@font-face')).map((l) => l.match(RULE));

test('render.css declares the thirteen faces, one well-formed rule per line', () => {
  assert.equal(faces.length, 13);
  assert.ok(faces.every(Boolean), 'every rule has the parsed form');
  assert.deepEqual(faces.map((m) => m[3]), FONT_NAMES, 'the files, in the order the server lists them');
  const families = [...new Set(faces.map((m) => m[1]))];
  assert.deepEqual(families, ['Noto Sans Gurmukhi', 'Noto Serif Gurmukhi', 'Mukta Mahee', 'Baloo Paaji 2',
    'Anek Gurmukhi', 'Tiro Gurmukhi', 'Atkinson Hyperlegible']);
});

test('every named font file is there and is WOFF2', () => {
  for (const name of FONT_NAMES) {
    const bytes = fs.readFileSync(path.join(ROOT, 'ui/fonts', name));
    assert.equal(bytes.subarray(0, 4).toString('latin1'), 'wOF2', name);
  }
});

test('the renderer names every family that render.css declares for Gurmukhi', () => {
  const script = fs.readFileSync(path.join(ROOT, 'ui/render.js'), 'utf8');
  for (const family of new Set(faces.map((m) => m[1]))) {
    if (family !== 'Atkinson Hyperlegible') assert.ok(script.includes(`"'${family}'"`), family);
  }
});
