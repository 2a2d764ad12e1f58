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

test('--endpoints: known keys are taken; an unknown key or a wrong type stops the harness with a message', async () => {
  const h = await startHarness({ endpoints: { banidb: 'https://127.0.0.1:1/v2', wait_scale: 0.01, model_files: [] } });
  try {
    assert.deepEqual(await h.invoke('auto_status'), { busy: false, downloadBytes: 0, loaded: false, ready: true });
  } finally {
    await h.close();
  }
  const refused = [
    [{ banidb_url: 'x' }, /unknown key "banidb_url"/],
    [{ wait_scale: 'fast' }, /"wait_scale" must be a number/],
    [{ banidb_per_minute: -1 }, /"banidb_per_minute" must be a whole number/],
    [{ model_files: [{ name: 'a', label: 'A', size: 'big', sha256: '' }] }, /"model_files" must be model files each with a whole "size"/],
  ];
  for (const [endpoints, message] of refused) {
    await assert.rejects(startHarness({ endpoints }), message);
  }
});
