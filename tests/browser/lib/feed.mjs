// The core's WebSocket feed, faked inside the browser: like the core, a new connection first gets the
// current snapshot, then every snapshot the test publishes.
import { until } from '../../lib/until.mjs';

export async function fakeFeed(page) {
  const open = new Set();
  const feed = {
    current: null,
    connections: 0,
    // While true, connections are refused the way a stopped core refuses them (no server behind /ws).
    refusing: false,
    refused: 0,
    // Sends a snapshot to every open connection and keeps it for those that connect later.
    publish(snap) {
      feed.current = snap;
      for (const ws of open) ws.send(JSON.stringify(snap));
    },
    sendRaw(text) {
      for (const ws of open) ws.send(text);
    },
    // Ends every open connection, as a core that stops would.
    drop() {
      for (const ws of [...open]) ws.close();
      open.clear();
    },
    // Resolves with the total count once the given number of connections has been made.
    connected: (count) => until(`${count} connection(s) to the feed`, () => feed.connections, (n) => n >= count),
    openCount: () => open.size,
  };
  await page.routeWebSocket(/\/ws$/, (ws) => {
    if (feed.refusing) {
      feed.refused += 1;
      ws.connectToServer();
      return;
    }
    open.add(ws);
    ws.onClose(() => open.delete(ws));
    ws.onMessage(() => {});
    feed.connections += 1;
    if (feed.current) ws.send(JSON.stringify(feed.current));
  });
  return feed;
}
