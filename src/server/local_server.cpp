#include "server/local_server.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <cstdio>

#include "base/ascii.h"
#include "server/api_input.h"
#include "server/connection_count.h"
#include "server/router.h"
#include "server/server_limits.h"
#include "server/ws_feed.h"
#include "state/core.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr unsigned kPortsTried = 20;
constexpr size_t kFirstRead = 1024;  // what one read takes while waiting for the next request

ServerRequest plain_request(http::request<http::string_body>& req, BodyState body_state) {
  ServerRequest out;
  out.method = std::string(req.method_string());
  std::string_view target = req.target();
  size_t q = target.find('?');
  out.path = std::string(target.substr(0, q));
  if (q != std::string_view::npos) out.query = std::string(target.substr(q + 1));
  for (const auto& field : req) {
    out.headers.emplace_back(ascii_lower(field.name_string()), std::string(field.value()));
  }
  out.body = std::move(req.body());
  out.body_state = body_state;
  return out;
}

// One HTTP connection: one request at a time, each answered before the next is read. Every wait on the
// client has its time limit; when one runs out the connection is closed.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, std::shared_ptr<Core> core, const ServerLimits& limits, std::shared_ptr<void> place)
      : stream_(std::move(socket)), core_(std::move(core)), limits_(limits), place_(std::move(place)) {}

  void start() {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read_header(); });
  }

 private:
  void read_header() {
    parser_.emplace();
    parser_->body_limit(boost::none);  // the body's own limit is applied once its length is known
    stream_.expires_after(limits_.head);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, size_t) { self->on_header(ec); });
  }

  // Between requests: the keep-alive limit until the next request begins, then the head's own limit.
  void wait_next_request() {
    if (buffer_.size() > 0) return read_header();
    stream_.expires_after(limits_.keep_alive);
    stream_.async_read_some(buffer_.prepare(kFirstRead), [self = shared_from_this()](beast::error_code ec, size_t n) {
      if (ec) return self->close();
      self->buffer_.commit(n);
      self->read_header();
    });
  }

  void on_header(beast::error_code ec) {
    if (ec) return close();
    auto length = parser_->content_length();
    if (length && *length > kApiBodyLimit) return answer(BodyState::too_large);
    parser_->body_limit(kApiBodyLimit);
    read_body();
  }

  // Piece by piece, so a body that stops arriving is noticed after the silence limit however long it is.
  void read_body() {
    if (parser_->is_done()) return on_body({});
    stream_.expires_after(limits_.body_silence);
    http::async_read_some(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return self->on_body(ec);
      self->read_body();
    });
  }

  void on_body(beast::error_code ec) {
    if (!ec) return answer(BodyState::complete);
    if (ec == http::error::body_limit) return answer(BodyState::too_large);
    if (ec == http::error::partial_message) return answer(BodyState::broken);
    close();
  }

  void answer(BodyState body_state) {
    auto& message = parser_->get();
    // A body that was not read whole leaves the connection unusable for another request.
    keep_alive_ = message.keep_alive() && body_state == BodyState::complete;
    head_ = message.method() == http::verb::head;
    ServerRequest req = plain_request(message, body_state);
    RouteMatch match = match_route(server_routes(), req.method, req.path);
    if (!match.route) return respond(std::move(match.refusal));
    if (match.route->same_site_only)
      if (auto refused = check_request_origin(req)) return respond(std::move(*refused));

    switch (match.route->kind) {
      case RouteKind::feed:
        if (!beast::websocket::is_upgrade(message))
          return respond(plain_text_response(400, "Expected a WebSocket upgrade request"));
        start_feed(std::move(stream_), parser_->release(), core_, limits_.feed, std::move(place_));
        return;
      case RouteKind::blocking:
        asio::post(core_->runtime->blocking, [self = shared_from_this(), req = std::move(req), match] {
          ServerResponse res = run_handler(*match.route, *self->core_, req, match.segment);
          asio::post(self->stream_.get_executor(),
                     [self, res = std::move(res)]() mutable { self->respond(std::move(res)); });
        });
        return;
      case RouteKind::memory:
        return respond(run_handler(*match.route, *core_, req, match.segment));
    }
  }

  static ServerResponse run_handler(const Route& route, Core& core, const ServerRequest& req, const std::string& segment) {
    try {
      return route.handler(core, req, segment);
    } catch (const std::exception&) {
      // A fault no handler expects fails this one request, never the program.
      return empty_response(500);
    }
  }

  void respond(ServerResponse res) {
    if (head_) {
      auto message = std::make_shared<http::response<http::empty_body>>();
      fill(*message, res);
      message->content_length(res.body.size());
      return write(message);
    }
    auto message = std::make_shared<http::response<http::string_body>>();
    fill(*message, res);
    message->body() = std::move(res.body);
    message->prepare_payload();
    write(message);
  }

  template <class Message>
  void fill(Message& message, const ServerResponse& res) {
    message.version(parser_->get().version());
    message.result(res.status);
    for (const auto& [name, value] : res.headers) message.insert(name, value);
    message.keep_alive(keep_alive_);
  }

  template <class Message>
  void write(std::shared_ptr<Message> message) {
    stream_.expires_after(limits_.write);
    http::async_write(stream_, *message, [self = shared_from_this(), message](beast::error_code ec, size_t) {
      if (ec || !self->keep_alive_) return self->close();
      self->wait_next_request();
    });
  }

  // Closing a socket that still holds unread bytes resets the connection, and a client still sending a
  // refused body would lose the answer sent to it. So the sending side is shut and what still comes is read
  // and dropped until the client closes, within one silence limit in all.
  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(limits_.body_silence);
    drain();
  }

  void drain() {
    buffer_.clear();
    stream_.async_read_some(buffer_.prepare(kFirstRead), [self = shared_from_this()](beast::error_code ec, size_t) {
      if (!ec) self->drain();
    });
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::shared_ptr<Core> core_;
  ServerLimits limits_;
  std::shared_ptr<void> place_;  // this connection's place in the count, handed on to the feed
  std::optional<http::request_parser<http::string_body>> parser_;
  bool keep_alive_ = true;
  bool head_ = false;
};

// Accepts connections, each on its own strand of the worker threads, for as long as the listener works.
// A connection beyond the counts is closed as soon as it is taken, so the queue never fills behind it.
class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(tcp::acceptor acceptor, std::shared_ptr<Core> core, const ServerLimits& limits)
      : acceptor_(std::move(acceptor)),
        retry_(acceptor_.get_executor()),
        core_(std::move(core)),
        limits_(limits),
        count_(std::make_shared<ConnectionCount>(limits)) {}

  void accept() {
    acceptor_.async_accept(asio::make_strand(core_->runtime->workers),
                           [self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
                             self->on_accept(ec, std::move(socket));
                           });
  }

 private:
  void on_accept(beast::error_code ec, tcp::socket socket) {
    if (!ec) {
      beast::error_code ignored;
      auto peer = socket.remote_endpoint(ignored);
      auto place = ignored ? nullptr : count_->admit(peer.address());
      if (!place) {
        socket.close(ignored);
        return accept();
      }
      socket.set_option(tcp::no_delay(true), ignored);  // each feed message goes out as soon as it is written
      std::make_shared<HttpSession>(std::move(socket), core_, limits_, std::move(place))->start();
      return accept();
    }
    if (ec == asio::error::bad_descriptor || ec == asio::error::invalid_argument ||
        ec == asio::error::operation_aborted) {
      std::fprintf(stderr, "OBS server stopped: %s\n", ec.message().c_str());
      return;
    }
    // Out of descriptors or memory, or a connection gone before it was taken: try again shortly, without
    // spinning while the cause lasts.
    retry_.expires_after(std::chrono::milliseconds(100));
    retry_.async_wait([self = shared_from_this()](beast::error_code) { self->accept(); });
  }

  tcp::acceptor acceptor_;
  asio::steady_timer retry_;
  std::shared_ptr<Core> core_;
  ServerLimits limits_;
  std::shared_ptr<ConnectionCount> count_;
};

std::optional<tcp::acceptor> bind_first_free(asio::any_io_executor ex, const asio::ip::address_v4& host, uint16_t first) {
  uint32_t last = std::min<uint32_t>(uint32_t(first) + kPortsTried - 1, 65535);
  for (uint32_t port = first; port <= last; ++port) {
    tcp::acceptor acceptor(ex);
    beast::error_code ec;
    acceptor.open(tcp::v4(), ec);
    if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind({host, uint16_t(port)}, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (!ec) return acceptor;
  }
  return std::nullopt;
}

}  // namespace

void run_local_server(std::shared_ptr<Core> core) {
  core->runtime->spawn([core] {
    uint16_t port;
    bool lan;
    {
      auto s = core->settings.lock();
      port = s->port;
      lan = s->lan;
    }
    auto host = lan ? asio::ip::address_v4::any() : asio::ip::address_v4::loopback();
    auto acceptor = bind_first_free(core->runtime->workers.get_executor(), host, port);
    if (!acceptor) {
      std::fprintf(stderr, "could not open a port for the OBS pages\n");
      return;
    }
    // The port really bound: with a port setting of 0 the system chose it.
    core->server_port.store(acceptor->local_endpoint().port());
    auto limits = server_limits(core->endpoints.limit_scale);
    std::make_shared<Listener>(std::move(*acceptor), core, limits)->accept();
  });
}
