// A stand-in for the core's local server, serving the same built-in files under the same routes and
// content types, plus /media/ from a folder of the test's choosing. The live feed and the phone API are
// faked inside the browser (feed.mjs, phone-api.mjs), so this server knows nothing of them.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');

const HTML = 'text/html; charset=utf-8';
const FILES = {
  '/': ['src/server/pages/index.html', HTML],
  '/overlay': ['src/server/pages/overlay.html', HTML],
  '/viewer': ['src/server/pages/viewer.html', HTML],
  '/remote': ['src/server/pages/remote.html', HTML],
  '/render.js': ['ui/render.js', 'text/javascript; charset=utf-8'],
  '/render.css': ['ui/render.css', 'text/css; charset=utf-8'],
};

export const FONT_NAMES = [
  'noto-sans-gurmukhi-gurmukhi-400-normal.woff2', 'noto-sans-gurmukhi-gurmukhi-600-normal.woff2',
  'noto-serif-gurmukhi-gurmukhi-400-normal.woff2', 'noto-serif-gurmukhi-gurmukhi-600-normal.woff2',
  'mukta-mahee-gurmukhi-400-normal.woff2', 'mukta-mahee-gurmukhi-700-normal.woff2',
  'baloo-paaji-2-gurmukhi-400-normal.woff2', 'baloo-paaji-2-gurmukhi-700-normal.woff2',
  'anek-gurmukhi-gurmukhi-400-normal.woff2', 'anek-gurmukhi-gurmukhi-700-normal.woff2',
  'tiro-gurmukhi-gurmukhi-400-normal.woff2',
  'atkinson-hyperlegible-latin-400-normal.woff2', 'atkinson-hyperlegible-latin-700-normal.woff2',
];

const MEDIA_TYPES = { png: 'image/png', jpg: 'image/jpeg', jpeg: 'image/jpeg', svg: 'image/svg+xml', ttf: 'font/ttf', woff2: 'font/woff2' };

function send(res, status, headers, body) {
  res.writeHead(status, headers);
  res.end(body);
}

function handle(req, res, mediaDir) {
  const { pathname } = new URL(req.url, 'http://127.0.0.1');
  if (FILES[pathname]) {
    const [file, type] = FILES[pathname];
    return send(res, 200, { 'content-type': type }, fs.readFileSync(path.join(ROOT, file)));
  }
  const font = pathname.match(/^\/fonts\/([^/]+)$/);
  if (font && FONT_NAMES.includes(decodeURIComponent(font[1]))) {
    return send(res, 200, { 'content-type': 'font/woff2', 'cache-control': 'public, max-age=31536000' },
      fs.readFileSync(path.join(ROOT, 'ui/fonts', decodeURIComponent(font[1]))));
  }
  const media = pathname.match(/^\/media\/([^/]+)$/);
  if (media && mediaDir) {
    const name = decodeURIComponent(media[1]);
    const file = path.join(mediaDir, name);
    if (/^[A-Za-z0-9_-][A-Za-z0-9._-]{0,118}$/.test(name) && fs.existsSync(file)) {
      const ext = name.split('.').pop().toLowerCase();
      return send(res, 200, { 'content-type': MEDIA_TYPES[ext] ?? 'application/octet-stream', 'cache-control': 'no-cache' },
        fs.readFileSync(file));
    }
  }
  return send(res, 404, {}, '');
}

export function startStaticServer({ mediaDir = null } = {}) {
  const server = http.createServer((req, res) => handle(req, res, mediaDir));
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      resolve({ url: `http://127.0.0.1:${server.address().port}`, close: () => new Promise((r) => server.close(r)) });
    });
  });
}
