// A real RTMP peer for the publishing tests: nginx with its RTMP module, in the foreground from a scratch
// prefix, on 127.0.0.1 only. Apps `live2` and `rtmp` (the ingest paths) record everything they receive into
// recordDir(app)/<stream name>.flv. Options:
//   tls: { certFile, keyFile }  also an RTMPS port (nginx's stream module with ssl, in front of the RTMP port)
//   publishKey: text            only this stream name may publish (checked by on_publish in nginx's own http
//                               block: 204 for it, 403 for any other; nginx then closes the publisher)
// Every notification nginx sends itself (publish, record done) is seen through `notices`, and
// waitForNotice(call, name) waits for one.
import { spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createSocket } from 'node:dgram';
import { createServer, connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const nginxBinary = '/usr/sbin/nginx';
const modules = '/usr/lib/nginx/modules';
export const apps = ['live2', 'rtmp'];

function requireModule(file, pkg) {
  if (!existsSync(join(modules, file))) {
    throw new Error(`nginx's ${file} is missing: install ${pkg} (scripts/setup-deps.sh)`);
  }
}

async function freePort() {
  const server = createServer();
  await new Promise((resolve, reject) => server.listen(0, '127.0.0.1', resolve).once('error', reject));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

function canConnect(port) {
  return new Promise((resolve) => {
    const socket = connect(port, '127.0.0.1');
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('error', () => resolve(false));
  });
}

function config({ prefix, ports, tls, publishKey }) {
  const notify = `http://127.0.0.1:${ports.http}`;
  const app = (name) => `
        application ${name} {
            live on;
            record all;
            record_path ${join(prefix, 'record', name)};
            notify_method get;
            on_record_done ${notify}/on_record_done;
            ${publishKey !== undefined ? `on_publish ${notify}/on_publish;` : ''}
        }`;
  return `
load_module ${modules}/ngx_rtmp_module.so;
${tls ? `load_module ${modules}/ngx_stream_module.so;` : ''}
daemon off;
master_process on;
worker_processes 1;
pid ${join(prefix, 'nginx.pid')};
error_log stderr warn;
events { worker_connections 256; }
http {
    access_log off;
    client_body_temp_path ${join(prefix, 'tmp', 'body')};
    proxy_temp_path ${join(prefix, 'tmp', 'proxy')};
    fastcgi_temp_path ${join(prefix, 'tmp', 'fastcgi')};
    uwsgi_temp_path ${join(prefix, 'tmp', 'uwsgi')};
    scgi_temp_path ${join(prefix, 'tmp', 'scgi')};
    log_format notice 'notice $uri $arg_app $arg_name $status';
    server {
        listen 127.0.0.1:${ports.http};
        location = /on_publish {
            access_log syslog:server=127.0.0.1:${ports.notices},nohostname notice;
            if ($arg_name = "${publishKey ?? ''}") { return 204; }
            return 403;
        }
        location = /on_record_done {
            access_log syslog:server=127.0.0.1:${ports.notices},nohostname notice;
            return 204;
        }
    }
}
rtmp {
    server {
        listen 127.0.0.1:${ports.rtmp};
        chunk_size 4096;
        ${apps.map(app).join('\n')}
    }
}
${tls ? `
stream {
    server {
        listen 127.0.0.1:${ports.tls} ssl;
        ssl_certificate ${tls.certFile};
        ssl_certificate_key ${tls.keyFile};
        proxy_pass 127.0.0.1:${ports.rtmp};
    }
}` : ''}
`;
}

async function startOnce(options) {
  const prefix = mkdtempSync(join(tmpdir(), 'mirevalt-nginx-'));
  // The worker runs as an unprivileged user: it must enter the prefix and write the recordings.
  chmodSync(prefix, 0o755);
  for (const app of apps) {
    mkdirSync(join(prefix, 'record', app), { recursive: true });
    chmodSync(join(prefix, 'record', app), 0o777);
  }
  mkdirSync(join(prefix, 'tmp'));
  // nginx's notes of its own notifications arrive as syslog lines on a loopback UDP port.
  const syslog = createSocket('udp4');
  await new Promise((resolve) => syslog.bind(0, '127.0.0.1', resolve));
  const ports = { rtmp: await freePort(), http: await freePort(), tls: options.tls ? await freePort() : undefined };
  ports.notices = syslog.address().port;
  writeFileSync(join(prefix, 'nginx.conf'), config({ prefix, ports, ...options }));

  const child = spawn(nginxBinary, ['-p', prefix, '-e', 'stderr', '-c', join(prefix, 'nginx.conf')],
    { stdio: ['ignore', 'ignore', 'pipe'] });
  let output = '';
  const notices = [];
  const waiters = [];
  child.stderr.on('data', (d) => { output += d; });
  syslog.on('message', (line) => {
    const m = /notice \/on_(\w+) (\S*) (\S*) (\d+)$/.exec(line.toString().trim());
    if (m) notices.push({ call: m[1], app: m[2], name: m[3], status: Number(m[4]) });
    for (const w of waiters.splice(0)) w();
  });
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve(code ?? signal)));
  let gone = false;
  exited.then(() => { gone = true; for (const w of waiters.splice(0)) w(); });
  child.once('error', (e) => { output += `${nginxBinary} could not run: ${e.message}`; gone = true; });

  async function close() {
    if (!gone) {
      child.kill('SIGTERM');  // fast shut-down: the master ends its worker first
      const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
      await exited;
      clearTimeout(timer);
    }
    syslog.close();
    rmSync(prefix, { recursive: true, force: true });
  }

  // Ready once every port takes connections; a failed start ends the process and says why on stderr.
  const deadline = Date.now() + 10_000;
  for (;;) {
    if (gone) {
      await close();
      return { failed: output.trim() || `${nginxBinary} could not run` };
    }
    const open = await Promise.all([ports.rtmp, ports.http, ports.tls].filter(Boolean).map(canConnect));
    if (open.every(Boolean)) break;
    if (Date.now() > deadline) {
      await close();
      throw new Error(`nginx did not open its ports within 10 s: ${output.trim()}`);
    }
    await new Promise((r) => setTimeout(r, 50));
  }

  return {
    port: ports.rtmp,
    tlsPort: ports.tls,
    prefix,
    notices,
    recordFile: (app, name) => join(prefix, 'record', app, `${name}.flv`),
    // The first notification of `call` ("publish", "record_done") for the stream `name` in `app`.
    async waitForNotice(call, app, name, ms = 20_000) {
      const end = Date.now() + ms;
      for (;;) {
        const hit = notices.find((n) => n.call === call && n.app === app && n.name === name);
        if (hit) return hit;
        if (gone) throw new Error(`nginx ended while waiting for ${call} of ${app}/${name}: ${output.trim()}`);
        if (Date.now() > end) throw new Error(`nginx sent no ${call} for ${app}/${name} within ${ms} ms`);
        await new Promise((r) => { waiters.push(r); setTimeout(r, 100); });
      }
    },
    output: () => output,
    close,
  };
}

export async function startNginxRtmp(options = {}) {
  if (!existsSync(nginxBinary)) throw new Error(`${nginxBinary} is missing: install nginx (scripts/setup-deps.sh)`);
  requireModule('ngx_rtmp_module.so', 'libnginx-mod-rtmp');
  if (options.tls) requireModule('ngx_stream_module.so', 'libnginx-mod-stream');
  // A port taken between choosing it and nginx binding it: choose again.
  for (let attempt = 1; ; attempt++) {
    const started = await startOnce(options);
    if (!started.failed) return started;
    if (attempt === 3 || !/Address already in use/.test(started.failed)) {
      throw new Error(`nginx did not start: ${started.failed.split('\n').pop()}`);
    }
  }
}
