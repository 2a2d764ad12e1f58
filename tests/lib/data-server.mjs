// A loopback HTTPS stand-in of the data server, with a test certificate authority and a test signing key
// made by OpenSSL at test time, and the signed data packs made from the corpus.
//
// In-process:  const s = await startDataServer(dir)   (dir from makeServerFiles)
// Packs:       node data-server.mjs pack CORPUS_PACKS ROOT KEY_DIR G,D   prints the public key
// As a child:  node data-server.mjs serve ROOT STATE_DIR [BANIDB_DIR]   prints "listening PORT";
//              STATE_DIR/ca.pem is the authority. Control over the same port: POST /_control/faults
//              {name: [rule, ...]}, POST /_control/answers {name: answer}, POST /_control/chain {book, first,
//              last}, GET /_control/requests, POST /_control/reset.
//
// Files are served from ROOT under /gurbani-data/ (a name may hold "/"); their name is the part after it.
// With a BaniDB folder (the corpus tool's `banidb/`), /v2/... is a stand-in of the BaniDB service answering
// from its files as application/json (404 when there is none, as the service does); its names are the whole
// path with the query, such as "/v2/angs/1/G". Every request is logged as {name, at} (at: milliseconds).
//
// Fault rules are taken one per request of that name, in order; with none left the answer is served as it
// is. A rule is one of
//   {status: 404}                    answer that status (429 answers "Too Many Requests" in plain text)
//   {status: 429, retryAfter: '2'}   ... with that Retry-After header
//   {stall: true}                    accept and never answer
//   {delayMs: n}                     wait before the answer
//   {chunk: bytes, everyMs: n}       a slow body, one piece every n ms
//   {cut: n}                         announce the whole length, send n bytes, close the connection
//   {extra: n}                       the file followed by n more bytes
//   {body: text or value}            this body instead of the file
// An answer set with setAnswer(name, {status} or {body}) replaces the file for every request of that name.
// A chain (setChain) makes /v2/shabads/{id} for first..last generated shabads of one line each in `book`,
// each naming its neighbours, and the book's search answer its last shabad.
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
export async function startDataServer({ root, certFile, keyFile, banidbRoot }) {
  const faults = new Map();
  const answers = new Map();
  let chain = null;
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
    if (path === '/_control/answers' && req.method === 'POST') {
      for (const [name, answer] of Object.entries(JSON.parse(await readBody(req)))) answers.set(name, answer);
      res.end('{}');
      return;
    }
    if (path === '/_control/chain' && req.method === 'POST') {
      chain = JSON.parse(await readBody(req));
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
      answers.clear();
      chain = null;
      requests.length = 0;
      res.end('{}');
      return;
    }
    const prefix = '/gurbani-data/';
    const banidb = banidbRoot && path.startsWith('/v2/');
    if (!path.startsWith(prefix) && !banidb) {
      res.statusCode = 404;
      res.end('not found');
      return;
    }
    const name = banidb ? req.url.split('#')[0] : path.slice(prefix.length);
    requests.push({ name, at: performance.now() });
    const rule = { ...(answers.get(name) ?? {}), ...(faults.get(name)?.shift() ?? {}) };
    if (rule.stall) return;  // the socket stays open until the client gives up or the server closes
    if (rule.delayMs) await sleep(rule.delayMs);
    if (rule.status) {
      res.statusCode = rule.status;
      if (rule.retryAfter !== undefined) res.setHeader('retry-after', String(rule.retryAfter));
      res.setHeader('content-type', 'text/plain');
      res.end(rule.status === 429 ? 'Too Many Requests' : 'refused by the test');
      return;
    }
    let body;
    if (rule.body !== undefined) {
      body = Buffer.from(typeof rule.body === 'string' ? rule.body : JSON.stringify(rule.body));
    } else {
      const file = banidb ? banidbFile(name) : resolve(root, name);
      const base = resolve(banidb ? banidbRoot : root) + sep;
      if (Buffer.isBuffer(file)) {
        body = file;
      } else if (!file || !file.startsWith(base) || !existsSync(file)) {
        res.statusCode = 404;
        res.end('not found');
        return;
      } else {
        body = readFileSync(file);
      }
    }
    if (rule.extra) body = Buffer.concat([body, Buffer.alloc(rule.extra, 0x41)]);
    res.setHeader('content-type', banidb ? 'application/json' : 'application/octet-stream');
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

  // The corpus file of a BaniDB route (see the corpus tool's README), or a chain's answer, or nothing.
  function banidbFile(name) {
    const url = new URL(name, 'https://127.0.0.1');
    const parts = url.pathname.split('/').slice(2);  // after "/v2"
    const inChain = chainAnswer(name);
    if (inChain) return inChain;
    const file = (...p) => join(banidbRoot, ...p);
    if (parts.length === 1 && ['sources', 'banis'].includes(parts[0])) return file(`${parts[0]}.json`);
    if (parts.length === 2 && ['banis', 'shabads'].includes(parts[0])) return file(parts[0], `${parts[1]}.json`);
    if (parts.length === 3 && parts[0] === 'angs') return file('angs', parts[2], `${parts[1]}.json`);
    if (parts.length === 2 && parts[0] === 'hukamnamas' && parts[1] === 'today') return file('hukamnamas', 'today.json');
    if (parts.length === 2 && parts[0] === 'search' && parts[1] === 'a') {
      const q = url.searchParams;
      if (q.get('searchtype') === '1' && q.get('results') === '1' && q.get('source')) {
        return file('search', 'first-shabad', `${q.get('source')}.json`);
      }
    }
    return null;
  }

  function chainAnswer(name) {
    if (!chain) return null;
    const url = new URL(name, 'https://127.0.0.1');
    const { book, first, last } = chain;
    if (url.pathname === '/v2/search/a' && url.searchParams.get('source') === book) {
      return Buffer.from(JSON.stringify({ verses: [{ shabadId: last, verseId: 9000000 + last }] }));
    }
    const m = /^\/v2\/shabads\/(\d+)$/.exec(url.pathname);
    const id = m ? Number(m[1]) : NaN;
    if (!(id >= first && id <= last)) return null;
    return Buffer.from(JSON.stringify({
      shabadInfo: { shabadId: id, source: { sourceId: book }, writer: { english: 'W' }, raag: { english: 'R' } },
      navigation: { previous: id > first ? id - 1 : null, next: id < last ? id + 1 : null },
      verses: [{ verseId: 9000000 + id, shabadId: id, verse: { gurmukhi: 'a', unicode: 'ੳ' }, pageNo: 0, lineNo: 1 }],
    }));
  }

  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const port = server.address().port;
  return {
    port,
    base: `https://127.0.0.1:${port}/gurbani-data`,
    banidb: `https://127.0.0.1:${port}/v2`,
    requests,
    setFaults(name, rules) { faults.set(name, [...rules]); },
    setAnswer(name, answer) { answers.set(name, answer); },
    setChain(value) { chain = value; },
    reset() { faults.clear(); answers.clear(); chain = null; requests.length = 0; },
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
  const [root, stateDir, banidbRoot] = process.argv.slice(3);
  const authority = makeAuthority(stateDir);
  const server = await startDataServer({ root, certFile: authority.certFile, keyFile: authority.keyFile, banidbRoot });
  process.stdout.write(`listening ${server.port}\n`);
  // Ends with its parent: a closed standard input means the test has gone.
  process.stdin.on('end', () => process.exit(0));
  process.stdin.resume();
}
