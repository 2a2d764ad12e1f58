# Tests of the local server that drive it with real peers: curl, WebSocket clients, QR decoding.
