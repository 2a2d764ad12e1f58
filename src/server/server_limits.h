#pragma once
// How long the local server waits on a client, and how many connections it takes. Every LAN device can
// reach the server, so none of them may hold it: an idle or half-sent connection is closed, and beyond
// these counts a new connection is closed at once while the listener keeps accepting.
#include <boost/beast/websocket/stream_base.hpp>
#include <chrono>
#include <cstddef>

struct ServerLimits {
  std::chrono::milliseconds head;          // a request head to arrive whole, from its first byte
  std::chrono::milliseconds keep_alive;    // a kept-alive connection waiting for its next request
  std::chrono::milliseconds body_silence;  // between two pieces of a request body
  std::chrono::milliseconds write;         // an answer to be taken by the client
  boost::beast::websocket::stream_base::timeout feed;  // the feed's handshake, and idle time with pings
  size_t ceiling;       // open connections in all, beyond which new ones are refused
  size_t own_extra;     // further connections taken from 127.0.0.1 (this computer's windows and tools)
  size_t per_address;   // open connections from one address other than 127.0.0.1
};

// The limits, their times multiplied by `scale`, with a connection ceiling that fits under the process's
// limit on open descriptors.
ServerLimits server_limits(double scale);

// Raises the soft limit on open descriptors to the hard limit, so the ceiling is as high as this computer
// allows. A failure leaves the limit as it was.
void raise_descriptor_limit();
