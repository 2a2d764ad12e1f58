/*
 * Runs the whole set-up as one chain of coroutines: split the address, resolve, connect, wrap in
 * TLS if asked, then handshake, commands and metadata on a single RtmpConnection. The order in
 * publish() is the protocol's, since each await_result or status wait must see its reply before
 * the next step may use it. Steps report failure by throwing, and connect_publish turns the
 * exception into the text its caller receives. No step has a time limit of its own, so a silent
 * server is waited on until the caller abandons the coroutine.
 */
#include "stream/publish.h"

#include <netdb.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace {

// Makes a failed wait return its error_code as a value, so the caller can add the host name or try
// the next endpoint instead of catching an exception.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
constexpr const char* kFlashVer = "FMLE/3.0 (compatible; Velkoran Rere)";
constexpr const char* kEncoder = "Velkoran Rere";

// One leading '+' is accepted, and an empty text or any other non-digit is refused. The range
// check runs after each digit, so the sum cannot overflow: "65536" reaches 6553, then 65536, and
// is refused there.
std::optional<uint16_t> parse_port(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + uint32_t(c - '0');
    if (value > 65535) return std::nullopt;
  }
  return uint16_t(value);
}

// Checks the form only, without a lookup. One trailing dot is allowed. The loop runs while start
// <= size so that an empty last label is still seen: "a..b" and "." both fail on an empty label,
// while "a.b" ends with start at 4, past its size of 3.
bool is_dns_name(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  if (host.back() == '.') host.remove_suffix(1);
  size_t start = 0;
  while (start <= host.size()) {
    size_t end = host.find('.', start);
    if (end == std::string_view::npos) end = host.size();
    std::string_view label = host.substr(start, end - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label)
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) return false;
    start = end + 1;
  }
  return true;
}

bool is_ip_address(const std::string& host) {
  boost::system::error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

using Resolved = std::vector<tcp::endpoint>;
using ResolveChannel = asio::experimental::concurrent_channel<void(boost::system::error_code, std::string, Resolved)>;

// The platform's name resolution on the blocking pool; the wait for it can be abandoned at any time.
asio::awaitable<Resolved> resolve(const std::string& host, uint16_t port, asio::any_io_executor blocking) {
  // Shared with the posted job, because getaddrinfo cannot be interrupted and may finish after
  // this coroutine is gone. With room for one result, try_send succeeds even when nobody is
  // receiving yet, and the concurrent kind allows the send from another thread.
  auto channel = std::make_shared<ResolveChannel>(co_await asio::this_coro::executor, 1);
  // Host and port are captured by copy, since the caller's string may no longer exist when the job
  // runs.
  asio::post(blocking, [channel, host, port] {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type getaddrinfo would list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list);
    Resolved found;
    std::string why;
    if (rc != 0) {
      // EAI_SYSTEM means that the real cause is in errno, so it must be read before another call
      // can change it.
      why = rc == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(rc);
    } else {
      for (addrinfo* a = list; a; a = a->ai_next) {
        tcp::endpoint ep;
        std::memcpy(ep.data(), a->ai_addr, a->ai_addrlen);
        ep.resize(a->ai_addrlen);
        found.push_back(ep);
      }
      ::freeaddrinfo(list);
    }
    channel->try_send(boost::system::error_code{}, why, found);
  });
  auto [ec, why, found] = co_await channel->async_receive(kTuple);
  if (ec) throw RtmpError("Could not reach " + host + ": " + ec.message());
  if (!why.empty()) throw RtmpError("Could not reach " + host + ": " + why);
  if (found.empty()) throw RtmpError("Could not reach " + host + ": could not resolve to any address");
  co_return found;
}

// Tries the addresses in the resolver's order and keeps the first that connects. If none does, the
// error shown is that of the last one tried; resolve() never returns an empty list, so there is
// one.
asio::awaitable<tcp::socket> connect_tcp(const ServerAddress& a, asio::any_io_executor blocking) {
  Resolved endpoints = co_await resolve(a.host, a.port, blocking);
  tcp::socket socket(co_await asio::this_coro::executor);
  boost::system::error_code last;
  for (const auto& ep : endpoints) {
    boost::system::error_code ignored;
    // A failed connect leaves the socket open for that endpoint's address family. Closing it lets
    // async_connect open it afresh, so an IPv6 address can be followed by an IPv4 one.
    socket.close(ignored);
    auto [ec] = co_await socket.async_connect(ep, kTuple);
    if (!ec) {
      socket.set_option(tcp::no_delay(true), ignored);
      co_return std::move(socket);
    }
    last = ec;
  }
  throw RtmpError("Could not reach " + a.host + ": " + last.message());
}

asio::awaitable<std::shared_ptr<ByteStream>> open_stream(const ServerAddress& a, const PublishTarget& target) {
  tcp::socket socket = co_await connect_tcp(a, target.blocking);
  if (!a.secure) co_return std::make_shared<ByteStream>(std::move(socket));
  bool ip = is_ip_address(a.host);
  if (!ip && !is_dns_name(a.host)) throw RtmpError("Bad server name.");

  auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
  SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION);
  boost::system::error_code ignored;
  context->set_default_verify_paths(ignored);
  if (!target.extra_ca_file.empty()) context->load_verify_file(target.extra_ca_file, ignored);
  context->set_verify_mode(asio::ssl::verify_peer);
  asio::ssl::stream<tcp::socket> tls(std::move(socket), *context);
  // Server name indication carries DNS names only, so it is left out for an IP address.
  if (!ip) SSL_set_tlsext_host_name(tls.native_handle(), a.host.c_str());
  // OpenSSL's own name check, so a certificate for another name is reported as such.
  X509_VERIFY_PARAM* check = SSL_get0_param(tls.native_handle());
  // An IP address is compared with the certificate's address entries and a name with its host
  // names, so each needs its own call. Both must be set before the handshake, which does the
  // checking.
  if (ip) X509_VERIFY_PARAM_set1_ip_asc(check, a.host.c_str());
  else X509_VERIFY_PARAM_set1_host(check, a.host.c_str(), a.host.size());
  auto [ec] = co_await tls.async_handshake(asio::ssl::stream_base::client, kTuple);
  if (ec) {
    std::string why = ec.message();
    // The handshake error alone says little about a refused certificate; the verify result adds
    // the cause, such as expiry or a name mismatch.
    long verify = SSL_get_verify_result(tls.native_handle());
    if (verify != X509_V_OK) why += " (" + std::string(X509_verify_cert_error_string(verify)) + ")";
    throw RtmpError("Secure connection failed: " + why);
  }
  co_return std::make_shared<ByteStream>(std::move(context), std::move(tls));
}

// C0 is the single byte 3 and C1 has 1536 bytes, so 1537 are sent. The answer is S0, S1 and S2: 1
// + 1536 + 1536 = 3073 bytes. C2 must echo S1, which is why the last write starts at offset 1 and
// is 1536 long.
asio::awaitable<void> handshake(ByteStream& stream) {
  std::vector<uint8_t> c0c1{3};
  auto c1 = handshake_c1();
  c0c1.insert(c0c1.end(), c1.begin(), c1.end());
  co_await stream.write_all(asio::buffer(c0c1));
  std::vector<uint8_t> s0s1s2(3073);
  if (!co_await stream.read_exactly(asio::buffer(s0s1s2)))
    throw RtmpError("The server closed the connection during the handshake.");
  co_await stream.write_all(asio::buffer(s0s1s2.data() + 1, 1536));
}

std::string payload(const AmfBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

// The outcome of publish arrives as an onStatus command, not as a numbered reply, so await_result
// cannot be used. A code such as "NetStream.Publish.BadName" contains a refusal word and throws;
// codes that match neither test are passed over and the wait goes on.
asio::awaitable<void> wait_for_publish_start(RtmpConnection& conn) {
  for (;;) {
    RtmpMessage m = co_await read_message(conn);
    if (m.type_id != kCommandAmf0) continue;
    auto values = amf0_decode_all(m.payload);
    if (values.empty() || !amf0_as_string(values[0]) || *amf0_as_string(values[0]) != "onStatus") continue;
    std::string code;
    if (values.size() >= 4)
      if (const Amf0Value* c = find_property(values[3], "code"))
        if (const std::string* s = amf0_as_string(*c)) code = *s;
    if (code == "NetStream.Publish.Start") co_return;
    for (const char* word : {"Fail", "BadName", "Rejected", "Error"}) {
      if (contains(code, word)) throw RtmpError(status_description(values).value_or(code) + ". Check the stream key.");
    }
  }
}

// The messages of the set-up, built outside the coroutine.
std::string connect_payload(const ServerAddress& a) {
  std::array<Amf0EncodedProperty, 4> object{{{"app", amf0_string(a.app)},
                                             {"type", amf0_string("nonprivate")},
                                             {"flashVer", amf0_string(kFlashVer)},
                                             {"tcUrl", amf0_string(a.tc_url)}}};
  return payload(amf0_concat({amf0_string("connect"), amf0_number(1), amf0_object(object)}));
}

// Shared by releaseStream and FCPublish, which differ only in name and transaction number.
std::string stream_command(const char* name, double transaction, const std::string& key) {
  return payload(amf0_concat({amf0_string(name), amf0_number(transaction), amf0_null(), amf0_string(key)}));
}

std::string create_stream_payload() {
  return payload(amf0_concat({amf0_string("createStream"), amf0_number(4), amf0_null()}));
}

std::string publish_payload(const std::string& key) {
  return payload(amf0_concat({amf0_string("publish"), amf0_number(5), amf0_null(), amf0_string(key), amf0_string("live")}));
}

// Describes the stream to the server, so the values must agree with what the encoder really sends.
// Stereo is true from two channels up, so mono gives false.
std::string metadata_payload(const Meta& meta) {
  std::array<Amf0EncodedProperty, 11> metadata{{
      {"width", amf0_number(meta.width)},
      {"height", amf0_number(meta.height)},
      {"framerate", amf0_number(meta.fps)},
      {"videocodecid", amf0_number(7)},
      {"videodatarate", amf0_number(meta.videoKbps)},
      {"audiocodecid", amf0_number(10)},
      {"audiodatarate", amf0_number(meta.audioKbps)},
      {"audiosamplerate", amf0_number(meta.sampleRate)},
      {"audiosamplesize", amf0_number(16)},
      {"stereo", amf0_boolean(meta.channels >= 2)},
      {"encoder", amf0_string(kEncoder)},
  }};
  return payload(amf0_concat({amf0_string("@setDataFrame"), amf0_string("onMetaData"), amf0_ecma_array(metadata)}));
}

asio::awaitable<RtmpConnection> publish(const PublishTarget& target, const std::string& key, const Meta& meta) {
  auto split = split_server_address(target.address);
  // The refusal is thrown so that a bad address leaves by the same path as a network failure.
  if (auto* refusal = std::get_if<std::string>(&split)) throw RtmpError(*refusal);
  const ServerAddress& a = std::get<ServerAddress>(split);

  RtmpConnection conn;
  conn.stream = co_await open_stream(a, target);
  co_await handshake(*conn.stream);
  // The payload is the new chunk size as four big-endian bytes, 0x1000 = 4096. The explicit length
  // is needed because the text begins with a zero byte.
  co_await write_message(conn, 2, kSetChunkSize, 0, 0, std::string("\x00\x00\x10\x00", 4));

  co_await write_message(conn, 3, kCommandAmf0, 0, 0, connect_payload(a));
  co_await await_result(conn, 1);
  // Transactions 2 and 3 are not waited for. Their replies, even an "_error", are skipped by the
  // wait for number 4 below, so a server that does not know these commands can still be used.
  co_await write_message(conn, 3, kCommandAmf0, 0, 0, stream_command("releaseStream", 2, key));
  co_await write_message(conn, 3, kCommandAmf0, 0, 0, stream_command("FCPublish", 3, key));
  co_await write_message(conn, 3, kCommandAmf0, 0, 0, create_stream_payload());
  auto created = co_await await_result(conn, 4);
  // Stays 1 when the reply has no number in its fourth value. The id must be settled before
  // publish, which is sent on that stream.
  conn.stream_id = 1;
  if (created.size() >= 4)
    if (const double* id = amf0_as_number(created[3])) conn.stream_id = amf0_to_u32(*id);

  co_await write_message(conn, 4, kCommandAmf0, 0, conn.stream_id, publish_payload(key));
  co_await wait_for_publish_start(conn);
  co_await write_message(conn, 4, kDataAmf0, 0, conn.stream_id, metadata_payload(meta));
  co_return conn;
}

}  // namespace

std::variant<ServerAddress, std::string> split_server_address(std::string_view address) {
  ServerAddress a;
  std::string_view rest;
  if (address.rfind("rtmps://", 0) == 0) {
    a.secure = true;
    rest = address.substr(8);
  } else if (address.rfind("rtmp://", 0) == 0) {
    rest = address.substr(7);
  } else {
    return std::string("The server address must start with rtmp:// or rtmps://");
  }
  size_t slash = rest.find('/');
  a.authority = std::string(rest.substr(0, slash));
  if (slash != std::string_view::npos) a.app = std::string(rest.substr(slash + 1));
  size_t colon = a.authority.rfind(':');
  a.host = a.authority.substr(0, colon);
  if (colon == std::string::npos) {
    a.port = a.secure ? 443 : 1935;
  } else {
    // A colon with nothing after it is refused here too, not given the default port.
    auto port = parse_port(std::string_view(a.authority).substr(colon + 1));
    if (!port) return std::string("Bad port in the server address.");
    a.port = *port;
  }
  // Rebuilt from the parts, so the port appears only if the operator wrote it, and a slash follows
  // the authority even when the app is empty.
  a.tc_url = std::string(a.secure ? "rtmps" : "rtmp") + "://" + a.authority + "/" + a.app;
  return a;
}

std::vector<uint8_t> handshake_c1() {
  std::vector<uint8_t> c1(1536, 0);
  // The first eight bytes stay zero. The rest is a fixed pattern: byte 8 is 7 * 8 + 13 = 69, and
  // byte 35 is 258 % 256 = 2.
  for (size_t i = 8; i < c1.size(); ++i) c1[i] = uint8_t((7 * i + 13) % 256);
  return c1;
}

std::optional<std::string> status_description(const std::vector<Amf0Value>& values) {
  for (const auto& v : values)
    if (const Amf0Value* d = find_property(v, "description"))
      if (const std::string* s = amf0_as_string(*d)) return *s;
  return std::nullopt;
}

// Messages for other transactions are dropped, not kept, so replies must be awaited in the order
// the server sends them.
asio::awaitable<std::vector<Amf0Value>> await_result(RtmpConnection& conn, uint32_t transaction) {
  for (;;) {
    RtmpMessage m = co_await read_message(conn);
    if (m.type_id != kCommandAmf0) continue;
    auto values = amf0_decode_all(m.payload);
    // A reply is the command's name and its transaction number at least; anything shorter answers nothing.
    if (values.size() < 2) continue;
    const double* n = amf0_as_number(values[1]);
    // The number is compared before the name, so an "_error" for another command does not end this
    // wait. A transaction that is not a number counts as 0.
    if ((n ? amf0_to_u32(*n) : 0) != transaction) continue;
    if (const std::string* name = amf0_as_string(values[0]); name && *name == "_error")
      throw RtmpError(status_description(values).value_or("The server refused the connection."));
    co_return values;
  }
}

// The parameters are taken by value because publish() holds references to them across its waits;
// the copies live in this coroutine's frame until it ends.
asio::awaitable<std::variant<RtmpConnection, std::string>> connect_publish(PublishTarget target, std::string key,
                                                                           Meta meta) {
  try {
    co_return co_await publish(target, key, meta);
  } catch (const RtmpError& e) {
    co_return std::string(e.what());
  } catch (const boost::system::system_error& e) {
    co_return "Connection lost: " + e.code().message();
  }
}
