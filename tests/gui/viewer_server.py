#!/usr/bin/env python3
"""Test helper: a loopback HTTP server with a page for a second window of the shell.

    viewer_server.py PORT_FILE LOG_FILE

Serves /viewer, a page that reports (as a GET of /report) whether it sees the page API and whether it
could call a command; every request path is appended to LOG_FILE. Each connection is served on a thread of
its own: the web view may open a connection ahead of its requests and leave it idle, which must not hold
up the page's requests. Test code only; never shipped."""
import http.server
import sys
import threading

PAGE = b"""<!doctype html>
<meta charset="utf-8">
<title>viewer page</title>
<body style="margin:0;background:#208040">
<script>
  const api = typeof window.mirevalt;
  fetch('mirevalt://app/__ipc/probe_count', { method: 'POST', body: '{}',
                                              headers: { 'content-type': 'application/json' } })
    .then((r) => 'status-' + r.status, () => 'refused')
    .then((ipc) => fetch('/report?api=' + api + '&ipc=' + ipc));
</script>
"""

port_file, log_file = sys.argv[1], sys.argv[2]
log_lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with log_lock, open(log_file, "a") as log:
            log.write(self.path + "\n")
        body = PAGE if self.path.startswith("/viewer") else b"ok"
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
with open(port_file, "w") as f:
    f.write(str(server.server_address[1]))
server.serve_forever()
