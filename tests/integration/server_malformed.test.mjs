// Malformed requests to every route: a seeded table of broken shapes, so a failure repeats exactly. None may
// take the server down or be answered 500; the server answers ordinary requests afterwards.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { curl } from '../lib/curl.mjs';
import { startServer } from '../lib/server.mjs';
import { rawConnect } from '../lib/raw_http.mjs';

const PIN = '314159';
const SEED = 0x5eed21;
const RUNS = 600;

const ROUTES = ['/', '/overlay', '/viewer', '/remote', '/render.js', '/render.css', '/fonts/x.woff2', '/media/a.png',
  '/qr.svg?text=abc', '/health', '/state', '/ws', '/api/state', '/api/search?q=a', '/api/section?kind=shabad&key=1',
  '/api/banis', '/api/sequences', '/api/show', '/api/visible', '/api/step', '/api/announce', '/api/overview',
  '/api/muted', '/api', '/nowhere'];

// A small seeded generator (mulberry32).
function generator(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const pick = (rnd, list) => list[Math.floor(rnd() * list.length)];
const bytes = (rnd, n) => Buffer.from(Array.from({ length: n }, () => Math.floor(rnd() * 256)));
const head = (lines) => Buffer.from(lines.join('\r\n') + '\r\n\r\n', 'latin1');
const common = ['Host: 127.0.0.1', `x-pin: ${PIN}`];

const JSON_BODIES = ['{', '[]', 'null', '{"kind":1}', '{"verseId":"x"}', '{"visible":"yes"}', '{"delta":1e400}',
  '{"text":"\\ud800"}', '{"muted":[1,2]}', '"'.repeat(50), '[' .repeat(5000), '{"a":' + '1'.repeat(400) + '}'];

// Each shape turns a route into the bytes of one broken request.
const SHAPES = [
  (rnd) => Buffer.concat([bytes(rnd, 1 + Math.floor(rnd() * 200)), Buffer.from('\r\n\r\n')]),
  (rnd, route) => head([`${pick(rnd, ['G ET', 'get', 'BREW', 'POST\x00', ''])} ${route} HTTP/1.1`, ...common]),
  (rnd, route) => head([`GET ${route} HTTP/${pick(rnd, ['9.9', '1', '', 'x.y'])}`, ...common]),
  (rnd, route) => head([`GET ${route}${pick(rnd, ['/%ZZ', '/%00', '/%ff%fe', '%', '?q=%E0%A4', '/../../etc/passwd', '?text=' + 'x'.repeat(3000)])} HTTP/1.1`, ...common]),
  (rnd, route) => head([`GET ${route} HTTP/1.1`, ...common, pick(rnd, ['no colon here', ': empty name', 'X: \x01\x02', 'Host: a', 'Host: [::1'])]),
  (rnd, route) => head([`GET ${route} HTTP/1.1`, ...common, `X-Big: ${'b'.repeat(20000 + Math.floor(rnd() * 20000))}`]),
  (rnd, route) => Buffer.concat([head([`POST ${route} HTTP/1.1`, ...common, 'Content-Type: application/json',
    `Content-Length: ${pick(rnd, ['-1', 'abc', '5, 6', '99999999999999999999', '3000000', '0x10'])}`]), Buffer.from('{}')]),
  (rnd, route) => Buffer.concat([head([`POST ${route} HTTP/1.1`, ...common, 'Content-Type: application/json',
    'Transfer-Encoding: chunked']), Buffer.from(pick(rnd, ['zz\r\n{}\r\n0\r\n\r\n', '2\r\n{}', 'ffffffffffff\r\n', '1;x\r\n{\r\n0\r\n\r\n']))]),
  (rnd, route) => {
    const body = Buffer.from(pick(rnd, JSON_BODIES));
    const type = pick(rnd, ['application/json', 'text/plain', 'application/json; charset=latin1', '']);
    return Buffer.concat([head([`POST ${route} HTTP/1.1`, ...common, `Content-Type: ${type}`, `Content-Length: ${body.length}`]), body]);
  },
  (rnd, route) => head([`GET ${route} HTTP/1.1`, ...common, 'Upgrade: websocket', 'Connection: Upgrade',
    `Sec-WebSocket-Key: ${pick(rnd, ['', 'short', '!!!!'])}`, `Sec-WebSocket-Version: ${pick(rnd, ['12', '13', 'x'])}`]),
  (rnd, route) => Buffer.concat([head([`POST ${route} HTTP/1.1`, ...common, 'Content-Type: application/json',
    'Content-Length: 2']), Buffer.from('{}'), bytes(rnd, 64)]),
  (rnd, route) => Buffer.concat([head([`${pick(rnd, ['PUT', 'DELETE', 'OPTIONS', 'HEAD', 'PATCH'])} ${route} HTTP/1.1`, ...common,
    'Content-Length: 4']), Buffer.from('abcd')]),
];

// Sends the bytes, ends the sending side, and resolves with every status line the server answered.
async function send(port, data) {
  const conn = await rawConnect(port);
  conn.socket.end(data);
  await conn.closed;
  return [...conn.received().toString('latin1').matchAll(/HTTP\/1\.[01] (\d{3})/g)].map((m) => Number(m[1]));
}

test('a seeded table of malformed requests: no crash, no 500, and ordinary requests still answered', async () => {
  // Short time limits, so a request the table leaves unfinished costs little.
  const h = await startServer({ settings: { port: 0, remote_on: true, remote_pin: PIN }, endpoints: { limit_scale: 0.05 } });
  try {
    const rnd = generator(SEED);
    const cases = Array.from({ length: RUNS }, (_, i) => ({ i, data: SHAPES[i % SHAPES.length](rnd, pick(rnd, ROUTES)) }));
    const failures = [];
    let refusedWith4xx = 0;
    for (let at = 0; at < cases.length; at += 20) {
      await Promise.all(cases.slice(at, at + 20).map(async ({ i, data }) => {
        const statuses = await send(h.info.port, data);
        if (statuses.some((s) => s >= 400 && s < 500)) refusedWith4xx += 1;
        if (statuses.some((s) => s >= 500)) failures.push(`case ${i}: ${statuses} for ${JSON.stringify(data.subarray(0, 120).toString('latin1'))}`);
      }));
    }
    assert.deepEqual(failures, []);
    assert.ok(refusedWith4xx > RUNS / 4, `${refusedWith4xx} refused with a 4xx: the table reaches the handlers`);
    assert.equal(h.child.exitCode, null, 'the program is still running');
    assert.equal((await curl(h.url('/health'))).text, 'ok');
    const state = await curl(h.url('/state'));
    assert.equal(state.status, 200);
    assert.ok(JSON.parse(state.text).display);
  } finally {
    await h.close();
  }
});
