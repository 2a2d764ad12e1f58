// The real core behind the pages: build/mirevalt-harness loaded with the small corpus of real Gurbani,
// its local server on a free loopback port, and its state changed only through the core's own commands,
// as the main window changes it.
import { buildSmallCorpus, smallCorpusById } from '../../lib/corpus.mjs';
import { startServer } from '../../lib/server.mjs';
import { until } from '../../lib/until.mjs';

export async function startRealCore() {
  const core = await startServer({ settings: { port: 0 }, loadVerses: buildSmallCorpus() });
  let defaultLook;
  try {
    if (!core.info.running) throw new Error('the local server of the core did not start');
    defaultLook = (await core.invoke('get_settings')).display;
  } catch (e) {
    await core.close();
    throw e;
  }
  const byId = smallCorpusById();

  async function saveSettings(patch) {
    const current = await core.invoke('get_settings');
    await core.invoke('save_settings', { settings: { ...current, ...patch } });
  }

  return {
    ...core,
    // A verse of the corpus the core was loaded with, by id.
    verse: (id) => byId.get(id),
    saveSettings,
    // Lays `display` over the default look and saves it; the core publishes the new look at once.
    look: (display = {}) => saveSettings({ display: { ...defaultLook, ...display } }),
    show: (verseId, kind = 'shabad', key = '1') => core.invoke('show_line', { kind, key, verseId }),
    snapshot: () => core.invoke('get_snapshot'),
    // One line of the first shabad on screen in the default look: no message, no overview.
    async reset(verseId = 1) {
      await core.invoke('show_announcement', { text: null });
      await core.invoke('set_overview', { on: false });
      await saveSettings({ display: defaultLook });
      await core.invoke('show_line', { kind: 'shabad', key: '1', verseId });
    },
    // Stores a file in the media folder the way the main window does; resolves with the stored name.
    saveMedia: (name, bytes) => core.invoke('media_save', {}, { raw: bytes, headers: { 'x-name': encodeURIComponent(name) } }),
    // Waits until the core's own snapshot satisfies `check` (a page's call takes effect on its own time).
    until: (check, what = "the core's snapshot") => until(what, () => core.invoke('get_snapshot'), check),
  };
}

// Puts the page's /ws through a relay to the core's own feed, so that a test can end the connection from
// the server's side (as a core that drops it would) and watch the page connect to the core again.
export async function relayFeed(page) {
  const relay = {
    connections: 0,
    current: null,
    // Closes the page's connection as the server would; the relay closes the core's side with it.
    drop: () => relay.current.close(),
    connected: (count) => until(`${count} connection(s) to the feed`, () => relay.connections, (n) => n >= count),
  };
  await page.routeWebSocket(/\/ws$/, (ws) => {
    relay.connections += 1;
    relay.current = ws;
    ws.connectToServer();
  });
  return relay;
}
