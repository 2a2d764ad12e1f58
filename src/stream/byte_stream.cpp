/*
 * Carries one connection's bytes over whichever of `tcp_` and `tls_` its constructor filled; each
 * operation picks the TLS stream when there is one. Failures reach the caller in different forms:
 * `write_all` throws, `read_some` hands back the code and `read_exactly` folds it into false.
 * `shutdown` ends the sending side and leaves the socket open, so `close` has to follow.
 */
#include "stream/byte_stream.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "stream/chunk_stream.h"

using namespace asio::experimental::awaitable_operators;

namespace {
// Makes an awaited operation return its error code as a value instead of throwing it.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
}

bool is_end_of_stream(const boost::system::error_code& ec) {
  return ec == asio::error::eof || ec == asio::ssl::error::stream_truncated;
}

asio::awaitable<void> ByteStream::write_all(asio::const_buffer bytes) {
  auto [ec, n] = tls_ ? co_await asio::async_write(*tls_, bytes, kTuple)
                      : co_await asio::async_write(*tcp_, bytes, kTuple);
  if (ec) throw RtmpError("Connection lost: " + ec.message());
}

asio::awaitable<std::pair<boost::system::error_code, size_t>> ByteStream::read_some(asio::mutable_buffer buffer) {
  auto [ec, n] = tls_ ? co_await tls_->async_read_some(buffer, kTuple) : co_await tcp_->async_read_some(buffer, kTuple);
  co_return std::pair{ec, n};
}

asio::awaitable<bool> ByteStream::read_exactly(asio::mutable_buffer buffer) {
  auto [ec, n] = tls_ ? co_await asio::async_read(*tls_, buffer, kTuple)
                      : co_await asio::async_read(*tcp_, buffer, kTuple);
  co_return !ec && n == buffer.size();
}

asio::awaitable<void> ByteStream::shutdown() {
  boost::system::error_code ignored;
  if (tls_) {
    // The close notice is sent at once; a server that never answers it does not hold the run up.
    asio::steady_timer limit(co_await asio::this_coro::executor, std::chrono::milliseconds(500));
    // Whichever finishes first cancels the other, so the wait ends after 500 ms at the latest.
    co_await (tls_->async_shutdown(kTuple) || limit.async_wait(kTuple));
  }
  socket().shutdown(tcp::socket::shutdown_send, ignored);
}

void ByteStream::close() {
  boost::system::error_code ignored;
  socket().close(ignored);
}
