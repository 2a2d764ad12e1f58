// FLV files for the publishing tests: one made by ffmpeg from its test picture and a tone, cut into the
// packets the go-live view sends (live_push's body form), and FLV files read back as their tags.
import { execFileSync } from 'node:child_process';

// H.264 Main without B-frames (one key frame a second) and AAC at 48 kHz in stereo.
export function makeTestFlv(file, { seconds = 3, width = 640, height = 360, fps = 30 } = {}) {
  try {
    execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y',
      '-f', 'lavfi', '-i', `testsrc=size=${width}x${height}:rate=${fps}`,
      '-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=48000',
      '-t', String(seconds), '-pix_fmt', 'yuv420p',
      '-c:v', 'libx264', '-profile:v', 'main', '-bf', '0', '-g', String(fps), '-b:v', '1000k',
      '-c:a', 'aac', '-ar', '48000', '-ac', '2', '-b:a', '128k', '-f', 'flv', file], { stdio: ['ignore', 'ignore', 'pipe'] });
  } catch (e) {
    throw new Error(e.code === 'ENOENT' ? 'ffmpeg is missing: install ffmpeg (scripts/setup-deps.sh)'
      : `ffmpeg could not make the test stream: ${String(e.stderr).trim()}`);
  }
  return file;
}

// The audio and video tags of an FLV file: { type: 8 | 9, ts, body }.
export function flvTags(bytes) {
  if (bytes.length < 13 || bytes.toString('latin1', 0, 3) !== 'FLV') throw new Error('not an FLV file');
  const tags = [];
  let at = bytes.readUInt32BE(5) + 4;
  while (at + 11 <= bytes.length) {
    const type = bytes[at] & 0x1f;
    const size = bytes.readUIntBE(at + 1, 3);
    const ts = (bytes.readUIntBE(at + 4, 3) | (bytes[at + 7] << 24)) >>> 0;
    if (at + 11 + size > bytes.length) break;  // a tag cut short at the end
    if (type === 8 || type === 9) tags.push({ type, ts, body: bytes.subarray(at + 11, at + 11 + size) });
    at += 11 + size + 4;
  }
  return tags;
}

// The packets of the tags, as { kind, key, ts, payload }: kind 0 video configuration, 1 video frame,
// 2 audio configuration, 3 audio frame.
export function flvPackets(bytes) {
  const packets = [];
  for (const { type, ts, body } of flvTags(bytes)) {
    if (type === 9) {
      if ((body[0] & 0x0f) !== 7) throw new Error('a video tag that is not H.264');
      if (body[1] === 2) continue;  // end of sequence
      if (body[1] === 1 && body.readIntBE(2, 3) !== 0) throw new Error('a frame shown out of order (B-frames)');
      packets.push({ kind: body[1] === 0 ? 0 : 1, key: body[1] === 1 && body[0] >> 4 === 1, ts, payload: body.subarray(5) });
    } else {
      if (body[0] >> 4 !== 10) throw new Error('an audio tag that is not AAC');
      packets.push({ kind: body[1] === 0 ? 2 : 3, key: false, ts, payload: body.subarray(2) });
    }
  }
  return packets;
}

// live_push bodies: the packets in batches of `ms` milliseconds of stream, in their order.
export function pushBodies(packets, ms = 100) {
  const batches = [];
  for (const p of packets) {
    (batches[Math.floor(p.ts / ms)] ??= []).push(p);
  }
  return batches.filter(Boolean).map((batch) => Buffer.concat(batch.flatMap((p) => {
    const head = Buffer.alloc(10);
    head[0] = p.kind;
    head[1] = p.key ? 1 : 0;
    head.writeUInt32LE(p.kind === 1 || p.kind === 3 ? p.ts : 0, 2);
    head.writeUInt32LE(p.payload.length, 6);
    return [head, p.payload];
  })));
}
