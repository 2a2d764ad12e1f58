// The listening engine's modules loaded unchanged as the page's module worker.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { launchBrowser } from './lib/browser.mjs';
import { ROOT } from './lib/static-server.mjs';

let server;
let browser;
let base;

before(async () => {
  server = http.createServer((req, res) => {
    const { pathname } = new URL(req.url, 'http://127.0.0.1');
    if (pathname === '/') {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      return res.end('<!doctype html><meta charset="utf-8"><title>engine</title>');
    }
    const name = pathname.match(/^\/(auto-[a-z-]+\.js)$/)?.[1];
    if (!name || !fs.existsSync(path.join(ROOT, 'ui', name))) { res.writeHead(404); return res.end(); }
    res.writeHead(200, { 'content-type': 'text/javascript; charset=utf-8' });
    return res.end(fs.readFileSync(path.join(ROOT, 'ui', name)));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  base = `http://127.0.0.1:${server.address().port}/`;
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await new Promise((resolve) => (server ? server.close(resolve) : resolve()));
});

test('the worker builds the corpus, probes the model, follows sung letters and reports the line', async () => {
  const page = await browser.newPage();
  try {
    await page.goto(base);
    const got = await page.evaluate(() => new Promise((resolve, reject) => {
      const line = 'ਸੋ ਪੁਰਖੁ ਨਿਰੰਜਨੁ ਹਰਿ ਪੁਰਖੁ ਨਿਰੰਜਨੁ ਹਰਿ ਅਗਮਾ ਅਗਮ ਅਪਾਰਾ ॥';
      const rows = {
        ids: [11, 12, 13], page: [1, 1, 1], sources: [{ id: 'G', name: 'G', nameEn: 'G' }],
        shabads: [[0, 7, 0, 1, 1], [0, 8, 1, 2, 1]],
        text: ['ਗਾਵੈ ਕੋ ਤਾਣੁ ਹੋਵੈ ਕਿਸੈ ਤਾਣੁ ॥', 'ਰਾਗੁ ਆਸਾ ਮਹਲਾ ੪ ॥', line],
      };
      const pieces = [...line.replace(/ /g, '\u2581').normalize('NFD')];
      const seen = [];
      const worker = new Worker('auto-engine.js', { type: 'module' });
      worker.onerror = (e) => reject(new Error(e.message || 'worker error'));
      worker.onmessage = ({ data }) => {
        seen.push(data.t);
        if (data.t === 'error') reject(new Error(data.message));
        if (data.t === 'asr') {
          const probe = seen.filter((t) => t === 'asr').length <= 2;
          const sung = probe ? [] : pieces;
          worker.postMessage({ t: 'asrResult', id: data.id, frames: 0, inferMs: 40, pieces: sung,
            times: sung.map((_, i) => (i * data.samples.length) / 16000 / sung.length) });
        }
        if (data.t === 'ready') {
          for (let c = 0; c < 30; c++) {
            const samples = new Float32Array(1600);
            worker.postMessage({ t: 'audio', samples }, [samples.buffer]);
          }
        }
        if (data.t === 'show' && data.verseId !== null) {
          worker.terminate();
          resolve({ seen, show: data });
        }
      };
      worker.postMessage({ t: 'init', rows });
    }));
    assert.deepEqual(got.seen.slice(0, 3), ['asr', 'asr', 'ready']);
    assert.deepEqual([got.show.shabadId, got.show.verseId], [8, 13]);
  } finally {
    await page.close();
  }
});
