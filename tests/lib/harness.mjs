// Starts build/mirevalt-harness (the real core without windows) and talks to it over loopback.
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

export const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const harnessPath = join(root, 'build', 'mirevalt-harness');

// options: { settings: object written to settings.json before start, loadVerses: file, loadBase: the corpus's
//            packs/base.json, monitors: array, endpoints: object of Endpoints fields, written to a file for
//            --endpoints, recogniserLibrary: another copy of the recogniser runtime,
//            nofile: [soft, hard] limits on open descriptors to start it with, env: variables set over the
//            defaults below, binary: another harness executable than this tree's }
export async function startHarness(options = {}) {
  const dataDir = mkdtempSync(join(tmpdir(), 'mirevalt-harness-'));
  mkdirSync(dataDir, { recursive: true });
  if (options.settings) writeFileSync(join(dataDir, 'settings.json'), JSON.stringify(options.settings));
  const args = ['--data-dir', dataDir, '--port', '0'];
  if (options.loadVerses) args.push('--load-verses', options.loadVerses);
  if (options.loadBase) args.push('--load-base', options.loadBase);
  if (options.monitors) args.push('--monitors', JSON.stringify(options.monitors));
  if (options.endpoints) {
    const file = join(dataDir, 'endpoints.json');
    writeFileSync(file, JSON.stringify(options.endpoints));
    args.push('--endpoints', file);
  }
  if (options.recogniserLibrary) args.push('--recogniser-library', options.recogniserLibrary);
  // Never the operator's own configuration or keyring: the stream keys' wrapping key goes to a scratch folder.
  const configDir = mkdtempSync(join(tmpdir(), 'mirevalt-config-'));
  const env = { ...process.env, XDG_CONFIG_HOME: configDir, DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent',
    ...options.env };
  const binary = options.binary ?? harnessPath;
  const [command, commandArgs] = options.nofile
    ? ['prlimit', [`--nofile=${options.nofile[0]}:${options.nofile[1]}`, '--', binary, ...args]]
    : [binary, args];
  const child = spawn(command, commandArgs, { stdio: ['ignore', 'pipe', 'pipe'], env });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });

  async function close() {
    if (child.pid !== undefined && child.exitCode === null && child.signalCode === null) {
      const ended = new Promise((r) => child.once('exit', r));
      child.kill('SIGKILL');
      await ended;
    }
    rmSync(dataDir, { recursive: true, force: true });
    rmSync(configDir, { recursive: true, force: true });
  }

  let port;
  let timer;
  try {
    port = await new Promise((resolve, reject) => {
      timer = setTimeout(() => reject(new Error(`the harness did not start within 60 s: ${stderr}`)), 60_000);
      let out = '';
      child.stdout.on('data', (d) => {
        out += d;
        const m = /listening (\d+)/.exec(out);
        if (m) resolve(Number(m[1]));
      });
      child.on('error', (e) => reject(new Error(`${binary} could not run (${e.code}): build it with scripts/build.sh`)));
      child.on('exit', (code, signal) => reject(new Error(`harness exited with ${code ?? signal}: ${stderr}`)));
    });
  } catch (e) {
    await close();
    throw e;
  } finally {
    clearTimeout(timer);
  }
  const base = `http://127.0.0.1:${port}`;

  // Resolves with the JSON answer; rejects with an Error whose message is the command's error text.
  async function invoke(name, args = {}, { headers = {}, raw } = {}) {
    const body = raw !== undefined ? raw : JSON.stringify(args);
    const type = raw !== undefined ? 'application/octet-stream' : 'application/json';
    const res = await fetch(`${base}/invoke/${name}`, { method: 'POST', body, headers: { 'content-type': type, ...headers } });
    if (res.status !== 200) throw new Error(await res.text());
    if (res.headers.get('content-type') === 'application/octet-stream') return new Uint8Array(await res.arrayBuffer());
    return res.json();
  }

  // Sends an event to every /events subscriber as if the core had emitted it.
  async function emit(event, payload) {
    const res = await fetch(`${base}/emit/${encodeURIComponent(event)}`, { method: 'POST', body: JSON.stringify(payload) });
    if (res.status !== 200) throw new Error(await res.text());
  }

  // Collects every event from the moment it is opened.
  async function events() {
    const ws = new WebSocket(`ws://127.0.0.1:${port}/events`);
    const seen = [];
    const times = [];  // when each event of `seen` arrived, in performance.now() milliseconds
    const waiters = [];
    ws.onmessage = (m) => {
      seen.push(JSON.parse(m.data));
      times.push(performance.now());
      for (const w of waiters.splice(0)) w();
    };
    await new Promise((resolve, reject) => { ws.onopen = resolve; ws.onerror = reject; });
    return {
      seen,
      times,
      // Waits until `count` events named `name` have arrived (or the time runs out).
      async waitFor(name, count = 1, ms = 30_000) {
        const end = Date.now() + ms;
        for (;;) {
          const got = seen.filter((e) => e.event === name);
          if (got.length >= count) return got;
          if (Date.now() > end) throw new Error(`timed out waiting for ${count} ${name} event(s); got ${got.length}`);
          await new Promise((r) => { waiters.push(r); setTimeout(r, 50); });
        }
      },
      close: () => ws.close(),
    };
  }

  return { port, base, dataDir, configDir, invoke, emit, events, close, child };
}
