// A long service in one run: many line changes (steps, shabad changes, hides, messages), sent as the main
// window's commands and as the phone remote's requests, to many feed clients on /ws, while a phone remote
// polls /api/state with its PIN and a screen polls /state. Checks that every client gets every published
// snapshot in publish order, that the core's resident size stays flat after warm-up, and that a line change
// is no slower at the end than at the start.
//   node --experimental-websocket bench/soak.mjs [--changes N] [--clients N] [--build DIR] [--max-seconds S]
//
// The feed sends every snapshot to every client in order, except to a client more than 32 snapshots behind,
// which gets one fresh snapshot and then the newest ones. The driver never runs more than WINDOW changes
// ahead of the slowest client, so no client can fall that far behind: here every client must have every
// change, exactly once and in order. The harness's `state` events (one per publish, never dropped) are the
// record of what was published. Beside them one more client stops reading for a tenth of the run, as a
// frozen screen would: it must get one fresh snapshot after falling behind, then the later ones in order,
// and end with the newest state.
import { createHash, randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';
import net from 'node:net';
import { join } from 'node:path';
import { root } from '../tests/lib/harness.mjs';
import { startServer } from '../tests/lib/server.mjs';
import { buildSmallCorpus } from '../tests/lib/corpus.mjs';

const WINDOW = 8;
const PIN = '246810';
const POLL_MS = 20;
const WAIT_MS = 30_000;  // longest wait for any one step of the run before it fails

function flags(argv) {
  const out = { changes: 100_000, clients: 200, build: join(root, 'build'), 'max-seconds': 3600 };
  for (let i = 0; i < argv.length; i += 2) {
    const name = argv[i].replace(/^--/, '');
    if (!(name in out) || argv[i + 1] === undefined) throw new Error(`unknown or incomplete flag ${argv[i]}`);
    out[name] = name === 'build' ? argv[i + 1] : Number(argv[i + 1]);
  }
  for (const n of ['changes', 'clients', 'max-seconds'])
    if (!Number.isInteger(out[n]) || out[n] < 1) throw new Error(`--${n} takes a whole number above 0`);
  return out;
}

const opts = flags(process.argv.slice(2));
if (typeof WebSocket === 'undefined') throw new Error('run with node --experimental-websocket');
const deadline = Date.now() + opts['max-seconds'] * 1000;
const verses = buildSmallCorpus();
const first = JSON.parse(readFileSync(verses, 'utf8').split('\n', 1)[0]);

// A seeded generator, so two runs send the same changes.
let seed = 27;
const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);

const quantile = (xs, q) => {
  const s = Float64Array.from(xs).sort();
  return s[Math.min(s.length - 1, Math.floor(q * s.length))];
};

function rssKib(pid) {
  const m = /VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
  return Number(m[1]);
}

// Resolves when `ready()` holds; rechecked on every wake() and at least every 50 ms; fails past its deadline
// with what it waited for.
const wakers = new Set();
const wake = () => { for (const w of wakers) w(); wakers.clear(); };
async function until(ready, what) {
  const end = Math.min(Date.now() + WAIT_MS, deadline);
  while (!ready()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what()}`);
    await new Promise((r) => { wakers.add(r); setTimeout(r, 50); });
  }
}

function openSocket(url, onText) {
  const ws = new WebSocket(url);
  ws.onmessage = (m) => onText(m.data);
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no connection to ${url} within ${WAIT_MS} ms`)), WAIT_MS);
    ws.onopen = () => { clearTimeout(timer); resolve(ws); };
    ws.onerror = () => { clearTimeout(timer); reject(new Error(`could not connect to ${url}`)); };
  });
}

// The published snapshots, as the harness's `state` events give them, kept until every client has them;
// a digest of each is kept for the whole run, for the client that stops reading.
const published = { texts: [], base: 0, count: 0, digests: [] };
const digest = (text) => createHash('sha1').update(text).digest('base64');

// A feed client on a plain socket, so that it can stop reading: collects the digest of each text message.
function pausableClient(port) {
  const socket = net.connect({ host: '127.0.0.1', port });
  socket.write(`GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n` +
    `Sec-WebSocket-Key: ${randomBytes(16).toString('base64')}\r\nSec-WebSocket-Version: 13\r\n\r\n`);
  const client = { socket, digests: [], parts: [], upgraded: false, isPaused: () => socket.isPaused() };
  let buffer = Buffer.alloc(0);
  socket.on('data', (d) => {
    buffer = Buffer.concat([buffer, d]);
    if (!client.upgraded) {
      const end = buffer.indexOf('\r\n\r\n');
      if (end < 0) return;
      if (!buffer.subarray(0, 12).toString().includes('101')) throw new Error(`/ws refused: ${buffer.toString().slice(0, 80)}`);
      client.upgraded = true;
      buffer = buffer.subarray(end + 4);
    }
    for (;;) {  // frames from the server are never masked
      if (buffer.length < 2) return;
      let length = buffer[1] & 0x7f;
      let at = 2;
      if (length === 126) { if (buffer.length < 4) return; length = buffer.readUInt16BE(2); at = 4; }
      else if (length === 127) { if (buffer.length < 10) return; length = Number(buffer.readBigUInt64BE(2)); at = 10; }
      if (buffer.length < at + length) return;
      const opcode = buffer[0] & 0x0f;
      if (opcode === 9) {  // answer pings as a browser does, or the server closes the connection as idle
        const mask = randomBytes(4);
        const payload = Buffer.from(buffer.subarray(at, at + length)).map((b, k) => b ^ mask[k % 4]);
        socket.write(Buffer.concat([Buffer.from([0x8a, 0x80 | length]), mask, payload]));
      }
      if (opcode === 1 || opcode === 0) client.parts.push(buffer.subarray(at, at + length));
      if ((buffer[0] & 0x80) && (opcode === 1 || opcode === 0)) {
        client.digests.push(digest(Buffer.concat(client.parts).toString()));
        client.parts = [];
        wake();
      }
      buffer = buffer.subarray(at + length);
    }
  });
  socket.on('error', () => {});
  return client;
}

// What the feed promises a client that fell behind: the texts in publish order, except that each fall is
// followed by one fresh snapshot (a later state), then the texts from the oldest one still held; the last
// message is the newest state. Answers the falls, the changes skipped by them, and what broke the promise.
function checkBehind(received, all) {
  const out = { falls: 0, skipped: 0, broken: [] };
  let j = 0;
  let fresh = false;
  for (const d of received) {
    if (all[j] === d) { j += 1; fresh = false; continue; }
    const at = all.indexOf(d, j + 1);
    if (at < 0) { out.broken.push(`a snapshot never published (or out of order) after change ${j - 1}`); continue; }
    if (fresh) {  // the first text after the fresh snapshot: the oldest one the feed still held
      out.skipped += at - j;
      j = at + 1;
      fresh = false;
    } else {  // a snapshot of a later state: the fresh one after a fall
      out.falls += 1;
      fresh = true;
    }
  }
  if (received.at(-1) !== all.at(-1)) out.broken.push('its last message is not the newest state');
  if (fresh) out.skipped += all.length - j;
  return out;
}
const STATE = '{"event":"state","payload":';

// Each client compares what it receives with the published record, one by one in order.
const clients = [];
const have = new Map();  // change index -> how many clients have it (or went past it)
const allHaveAt = new Float64Array(opts.changes + 2);  // change index -> when the last client had it (0: not yet)
const faults = [];
function mark(k) {
  const n = (have.get(k) ?? 0) + 1;
  if (n < opts.clients) return have.set(k, n);
  have.delete(k);
  allHaveAt[k] = performance.now();
}
function settle(c) {
  while (c.pending.length > 0 && c.next < published.count) {
    const text = c.pending.shift();
    const expected = published.texts[c.next - published.base];
    if (text === expected) {
      mark(c.next);
      c.next += 1;
      continue;
    }
    // Not the next one: find it further on (changes missed) or nowhere (a text that was never published).
    const at = published.texts.indexOf(text, c.next - published.base + 1);
    if (at >= 0) {
      faults.push(`client ${c.id}: missed changes ${c.next} to ${published.base + at - 1}`);
      c.missed += published.base + at - c.next;
      while (c.next <= published.base + at) mark(c.next++);  // counted as passed, so the run goes on
    } else {
      faults.push(`client ${c.id}: after change ${c.next - 1} got a snapshot out of order or never published`);
      c.stray += 1;
    }
  }
}
function trimPublished() {
  let low = published.count;
  for (const c of clients) low = Math.min(low, c.next);
  if (low - published.base > 4096) {
    published.texts.splice(0, low - published.base);
    published.base = low;
  }
}
const allHave = (i) => i < 0 || allHaveAt[i] > 0;

const h = await startServer({ binary: join(opts.build, 'mirevalt-harness'), loadVerses: verses,
  settings: { port: 0, remote_on: true, remote_pin: PIN } });
let stopping = false;
try {
  const feed = `ws://127.0.0.1:${h.info.port}/ws`;
  const events = await openSocket(`ws://127.0.0.1:${h.port}/events`, (text) => {
    if (!text.startsWith(STATE)) return;
    published.texts.push(text.slice(STATE.length, -1));
    published.digests.push(digest(published.texts.at(-1)));
    published.count += 1;
    for (const c of clients) settle(c);
    wake();
  });
  for (let id = 0; id < opts.clients; id += 1) {
    const c = { id, next: 0, pending: [], greeted: false, missed: 0, stray: 0 };
    c.ws = await openSocket(feed, (text) => {
      if (!c.greeted) { c.greeted = true; wake(); return; }  // the snapshot every connection starts with
      c.pending.push(text);
      settle(c);
      wake();
    });
    clients.push(c);
  }
  const frozen = pausableClient(h.info.port);
  await until(() => clients.every((c) => c.greeted) && frozen.digests.length === 1,
    () => 'every client\'s first snapshot');
  frozen.digests.length = 0;

  // The two pollers: each answer must be whole and hold what its page reads.
  const polls = { screen: 0, phone: 0, failed: [] };
  const poll = async (name, path, headers, check) => {
    while (!stopping && Date.now() < deadline) {
      try {
        const res = await fetch(h.url(path), { headers });
        const body = await res.json();
        if (res.status !== 200 || !check(body)) polls.failed.push(`${name}: ${res.status} ${JSON.stringify(body).slice(0, 80)}`);
      } catch (e) {
        polls.failed.push(`${name}: ${e.message}`);
      }
      polls[name] += 1;
      await new Promise((r) => setTimeout(r, POLL_MS));
    }
  };
  const pollers = [
    poll('screen', '/state', {}, (b) => 'live' in b && 'verse' in b),
    poll('phone', '/api/state', { 'x-pin': PIN }, (b) => 'section' in b && 'snap' in b),
  ];

  // One change, half of them as the operator's commands and half as the phone remote's requests.
  const api = async (path, body) => {
    const res = await fetch(h.url(`/api/${path}`), { method: 'POST', body: JSON.stringify(body),
      headers: { 'content-type': 'application/json', 'x-pin': PIN } });
    const answer = await res.json();
    if (res.status !== 200) throw new Error(answer.error);
  };
  const send = (remote, command, args, path, body) => (remote ? api(path, body) : h.invoke(command, args));
  const live = { visible: true };
  const kinds = { step: 0, shabad: 0, hide: 0, show: 0, message: 0, clear: 0, wrap: 0 };
  async function change(i) {
    const remote = random() < 0.5;
    const r = random();
    if (r < 0.45) {
      kinds.step += 1;
      const delta = r < 0.4 ? 1 : -1;
      return send(remote, 'step_live', { delta }, 'step', { delta });
    }
    if (r < 0.6) {
      kinds.shabad += 1;
      return send(remote, 'step_section_live', { dir: 1 }, 'step', { delta: 1, shabad: true });
    }
    if (r < 0.75) {
      live.visible = !live.visible;
      kinds[live.visible ? 'show' : 'hide'] += 1;
      return send(remote, 'set_visible', { visible: live.visible }, 'visible', { visible: live.visible });
    }
    const text = r < 0.93 ? `Soak message ${i}` : null;
    kinds[text ? 'message' : 'clear'] += 1;
    if (text) live.visible = true;
    return send(remote, 'show_announcement', { text }, 'announce', { text });
  }
  // Past the last shabad there is no next one: start again at the first line.
  const firstLine = { kind: 'shabad', key: String(first.shabadId), verseId: first.id };
  const wrap = (remote) => send(remote, 'show_line', firstLine, 'show', firstLine);

  await wrap(false);
  const t0 = performance.now();
  const answerMs = new Float64Array(opts.changes);
  const sentAt = new Float64Array(opts.changes + 1);
  const allHaveMs = new Float64Array(opts.changes);
  const rss = [];
  const warm = Math.floor(opts.changes / 10);
  let done = 1;  // the first line above was change 0
  for (let i = 0; i < opts.changes; i += 1) {
    if (Date.now() > deadline) throw new Error(`--max-seconds ran out after ${i} changes`);
    // Keep within WINDOW of the slowest client, and note when each earlier change reached all of them.
    await until(() => allHave(done - 1 - WINDOW), () => `every client to have change ${done - 1 - WINDOW} ` +
      `(slowest has ${Math.min(...clients.map((c) => c.next))}, published ${published.count})`);
    if (i % 2000 === 0) trimPublished();
    // Paused for a tenth of the run, at most 60 s: a longer silence draws the server's ping, unanswered.
    if (i === 2 * warm) { frozen.socket.pause(); frozen.pausedAt = Date.now(); }
    if (frozen.isPaused() && (i === 3 * warm || Date.now() - frozen.pausedAt > 60_000)) frozen.socket.resume();
    const remote = random() < 0.5;
    sentAt[done] = performance.now();
    try {
      await change(i);
    } catch (e) {
      if (!/no next|no previous/i.test(e.message)) throw new Error(`change ${i} refused: ${e.message}`);
      kinds.wrap += 1;
      await wrap(remote);
    }
    answerMs[i] = performance.now() - sentAt[done];
    done += 1;
    if ((i + 1) % Math.max(1, Math.floor(opts.changes / 20)) === 0 || i + 1 === warm)
      rss.push({ at: i + 1, kib: rssKib(h.child.pid), s: (performance.now() - t0) / 1000 });
  }
  await until(() => allHave(done - 1), () => `every client to have the last change ${done - 1} ` +
    `(slowest has ${Math.min(...clients.map((c) => c.next))}, published ${published.count})`);
  for (let i = 0; i < opts.changes; i += 1) allHaveMs[i] = allHaveAt[i + 1] - sentAt[i + 1];
  const seconds = (performance.now() - t0) / 1000;
  await until(() => frozen.digests.at(-1) === published.digests.at(-1), () => 'the client that stopped reading ' +
    `to catch up (it has ${frozen.digests.length} messages)`).catch(() => {});
  const behind = checkBehind(frozen.digests, published.digests);
  frozen.socket.destroy();
  stopping = true;
  await Promise.all(pollers);
  events.close();
  for (const c of clients) c.ws.close();

  // The figures. Start: the tenth after warm-up; end: the last tenth.
  const tenth = Math.max(1, Math.floor(opts.changes / 10));
  const startSlice = (xs) => xs.subarray(warm, warm + tenth);
  const endSlice = (xs) => xs.subarray(opts.changes - tenth);
  const p99 = (xs) => quantile(xs, 0.99);
  const rssWarm = rss.find((r) => r.at === warm) ?? rss[0];
  const rssEnd = rss[rss.length - 1];
  const missed = clients.reduce((n, c) => n + c.missed, 0);
  const stray = clients.reduce((n, c) => n + c.stray, 0);
  const short = clients.filter((c) => c.next !== published.count).length;
  const rssRatio = rssEnd.kib / rssWarm.kib;
  const answerRatio = p99(endSlice(answerMs)) / p99(startSlice(answerMs));
  const allRatio = p99(endSlice(allHaveMs)) / p99(startSlice(allHaveMs));
  const verdict = (ok) => (ok ? 'ok' : 'FAIL');
  const deliveredOk = missed === 0 && stray === 0 && short === 0 && published.count === done;
  console.log(`soak: ${opts.changes} changes to ${opts.clients} feed clients in ${seconds.toFixed(0)} s ` +
    `(${(opts.changes / seconds).toFixed(0)} changes/s, at most ${WINDOW} ahead of the slowest client)`);
  console.log(`mix: ${Object.entries(kinds).map(([k, n]) => `${k} ${n}`).join(', ')}; ` +
    `polls: screen /state ${polls.screen}, phone /api/state ${polls.phone}, failed ${polls.failed.length}`);
  console.log('| check | start | end | ratio | target | result |');
  console.log('|---|---|---|---|---|---|');
  console.log(`| snapshots published / each client got in order | ${done} | ${published.count} / ` +
    `${clients.length - short} of ${clients.length} clients all | missed ${missed}, stray ${stray} | every one | ${verdict(deliveredOk)} |`);
  console.log(`| client that stopped reading (${warm} changes or 60 s) | | ${frozen.digests.length} messages | ` +
    `${behind.falls} falls behind, ${behind.skipped} skipped | one fresh snapshot per fall, ends on the newest | ` +
    `${verdict(behind.broken.length === 0)} |`);
  console.log(`| core resident size (after warm-up / end) | ${(rssWarm.kib / 1024).toFixed(1)} MB | ` +
    `${(rssEnd.kib / 1024).toFixed(1)} MB | ${rssRatio.toFixed(3)} | within 5 % | ${verdict(Math.abs(rssRatio - 1) <= 0.05)} |`);
  const rssHigh = Math.max(...rss.filter((r) => r.at >= rssWarm.at).map((r) => r.kib));
  console.log(`| core resident size, highest after warm-up | ${(rssWarm.kib / 1024).toFixed(1)} MB | ` +
    `${(rssHigh / 1024).toFixed(1)} MB | ${(rssHigh / rssWarm.kib).toFixed(3)} | (shown) | |`);
  console.log(`| line change p99, command answered | ${p99(startSlice(answerMs)).toFixed(2)} ms | ` +
    `${p99(endSlice(answerMs)).toFixed(2)} ms | ${answerRatio.toFixed(2)} | at most 1.2 | ${verdict(answerRatio <= 1.2)} |`);
  console.log(`| line change p99, every client has it | ${p99(startSlice(allHaveMs)).toFixed(2)} ms | ` +
    `${p99(endSlice(allHaveMs)).toFixed(2)} ms | ${allRatio.toFixed(2)} | (shown) | |`);
  console.log(`| phone and screen polls that failed | | ${polls.failed.length} | | none | ${verdict(polls.failed.length === 0)} |`);
  console.log('resident size (MB) by changes: ' + rss.map((r) => `${r.at}: ${(r.kib / 1024).toFixed(1)}`).join(', '));
  for (const f of [...faults.slice(0, 10), ...behind.broken.slice(0, 10), ...polls.failed.slice(0, 10)]) console.log(`  ${f}`);
  const ok = deliveredOk && behind.broken.length === 0 && Math.abs(rssRatio - 1) <= 0.05 && answerRatio <= 1.2 && polls.failed.length === 0;
  process.exitCode = ok ? 0 : 1;
} finally {
  stopping = true;
  await h.close();
}
