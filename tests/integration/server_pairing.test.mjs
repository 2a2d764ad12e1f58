// Pairing, QR codes, the port range, server info and the sangat-screen window, through the harness.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { promisify } from 'node:util';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { curl } from '../lib/curl.mjs';
import { harnessPath } from '../lib/harness.mjs';
import { startServer, holdPortRun, closeAll } from '../lib/server.mjs';
import { until } from '../lib/until.mjs';

const run = promisify(execFile);

// What a phone's camera reads from the picture.
async function decodeQr(svg, dir) {
  const file = join(dir, `qr-${Math.random().toString(36).slice(2)}.svg`);
  writeFileSync(file, svg);
  await run('rsvg-convert', ['-o', `${file}.png`, file]);
  const { stdout } = await run('zbarimg', ['--quiet', '--raw', '-Sbinary', `${file}.png`], { encoding: 'buffer' });
  return stdout.toString('utf8');
}

const widthOf = (svg) => Number(/width="(\d+)"/.exec(svg)[1]);

async function withServer(options, body) {
  const h = await startServer(options);
  try {
    await body(h);
  } finally {
    await h.close();
  }
}

test('QR codes decode to their text; too long a text is refused', async () => {
  await withServer({ settings: { port: 0 } }, async (h) => {
    const text = 'ਵਾਹਿਗੁਰੂ ਜੀ ਕਾ ਖਾਲਸਾ & 100%';
    const res = await curl(h.url(`/qr.svg?text=${encodeURIComponent(text)}`));
    assert.equal(res.status, 200);
    assert.deepEqual(res.headers.filter(([n]) => n !== 'content-length'), [['content-type', 'image/svg+xml']]);
    assert.equal(await decodeQr(res.text, h.dataDir), text);

    const empty = await curl(h.url('/qr.svg'));
    assert.equal(empty.status, 200);
    assert.equal(widthOf(empty.text), 261);
    const command = await h.invoke('qr_svg', { text: '' });
    assert.equal(command, empty.text);
    assert.equal(widthOf(command), 261);

    const tooLong = 'é'.repeat(1166);  // 2,332 bytes, in byte mode
    const refused = await curl(h.url(`/qr.svg?text=${encodeURIComponent(tooLong)}`));
    assert.deepEqual([refused.status, refused.body.length], [400, 0]);
    await assert.rejects(h.invoke('qr_svg', { text: tooLong }), { message: 'That text is too long for a QR code.' });
    const longest = await h.invoke('qr_svg', { text: `${tooLong.slice(1)}a` });
    assert.equal(widthOf(longest), 370);
  });
});

test('remote info: the link, the PIN and a QR code of both', async () => {
  await withServer({ settings: { port: 0, remote_pin: '007007', remote_on: true } }, async (h) => {
    const info = await h.invoke('remote_info');
    const url = `http://127.0.0.1:${h.info.port}/remote`;
    assert.deepEqual({ ...info, qr: undefined }, { url, pin: '007007', on: true, lan: false, qr: undefined });
    assert.equal(await decodeQr(info.qr, h.dataDir), `${url}#pin=007007`);
  });
});

test('a new PIN is answered and saved, or refused with the old PIN kept', async () => {
  await withServer({ settings: { port: 0 } }, async (h) => {
    const pin = await h.invoke('remote_new_pin');
    assert.match(pin, /^\d{6}$/);
    assert.equal((await h.invoke('get_settings')).remote_pin, pin);
    const file = join(h.dataDir, 'settings.json');
    assert.equal(JSON.parse(readFileSync(file, 'utf8')).remote_pin, pin);

    mkdirSync(join(h.dataDir, 'settings.json.tmp'));  // the settings file can no longer be written
    await assert.rejects(h.invoke('remote_new_pin'),
      { message: 'The new PIN could not be saved, so the old PIN stays in force: Is a directory.' });
    assert.equal((await h.invoke('get_settings')).remote_pin, pin);
    assert.equal(JSON.parse(readFileSync(file, 'utf8')).remote_pin, pin);
  });
});

test('server info names the loopback links and the connected screens', async () => {
  await withServer({ settings: { port: 0 } }, async (h) => {
    const base = `http://127.0.0.1:${h.info.port}`;
    assert.deepEqual(await h.invoke('server_info'), {
      clients: 0, lan: false, media: base, overlay: `${base}/overlay`, port: h.info.port, remote: `${base}/remote`,
      running: true, viewer: `${base}/viewer`,
    });
  });
});

test('taken ports are passed over; with all twenty taken the server says so once', async () => {
  // The first two of three are held; the third is let go for the server to find.
  const taken = await holdPortRun(3);
  await closeAll(taken.servers.slice(2));
  try {
    await withServer({ settings: { port: taken.base } }, async (h) => {
      assert.equal(h.info.port, taken.base + 2);
      assert.equal(h.info.running, true);
      assert.equal((await curl(h.url('/health'))).text, 'ok');
    });
  } finally {
    await closeAll(taken.servers.slice(0, 2));
  }

  const full = await holdPortRun(20);
  const dataDir = mkdtempSync(join(tmpdir(), 'mirevalt-ports-'));
  writeFileSync(join(dataDir, 'settings.json'), JSON.stringify({ port: full.base }));
  const child = spawn(harnessPath, ['--data-dir', dataDir, '--port', '0'], { stdio: ['ignore', 'pipe', 'pipe'] });
  try {
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => { stdout += d; });
    child.stderr.on('data', (d) => { stderr += d; });
    await until('the control port and the OBS pages\' error', () => ({ stdout, stderr }),
      (o) => o.stderr !== '' && /listening (\d+)/.test(o.stdout));
    const control = /listening (\d+)/.exec(stdout)[1];
    const info = await (await fetch(`http://127.0.0.1:${control}/invoke/server_info`, { method: 'POST' })).json();
    assert.deepEqual([info.running, info.port, info.viewer], [false, 0, 'http://127.0.0.1:0/viewer']);
    assert.equal(stderr, 'could not open a port for the OBS pages\n', 'said once, and nothing else');
  } finally {
    child.kill('SIGKILL');
    await closeAll(full.servers);
    rmSync(dataDir, { recursive: true, force: true });
  }
});

test('the sangat-screen window: one at a time, on the chosen monitor, always the loopback page', async () => {
  const monitors = [{ name: 'Built-in', width: 1920, height: 1080 }, { width: 1280, height: 720, x: 1920 }, { width: 800, height: 600 }];
  await withServer({ settings: { port: 0 }, monitors }, async (h) => {
    assert.deepEqual(await h.invoke('list_monitors'), ['Built-in (1920×1080)', 'Screen 2 (1280×720)', 'Screen 3 (800×600)']);
    const windows = async () => (await fetch(`${h.base}/windows`)).json();
    const viewer = {
      label: 'viewer', title: 'Velkoran Rere: sangat screen', url: `http://127.0.0.1:${h.info.port}/viewer`,
    };
    assert.equal(await h.invoke('open_viewer'), null);
    assert.deepEqual(await windows(), [{ ...viewer, monitor: 1 }]);
    assert.equal(await h.invoke('open_viewer', { monitor: 0 }), null);
    assert.deepEqual(await windows(), [{ ...viewer, monitor: 0 }]);
    assert.equal(await h.invoke('open_viewer', { monitor: 5 }), null);
    assert.deepEqual(await windows(), [{ ...viewer, monitor: null }]);
    assert.equal(await h.invoke('close_viewer'), null);
    assert.deepEqual(await windows(), []);
    assert.equal(await h.invoke('close_viewer'), null);
  });
  await withServer({ settings: { port: 0 }, monitors: [monitors[0]] }, async (h) => {
    await h.invoke('open_viewer');
    assert.equal((await (await fetch(`${h.base}/windows`)).json())[0].monitor, 0);
  });
});
