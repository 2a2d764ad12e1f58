// The local server inside a harness: waits until it has bound its port.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { startHarness } from './harness.mjs';

export async function startServer(options = {}) {
  const h = await startHarness(options);
  try {
    const deadline = Date.now() + 15_000;
    let info;
    for (;;) {
      info = await h.invoke('server_info');
      if (info.running || Date.now() > deadline) break;
      await new Promise((r) => setTimeout(r, 20));
    }
    return { ...h, info, url: (path) => `http://127.0.0.1:${info.port}${path}` };
  } catch (e) {
    await h.close();
    throw e;
  }
}

// A run of `length` ports held by listeners of our own, for tests that need taken ports. They are
// picked below the system's ephemeral range: a port the system lent to a client, even one that has
// closed and waits in TIME_WAIT, refuses a listener, and a busy run leaves thousands of those.
export async function holdPortRun(length) {
  const [low] = readFileSync('/proc/sys/net/ipv4/ip_local_port_range', 'utf8').trim().split(/\s+/).map(Number);
  const first = 10_000;
  assert.ok(low - length > first, `the system lends ports from ${low}, leaving no room below it for ${length} ports`);
  for (let attempt = 1; attempt <= 20; attempt++) {
    const base = first + Math.floor(Math.random() * (low - length - first));
    const tries = await Promise.allSettled(Array.from({ length }, (_, i) => listenOn(base + i)));
    const servers = tries.filter((t) => t.status === 'fulfilled').map((t) => t.value);
    if (servers.length === length) return { base, servers };
    await closeAll(servers);
  }
  throw new Error(`no run of ${length} free ports below ${low} in 20 tries`);
}

export const closeAll = (servers) => Promise.all(servers.map((s) => new Promise((r) => s.close(r))));

function listenOn(port) {
  return new Promise((resolve, reject) => {
    const s = createServer();
    s.once('error', reject);
    s.listen(port, '127.0.0.1', () => resolve(s));
  });
}
