// The whole client lives in this one file: Beast is slow to compile, so no other file includes it.
#include "net/http_client.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <cctype>

#include "base/ascii.h"

namespace {

namespace net = boost::asio;
namespace ssl = net::ssl;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

// Five redirects may be followed, so one call sends at most six requests.
constexpr int kMaxRedirects = 5;

// The parts of an address as the later steps need them. The host is in lower case, the port is
// checked decimal text, and the target is never empty and begins with "/".
struct Url {
  std::string host;  // without brackets
  std::string port;
  std::string target;
  std::string host_header;
  bool host_is_ip = false;
};

bool has_https_scheme(const std::string& url) { return ascii_lower(url.substr(0, 8)) == "https://"; }

// After the scheme, "Host:8443?q=1#top" gives the host "host", the port "8443", the target "/?q=1"
// and the host header "host:8443". The fragment is dropped, as it is not part of a request.
Url parse_url(const std::string& text) {
  if (!has_https_scheme(text)) throw HttpError("only https:// addresses are accepted: " + text);
  auto invalid = [&] { return HttpError("invalid address: " + text); };
  // A space or line break would otherwise end up inside the request line or the Host header.
  if (std::any_of(text.begin(), text.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; })) throw invalid();

  std::string rest = text.substr(8);
  rest = rest.substr(0, rest.find('#'));
  const size_t target_start = rest.find_first_of("/?");
  const std::string authority = rest.substr(0, target_start);
  Url url;
  url.target = target_start == std::string::npos ? "/" : rest.substr(target_start);
  if (url.target[0] == '?') url.target.insert(0, "/");
  if (authority.find('@') != std::string::npos) throw invalid();

  size_t port_colon;
  // An IPv6 address has colons of its own, so its port is looked for only after the bracket.
  // "[::1]:8443" gives the host "::1" and the port "8443"; "[::1]" alone gets 443.
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    if (close == std::string::npos) throw invalid();
    url.host = authority.substr(1, close - 1);
    port_colon = authority.size() > close + 1 ? close + 1 : std::string::npos;
    if (port_colon != std::string::npos && authority[port_colon] != ':') throw invalid();
  } else {
    port_colon = authority.rfind(':');
    url.host = authority.substr(0, port_colon);
  }
  url.host = ascii_lower(url.host);
  url.port = port_colon == std::string::npos ? "443" : authority.substr(port_colon + 1);
  // The tests run from left to right: std::stoi is reached only with one to five digits, so it
  // cannot throw. "70000" gets that far and is refused by the range.
  const bool port_ok = !url.port.empty() && url.port.size() <= 5 &&
                       std::all_of(url.port.begin(), url.port.end(), [](unsigned char c) { return std::isdigit(c); }) &&
                       std::stoi(url.port) >= 1 && std::stoi(url.port) <= 65535;
  if (url.host.empty() || !port_ok) throw invalid();

  beast::error_code ec;
  const auto address = net::ip::make_address(url.host, ec);
  url.host_is_ip = !ec;
  // The host is stored without brackets for the lookup and the certificate check; an IPv6 address
  // gets them back for the header. The default port is left out.
  url.host_header = url.host_is_ip && address.is_v6() ? "[" + url.host + "]" : url.host;
  if (url.port != "443") url.host_header += ":" + url.port;
  return url;
}

// A Location value may be absolute, scheme-relative, host-relative or relative to the current path.
std::string resolve_location(const Url& base, const std::string& location) {
  const size_t colon = location.find(':');
  const size_t separator = location.find_first_of("/?#");
  // A colon counts as the end of a scheme only before the first separator, so "/a:b" is still a
  // path. With no separator the position is npos, the largest value, and the comparison holds.
  // Other schemes are returned as they are, and fetch refuses them.
  if (colon != std::string::npos && colon > 0 && colon < separator) return location;
  if (location.starts_with("//")) return "https:" + location;
  const std::string origin = "https://" + base.host_header;
  if (location.starts_with("/")) return origin + location;
  const std::string path = base.target.substr(0, base.target.find('?'));
  if (location.starts_with("?")) return origin + path + location;
  // Replaces what follows the last slash: with the base target "/a/b?x=1", "c" leads to "/a/c",
  // while "?y=2" in the line above leads to "/a/b?y=2".
  return origin + path.substr(0, path.rfind('/') + 1) + location;
}

bool is_redirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

// Running out of time shows in two ways: the stream's timer gives beast's timeout, and a lookup
// stopped by the timer in open gives operation_aborted. Both read "timed out"; other errors name
// the step that failed.
HttpError failure(const char* step, const beast::error_code& ec, Clock::time_point deadline) {
  if (ec == beast::error::timeout || (ec == net::error::operation_aborted && Clock::now() >= deadline)) {
    return HttpError("timed out");
  }
  return HttpError(std::string(step) + ": " + ec.message());
}

HttpError body_too_large(size_t limit) {
  return HttpError("response body larger than the limit of " + std::to_string(limit) + " bytes");
}

// What one request and its response need; fetch makes a new one for each redirect. The buffer
// stays with the parser because reading the head may already bring in the first bytes of the body,
// which read_body must then find there.
struct Connection {
  Connection(const net::any_io_executor& executor, ssl::context& tls) : stream(executor, tls) {}
  beast::ssl_stream<beast::tcp_stream> stream;
  beast::flat_buffer buffer;
  http::response_parser<http::buffer_body> parser;
};

net::awaitable<void> open(Connection& connection, const Url& url, Clock::time_point deadline) {
  const auto executor = co_await net::this_coro::executor;
  beast::error_code ec;
  // With redirect_error a failed step fills ec instead of throwing, so ec has to be tested after
  // each step, before the next one overwrites it.
  auto use = net::redirect_error(net::use_awaitable, ec);

  // Name lookup is the one step the stream's own timer does not cover.
  tcp::resolver resolver(executor);
  net::steady_timer lookup_limit(executor, deadline);
  lookup_limit.async_wait([&resolver](beast::error_code timer_ec) {
    if (!timer_ec) resolver.cancel();
  });
  const auto endpoints = co_await resolver.async_resolve(url.host, url.port, use);
  lookup_limit.cancel();
  if (ec) throw failure("name lookup failed", ec, deadline);

  auto& socket = beast::get_lowest_layer(connection.stream);
  socket.expires_at(deadline);  // covers connect, handshake, writing and every read that follows
  co_await socket.async_connect(endpoints, use);
  if (ec) throw failure("connection failed", ec, deadline);

  SSL* ssl = connection.stream.native_handle();
  // Must be set before the handshake. verify_peer alone checks the certificate chain; these calls
  // tie the certificate to the host asked for. An IP address is matched as an address and sends no
  // server name, since that TLS field carries host names only.
  if (url.host_is_ip) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), url.host.c_str());
  } else {
    SSL_set_tlsext_host_name(ssl, url.host.c_str());
    SSL_set1_host(ssl, url.host.c_str());
  }
  co_await connection.stream.async_handshake(ssl::stream_base::client, use);
  if (ec) {
    // A refused certificate also shows up as a failed handshake, so the verify result is looked at
    // first to give the real reason.
    const long verdict = SSL_get_verify_result(ssl);
    if (verdict != X509_V_OK) throw HttpError(std::string("certificate verify failed: ") + X509_verify_cert_error_string(verdict));
    throw failure("TLS handshake failed", ec, deadline);
  }
}

// Sends the request and reads the response only up to the end of its headers, so that fetch can
// follow a redirect or ask on_head before any body is taken in.
net::awaitable<HttpResponse> exchange_head(Connection& connection, const Url& url, const std::string& method,
                                           const std::string& body, const HttpRequest& request,
                                           const HttpClientConfig& config, Clock::time_point deadline) {
  beast::error_code ec;
  auto use = net::redirect_error(net::use_awaitable, ec);

  http::request<http::string_body> message;
  message.method_string(method);
  message.target(url.target);
  message.version(11);
  message.set(http::field::host, url.host_header);
  message.set(http::field::user_agent, config.user_agent);
  message.set(http::field::accept, "*/*");
  // Set after the defaults, so a header of the caller replaces the host, user agent or accept
  // value of the same name.
  for (const auto& [name, value] : request.headers) message.set(name, value);
  message.body() = body;
  // Derives the length headers from the body, so it has to come after the body is set.
  message.prepare_payload();
  co_await http::async_write(connection.stream, message, use);
  if (ec) throw failure("sending the request failed", ec, deadline);

  connection.parser.body_limit(boost::none);  // the limit is counted by read_body, after on_head had its say
  co_await http::async_read_header(connection.stream, connection.buffer, connection.parser, use);
  if (ec) throw failure("reading the response failed", ec, deadline);

  const auto& head = connection.parser.get();
  HttpResponse response;
  response.status = static_cast<int>(head.result_int());
  for (const auto& field : head) {
    // Names are stored in lower case, which the search for "location" in fetch relies on. A
    // repeated header is joined: the values "a" and "b" become "a, b".
    auto [it, added] = response.headers.try_emplace(ascii_lower(field.name_string()), field.value());
    if (!added) it->second += ", " + std::string(field.value());
  }
  co_return response;
}

// Reads the body in pieces, which go to on_data if there is one, else into response.body. A body
// of exactly max_body bytes is accepted.
net::awaitable<void> read_body(Connection& connection, const HttpRequest& request, HttpResponse& response,
                               Clock::time_point deadline) {
  auto& parser = connection.parser;
  // An announced length over the limit is refused before any of the body is read. A chunked
  // response announces none, so the count in the loop is needed as well.
  if (parser.content_length() && *parser.content_length() > request.max_body) throw body_too_large(request.max_body);
  beast::error_code ec;
  auto use = net::redirect_error(net::use_awaitable, ec);
  char piece[16384];
  size_t received = 0;
  while (!parser.is_done()) {
    // The parser moves these two fields as it fills the piece, so they are set again for each
    // read.
    parser.get().body().data = piece;
    parser.get().body().size = sizeof piece;
    co_await http::async_read_some(connection.stream, connection.buffer, parser, use);
    // need_buffer only says that the piece is full; the rest comes with the next round.
    if (ec == http::error::need_buffer) ec = {};
    if (ec) throw failure("reading the response failed", ec, deadline);
    // After the read, the size field holds the space left over: with 6384 left of 16384, 10000
    // bytes arrived.
    const size_t size = sizeof piece - parser.get().body().size;
    received += size;
    // Tested before the piece is handed on, so on_data never gets bytes past the limit, though it
    // may already have had earlier pieces.
    if (received > request.max_body) throw body_too_large(request.max_body);
    if (size == 0) continue;
    if (!request.on_data) {
      response.body.append(piece, size);
    } else if (!request.on_data(piece, size)) {
      // A false from on_data ends the reading without an error; the response is still returned.
      co_return;
    }
  }
}

// Follows redirects until a response is final. The one deadline covers all the hops together and
// is not renewed. Error statuses such as 404 are returned like any other response; only failed
// steps throw.
net::awaitable<HttpResponse> fetch(ssl::context& tls, const HttpClientConfig& config, const HttpRequest& request,
                                   Clock::time_point deadline) {
  const auto executor = co_await net::this_coro::executor;
  std::string address = request.url;
  std::string method = request.method;
  std::string body = request.body;
  for (int redirects = 0;; ++redirects) {
    const Url url = parse_url(address);
    Connection connection(executor, tls);
    co_await open(connection, url, deadline);
    HttpResponse response = co_await exchange_head(connection, url, method, body, request, config, deadline);

    const auto location = response.headers.find("location");
    // A redirect status without a Location header is treated as the final response.
    if (is_redirect(response.status) && location != response.headers.end()) {
      if (redirects == kMaxRedirects) throw HttpError("too many redirects (more than 5)");
      address = resolve_location(url, location->second);
      if (!has_https_scheme(address)) throw HttpError("redirect to a non-HTTPS address refused: " + address);
      // 303 turns into a GET whatever the method was, 301 and 302 only after a POST, and the body
      // goes with it. 307 and 308 repeat the method and body unchanged.
      if (response.status == 303 || ((response.status == 301 || response.status == 302) && method == "POST")) {
        method = "GET";
        body.clear();
      }
      continue;
    }
    // on_head sees only the final response. If it answers false, the body is not read and the
    // response comes back with an empty one.
    if (!request.on_head || request.on_head(response)) co_await read_body(connection, request, response, deadline);
    co_return response;
  }
}

// The extra file adds to the system's trusted certificates and does not replace them. If it cannot
// be loaded, the HttpError leaves the HttpClient constructor.
ssl::context make_tls(const HttpClientConfig& config) {
  ssl::context tls(ssl::context::tls_client);
  tls.set_verify_mode(ssl::verify_peer);
  try {
    tls.set_default_verify_paths();
    if (!config.extra_ca_file.empty()) tls.load_verify_file(config.extra_ca_file);
  } catch (const boost::system::system_error& e) {
    throw HttpError("cannot load trusted certificates: " + std::string(e.what()));
  }
  return tls;
}

}  // namespace

struct HttpClient::Impl {
  HttpClientConfig config;
  ssl::context tls;  // shared read-only by every call; OpenSSL allows that across threads
};

HttpClient::HttpClient(HttpClientConfig config) : impl_(std::make_unique<Impl>(Impl{config, make_tls(config)})) {}
HttpClient::~HttpClient() = default;

// Blocks the calling thread until the exchange is over. Each call has its own io_context, so calls
// on several threads share only the config and the TLS context. The deadline is fixed here, before
// the name lookup, from the request's timeout or else the configured one.
HttpResponse HttpClient::send(const HttpRequest& request) const {
  const auto deadline = Clock::now() + request.timeout.value_or(impl_->config.total_timeout);
  net::io_context io(1);
  std::exception_ptr error;
  HttpResponse response;
  net::co_spawn(io, fetch(impl_->tls, impl_->config, request, deadline),
                [&](std::exception_ptr e, HttpResponse r) {
                  error = e;
                  response = std::move(r);
                });
  // Returns when the coroutine has ended, so the references it holds to request and to these
  // locals stay valid throughout. An exception from it, also one thrown by on_head or on_data, is
  // then passed on to the caller.
  io.run();
  if (error) std::rethrow_exception(error);
  return response;
}
