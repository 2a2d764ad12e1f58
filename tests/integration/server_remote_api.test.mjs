// The phone remote's API through curl: the PIN guard's answers in order, the refusals of unreadable
// requests before it, the routes' answers, and who may call at all.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { curl } from '../lib/curl.mjs';
import { startServer } from '../lib/server.mjs';
import { until } from '../lib/until.mjs';

const PIN = '314159';

async function withServer(settings, body) {
  const h = await startServer({ settings: { port: 0, remote_pin: PIN, ...settings } });
  try {
    await body(h);
  } finally {
    await h.close();
  }
}

// `json` is the body of a POST; `file` names a file holding it instead.
function api(h, path, { pin, json, file, type = 'application/json', args = [] } = {}) {
  const extra = [...args];
  if (pin !== undefined) extra.push('-H', `x-pin: ${pin}`);
  // An empty type sends no content type at all.
  if (json !== undefined || file !== undefined)
    extra.push('-X', 'POST', '-H', `content-type:${type ? ` ${type}` : ''}`, '--data-binary', file ? `@${file}` : json);
  return curl(h.url(`/api${path}`), extra);
}

async function expectError(resPromise, status, error) {
  const res = await resPromise;
  assert.equal(res.status, status, res.text);
  assert.equal(res.header('content-type'), 'application/json');
  assert.equal(res.text, JSON.stringify({ error }));
}

test('guard answers: off, right, wrong eight times, then locked even for the right PIN', async () => {
  await withServer({ remote_on: false }, async (h) => {
    await expectError(api(h, '/state', { pin: PIN }), 403, 'The phone remote is switched off in the app.');
    const settings = await h.invoke('get_settings');
    await h.invoke('save_settings', { settings: { ...settings, remote_on: true } });

    const state = await api(h, '/state', { pin: PIN });
    assert.equal(state.status, 200);
    const answer = JSON.parse(state.text);
    assert.deepEqual(Object.keys(answer), ['section', 'snap']);
    assert.equal(answer.section, null);

    for (let i = 0; i < 8; i++) await expectError(api(h, '/state', { pin: '000000' }), 401, 'Wrong PIN.');
    await expectError(api(h, '/state', { pin: PIN }), 429, 'Too many wrong PINs. Wait a minute and try again.');
    await expectError(api(h, '/visible', { pin: PIN, json: '{"visible":true}' }), 429,
      'Too many wrong PINs. Wait a minute and try again.');
  });
});

test('unreadable requests are refused before the PIN is looked at, and never count', async () => {
  await withServer({ remote_on: true }, async (h) => {
    const big = join(h.dataDir, 'big.json');
    writeFileSync(big, '['.padEnd(2 * 1024 * 1024 + 1, ' '));
    const refusals = [
      [415, { json: '{"visible":true}', type: 'text/plain' }],
      [415, { json: '{"visible":true}', type: '' }],
      [413, { file: big, args: ['-H', 'Expect:'] }],
      [400, { json: '{"visible":' }],
      [400, { json: '' }],
      [400, { json: '[true, 1]' }],
      [422, { json: '{"visible":"yes"}' }],
      [422, { json: '{"visible":true,"visible":true}' }],
      [422, { json: '{}' }],
    ];
    for (const [status, options] of refusals) {
      const res = await api(h, '/visible', { pin: 'wrong', ...options });
      assert.equal(res.status, status, JSON.stringify(options).slice(0, 80));
      assert.equal(res.header('content-type'), 'text/plain; charset=utf-8');
    }
    // Seven wrong PINs after all of those still leave the right one working.
    for (let i = 0; i < 7; i++) await expectError(api(h, '/banis', { pin: 'wrong' }), 401, 'Wrong PIN.');
    assert.equal((await api(h, '/banis', { pin: PIN })).status, 200);
  });
});

test('the routes answer through the line operations and publish', async () => {
  await withServer({ remote_on: true }, async (h) => {
    const events = await h.events();
    const ok = JSON.stringify({ ok: true });
    for (const [path, json] of [['/visible', '{"visible":false}'], ['/announce', '{}'], ['/announce', '{"text":null}'],
      ['/overview', '[true]']]) {
      const res = await api(h, path, { pin: PIN, json });
      assert.deepEqual([res.status, res.text], [200, ok], path);
    }
    await events.waitFor('state', 4);

    const muted = await api(h, '/muted', { pin: PIN, json: '{"muted":["en","EN","xx","en","tl"]}' });
    assert.equal(muted.text, ok);
    const [, , , , last] = await events.waitFor('state', 5);
    assert.deepEqual(last.payload.display.muted, ['en', 'en', 'tl']);
    assert.deepEqual(JSON.parse(readFileSync(join(h.dataDir, 'settings.json'), 'utf8')).display.muted, ['en', 'en', 'tl']);
    events.close();

    await expectError(api(h, '/step', { pin: PIN, json: '{"delta":1}' }), 400, 'Nothing is open yet.');
    await expectError(api(h, '/section', { pin: PIN }), 404, 'Not saved on this computer.');
    await expectError(api(h, '/search?q=a&kind=', { pin: PIN }), 400, 'unknown search type');
    const empty = await api(h, '/search', { pin: PIN });
    assert.deepEqual(JSON.parse(empty.text), { items: [], total: 0 });
    assert.equal((await api(h, '/sequences', { pin: PIN })).text, '[]');
  });
});

test('only pages of this computer may use the API; the open pages serve anyone', async () => {
  await withServer({ remote_on: true }, async (h) => {
    const refused = 'Only pages of this computer\'s own address may use the phone remote.';
    await expectError(api(h, '/state', { pin: PIN, args: ['-H', 'Host: attacker.example'] }), 403, refused);
    await expectError(api(h, '/visible', { pin: PIN, json: '[true]', args: ['-H', 'Origin: http://attacker.example'] }),
      403, refused);
    const own = `http://127.0.0.1:${h.info.port}`;
    assert.equal((await api(h, '/visible', { pin: PIN, json: '[true]', args: ['-H', `Origin: ${own}`] })).status, 200);
    for (const path of ['/viewer', '/render.js', '/state', '/health'])
      assert.equal((await curl(h.url(path), ['-H', 'Host: attacker.example'])).status, 200, path);
  });
});

test('a browser client gets the snapshot first, one message per change, and is counted', async () => {
  await withServer({ remote_on: true }, async (h) => {
    const events = await h.events();
    const open = (ws) => new Promise((resolve, reject) => { ws.onopen = resolve; ws.onerror = reject; });
    const clients = [0, 1].map(() => {
      const ws = new WebSocket(`ws://127.0.0.1:${h.info.port}/ws`);
      ws.frames = [];
      ws.onmessage = (m) => ws.frames.push(JSON.parse(m.data));
      return ws;
    });
    await Promise.all(clients.map(open));
    await events.waitFor('presence', 2);
    assert.equal((await h.invoke('server_info')).clients, 2);
    const frames = () => clients.map((c) => c.frames.map((f) => f.live.visible));
    await until('the first frame on both clients', frames, [[false], [false]]);

    // Frames arrive in order: once the next change's frame is in, the first change sent exactly one.
    await api(h, '/visible', { pin: PIN, json: '{"visible":true}' });
    await h.invoke('set_visible', { visible: false });
    await until('one frame per change on both clients', frames, (f) => f.every((c) => c.length >= 3));
    assert.deepEqual(frames(), [[false, true, false], [false, true, false]]);

    clients[0].close();
    const presence = await events.waitFor('presence', 3);
    assert.equal(presence[2].payload, 1);
    assert.equal((await h.invoke('server_info')).clients, 1);
    clients[1].close();
    events.close();
  });
});
