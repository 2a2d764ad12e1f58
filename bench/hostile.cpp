// A line change under hostile clients: with 200 feed clients reading, the time from a line change
// (live_show, as the operator's click runs it) to the last client having it, (a) alone, (b) while 200
// connections ask /state as fast as they can, (c) while 2,000 idle connections are held, (d) while 50 slow
// clients trickle one header byte a second. Prints p50, p99 and max against one 60 Hz frame and against (a),
// and whether every client got every line in order.
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <thread>

#include "app/start_core.h"
#include "db/verse_store.h"
#include "feed_clients.h"
#include "ops/live_ops.h"
#include "state/core.h"

using namespace bench;
namespace http = beast::http;

namespace {

constexpr int kReaders = 200;
constexpr int kChangesPerCase = 600;
constexpr int kFlooders = 200;
constexpr int kIdle = 2000;
constexpr int kSlow = 50;

tcp::endpoint server(Core& core) { return {asio::ip::make_address("127.0.0.1"), core.server_port.load()}; }

// Asks /state on one kept-alive connection, again as soon as each answer is in.
class Flooder : public std::enable_shared_from_this<Flooder> {
 public:
  Flooder(asio::io_context& ioc, std::atomic<int64_t>& answers) : stream_(ioc), answers_(answers) {
    req_.method(http::verb::get);
    req_.target("/state");
    req_.set(http::field::host, "127.0.0.1");
  }
  void start(const tcp::endpoint& at) {
    stream_.connect(at);
    ask();
  }
  void stop() { ::shutdown(stream_.socket().native_handle(), SHUT_RDWR); }

 private:
  // Writes the request, reads the whole answer, then starts over, so a connection has one request
  // outstanding. The handlers hold self, so the Flooder lives until stop() makes a write or read
  // fail.
  void ask() {
    http::async_write(stream_, req_, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return;
      // A fresh message for each answer, so no fields or body carry over; buf_ is kept, as it may
      // hold bytes read past the last answer.
      self->res_ = {};
      http::async_read(self->stream_, self->buf_, self->res_, [self](beast::error_code ec, size_t) {
        if (ec) return;
        self->answers_.fetch_add(1);
        self->ask();
      });
    });
  }
  beast::tcp_stream stream_;
  beast::flat_buffer buf_;
  http::request<http::empty_body> req_;
  http::response<http::string_body> res_;
  std::atomic<int64_t>& answers_;
};

struct Row {
  const char* name;
  std::vector<double> ms;
  std::string note;
};

// Runs the line changes numbered first..first+kChangesPerCase-1 and times each to the last reader.
std::vector<double> changes(Core& core, Tally& tally, int first) {
  // Numbers must rise from case to case: completed and the readers' last_ carry over, so a range
  // used before would end the waits at once and count as out of order.
  std::vector<double> ms;
  for (int n = first; n < first + kChangesPerCase; ++n) {
    int64_t t0 = now_ns();
    // The key is n in decimal, which the readers' change_of turns back into the slot to tally. The
    // time covers live_show's own work as well as the sending.
    live_show(core, "shabad", std::to_string(n), n);
    for (int seen = tally.completed.load(); seen < n; seen = tally.completed.load()) tally.completed.wait(seen);
    ms.push_back(double(tally.done_ns[n].load() - t0) / 1e6);
  }
  return ms;
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/mirevalt-hostile-XXXXXX";
  std::filesystem::path dir = mkdtemp(tmpl);
  // A realistic message: the look plus a corner text of the size a verse with its translations has.
  std::ofstream(dir / "settings.json") << R"({"port": 0, "display": {"corner_text": ")" << std::string(4000, 'x')
                                       << R"("}})";
  auto core = start_core(std::make_shared<QuietShell>(dir), StartOptions{});
  const int total = 4 * kChangesPerCase;
  {
    auto db = core->db.lock();
    // Gives each change a verse of its own to show: 4 * 600 = 2,400 verses, each in its own
    // shabad. The block ends the database lock before the timed part begins.
    for (int n = 1; n <= total; ++n)
      store_verse(**db, {{"id", n}, {"page", 1}, {"line", n}, {"shabadId", n}, {"uni", "ਸੋਚੈ ਸੋਚਿ ਨ ਹੋਵਈ ਜੇ ਸੋਚੀ ਲਖ ਵਾਰ ॥"}},
                  "G", true);
  }
  while (core->server_port.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  // One tally spans the four cases, which take the numbers 1-600, 601-1200, 1201-1800 and
  // 1801-2400.
  Tally tally(kReaders, total);
  asio::io_context ioc;
  auto guard = asio::make_work_guard(ioc);
  std::vector<std::shared_ptr<Reader>> readers;
  for (int i = 0; i < kReaders; ++i) {
    readers.push_back(std::make_shared<Reader>(ioc, tally));
    readers.back()->connect(core->server_port.load());
    readers.back()->start();
  }
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) threads.emplace_back([&] { ioc.run(); });
  while (core->snapshot_tx.receiver_count() < size_t(kReaders)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));

  std::vector<Row> rows;
  // Has to be the first row: the p99/(a) column divides by its p99.
  rows.push_back({"(a) alone", changes(*core, tally, 1), ""});

  {
    std::atomic<int64_t> answers{0};
    asio::io_context flood_ioc;
    std::vector<std::shared_ptr<Flooder>> flooders;
    for (int i = 0; i < kFlooders; ++i) {
      flooders.push_back(std::make_shared<Flooder>(flood_ioc, answers));
      flooders.back()->start(server(*core));
    }
    // No work guard is needed: each flooder already has a write pending, and run() returns once
    // stop() has ended the chains.
    std::vector<std::thread> flood_threads;
    for (int i = 0; i < 2; ++i) flood_threads.emplace_back([&] { flood_ioc.run(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Read after the 200 ms of run-up, so the rate counts just the answers that come in while the
    // changes are timed.
    int64_t before = answers.load();
    auto t0 = Clock::now();
    auto ms = changes(*core, tally, 1 + kChangesPerCase);
    double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    char note[64];
    std::snprintf(note, sizeof note, "%.0f /state answers a second", double(answers.load() - before) / secs);
    rows.push_back({"(b) 200 flooding /state", std::move(ms), note});
    for (auto& f : flooders) f->stop();
    for (auto& t : flood_threads) t.join();
  }

  {
    // Never run: the sockets are connected synchronously and then left silent until the block
    // closes them. Both ends are in this process, so 2,000 connections can take about 4,000 file
    // descriptors.
    asio::io_context idle_ioc;
    std::vector<tcp::socket> idle;
    for (int i = 0; i < kIdle; ++i) {
      idle.emplace_back(idle_ioc);
      idle.back().connect(server(*core));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    rows.push_back({"(c) 2,000 idle held", changes(*core, tally, 1 + 2 * kChangesPerCase), ""});
  }

  {
    asio::io_context slow_ioc;
    std::vector<tcp::socket> slow;
    for (int i = 0; i < kSlow; ++i) {
      slow.emplace_back(slow_ioc);
      slow.back().connect(server(*core));
    }
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
      // Has no blank line at its end, so the request stays unfinished: 21 + 8 + 100 = 129 bytes
      // last about 129 s, and starting over just adds more header text.
      const std::string head = "GET /state HTTP/1.1\r\nX-Slow: " + std::string(100, 'a');
      for (size_t at = 0; !stop.load(); at = (at + 1) % head.size()) {
        beast::error_code ignored;
        // With an error code given, write does not throw, so a connection the server has dropped
        // does not stop the bytes to the others.
        for (auto& s : slow) asio::write(s, asio::buffer(&head[at], 1), ignored);
        for (int i = 0; i < 100 && !stop.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
    rows.push_back({"(d) 50 trickling a byte a second", changes(*core, tally, 1 + 3 * kChangesPerCase), ""});
    // The thread uses slow and stop by reference, so it must be joined before the block destroys
    // them.
    stop = true;
    trickle.join();
  }

  double alone_p99 = percentile(rows[0].ms, 0.99);
  std::printf("%d feed clients, %d line changes per case; one 60 Hz frame = %.1f ms\n", kReaders, kChangesPerCase, kFrameMs);
  std::printf("%-34s | %9s | %9s | %9s | %10s | %9s | %s\n", "case", "p50 ms", "p99 ms", "max ms", "p99/frame",
              "p99/(a)", "");
  for (const Row& r : rows) {
    double p99 = percentile(r.ms, 0.99);
    std::printf("%-34s | %9.3f | %9.3f | %9.3f | %10.3f | %9.2f | %s\n", r.name, percentile(r.ms, 0.5), p99,
                *std::max_element(r.ms.begin(), r.ms.end()), p99 / kFrameMs, p99 / alone_p99, r.note.c_str());
  }
  std::printf("every client every line in order: %s (received %d of %d, out of order %d)\n",
              tally.received.load() == kReaders * total && tally.out_of_order.load() == 0 ? "yes" : "NO",
              tally.received.load(), kReaders * total, tally.out_of_order.load());

  // Closing the readers ends their pending reads; after that and the guard's reset, run() returns
  // and the joins finish.
  for (auto& r : readers) r->close();
  guard.reset();
  for (auto& t : threads) t.join();
  core->runtime->stop();
  std::filesystem::remove_all(dir);
}
