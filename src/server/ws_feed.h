#pragma once
// The WebSocket feed of /ws: the current snapshot on connect, then every published text, and the count of
// open feed connections announced as `presence`.
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/stream_base.hpp>
#include <cstdint>
#include <memory>

struct Core;

// Takes over the connection of an upgrade request and serves the feed on it until either side ends it or
// the client stays silent past the time limits, pings unanswered. `place` is held until the feed ends.
void start_feed(boost::beast::tcp_stream stream, boost::beast::http::request<boost::beast::http::string_body> req,
                std::shared_ptr<Core> core, boost::beast::websocket::stream_base::timeout limits,
                std::shared_ptr<void> place);

// Counts one connection in (delta > 0) or out (delta <= 0, never below 0) and emits `presence` with the count.
void update_presence(Core& core, int64_t delta);
