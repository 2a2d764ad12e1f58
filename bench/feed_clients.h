#pragma once
// What the feed benchmarks share: a shell that shows nothing, and WebSocket readers on loopback that tally
// when the last of them has each change and whether any saw the changes out of order.
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <fstream>
#include <vector>

#include "quiet_shell.h"

namespace bench {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr double kFrameMs = 1000.0 / 60.0;

inline long rss_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

inline int64_t now_ns() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

// What every reading client reports: how many have each change, when the last one got it, order faults.
struct Tally {
  Tally(int readers, int changes) : readers(readers), changes(changes), have(changes + 1), done_ns(changes + 1) {}
  int readers;
  int changes;
  std::vector<std::atomic<int>> have;
  std::vector<std::atomic<int64_t>> done_ns;
  std::atomic<int> completed{0};
  std::atomic<int> out_of_order{0};
  std::atomic<int> received{0};
};

inline int change_of(const std::string& text) {  // the live key, which each change sets to its number
  size_t at = text.find("\"key\":\"");
  return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + 7);
}

class Reader : public std::enable_shared_from_this<Reader> {
 public:
  Reader(asio::io_context& ioc, Tally& tally) : ws_(ioc), tally_(tally) {}
  void connect(uint16_t port) {
    beast::get_lowest_layer(ws_).connect({asio::ip::make_address("127.0.0.1"), port});
    ws_.handshake("127.0.0.1", "/ws");
  }
  void start() { read(); }
  void close() { ::shutdown(beast::get_lowest_layer(ws_).socket().native_handle(), SHUT_RDWR); }

 private:
  void read() {
    ws_.async_read(buf_, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return;
      int n = change_of(beast::buffers_to_string(self->buf_.data()));
      self->buf_.clear();
      if (n <= self->last_) self->tally_.out_of_order.fetch_add(1);
      self->last_ = n;
      if (n >= 1 && n <= self->tally_.changes) {
        self->tally_.received.fetch_add(1);
        int64_t t = now_ns();
        if (self->tally_.have[n].fetch_add(1) + 1 == self->tally_.readers) {
          self->tally_.done_ns[n].store(t);
          self->tally_.completed.store(n);
          self->tally_.completed.notify_all();
        }
      }
      self->read();
    });
  }
  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buf_;
  Tally& tally_;
  int last_ = -1;
};

inline double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

}  // namespace bench
