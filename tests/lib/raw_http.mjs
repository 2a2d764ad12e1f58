// Raw TCP clients of the local server, for the clients that no HTTP library would be: idle, trickling,
// greedy, or sending bytes that are not HTTP at all.
import net from 'node:net';

// Connects from `localAddress` (127.0.0.1 unless given). Resolves once connected with the socket, the bytes
// it received so far (`received()`) and `closed`, a promise of the end of the connection.
export function rawConnect(port, { localAddress = '127.0.0.1' } = {}) {
  return new Promise((resolve, reject) => {
    const socket = net.connect({ host: '127.0.0.1', port, localAddress });
    const chunks = [];
    socket.on('data', (d) => chunks.push(d));
    const closed = new Promise((r) => socket.once('close', r));
    socket.once('error', reject);
    socket.once('connect', () => {
      socket.removeListener('error', reject);
      socket.on('error', () => {});  // a reset shows as the close
      resolve({ socket, closed, received: () => Buffer.concat(chunks) });
    });
  });
}

// Resolves when `conn` has received `text` (true) or was closed first (false).
export function receivedOrClosed(conn, text) {
  return new Promise((resolve) => {
    const check = () => {
      if (conn.received().includes(text)) return done(true);
    };
    const done = (value) => {
      conn.socket.removeListener('data', check);
      resolve(value);
    };
    conn.socket.on('data', check);
    conn.closed.then(() => done(conn.received().includes(text)));
    check();
  });
}

// A connection that asked /health once and got its answer, then stays open on keep-alive; null when the
// server refused it (closed it without an answer).
export async function heldConnection(port, localAddress) {
  const conn = await rawConnect(port, { localAddress });
  conn.socket.write('GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n');
  if (await receivedOrClosed(conn, '\r\n\r\nok')) return conn;
  conn.socket.destroy();
  return null;
}

// Closes every connection and waits until each has gone.
export async function closeAll(conns) {
  for (const c of conns) c.socket.destroy();
  await Promise.all(conns.map((c) => c.closed));
}
