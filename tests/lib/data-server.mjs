// A loopback HTTPS stand-in of the data server, with a test certificate authority and a test signing key
// made by OpenSSL at test time, and the signed data packs made from the corpus.
//
// In-process:  const s = await startDataServer(dir)   (dir from makeServerFiles)
// Packs:       node data-server.mjs pack CORPUS_PACKS ROOT KEY_DIR G,D   prints the public key
// As a child:  node data-server.mjs serve ROOT STATE_DIR   prints "listening PORT"; STATE_DIR/ca.pem is the
//              authority. Control over the same port: POST /_control/faults {name: [rule, ...]},
//              GET /_control/requests, POST /_control/reset.
//
// Files are served from ROOT under /gurbani-data/ (a name may hold "/"). Fault rules are taken one per request
// of that name, in order; with none left the file is served as it is. A rule is one of
//   {status: 404}                    answer that status
//   {stall: true}                    accept and never answer
//   {delayMs: n}                     wait before the answer
//   {chunk: bytes, everyMs: n}       a slow body, one piece every n ms
//   {cut: n}                         announce the whole length, send n bytes, close the connection
//   {extra: n}                       the file followed by n more bytes
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { join, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';

function openssl(args, input) {
  return execFileSync('openssl', args, { input, stdio: ['pipe', 'pipe', 'pipe'] });
}

// A certificate authority and a certificate for 127.0.0.1 signed by it: dir/ca.pem, dir/server.pem,
// dir/server.key. Made once per folder.
export function makeAuthority(dir) {
  mkdirSync(dir, { recursive: true });
  const ca = join(dir, 'ca.pem');
  if (existsSync(ca)) return { caFile: ca, certFile: join(dir, 'server.pem'), keyFile: join(dir, 'server.key') };
  const caKey = join(dir, 'ca.key');
  const key = join(dir, 'server.key');
  const csr = join(dir, 'server.csr');
  const ext = join(dir, 'server.ext');
  openssl(['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes', '-keyout', caKey,
    '-out', join(dir, 'ca.tmp'), '-days', '2', '-subj', '/CN=Test Data Authority',
    '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign']);
  openssl(['req', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes', '-keyout', key, '-out', csr,
    '-subj', '/CN=127.0.0.1']);
  writeFileSync(ext, 'basicConstraints=critical,CA:FALSE\nextendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1\n');
  openssl(['x509', '-req', '-in', csr, '-CA', join(dir, 'ca.tmp'), '-CAkey', caKey, '-CAcreateserial',
    '-out', join(dir, 'server.pem'), '-days', '2', '-extfile', ext]);
  writeFileSync(ca, readFileSync(join(dir, 'ca.tmp')));  // last: its presence means the set is whole
  return { caFile: ca, certFile: join(dir, 'server.pem'), keyFile: key };
}

// An Ed25519 key: dir/sign.key, and the public key as the program keeps it (standard base64 of 32 bytes).
export function makeSigningKey(dir) {
  mkdirSync(dir, { recursive: true });
  const keyFile = join(dir, 'sign.key');
  if (!existsSync(keyFile)) openssl(['genpkey', '-algorithm', 'ed25519', '-out', keyFile]);
  const der = openssl(['pkey', '-in', keyFile, '-pubout', '-outform', 'DER']);
  return { keyFile, publicKey: der.subarray(der.length - 32).toString('base64') };
}

// The 64-byte signature of `bytes`, URL-safe base64 without padding.
export function sign(keyFile, bytes) {
  const input = `${keyFile}.input`;  // a one-shot signature reads its input from a file
  writeFileSync(input, bytes);
  const raw = openssl(['pkeyutl', '-sign', '-rawin', '-inkey', keyFile, '-in', input]);
  return raw.toString('base64url');
}

export function sha256(bytes) {
  return createHash('sha256').update(bytes).digest('hex');
}

// Gzips the corpus packs of `books` into root/packs/, writes root/manifest.json and signs it into
// root/manifest.sig. Answers the manifest object. options: format (1), level (gzip level, 6), sign (true).
export function writePacks(corpusPacks, root, keyFile, books, options = {}) {
  mkdirSync(join(root, 'packs'), { recursive: true });
  const entry = (name, raw, extra = {}) => {
    const bytes = gzipSync(raw, { level: options.level ?? 6 });
    writeFileSync(join(root, name), bytes);
    return { file: name, size: bytes.length, sha256: sha256(bytes), ...extra };
  };
  const manifest = { format: options.format ?? 1, base: entry('packs/base.json.gz', readFileSync(join(corpusPacks, 'base.json'))) };
  manifest.sources = {};
  for (const book of books) {
    const raw = readFileSync(join(corpusPacks, `${book}.jsonl`));
    let verses = 0;
    for (const line of raw.toString('utf8').split('\n')) if (line.trim()) verses += 1;
    manifest.sources[book] = entry(`packs/${book}.jsonl.gz`, raw, { verses });
  }
  writeManifest(root, keyFile, manifest);
  return manifest;
}

// Writes manifest.json as given (an object or its exact text) and its signature with a final line break.
export function writeManifest(root, keyFile, manifest) {
  const bytes = Buffer.from(typeof manifest === 'string' ? manifest : JSON.stringify(manifest));
  writeFileSync(join(root, 'manifest.json'), bytes);
  writeFileSync(join(root, 'manifest.sig'), `${sign(keyFile, bytes)}\n`);
}

// Serves root/ under /gurbani-data/ on 127.0.0.1 with the authority's server certificate.
export async function startDataServer({ root, certFile, keyFile }) {
  const faults = new Map();
  const requests = [];
  const open = new Set();
  const server = createServer({ cert: readFileSync(certFile), key: readFileSync(keyFile) }, (req, res) => {
    handle(req, res).catch(() => res.destroy());
  });
  server.on('connection', (socket) => {
    open.add(socket);
    socket.on('close', () => open.delete(socket));
  });

  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

  async function readBody(req) {
    const parts = [];
    for await (const part of req) parts.push(part);
    return Buffer.concat(parts).toString('utf8');
  }

  async function handle(req, res) {
    const path = decodeURIComponent(new URL(req.url, 'https://127.0.0.1').pathname);
    if (path === '/_control/faults' && req.method === 'POST') {
      for (const [name, rules] of Object.entries(JSON.parse(await readBody(req)))) faults.set(name, [...rules]);
      res.end('{}');
      return;
    }
    if (path === '/_control/requests') {
      res.setHeader('content-type', 'application/json');
      res.end(JSON.stringify(requests));
      return;
    }
    if (path === '/_control/reset' && req.method === 'POST') {
      faults.clear();
      requests.length = 0;
      res.end('{}');
      return;
    }
    const prefix = '/gurbani-data/';
    if (!path.startsWith(prefix)) {
      res.statusCode = 404;
      res.end('not found');
      return;
    }
    const name = path.slice(prefix.length);
    requests.push({ name, at: performance.now() });
    const rule = faults.get(name)?.shift() ?? {};
    if (rule.stall) return;  // the socket stays open until the client gives up or the server closes
    if (rule.delayMs) await sleep(rule.delayMs);
    if (rule.status) {
      res.statusCode = rule.status;
      res.end('refused by the test');
      return;
    }
    const file = resolve(root, name);
    if (!file.startsWith(resolve(root) + sep) || !existsSync(file)) {
      res.statusCode = 404;
      res.end('not found');
      return;
    }
    let body = readFileSync(file);
    if (rule.extra) body = Buffer.concat([body, Buffer.alloc(rule.extra, 0x41)]);
    res.setHeader('content-type', 'application/octet-stream');
    res.setHeader('content-length', String(body.length));
    if (rule.cut !== undefined) {
      res.write(body.subarray(0, rule.cut));
      await sleep(20);
      res.destroy();
      return;
    }
    if (rule.chunk) {
      for (let at = 0; at < body.length; at += rule.chunk) {
        if (res.destroyed) return;
        res.write(body.subarray(at, at + rule.chunk));
        await sleep(rule.everyMs ?? 50);
      }
      res.end();
      return;
    }
    res.end(body);
  }

  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const port = server.address().port;
  return {
    port,
    base: `https://127.0.0.1:${port}/gurbani-data`,
    requests,
    setFaults(name, rules) { faults.set(name, [...rules]); },
    reset() { faults.clear(); requests.length = 0; },
    async close() {
      for (const socket of open) socket.destroy();
      await new Promise((r) => server.close(r));
    },
  };
}

// Everything a test needs in one folder: the authority, the signing key, and root/ for the files.
export function makeServerFiles(dir) {
  const authority = makeAuthority(join(dir, 'tls'));
  const signing = makeSigningKey(join(dir, 'tls'));
  const root = join(dir, 'root');
  mkdirSync(root, { recursive: true });
  return { ...authority, publicKey: signing.publicKey, signKey: signing.keyFile, root };
}

const self = fileURLToPath(import.meta.url);
// node data-server.mjs pack CORPUS_PACKS ROOT KEY_DIR G,D,...   signed packs; prints the public key
if (process.argv[1] && resolve(process.argv[1]) === self && process.argv[2] === 'pack') {
  const [corpusPacks, root, keyDir, books] = process.argv.slice(3);
  const signing = makeSigningKey(keyDir);
  writePacks(corpusPacks, root, signing.keyFile, books.split(','));
  process.stdout.write(`${signing.publicKey}\n`);
}
if (process.argv[1] && resolve(process.argv[1]) === self && process.argv[2] === 'serve') {
  const [root, stateDir] = process.argv.slice(3);
  const authority = makeAuthority(stateDir);
  const server = await startDataServer({ root, certFile: authority.certFile, keyFile: authority.keyFile });
  process.stdout.write(`listening ${server.port}\n`);
  // Ends with its parent: a closed standard input means the test has gone.
  process.stdin.on('end', () => process.exit(0));
  process.stdin.resume();
}
