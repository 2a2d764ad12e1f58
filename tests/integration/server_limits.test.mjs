// The local server against idle, slow and greedy clients: every wait on a client has a time limit (shrunk
// here through the harness's limit scale), and no client can take the connections that the screens need.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { curl } from '../lib/curl.mjs';
import { startServer } from '../lib/server.mjs';
import { rawConnect, receivedOrClosed, heldConnection, closeAll } from '../lib/raw_http.mjs';

// Times a hundredth of the real ones: the head 0.2 s, keep-alive 0.6 s, a body's silence 0.2 s, the feed's
// idle time 3 s with a ping half-way.
const SCALE = 0.01;

async function withServer(options, body) {
  const h = await startServer({ settings: { port: 0 }, ...options });
  try {
    await body(h);
  } finally {
    await h.close();
  }
}

test('idle, trickling, stalled and kept-alive connections are closed once their time runs out', async () => {
  await withServer({ endpoints: { limit_scale: SCALE } }, async (h) => {
    const port = h.info.port;
    const idle = await rawConnect(port);

    // One byte of a never-ending head at a time, faster than any single wait would run out.
    const trickle = await rawConnect(port);
    trickle.socket.write('GET /health HTTP/1.1\r\nX-Slow: ');
    const timer = setInterval(() => trickle.socket.write('a'), 10);
    trickle.closed.then(() => clearInterval(timer));

    const stalled = await rawConnect(port);
    stalled.socket.write('POST /api/show HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n' +
      'Content-Length: 100\r\n\r\n{"kind":');

    const kept = await rawConnect(port);
    kept.socket.write('GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n');

    await Promise.all([idle.closed, trickle.closed, stalled.closed, kept.closed]);
    for (const [name, conn] of [['idle', idle], ['trickling', trickle], ['stalled body', stalled]])
      assert.equal(conn.received().length, 0, `${name}: closed without an answer`);
    assert.match(kept.received().toString(), /^HTTP\/1\.1 200 OK\r\n[^]*\r\n\r\nok$/, 'answered, then closed when idle');

    // Ordinary requests are untouched by the shrunk limits.
    const health = await curl(h.url('/health'));
    assert.equal(health.text, 'ok');
  });
});

test('a body over the limit is refused with 413, and the answer reaches a client still sending it', async () => {
  await withServer({ settings: { port: 0, remote_pin: '314159', remote_on: true } }, async (h) => {
    const body = Buffer.alloc(3_000_000, 32);
    const heads = [['a stated length', `Content-Length: ${body.length}`], ['chunks', 'Transfer-Encoding: chunked']];
    // A server that closes on unread bytes resets the connection, and the client loses the answer most times;
    // a few tries of each make that show.
    for (const [name, length] of heads) {
      for (let i = 0; i < 4; i++) {
        const conn = await rawConnect(h.info.port);
        conn.socket.write('POST /api/visible HTTP/1.1\r\nHost: 127.0.0.1\r\nx-pin: 314159\r\n' +
          `Content-Type: application/json\r\n${length}\r\n\r\n`);
        conn.socket.write(length.startsWith('Content') ? body : Buffer.concat([Buffer.from(`${body.length.toString(16)}\r\n`), body]));
        await conn.closed;
        assert.match(conn.received().toString('latin1'), /^HTTP\/1\.1 413 /, `${name}, try ${i + 1}`);
      }
    }
  });
});

test('a feed client that stops answering pings is dropped, a quiet live page keeps its feed', async () => {
  await withServer({ endpoints: { limit_scale: SCALE } }, async (h) => {
    const events = await h.events();
    const live = new WebSocket(`ws://127.0.0.1:${h.info.port}/ws`);
    try {
      const first = new Promise((resolve, reject) => { live.onmessage = resolve; live.onerror = reject; });
      await first;
      await events.waitFor('presence', 1);

      // Opened after the live page: a handshake by hand, then silence, also to the server's pings.
      const dead = await rawConnect(h.info.port);
      dead.socket.write(`GET /ws HTTP/1.1\r\nHost: 127.0.0.1:${h.info.port}\r\nUpgrade: websocket\r\n` +
        'Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n');
      assert.ok(await receivedOrClosed(dead, 'HTTP/1.1 101'), 'upgraded');

      const presence = await events.waitFor('presence', 3, 20000);
      assert.deepEqual(presence.map((e) => e.payload), [1, 2, 1]);
      await dead.closed;
      // The live page has been quiet for longer than the dead one, and is still served.
      assert.equal(live.readyState, WebSocket.OPEN);
      const next = new Promise((resolve) => { live.onmessage = resolve; });
      await h.invoke('set_visible', { visible: true });
      assert.equal(JSON.parse((await next).data).live.visible, true);
    } finally {
      live.close();
      events.close();
    }
  });
});

test('started with a soft limit of 1,024, the program raises it and 1,100 idle connections leave /health answering', async () => {
  await withServer({ nofile: [1024, 4096] }, async (h) => {
    const limits = readFileSync(`/proc/${h.child.pid}/limits`, 'utf8');
    assert.match(limits, /Max open files\s+4096\s+4096/);
    const idle = [];
    try {
      for (let batch = 0; batch < 11; batch++)
        idle.push(...await Promise.all(Array.from({ length: 100 }, () => rawConnect(h.info.port))));
      // A server that stopped accepting would never answer: bounded, so the test fails instead of hanging.
      const health = await curl(h.url('/health'), ['--max-time', '20']);
      assert.equal(health.text, 'ok');
    } finally {
      await closeAll(idle);
    }
  });
});

test('past the connection ceiling new connections are refused at once while this computer still connects', async () => {
  await withServer({ nofile: [1024, 1024] }, async (h) => {
    const held = [];
    try {
      // Up to 64 from each of many addresses, until the server refuses one.
      let refusedAt = null;
      for (let a = 2; a < 60 && !refusedAt; a++) {
        const address = `127.0.0.${a}`;
        const conns = await Promise.all(Array.from({ length: 64 }, () => heldConnection(h.info.port, address)));
        held.push(...conns.filter(Boolean));
        if (conns.includes(null)) refusedAt = address;
      }
      assert.ok(refusedAt, 'the ceiling was reached');
      assert.ok(held.length >= 512, `${held.length} connections held before the ceiling`);
      assert.equal(await heldConnection(h.info.port, '127.0.0.250'), null, 'a new address is refused too');
      const health = await curl(h.url('/health'), ['--max-time', '20']);
      assert.equal(health.text, 'ok');
    } finally {
      await closeAll(held);
    }
  });
});

test('one address other than 127.0.0.1 holds at most 64 connections; a closed one gives its place back', async () => {
  await withServer({}, async (h) => {
    const held = [];
    try {
      held.push(...await Promise.all(Array.from({ length: 64 }, () => heldConnection(h.info.port, '127.0.0.2'))));
      assert.ok(held.every(Boolean), '64 connections from 127.0.0.2');
      assert.equal(await heldConnection(h.info.port, '127.0.0.2'), null, 'the 65th is refused');
      const own = await Promise.all(Array.from({ length: 70 }, () => heldConnection(h.info.port, '127.0.0.1')));
      held.push(...own.filter(Boolean));
      assert.ok(own.every(Boolean), '127.0.0.1 still connects');

      const gone = held.shift();
      gone.socket.destroy();
      await gone.closed;
      // The server notices the close on its own time; ask until the place is free again.
      let again = null;
      for (let i = 0; i < 200 && !again; i++) again = await heldConnection(h.info.port, '127.0.0.2');
      assert.ok(again, 'the place is given back');
      held.push(again);
    } finally {
      await closeAll(held);
    }
  });
});
