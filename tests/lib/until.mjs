// Waiting for a state that something else changes (a page, the core, a fake): the one way the tests
// wait, so that a slow machine makes a test slower, never wrong, and a state that never comes fails
// with what was awaited and what was last seen.
import { isDeepStrictEqual, inspect } from 'node:util';

// Calls `read` until `ok` holds of what it gave, and gives that value. `ok` is a check, or the value
// expected (compared deeply); left out, any true value will do. After `timeout` ms it fails naming `what`.
export async function until(what, read, ok = Boolean, { timeout = 30_000, every = 20 } = {}) {
  const pass = typeof ok === 'function' ? ok : (v) => isDeepStrictEqual(v, ok);
  const end = Date.now() + timeout;
  for (;;) {
    const last = await read();
    if (await pass(last)) return last;
    if (Date.now() > end) {
      const wanted = typeof ok === 'function' ? '' : ` (${seen(ok)})`;
      throw new Error(`timed out after ${timeout} ms waiting for ${what}${wanted}; last saw ${seen(last)}`);
    }
    await new Promise((r) => setTimeout(r, every));
  }
}

const seen = (v) => inspect(v, { depth: 4, breakLength: Infinity, maxStringLength: 300, maxArrayLength: 20 });
