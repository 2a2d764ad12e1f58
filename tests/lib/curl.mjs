// Requests through curl, so the server is seen exactly as an outside HTTP client sees it.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';

const run = promisify(execFile);

// Answers { status, headers: [[lower-case name, value], ...] in arrival order, header(name), body: Buffer }.
// `args` are extra curl arguments (method, headers, data).
export async function curl(url, args = []) {
  const { stdout } = await run('curl', ['-sS', '--http1.1', '-i', ...args, url], {
    encoding: 'buffer',
    maxBuffer: 64 << 20,
  });
  const end = stdout.indexOf('\r\n\r\n');
  const head = stdout.subarray(0, end).toString('latin1').split('\r\n');
  const status = Number(head[0].split(' ')[1]);
  const headers = head.slice(1).map((line) => {
    const colon = line.indexOf(':');
    return [line.slice(0, colon).toLowerCase(), line.slice(colon + 1).trim()];
  });
  const body = stdout.subarray(end + 4);
  const header = (name) => headers.find(([n]) => n === name)?.[1];
  return { status, headers, header, body, text: body.toString('utf8') };
}

// The header names other than the framing ones the HTTP layer adds.
export function ownHeaderNames(res) {
  return res.headers.map(([n]) => n).filter((n) => n !== 'content-length' && n !== 'connection');
}
