// How long one line change takes to reach every connected screen: 1, 50 and 200 WebSocket clients on
// loopback, plus one client that never reads. Prints p50 and p99 of the time from publish_state to the
// last reading client having the text, against one 60 Hz frame, and the process's memory.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "app/start_core.h"
#include "commands/command.h"
#include "state/snapshot.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kChanges = 1000;
constexpr double kFrameMs = 1000.0 / 60.0;

class QuietShell : public Shell {
 public:
  explicit QuietShell(std::filesystem::path dir) : dir_(std::move(dir)) {}
  std::filesystem::path app_data_dir() override { return dir_; }
  void emit(const std::string&, const std::string&) override {}
  std::vector<MonitorInfo> monitors() override { return {}; }
  std::optional<std::string> open_window(const WindowSpec&) override { return std::nullopt; }
  void close_window(const std::string&) override {}

 private:
  std::filesystem::path dir_;
};

// substr(6) drops the six characters of "VmRSS:"; stol then skips the padding and stops at the
// unit, so the figure stays in KiB. Answers 0 when the line is not found.
long rss_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

int64_t now_ns() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

// What every reading client reports: how many have each change, when the last one got it, order faults.
struct Tally {
  explicit Tally(int readers) : readers(readers), have(kChanges + 1), done_ns(kChanges + 1) {}
  int readers;
  std::vector<std::atomic<int>> have;
  std::vector<std::atomic<int64_t>> done_ns;
  std::atomic<int> completed{0};
  std::atomic<int> out_of_order{0};
  std::atomic<int> received{0};
};

// Skips the seven characters of "key":" and lets atoi stop at the closing quote, so "key":"42"
// gives 42. Answers -1 when the text holds no key.
int change_of(const std::string& text) {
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
  // Keeps one read pending per client: the handler starts the next one as its last step, so buf_
  // and last_ are not touched by two of the io threads at once. The captured self keeps the Reader
  // alive until a read fails.
  void read() {
    ws_.async_read(buf_, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return;
      int n = change_of(beast::buffers_to_string(self->buf_.data()));
      self->buf_.clear();
      // A repeat counts as a fault as well as a step back; a gap does not, but it leaves received
      // short.
      if (n <= self->last_) self->tally_.out_of_order.fetch_add(1);
      self->last_ = n;
      if (n >= 1 && n <= kChanges) {
        self->tally_.received.fetch_add(1);
        int64_t t = now_ns();
        // fetch_add answers the count before this one, so a single client sees the total reached:
        // of 50 readers, the one that gets 49.
        if (self->tally_.have[n].fetch_add(1) + 1 == self->tally_.readers) {
          // Stored ahead of completed, so the publisher woken by that number finds the time
          // already in place.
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

// Sorts its own copy and takes the nearest rank: for 1,000 samples p99 is 0.99 * 999 + 0.5 =
// 989.51, index 989. Needs at least one sample.
double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

void round(Core& core, int readers) {
  // The round before leaves the key at 1000; starting from 0 keeps a reader that is sent the
  // current state from counting it as this round's change 1000.
  core.live.lock()->key = "0";
  Tally tally(readers);
  asio::io_context ioc;
  auto guard = asio::make_work_guard(ioc);
  std::vector<std::shared_ptr<Reader>> clients;
  for (int i = 0; i < readers; ++i) {
    clients.push_back(std::make_shared<Reader>(ioc, tally));
    clients.back()->connect(core.server_port.load());
  }
  // The client that never reads: a tiny receive buffer, and nothing taken from it.
  tcp::socket stalled(ioc);
  // Opened by hand because the receive buffer has to be set before connecting for the small TCP
  // window to apply from the start.
  stalled.open(tcp::v4());
  stalled.set_option(asio::socket_base::receive_buffer_size(4096));
  websocket::stream<tcp::socket> stalled_ws(std::move(stalled));
  stalled_ws.next_layer().connect({asio::ip::make_address("127.0.0.1"), core.server_port.load()});
  stalled_ws.handshake("127.0.0.1", "/ws");

  for (auto& c : clients) c->start();
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) threads.emplace_back([&] { ioc.run(); });
  while (core.snapshot_tx.receiver_count() < size_t(readers + 1)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));

  long rss_before = rss_kib();
  size_t text_size = 0;
  std::vector<double> ms;
  for (int n = 1; n <= kChanges; ++n) {
    int64_t t0 = now_ns();
    core.live.lock()->key = std::to_string(n);
    publish_state(core);
    // wait() returns at once if completed has moved on since seen was read, so a reader finishing
    // in between is not missed. The next change goes out after this one has reached all the
    // readers, so the times hold no backlog of earlier changes.
    for (int seen = tally.completed.load(); seen < n; seen = tally.completed.load()) tally.completed.wait(seen);
    ms.push_back(double(tally.done_ns[n].load() - t0) / 1e6);
    if (n == 1) text_size = json_text(build_snapshot(core)).size();
  }
  long rss_after = rss_kib();
  double p50 = percentile(ms, 0.50), p99 = percentile(ms, 0.99);
  std::printf("%4d readers + 1 stalled | p50 %6.3f ms (%.3f frame) | p99 %6.3f ms (%.3f frame) | max %6.3f ms | "
              "text %zu B | out of order %d | received %d of %d | RSS %ld -> %ld KiB\n",
              readers, p50, p50 / kFrameMs, p99, p99 / kFrameMs, *std::max_element(ms.begin(), ms.end()), text_size,
              tally.out_of_order.load(), tally.received.load(), readers * kChanges, rss_before, rss_after);

  // Shutting the sockets down fails the pending reads, which ends the read chains; with the guard
  // gone too, run() returns and the threads can be joined. The closing loop waits until the server
  // has let go of these clients, so the next round starts with none.
  for (auto& c : clients) c->close();
  ::shutdown(stalled_ws.next_layer().native_handle(), SHUT_RDWR);
  guard.reset();
  for (auto& t : threads) t.join();
  while (core.ws_clients.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/mirevalt-fanout-XXXXXX";
  std::filesystem::path dir = mkdtemp(tmpl);
  // A realistic message: the look plus a corner text of the size a verse with its translations has.
  std::ofstream(dir / "settings.json") << R"({"port": 0, "display": {"corner_text": ")" << std::string(4000, 'x')
                                       << R"("}})";
  auto core = start_core(std::make_shared<QuietShell>(dir), StartOptions{});
  while (core->server_port.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::printf("%d line changes each; one 60 Hz frame = %.1f ms\n", kChanges, kFrameMs);
  for (int readers : {1, 50, 200}) round(*core, readers);
  core->runtime->stop();
  std::filesystem::remove_all(dir);
}
