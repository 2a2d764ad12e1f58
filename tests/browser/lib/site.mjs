// Where the pages under test come from. The one place that decides it: set VR_BASE_URL to a running
// core's local server (for example http://127.0.0.1:4300) to test the real thing; without it the
// files of this tree are served by a small stand-in on a free loopback port.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startStaticServer } from './static-server.mjs';

export async function openSite() {
  const mediaDir = fs.mkdtempSync(path.join(os.tmpdir(), 'vr-media-'));
  const external = process.env.VR_BASE_URL;
  const server = external ? null : await startStaticServer({ mediaDir });
  return {
    url: external ? external.replace(/\/$/, '') : server.url,
    // Media files for the looks under test; with a real core, point VR_MEDIA_DIR at its media folder.
    addMedia(name, bytes) {
      fs.writeFileSync(path.join(process.env.VR_MEDIA_DIR || mediaDir, name), bytes);
    },
    async close() {
      if (server) await server.close();
      fs.rmSync(mediaDir, { recursive: true, force: true });
    },
  };
}
