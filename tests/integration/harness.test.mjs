// The harness drives the real core: commands answer through the dispatcher and events stream out.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startHarness } from '../lib/harness.mjs';

test('settings round trip and the state event', async () => {
  const h = await startHarness({ settings: { theme: 'dark' } });
  try {
    const settings = await h.invoke('get_settings');
    assert.equal(settings.theme, 'dark');
    assert.equal(Object.keys(settings).length, 29);
    assert.match(settings.remote_pin, /^\d{6}$/);

    const events = await h.events();
    assert.equal(await h.invoke('save_settings', { settings: { ...settings, theme: 'light' } }), null);
    const [state] = await events.waitFor('state');
    assert.equal(state.payload.display.size, 3.4000000953674316);
    assert.equal(JSON.parse(readFileSync(join(h.dataDir, 'settings.json'), 'utf8')).theme, 'light');
    events.close();

    await assert.rejects(h.invoke('no_such_command'), { message: 'Command no_such_command not found' });
    await assert.rejects(h.invoke('step_live', { delta: 1.5 }),
      { message: 'invalid args `delta` for command `step_live`: invalid type: floating point `1.5`, expected i64' });
  } finally {
    await h.close();
  }
});

test('--endpoints takes any subset of the Endpoints fields and stops on a fault', async () => {
  const h = await startHarness({ endpoints: { wait_scale: 0.01, youtube_ingest: 'rtmp://127.0.0.1:1/live2' } });
  await h.close();
  const faults = [
    [{ nope: 1 }, /unknown key `nope`/],
    [{ wait_scale: 'fast' }, /`wait_scale` must be a number/],
    [{ banidb_per_minute: 1.5 }, /`banidb_per_minute` must be a whole number/],
    [{ banidb: 7 }, /`banidb` must be a string/],
  ];
  for (const [endpoints, message] of faults) {
    await assert.rejects(startHarness({ endpoints }), message);
  }
});
