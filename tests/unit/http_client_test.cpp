// The HTTPS client against a loopback Beast server whose certificates are made here, at test time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "net/http_client.h"

namespace {

namespace net = boost::asio;
namespace ssl = net::ssl;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

// ---- a test certificate authority and two server certificates ----

struct Key {
  // Each Key owns a newly generated EC key and frees it in the destructor, so keys are passed by
  // reference. A copy would free the same pointer twice.
  EVP_PKEY* pkey = EVP_EC_gen("P-256");
  ~Key() { EVP_PKEY_free(pkey); }
};

// Owns the X509 object in the same way as Key does. It starts blank, and make_cert fills it in
// place.
struct Cert {
  X509* x509 = X509_new();
  ~Cert() { X509_free(x509); }
};

// Parses `value` in OpenSSL's configuration syntax and appends the result to `cert`. The context
// names issuer and subject because some values are worked out from them: "hash" is computed from
// the subject's public key, which must therefore be set before this call.
void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  // ASSERT_NE leaves only this function, so make_cert carries on after a bad value, with the
  // failure already recorded.
  ASSERT_NE(extension, nullptr) << value;
  X509_add_ext(cert, extension, -1);
  // X509_add_ext stores a copy, so the extension made here still has to be freed.
  X509_EXTENSION_free(extension);
}

// Self-signed when issuer is null; a server certificate for `names` (subjectAltName syntax) otherwise.
void make_cert(Cert& cert, const Key& key, const char* common_name, const Cert* issuer, const Key* issuer_key,
               const char* names) {
  // Counts across calls so that certificates of one issuer get different serial numbers: the
  // authority gets 1 and the two server certificates 2 and 3.
  static long serial = 1;
  X509* x = cert.x509;
  // The version field counts from zero, so 2 means X.509 version 3, the one that allows
  // extensions.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), serial++);
  // Offsets are in seconds from now: valid since an hour ago and for another 24 hours.
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 24 * 3600);
  X509_set_pubkey(x, key.pkey);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  // Without an issuer the certificate is its own signer. The issuer name is then copied from its
  // own subject, which is why the common name is set first.
  X509* signer = issuer ? issuer->x509 : x;
  X509_set_issuer_name(x, X509_get_subject_name(signer));
  if (issuer) {
    add_extension(x, signer, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(x, signer, NID_ext_key_usage, "serverAuth");
    add_extension(x, signer, NID_subject_alt_name, names);
  } else {
    add_extension(x, signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(x, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    add_extension(x, signer, NID_subject_key_identifier, "hash");
  }
  // Signing comes last because the signature covers all fields and extensions set above. X509_sign
  // returns the signature's length, or 0 on failure.
  ASSERT_GT(X509_sign(x, (issuer_key ? issuer_key : &key)->pkey, EVP_sha256()), 0);
}

// One authority and two server certificates that share a key and an issuer. They differ in the
// names they carry, so a test that swaps one for the other checks the name comparison alone. The
// authority also goes to a PEM file, because the client takes it as a path.
struct TestAuthority {
  Key ca_key, server_key;
  Cert ca, good, wrong_name;
  std::string ca_file;

  TestAuthority() {
    // The authority has to be made first: the two server certificates copy its subject as their
    // issuer name and are signed with its key.
    make_cert(ca, ca_key, "Test Authority", nullptr, nullptr, nullptr);
    make_cert(good, server_key, "localhost", &ca, &ca_key, "DNS:localhost,IP:127.0.0.1");
    make_cert(wrong_name, server_key, "elsewhere", &ca, &ca_key, "DNS:elsewhere.test");
    // The process id keeps test processes that run at the same time from overwriting or removing
    // each other's file.
    ca_file = (std::filesystem::temp_directory_path() / ("http-test-ca-" + std::to_string(getpid()) + ".pem")).string();
    FILE* out = std::fopen(ca_file.c_str(), "w");
    PEM_write_X509(out, ca.x509);
    std::fclose(out);
  }
  ~TestAuthority() { std::filesystem::remove(ca_file); }
};

// ---- the loopback server ----
// Paths: /echo (what the client sent), /stall (never answers), /slow/<ms>, /drip (a body one piece per
// 100 ms), /hop/<n> (n redirects, alternately absolute and relative), /to-http, /bytes/<n> (with a length),
// /chunked/<n> (chunked, 1000 bytes a chunk).

std::string pattern(size_t size) {
  // The letters a to z over and over: pattern(3) is "abc" and index 26 is "a" again. As 1000 is
  // not a multiple of 26, a lost or repeated 1000-byte chunk shifts the letters and shows up in a
  // comparison.
  std::string body(size, ' ');
  for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + i % 26);
  return body;
}

// An HTTPS server run by coroutines on one thread. accept_loop starts a session for each
// connection, and session reads a request and hands it to answer. With a single thread in
// io_.run() the handlers never overlap, so they need no lock, and waits suspend only their own
// session.
class TestServer {
 public:
  // Port 0 lets the system pick a free port, which port() reads back. The acceptor already listens
  // when the constructor returns, so a client may connect at once. The accept loop is queued
  // before the thread starts, since run() returns immediately when it has no work.
  TestServer(const Cert& cert, const Key& key) : acceptor_(io_, {net::ip::make_address("127.0.0.1"), 0}) {
    SSL_CTX_use_certificate(tls_.native_handle(), cert.x509);
    SSL_CTX_use_PrivateKey(tls_.native_handle(), key.pkey);
    net::co_spawn(io_, accept_loop(), net::detached);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~TestServer() {
    // stop() makes run() return even while a session sits in a long wait such as /stall. The
    // thread must be joined before the members it uses are destroyed.
    io_.stop();
    thread_.join();
  }
  std::string port() const { return std::to_string(acceptor_.local_endpoint().port()); }
  // `host` picks the name the client sees for the same listener, and so what it compares with the
  // certificate.
  std::string url(const std::string& path, const std::string& host = "127.0.0.1") const {
    return "https://" + host + ":" + port() + path;
  }

 private:
  using Stream = beast::ssl_stream<beast::tcp_stream>;

  net::awaitable<void> accept_loop() {
    for (;;) {
      tcp::socket socket = co_await acceptor_.async_accept(net::use_awaitable);
      // Detached, so that a slow or stalled session does not hold up the next accept.
      net::co_spawn(io_, session(std::move(socket)), net::detached);
    }
  }

  // Answers one request, then the stream goes out of scope and the connection closes. A client
  // that follows a redirect has to connect again.
  net::awaitable<void> session(tcp::socket socket) {
    try {
      Stream stream(std::move(socket), tls_);
      co_await stream.async_handshake(ssl::stream_base::server, net::use_awaitable);
      beast::flat_buffer buffer;
      http::request<http::string_body> request;
      co_await http::async_read(stream, buffer, request, net::use_awaitable);
      co_await answer(stream, request);
    } catch (const std::exception&) {
      // The client went away or refused the certificate: expected in several tests.
    }
  }

  net::awaitable<void> wait(std::chrono::milliseconds time) {
    net::steady_timer timer(io_, time);
    co_await timer.async_wait(net::use_awaitable);
  }

  // The bytes are held by reference. Callers pass temporaries, which live until the whole co_await
  // expression is finished, so the buffer stays valid during the write.
  net::awaitable<void> write_raw(Stream& stream, const std::string& bytes) {
    co_await net::async_write(stream, net::buffer(bytes), net::use_awaitable);
  }

  // Picks the reply by path. Most branches only fill `response` and share the write at the end;
  // /drip and /chunked write their own raw bytes and return early. An unknown path gets 404.
  net::awaitable<void> answer(Stream& stream, const http::request<http::string_body>& request) {
    const std::string path(request.target());
    // Reads the number after the prefix: "/bytes/1000" gives 1000. Without digits there std::stoul
    // throws, session catches it, and the client sees the connection close without an answer.
    const auto number = [&](const char* prefix) { return std::stoul(path.substr(std::string(prefix).size())); };
    http::response<http::string_body> response{http::status::ok, 11};
    if (path == "/echo") {
      // Null when the client sent no server name; it is then echoed as empty.
      const char* sni = SSL_get_servername(stream.native_handle(), TLSEXT_NAMETYPE_host_name);
      response.body() = "ua=" + std::string(request[http::field::user_agent]) +
                        "\nhost=" + std::string(request[http::field::host]) +
                        "\naccept-encoding=" + std::string(request[http::field::accept_encoding]) +
                        "\nsni=" + (sni ? sni : "") + "\nmethod=" + std::string(request.method_string()) +
                        "\nbody=" + request.body();
    } else if (path == "/stall") {
      co_await wait(1h);
    } else if (path.starts_with("/slow/")) {
      co_await wait(std::chrono::milliseconds(number("/slow/")));
      response.body() = "late";
    } else if (path == "/drip") {
      // The full length is announced at once, but the 100 bytes take about a second to arrive. No
      // pause is much longer than 100 ms, so a limit on idle time would not trip, while one on the
      // whole exchange does.
      co_await write_raw(stream, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n");
      for (int i = 0; i < 10; ++i) {
        co_await wait(100ms);
        co_await write_raw(stream, pattern(10));
      }
      co_return;
    } else if (path.starts_with("/hop/")) {
      const unsigned left = number("/hop/");
      if (left > 0) {
        const std::string next = "/hop/" + std::to_string(left - 1);
        // Odd counts give 302 with an absolute address, even ones 301 with a bare path. /hop/2
        // leads by 301 to "/hop/1", then by 302 to the full address of /hop/0, which answers
        // "arrived".
        response.result(left % 2 ? http::status::found : http::status::moved_permanently);
        response.set(http::field::location, left % 2 ? url(next) : next);
      } else {
        response.body() = "arrived";
      }
    } else if (path == "/to-http") {
      response.result(http::status::found);
      // The port is one that really listens, so a refusal has to come from the scheme and not from
      // a failed connection.
      response.set(http::field::location, "http://127.0.0.1:" + port() + "/echo");
    } else if (path.starts_with("/bytes/")) {
      response.body() = pattern(number("/bytes/"));
    } else if (path.starts_with("/chunked/")) {
      const std::string body = pattern(number("/chunked/"));
      std::string raw = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
      for (size_t at = 0; at < body.size(); at += 1000) {
        const std::string chunk = body.substr(at, 1000);
        char size[16];
        // Chunk sizes are sent in hexadecimal: 1000 bytes become "3e8". /chunked/1001 is sent as
        // one chunk of 1000 and one of 1.
        std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
        raw += size + chunk + "\r\n";
      }
      // The zero-length chunk ends the body. No length is sent ahead, so the client learns the
      // size only by reading.
      co_await write_raw(stream, raw + "0\r\n\r\n");
      co_return;
    } else {
      response.result(http::status::not_found);
    }
    // Sets Content-Length from the body, so it has to come after the body is final.
    response.prepare_payload();
    co_await http::async_write(stream, response, net::use_awaitable);
  }

  // The order matters. The acceptor is built on io_, so io_ comes first; members are destroyed in
  // reverse, so tls_ outlives the suspended sessions that go away with io_.
  ssl::context tls_{ssl::context::tls_server};
  net::io_context io_;
  tcp::acceptor acceptor_;
  std::thread thread_;
};

// The authority and both servers are made once for the suite and shared. The servers keep nothing
// from one request to the next, so tests do not depend on their order.
class HttpClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The authority comes first because both servers load its certificates; teardown deletes in
    // the opposite order.
    authority_ = new TestAuthority();
    server_ = new TestServer(authority_->good, authority_->server_key);
    wrong_name_server_ = new TestServer(authority_->wrong_name, authority_->server_key);
  }
  static void TearDownTestSuite() {
    delete wrong_name_server_;
    delete server_;
    delete authority_;
  }

  // A client that accepts the test authority. The PEM file must exist when the client is built.
  static HttpClient trusting_client(std::chrono::milliseconds total = 30s) {
    return HttpClient(HttpClientConfig{.total_timeout = total, .extra_ca_file = authority_->ca_file});
  }
  // Turns the outcome into text, so an unexpected success shows up as a readable mismatch.
  // Exceptions other than HttpError pass through and fail the test.
  static std::string error_of(const HttpClient& client, const HttpRequest& request) {
    try {
      client.send(request);
    } catch (const HttpError& e) {
      return e.what();
    }
    return "(no error)";
  }

  static TestAuthority* authority_;
  static TestServer* server_;
  static TestServer* wrong_name_server_;
};

TestAuthority* HttpClientTest::authority_ = nullptr;
TestServer* HttpClientTest::server_ = nullptr;
TestServer* HttpClientTest::wrong_name_server_ = nullptr;

TEST_F(HttpClientTest, SendsUserAgentHostAndServerNameAndAsksForNoCompression) {
  // Uses localhost because the TLS server name extension carries host names, not IP addresses.
  const auto response = trusting_client().send({.url = server_->url("/echo", "localhost")});
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body,
            "ua=mirevalt/0.1\nhost=localhost:" + server_->port() + "\naccept-encoding=\nsni=localhost\nmethod=GET\nbody=");
  // Beast sends this header as "Content-Length", so the lookup also checks that names can be found
  // in lower case.
  EXPECT_EQ(response.headers.at("content-length"), std::to_string(response.body.size()));
}

TEST_F(HttpClientTest, SendsMethodHeadersAndBody) {
  const auto response = trusting_client().send(
      {.url = server_->url("/echo"), .method = "POST", .headers = {{"User-Agent", "other"}}, .body = "payload"});
  // The newline right after "other" shows that the caller's value replaces the default user agent
  // and is not joined with it.
  EXPECT_THAT(response.body, HasSubstr("ua=other\n"));
  EXPECT_THAT(response.body, HasSubstr("method=POST\nbody=payload"));
}

TEST_F(HttpClientTest, VerifiesCertificateAndHostName) {
  struct Case {
    const char* name;
    bool hand_in_authority;
    TestServer* server;
    const char* host;
    const char* error;  // null: succeeds
  };
  const Case cases[] = {
      {"authority handed in, IP address", true, server_, "127.0.0.1", nullptr},
      {"authority handed in, host name", true, server_, "localhost", nullptr},
      {"system roots only", false, server_, "127.0.0.1", "certificate verify failed: unable to get local issuer"},
      {"name not in the certificate", true, wrong_name_server_, "127.0.0.1", "certificate verify failed: IP address mismatch"},
      {"host name not in the certificate", true, wrong_name_server_, "localhost", "certificate verify failed: hostname mismatch"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HttpClient client(HttpClientConfig{.extra_ca_file = c.hand_in_authority ? authority_->ca_file : ""});
    const HttpRequest request{.url = c.server->url("/bytes/3", c.host)};
    if (c.error) {
      EXPECT_THAT(error_of(client, request), HasSubstr(c.error));
    } else {
      EXPECT_EQ(client.send(request).body, "abc");
    }
  }
}

TEST_F(HttpClientTest, MissingAuthorityFileFailsToBuildTheClient) {
  // The failure comes from the constructor, before any request is sent.
  EXPECT_THROW(HttpClient(HttpClientConfig{.extra_ca_file = "/nonexistent/ca.pem"}), HttpError);
}

TEST_F(HttpClientTest, AcceptsOnlyHttpsAddresses) {
  const auto client = trusting_client();
  EXPECT_THAT(error_of(client, {.url = "http://127.0.0.1:1/echo"}), HasSubstr("only https:// addresses"));
  // In turn: no host, a port without a host, a port above 65535, a port that is no number, a space
  // in the path, and user information before the host.
  for (const char* url : {"https://", "https://:443/", "https://127.0.0.1:99999/", "https://127.0.0.1:x/",
                          "https://127.0.0.1/a b", "https://user@127.0.0.1/"}) {
    EXPECT_THAT(error_of(client, {.url = url}), HasSubstr("invalid address")) << url;
  }
}

TEST_F(HttpClientTest, TotalTimeLimitCoversTheWholeExchange) {
  EXPECT_EQ(HttpClientConfig{}.total_timeout, 30s);
  struct Case {
    const char* name;
    std::chrono::milliseconds client_limit;
    std::optional<std::chrono::milliseconds> request_limit;
    const char* path;
    bool times_out;
  };
  // /drip needs about 10 × 100 ms, well over its 400 ms. /slow/600 runs past the client's 200 ms,
  // yet succeeds once the request brings its own 3 s.
  const Case cases[] = {
      {"server never answers", 30s, 300ms, "/stall", true},
      {"body keeps arriving, but too slowly in all", 30s, 400ms, "/drip", true},
      {"client limit applies without a request limit", 200ms, std::nullopt, "/slow/600", true},
      {"request limit replaces a shorter client limit", 200ms, 3s, "/slow/600", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto client = trusting_client(c.client_limit);
    const HttpRequest request{.url = server_->url(c.path), .timeout = c.request_limit};
    const auto start = std::chrono::steady_clock::now();
    if (c.times_out) {
      EXPECT_EQ(error_of(client, request), "timed out");
      // Loose enough for a busy machine, yet far below the 30 s client limit of the first two
      // rows, so the request's shorter limit must have ended the wait.
      EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    } else {
      EXPECT_EQ(client.send(request).body, "late");
    }
  }
}

TEST_F(HttpClientTest, FollowsAtMostFiveHttpsRedirects) {
  const auto client = trusting_client();
  // /hop/5 takes exactly five redirects to reach /hop/0, the most allowed; /hop/6 would need a
  // sixth.
  EXPECT_EQ(client.send({.url = server_->url("/hop/5")}).body, "arrived");
  EXPECT_EQ(error_of(client, {.url = server_->url("/hop/6")}), "too many redirects (more than 5)");
  EXPECT_THAT(error_of(client, {.url = server_->url("/to-http")}), HasSubstr("redirect to a non-HTTPS address refused: http://"));
}

TEST_F(HttpClientTest, LimitsTheBodySize) {
  struct Case {
    const char* path;
    bool streamed;
    bool fits;
  };
  // Exactly 1000 bytes fit and 1001 do not, whether the length is announced or the body is
  // chunked. The streamed rows show that the limit also holds when a callback takes the data.
  const Case cases[] = {
      {"/bytes/1000", false, true},  {"/bytes/1001", false, false},  {"/chunked/1000", false, true},
      {"/chunked/1001", false, false}, {"/chunked/5000", true, false}, {"/bytes/5000", true, false},
  };
  const auto client = trusting_client();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    HttpRequest request{.url = server_->url(c.path), .max_body = 1000};
    // Returns true to keep the transfer going, so that only the limit can end it.
    if (c.streamed) request.on_data = [](const char*, size_t) { return true; };
    if (c.fits) {
      EXPECT_EQ(client.send(request).body, pattern(1000));
    } else {
      EXPECT_EQ(error_of(client, request), "response body larger than the limit of 1000 bytes");
    }
  }
}

TEST_F(HttpClientTest, StreamsTheBodyInPieces) {
  const auto client = trusting_client();
  std::string received;
  int pieces = 0;
  const auto response = client.send({.url = server_->url("/chunked/100000"), .on_data = [&](const char* data, size_t size) {
                                       received.append(data, size);
                                       ++pieces;
                                       return true;
                                     }});
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "");
  EXPECT_EQ(received, pattern(100000));
  // More than one call shows that the body was not collected first and handed over whole.
  EXPECT_GT(pieces, 1);

  pieces = 0;
  // The first call returns true (1 < 2), the second false (2 < 2). The count stays at 2, so
  // nothing is delivered after a refusal, and send returns without throwing.
  client.send({.url = server_->url("/chunked/100000"), .on_data = [&](const char*, size_t) { return ++pieces < 2; }});
  EXPECT_EQ(pieces, 2);
}

TEST_F(HttpClientTest, ShowsTheFinalHeadBeforeTheBody) {
  const auto client = trusting_client();
  std::vector<int> seen;
  const auto record = [&](const HttpResponse& head) {
    seen.push_back(head.status);
    return true;
  };
  EXPECT_EQ(client.send({.url = server_->url("/hop/2"), .on_head = record}).body, "arrived");
  // /hop/2 passes through a 301 and a 302, but the callback sees just the final 200.
  EXPECT_EQ(seen, std::vector<int>{200});

  // Declining the body means it is never read: the size limit would fail otherwise.
  const auto response =
      client.send({.url = server_->url("/chunked/5000"), .max_body = 10, .on_head = [](const HttpResponse&) { return false; }});
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "");
}

TEST_F(HttpClientTest, ServesSeveralThreadsAtOnce) {
  // One client object is shared by all the threads, so send must cope with overlapping calls.
  const auto client = trusting_client();
  std::atomic<int> right{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 4; ++i) {
        // The size is different for each request, for example 302 for t = 3 and i = 2, so an
        // answer delivered to the wrong caller would not match. Eight threads with four requests
        // each make 32.
        const size_t size = 100 * t + i;
        if (client.send({.url = server_->url("/bytes/" + std::to_string(size))}).body == pattern(size)) ++right;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(right, 32);
}

}  // namespace
