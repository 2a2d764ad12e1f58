// The local server inside a harness: waits until it has bound its port.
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

// A random base port well away from the usual ones, so parallel tests do not meet.
export function randomBasePort() {
  return 20000 + Math.floor(Math.random() * 40000);
}
