#include "server/ws_feed.h"

#include <boost/asio/post.hpp>
#include <boost/beast/websocket.hpp>

#include "base/json_text.h"
#include "state/core.h"
#include "state/snapshot.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {

// One feed connection. The shared channel is its queue: the receiver's place in the newest 32 texts. It has
// one write in flight at most, so a slow client holds up only itself and falls back on a fresh snapshot.
class FeedSession : public std::enable_shared_from_this<FeedSession> {
 public:
  FeedSession(beast::tcp_stream&& stream, std::shared_ptr<Core> core)
      : ws_(std::move(stream)), core_(std::move(core)) {}

  ~FeedSession() {
    if (!counted_) return;
    update_presence(*core_, -1);
    receiver_.reset();
  }

  void start(beast::http::request<beast::http::string_body> req) {
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.erase(beast::http::field::server); }));
    upgrade_ = std::move(req);  // read by the handshake until it completes
    ws_.async_accept(upgrade_, [self = shared_from_this()](beast::error_code ec) { self->on_accept(ec); });
  }

 private:
  void on_accept(beast::error_code ec) {
    if (ec) return;
    counted_ = true;
    update_presence(*core_, +1);
    // Subscribed before the first snapshot is built, so no change can fall between the two.
    receiver_ = core_->snapshot_tx.subscribe(
        [weak = weak_from_this(), pending = wake_pending_, ex = ws_.get_executor()] {
          if (pending->exchange(true)) return;
          asio::post(ex, [weak, pending] {
            pending->store(false);
            if (auto self = weak.lock()) self->pump();
          });
        });
    ws_.text(true);
    send_fresh_snapshot();
    read_next();
  }

  void send_fresh_snapshot() { write(std::make_shared<const std::string>(json_text(build_snapshot(*core_)))); }

  void pump() {
    if (writing_ || ended_) return;
    Broadcast::Received item = receiver_->try_recv();
    if (auto* text = std::get_if<SharedText>(&item))
      write(*text);
    else if (std::holds_alternative<Broadcast::Lagged>(item))
      send_fresh_snapshot();
  }

  void write(SharedText text) {
    writing_ = true;
    const std::string& bytes = *text;
    ws_.async_write(asio::buffer(bytes), [self = shared_from_this(), text](beast::error_code ec, size_t) {
      self->writing_ = false;
      if (ec) return self->end();
      self->pump();
    });
  }

  // The client's messages are read only to notice the end of the connection.
  void read_next() {
    ws_.async_read(incoming_, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return self->end();
      self->incoming_.clear();
      self->read_next();
    });
  }

  // Closing the socket ends the other pending operation; the session goes when the last one has returned.
  void end() {
    if (ended_) return;
    ended_ = true;
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

  websocket::stream<beast::tcp_stream> ws_;
  beast::http::request<beast::http::string_body> upgrade_;
  std::shared_ptr<Core> core_;
  std::unique_ptr<Broadcast::Receiver> receiver_;
  std::shared_ptr<std::atomic<bool>> wake_pending_ = std::make_shared<std::atomic<bool>>(false);
  beast::flat_buffer incoming_;
  bool counted_ = false;
  bool writing_ = false;
  bool ended_ = false;
};

}  // namespace

void start_feed(beast::tcp_stream stream, beast::http::request<beast::http::string_body> req,
                std::shared_ptr<Core> core) {
  stream.expires_never();
  std::make_shared<FeedSession>(std::move(stream), std::move(core))->start(std::move(req));
}

void update_presence(Core& core, int64_t delta) {
  uint64_t count;
  if (delta > 0) {
    count = core.ws_clients.fetch_add(1) + 1;
  } else {
    uint64_t before = core.ws_clients.load();
    do count = before == 0 ? 0 : before - 1;
    while (!core.ws_clients.compare_exchange_weak(before, count));
  }
  try {
    core.app->emit("presence", std::to_string(count));
  } catch (const std::exception&) {
    // The count has changed all the same; the next change announces it again.
  }
}
