#pragma once
// The connected byte stream of one publishing connection: plain TCP or TLS over TCP, used through the same
// four steps. All of its operations run on the strand of the run that owns it, so a read and a write never
// run at the same instant; one read and one write may be outstanding together.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <memory>
#include <optional>
#include <string>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

class ByteStream {
 public:
  explicit ByteStream(tcp::socket socket) : tcp_(std::move(socket)) {}
  ByteStream(std::shared_ptr<asio::ssl::context> context, asio::ssl::stream<tcp::socket> tls)
      : context_(std::move(context)), tls_(std::move(tls)) {}

  // Read failures come back as error codes: the end of the stream is error::eof (or a TLS truncation).
  template <class Handler>
  void async_read_some(asio::mutable_buffer buffer, Handler&& handler) {
    if (tls_) tls_->async_read_some(buffer, std::forward<Handler>(handler));
    else tcp_->async_read_some(buffer, std::forward<Handler>(handler));
  }
  asio::awaitable<std::pair<boost::system::error_code, size_t>> read_some(asio::mutable_buffer buffer);
  // Writes everything or throws RtmpError("Connection lost: ...").
  asio::awaitable<void> write_all(asio::const_buffer bytes);
  // Reads exactly `buffer.size()` bytes; answers false on any failure or early end.
  asio::awaitable<bool> read_exactly(asio::mutable_buffer buffer);
  // Polite end: the TLS close notice or the TCP write shutdown; failures ignored, bounded in time.
  asio::awaitable<void> shutdown();
  void close();

 private:
  tcp::socket& socket() { return tls_ ? tls_->next_layer() : *tcp_; }
  std::optional<tcp::socket> tcp_;
  std::shared_ptr<asio::ssl::context> context_;
  std::optional<asio::ssl::stream<tcp::socket>> tls_;
};

// True for the end of the stream as either kind of stream reports it.
bool is_end_of_stream(const boost::system::error_code& ec);
