// Two loopback HTTPS stand-ins for the model sources (the model server and the model hub) under a test
// authority made by OpenSSL at test time. Each path answers by a handler the test sets: bytes, a status,
// a redirect, or a slow trickle; every request is recorded.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

function makeAuthority(dir) {
  const ssl = (...args) => execFileSync('openssl', args, { cwd: dir, stdio: ['ignore', 'ignore', 'pipe'] });
  ssl('req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes', '-keyout', 'ca.key',
    '-out', 'ca.pem', '-subj', '/CN=mirevalt test authority', '-days', '1',
    '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign');
  ssl('req', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes', '-keyout', 'server.key',
    '-out', 'server.csr', '-subj', '/CN=127.0.0.1');
  writeFileSync(join(dir, 'server.ext'),
    'subjectAltName=IP:127.0.0.1\nbasicConstraints=critical,CA:FALSE\nextendedKeyUsage=serverAuth\n');
  ssl('x509', '-req', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial',
    '-out', 'server.pem', '-days', '1', '-extfile', 'server.ext');
  return { ca: join(dir, 'ca.pem'), key: readFileSync(join(dir, 'server.key')), cert: readFileSync(join(dir, 'server.pem')) };
}

// Handlers: (req, res) => void. Helpers below make the usual ones.
export const serve = (bytes) => (req, res) => { res.writeHead(200, { 'content-length': bytes.length }); res.end(bytes); };
export const status = (code) => (req, res) => { res.writeHead(code); res.end(); };
export const redirect = (to) => (req, res) => { res.writeHead(302, { location: to }); res.end(); };
// Sends `bytes` in `pieces` pieces, `ms` apart; stops when the peer goes.
export const trickle = (bytes, pieces, ms) => (req, res) => {
  res.writeHead(200, { 'content-length': bytes.length });
  const step = Math.ceil(bytes.length / pieces);
  let at = 0;
  const timer = setInterval(() => {
    if (res.destroyed || at >= bytes.length) { clearInterval(timer); if (!res.destroyed) res.end(); return; }
    res.write(bytes.subarray(at, at + step));
    at += step;
  }, ms);
  res.on('close', () => clearInterval(timer));
};

export async function startModelSources() {
  const dir = mkdtempSync(join(tmpdir(), 'mirevalt-ca-'));
  let authority;
  try {
    authority = makeAuthority(dir);
  } catch (e) {
    rmSync(dir, { recursive: true, force: true });
    throw new Error(`the test authority could not be made: ${e.stderr || e.message}`);
  }
  const servers = [];
  const start = async () => {
    const routes = new Map();
    const requests = [];
    const server = createServer({ key: authority.key, cert: authority.cert }, (req, res) => {
      requests.push(req.url);
      const handler = routes.get(req.url);
      if (handler) handler(req, res); else status(404)(req, res);
    });
    servers.push(server);
    await new Promise((r) => server.listen(0, '127.0.0.1', r));
    const origin = `https://127.0.0.1:${server.address().port}`;
    return { origin, routes, requests };
  };
  const mirror = await start();
  const hub = await start();
  const endpoints = {
    model_server: `${mirror.origin}/gurbani-data/auto`,
    model_hub: `${hub.origin}/kirtan/model/resolve/0123abc`,
    extra_ca_file: authority.ca,
  };
  async function close() {
    for (const s of servers) {
      s.closeAllConnections();
      await new Promise((r) => s.close(r));
    }
    rmSync(dir, { recursive: true, force: true });
  }
  return { mirror, hub, endpoints, close };
}
