// How long one line change takes to reach every connected screen: 1, 50 and 200 WebSocket clients on
// loopback, plus one client that never reads. Prints p50 and p99 of the time from publish_state to the
// last reading client having the text, against one 60 Hz frame, and the process's memory.
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "app/start_core.h"
#include "commands/command.h"
#include "feed_clients.h"
#include "state/snapshot.h"

using namespace bench;

namespace {

constexpr int kChanges = 1000;

void round(Core& core, int readers) {
  core.live.lock()->key = "0";
  Tally tally(readers, kChanges);
  asio::io_context ioc;
  auto guard = asio::make_work_guard(ioc);
  std::vector<std::shared_ptr<Reader>> clients;
  for (int i = 0; i < readers; ++i) {
    clients.push_back(std::make_shared<Reader>(ioc, tally));
    clients.back()->connect(core.server_port.load());
  }
  // The client that never reads: a tiny receive buffer, and nothing taken from it.
  tcp::socket stalled(ioc);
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
