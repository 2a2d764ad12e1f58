// The WebSocket feed with real clients on loopback: the first snapshot, one message per publish, a stalled
// client's recovery, and the count of connections.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <condition_variable>
#include <deque>
#include <thread>

#include "app/start_core.h"
#include "commands/commands.h"
#include "state/snapshot.h"
#include "support.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

// A feed client whose frames are read on a thread of its own; a stalled one reads nothing until resumed.
class FeedClient {
 public:
  // The socket is opened by hand because a small receive buffer has to be set before connecting to
  // limit the window offered to the server; 0 keeps the system's size. The handshake is complete
  // when the constructor returns, but no frame is read until read() is called.
  explicit FeedClient(uint16_t port, int receive_buffer = 0) : ws_(ioc_) {
    auto& socket = ws_.next_layer();
    socket.open(tcp::v4());
    if (receive_buffer) socket.set_option(asio::socket_base::receive_buffer_size(receive_buffer));
    socket.connect({asio::ip::make_address("127.0.0.1"), port});
    ws_.handshake("127.0.0.1:" + std::to_string(port), "/ws");
  }
  // The shutdown makes a blocked read fail, which ends the reader thread. It must be joined before
  // the members it uses are destroyed. A client that never called read() has no thread to join.
  ~FeedClient() {
    close();
    if (reader_.joinable()) reader_.join();
  }

  // Call at most once per client: assigning over a running thread would end the program.
  void read() {
    reader_ = std::thread([this] {
      for (;;) {
        beast::flat_buffer buf;
        beast::error_code ec;
        ws_.read(buf, ec);
        // The lock is taken after the blocking read, so next() can take queued frames while the
        // thread waits for more.
        std::lock_guard l(mutex_);
        if (ec) {
          // Wakes a waiting next() at once instead of letting it run into its time limit.
          ended_ = true;
          ready_.notify_all();
          return;
        }
        frames_.push_back(beast::buffers_to_string(buf.data()));
        ready_.notify_all();
      }
    });
  }

  // The next frame, or none when nothing arrives in time.
  std::optional<std::string> next(std::chrono::milliseconds wait = 3000ms) {
    std::unique_lock l(mutex_);
    // Frames queued before the connection ended are still handed out; the end counts only once the
    // queue is empty.
    if (!ready_.wait_for(l, wait, [&] { return !frames_.empty() || ended_; }) || frames_.empty()) return std::nullopt;
    std::string f = std::move(frames_.front());
    frames_.pop_front();
    return f;
  }

  void send_text(const std::string& text) { ws_.write(asio::buffer(text)); }
  // Ends the TCP connection in both directions without a WebSocket close frame, like a client that
  // vanishes. The descriptor stays open, so the reader thread can still use it until it stops.
  void close() { ::shutdown(ws_.next_layer().native_handle(), SHUT_RDWR); }

 private:
  // Declared before the stream that runs on it, so that it is destroyed after it.
  asio::io_context ioc_;
  websocket::stream<tcp::socket> ws_;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> frames_;
  bool ended_ = false;
};

std::string live_key(const std::string& frame) { return nlohmann::json::parse(frame)["live"]["key"]; }

// Polls every 5 ms. The check after the loop catches a condition that came true during the last
// sleep.
template <class F>
bool eventually(F done, std::chrono::milliseconds wait = 5000ms) {
  for (auto end = std::chrono::steady_clock::now() + wait; std::chrono::steady_clock::now() < end;
       std::this_thread::sleep_for(5ms))
    if (done()) return true;
  return done();
}

class Feed : public ::testing::Test {
 protected:
  void SetUp() override {
    // Port 0 lets the system choose a free port, so tests do not collide with each other or with a
    // running program.
    write_file(tmp.path / "settings.json", R"({"port": 0})");
    shell = std::make_shared<TestShell>(tmp.path);
    core = start_core(shell, StartOptions{});
    // The port reads 0 until the server is listening, so no client may connect before this.
    ASSERT_TRUE(eventually([&] { return core->server_port.load() != 0; }));
    port = core->server_port.load();
  }
  void TearDown() override { core->runtime->stop(); }

  void publish(const std::string& key) {
    // The guard is a temporary and is released at the end of this statement, so the lock is not
    // held while publish_state runs.
    core->live.lock()->key = key;
    publish_state(*core);
  }
  nlohmann::json server_info() {
    Call call{"server_info"};
    return nlohmann::json::parse(cmd_server_info(*core, Args(call)).text);
  }
  // Empties the shell's record: each call returns only the payloads since the last one, and other
  // events are dropped.
  std::vector<std::string> presence_events() {
    std::vector<std::string> out;
    for (auto& [event, payload] : shell->take_events())
      if (event == "presence") out.push_back(payload);
    return out;
  }

  TempDir tmp;
  std::shared_ptr<TestShell> shell;
  std::shared_ptr<Core> core;
  uint16_t port = 0;
};

TEST_F(Feed, FirstTheSnapshotThenOneMessagePerPublish) {
  // Published before anyone connects, so the clients can learn this key only from the snapshot
  // sent on connecting.
  publish("before");
  std::vector<std::unique_ptr<FeedClient>> clients;
  for (int i = 0; i < 3; ++i) {
    clients.push_back(std::make_unique<FeedClient>(port));
    clients.back()->read();
  }
  for (auto& c : clients) {
    auto first = c->next();
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, json_text(build_snapshot(*core)));
    EXPECT_EQ(live_key(*first), "before");
  }
  // A client counts as subscribed only once it holds a receiver; waiting for all three makes sure
  // the next publish is meant for each of them.
  ASSERT_TRUE(eventually([&] { return core->snapshot_tx.receiver_count() == 3; }));
  publish("after");
  for (auto& c : clients) {
    auto frame = c->next();
    ASSERT_TRUE(frame);
    EXPECT_EQ(live_key(*frame), "after");
    EXPECT_FALSE(c->next(300ms)) << "a second message for one publish";
  }
}

TEST_F(Feed, ClientMessagesAreIgnoredAndTheConnectionStays) {
  FeedClient c(port);
  c.read();
  ASSERT_TRUE(c.next());
  c.send_text("hello");
  // No answer comes back; the publish that follows shows that the connection is still alive.
  EXPECT_FALSE(c.next(300ms));
  publish("still here");
  auto frame = c.next();
  ASSERT_TRUE(frame);
  EXPECT_EQ(live_key(*frame), "still here");
}

TEST_F(Feed, StalledClientRecoversWithAFreshSnapshotThenTheNewest32) {
  // Large texts fill the stalled client's small buffers after a few publishes.
  core->settings.lock()->display.corner_text = std::string(300000, 'x');
  // The small receive buffer and the absent read() call soon leave the server unable to send to
  // this client.
  FeedClient stalled(port, 4096);
  FeedClient reader(port);
  reader.read();
  ASSERT_TRUE(reader.next());
  // Both must be subscribed before the burst, or the stalled client might miss texts for another
  // reason than falling behind.
  ASSERT_TRUE(eventually([&] { return core->snapshot_tx.receiver_count() == 2; }));
  constexpr int kPublished = 120;
  for (int i = 1; i <= kPublished; ++i) publish(std::to_string(i));
  // The reading client is not held up by the stalled one: it sees the newest state.
  std::string last;
  // Only the newest key is required here, since even a reading client may skip some texts during
  // the burst.
  while (auto frame = reader.next(2000ms)) {
    last = live_key(*frame);
    if (last == std::to_string(kPublished)) break;
  }
  EXPECT_EQ(last, std::to_string(kPublished));

  stalled.read();
  std::vector<int> seen;
  while (auto frame = stalled.next(1000ms)) {
    std::string key = live_key(*frame);
    // The first snapshot was taken before any publish, so its key is empty and is recorded as 0.
    seen.push_back(key.empty() ? 0 : std::stoi(key));
  }
  // The first snapshot, texts in publish order until the client fell behind, a fresh snapshot after each lag,
  // then the oldest texts still held; however the lags fell, it ends with the 32 newest in order.
  ASSERT_GE(seen.size(), 33u);
  EXPECT_EQ(seen.front(), 0);
  // Looks for a neighbour that is not one higher. A possible run is 0, 1, 2, 120, 89, 90 and so on
  // to 120, where 2 to 120 and 120 to 89 are breaks. Without a break, the recovery was not
  // exercised.
  EXPECT_NE(std::adjacent_find(seen.begin(), seen.end(), [](int a, int b) { return b != a + 1; }), seen.end())
      << "the client never fell behind";
  std::vector<int> tail(seen.end() - 32, seen.end()), newest;
  // 120 - 31 = 89, so the expected tail is 89 to 120.
  for (int i = kPublished - 31; i <= kPublished; ++i) newest.push_back(i);
  EXPECT_EQ(tail, newest);
}

TEST_F(Feed, PresenceCountsEveryOpenConnection) {
  EXPECT_EQ(server_info()["clients"], 0);
  // Neither client calls read(): a connection counts from its handshake, whether or not frames are
  // taken.
  auto a = std::make_unique<FeedClient>(port);
  auto b = std::make_unique<FeedClient>(port);
  ASSERT_TRUE(eventually([&] { return core->ws_clients.load() == 2; }));
  EXPECT_EQ(server_info()["clients"], 2);
  auto up = presence_events();
  // The two connections may report in either order. Each payload is the number of clients at that
  // moment.
  std::sort(up.begin(), up.end());
  EXPECT_EQ(up, (std::vector<std::string>{"1", "2"}));

  b->close();
  // The server has to notice the dropped connection by itself, as no close frame was sent.
  ASSERT_TRUE(eventually([&] { return core->ws_clients.load() == 1; }));
  EXPECT_EQ(server_info()["clients"], 1);
  EXPECT_EQ(presence_events(), std::vector<std::string>{"1"});
  a->close();
  ASSERT_TRUE(eventually([&] { return core->ws_clients.load() == 0; }));
  EXPECT_EQ(presence_events(), std::vector<std::string>{"0"});
}

TEST_F(Feed, PlainRequestIsRefusedAndNotCounted) {
  asio::io_context ioc;
  beast::tcp_stream stream(ioc);
  stream.connect({asio::ip::make_address("127.0.0.1"), port});
  beast::http::request<beast::http::empty_body> req{beast::http::verb::get, "/ws", 11};
  // An accepted host name, so that the 400 is due to the absent upgrade headers and not to the
  // host check, which answers 403.
  req.set(beast::http::field::host, "127.0.0.1");
  beast::http::write(stream, req);
  beast::flat_buffer buf;
  beast::http::response<beast::http::string_body> res;
  beast::http::read(stream, buf, res);
  EXPECT_EQ(res.result_int(), 400u);
  // Nothing signals that an event did not happen, so a late presence event gets time to show up.
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(presence_events().empty());
  EXPECT_EQ(core->ws_clients.load(), 0u);
}

TEST_F(Feed, ForeignHostIsRefused) {
  asio::io_context ioc;
  websocket::stream<tcp::socket> ws(ioc);
  ws.next_layer().connect({asio::ip::make_address("127.0.0.1"), port});
  websocket::response_type res;
  beast::error_code ec;
  // The connection goes to loopback as usual and only the Host header is foreign. This form of
  // handshake reports through `ec` and keeps the server's answer in `res`, so the status can be
  // read after the refusal.
  ws.handshake(res, "attacker.example:" + std::to_string(port), "/ws", ec);
  EXPECT_TRUE(ec);
  EXPECT_EQ(res.result_int(), 403u);
  EXPECT_EQ(core->ws_clients.load(), 0u);
}

}  // namespace
