// The local server's open routes as an outside client sees them: statuses, content types, headers, bodies.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, mkdirSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { root } from '../lib/harness.mjs';
import { curl, ownHeaderNames } from '../lib/curl.mjs';
import { startServer } from '../lib/server.mjs';

const FONTS = [
  'noto-sans-gurmukhi-gurmukhi-400-normal.woff2',
  'noto-sans-gurmukhi-gurmukhi-600-normal.woff2',
  'noto-serif-gurmukhi-gurmukhi-400-normal.woff2',
  'noto-serif-gurmukhi-gurmukhi-600-normal.woff2',
  'mukta-mahee-gurmukhi-400-normal.woff2',
  'mukta-mahee-gurmukhi-700-normal.woff2',
  'baloo-paaji-2-gurmukhi-400-normal.woff2',
  'baloo-paaji-2-gurmukhi-700-normal.woff2',
  'anek-gurmukhi-gurmukhi-400-normal.woff2',
  'anek-gurmukhi-gurmukhi-700-normal.woff2',
  'tiro-gurmukhi-gurmukhi-400-normal.woff2',
  'atkinson-hyperlegible-latin-400-normal.woff2',
  'atkinson-hyperlegible-latin-700-normal.woff2',
];

let h;
before(async () => { h = await startServer({ settings: { port: 0 } }); });
after(() => h.close());

test('a port setting of 0 still reports the port really bound', () => {
  assert.equal(h.info.running, true);
  assert.ok(h.info.port > 0);
});

test('pages, renderer, health and state answer 200 with their content type only', async () => {
  const html = 'text/html; charset=utf-8';
  const files = [
    ['/', html, 'src/server/pages/index.html'],
    ['/overlay', html, 'src/server/pages/overlay.html'],
    ['/viewer', html, 'src/server/pages/viewer.html'],
    ['/remote', html, 'src/server/pages/remote.html'],
    ['/render.js', 'text/javascript; charset=utf-8', 'ui/render.js'],
    ['/render.css', 'text/css; charset=utf-8', 'ui/render.css'],
  ];
  for (const [path, type, file] of files) {
    const res = await curl(h.url(path));
    assert.equal(res.status, 200, path);
    assert.equal(res.header('content-type'), type, path);
    assert.deepEqual(ownHeaderNames(res), ['content-type'], path);
    assert.ok(res.body.equals(readFileSync(join(root, file))), `${path} serves ${file} as stored`);
  }
  const health = await curl(h.url('/health'));
  assert.deepEqual([health.status, health.header('content-type'), health.text], [200, 'text/plain; charset=utf-8', 'ok']);
  assert.deepEqual(ownHeaderNames(health), ['content-type']);
});

test('state is the snapshot, open to every client whatever the remote and PIN', async () => {
  for (const args of [[], ['-H', 'x-pin: 1']]) {
    const res = await curl(h.url('/state'), args);
    assert.equal(res.status, 200);
    assert.equal(res.header('content-type'), 'application/json');
    const snap = JSON.parse(res.text);
    for (const key of ['build', 'display', 'live']) assert.ok(key in snap, key);
    assert.ok(!res.text.includes(' '.repeat(2)), 'compact JSON');
  }
});

test('HEAD answers the headers of GET without a body', async () => {
  const get = await curl(h.url('/viewer'));
  const head = await curl(h.url('/viewer'), ['-I']);
  assert.equal(head.status, 200);
  assert.deepEqual(head.headers, get.headers);
  assert.equal(head.body.length, 0);
  assert.equal(Number(head.header('content-length')), get.body.length);
});

test('unknown paths are 404 and other methods 405, both with empty bodies', async () => {
  for (const path of ['/nothing', '/api', '/api/', '/viewer/', '/fonts/', '/Health']) {
    const res = await curl(h.url(path));
    assert.equal(res.status, 404, path);
    assert.equal(res.body.length, 0, path);
    assert.equal(res.header('content-type'), undefined, path);
  }
  const cases = [
    ['POST', '/state', 'GET,HEAD'],
    ['PUT', '/viewer', 'GET,HEAD'],
    ['GET', '/api/show', 'POST'],
    ['DELETE', '/media/a.png', 'GET,HEAD'],
  ];
  for (const [method, path, allow] of cases) {
    const res = await curl(h.url(path), ['-X', method]);
    assert.equal(res.status, 405, `${method} ${path}`);
    assert.equal(res.header('allow'), allow, `${method} ${path}`);
    assert.equal(res.body.length, 0);
  }
});

test('the 13 fonts by their exact names, with a year of caching', async () => {
  for (const name of FONTS) {
    const res = await curl(h.url(`/fonts/${name}`));
    assert.equal(res.status, 200, name);
    assert.deepEqual(res.headers.filter(([n]) => n !== 'content-length'),
      [['content-type', 'font/woff2'], ['cache-control', 'public, max-age=31536000']]);
    assert.ok(res.body.equals(readFileSync(join(root, 'ui/fonts', name))), name);
  }
  const near = [FONTS[0].toUpperCase(), FONTS[0].slice(1), `${FONTS[0]}x`, ` ${FONTS[0]}`.replace(' ', '%20')];
  for (const name of near) {
    const res = await curl(h.url(`/fonts/${name}`));
    assert.equal(res.status, 404, name);
    assert.equal(res.body.length, 0);
    assert.equal(res.header('content-type'), undefined);
  }
  // The segment is percent-decoded before the comparison.
  assert.equal((await curl(h.url(`/fonts/${FONTS[12].replace('-', '%2D')}`))).status, 200);
});

test('media files: stored names, the listing, removal and the route with its headers', async () => {
  const png = Buffer.from('\x89PNG fake picture', 'latin1');
  const save = (name) => h.invoke('media_save', {}, { raw: png, headers: name === undefined ? {} : { 'x-name': name } });
  assert.equal(await save('My%20Photo%20(1).JPG'), 'My-Photo--1.jpg');
  assert.equal(await save('My%20Photo%20(1).JPG'), 'My-Photo--1-2.jpg');
  assert.equal(await save('100%.png'), '100.png');
  await assert.rejects(save(undefined), { message: 'Pick a picture (PNG, JPG, WebP, GIF, SVG) or a font (TTF, OTF, WOFF, WOFF2).' });
  await assert.rejects(h.invoke('media_save', { name: 'x.png' }), { message: 'No file was sent.' });
  await assert.rejects(h.invoke('media_save', {}, { raw: Buffer.alloc(40 * 1024 * 1024 + 1), headers: { 'x-name': 'big.png' } }),
    { message: 'That file is bigger than 40 MB.' });

  const res = await curl(h.url('/media/My-Photo--1.jpg'));
  assert.equal(res.status, 200);
  assert.ok(res.body.equals(png));
  assert.deepEqual(res.headers.filter(([n]) => n !== 'content-length'), [
    ['content-type', 'image/jpeg'],
    ['cache-control', 'no-cache'],
    ['access-control-allow-origin', '*'],
    ['content-security-policy', "default-src 'none'; style-src 'unsafe-inline'; img-src data:"],
    ['x-content-type-options', 'nosniff'],
  ]);

  const media = join(h.dataDir, 'media');
  writeFileSync(join(media, 'notes.txt'), 'n');
  mkdirSync(join(media, 'folder.png'));
  symlinkSync(join(h.dataDir, 'settings.json'), join(media, 'settings.png'));
  assert.equal((await curl(h.url('/media/notes.txt'))).header('content-type'), 'application/octet-stream');
  for (const name of ['folder.png', 'settings.png', 'missing.png', '..%2Fsettings.json', '.hidden']) {
    const refused = await curl(h.url(`/media/${name}`));
    assert.equal(refused.status, 404, name);
    assert.equal(refused.body.length, 0, name);
    assert.deepEqual(ownHeaderNames(refused), [], name);
  }

  assert.deepEqual(await h.invoke('media_list'), [
    { kind: 'image', name: '100.png', size: png.length },
    { kind: 'image', name: 'My-Photo--1-2.jpg', size: png.length },
    { kind: 'image', name: 'My-Photo--1.jpg', size: png.length },
    { kind: 'image', name: 'notes.txt', size: 1 },
  ]);
  assert.equal(await h.invoke('media_delete', { name: 'My-Photo--1.jpg' }), null);
  assert.equal((await curl(h.url('/media/My-Photo--1.jpg'))).status, 404);
  assert.equal(await save('My%20Photo%20(1).JPG'), 'My-Photo--1.jpg');
  for (const name of ['', '../x', '.hidden', 'a b.png', 'a'.repeat(120)])
    await assert.rejects(h.invoke('media_delete', { name }), { message: 'Not a file of this app.' });
  await assert.rejects(h.invoke('media_delete', { name: 'gone.png' }), { message: 'No such file or directory' });
});
