#pragma once
// A scripted RTMP server on loopback for the publishing tests: each accepted connection runs the next
// script on its own thread with blocking reads and writes, so a test states exactly what the server does.
#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "stream/amf0.h"
#include "stream/chunk_stream.h"

class FakePeer {
 public:
  explicit FakePeer(boost::asio::ip::tcp::socket socket) : socket_(std::move(socket)) {}

  std::string read_exactly(size_t n) {
    std::string out(n, '\0');
    boost::asio::read(socket_, boost::asio::buffer(out));
    return out;
  }
  void write(std::string_view bytes) { boost::asio::write(socket_, boost::asio::buffer(bytes.data(), bytes.size())); }
  void write(const ByteVec& bytes) { boost::asio::write(socket_, boost::asio::buffer(bytes)); }

  // Takes C0 and C1, answers S0 S1 S2 (in pieces of `piece` bytes), takes C2. Answers C1.
  std::string handshake(size_t piece = 3073) {
    std::string c0c1 = read_exactly(1537);
    std::string s0s1s2(3073, '\0');
    s0s1s2[0] = 3;
    for (size_t i = 1; i < s0s1s2.size(); ++i) s0s1s2[i] = char(i * 31 + 7);
    s1 = s0s1s2.substr(1, 1536);
    for (size_t at = 0; at < s0s1s2.size(); at += piece) write(s0s1s2.substr(at, piece));
    c2 = read_exactly(1536);
    return c0c1.substr(1);
  }

  // The next message from the client (its Set Chunk Size applied).
  RtmpMessage read_message() {
    for (;;) {
      if (auto m = parse_chunk(in_)) {
        if (m->type_id == kSetChunkSize) in_.in_chunk_size = read_be32(m->payload, 0) & 0x7FFFFFFF;
        return *m;
      }
      char buf[4096];
      size_t n = socket_.read_some(boost::asio::buffer(buf));
      in_.read_buf.append(buf, n);
    }
  }
  // Messages until a command named `name`; answers its decoded values.
  std::vector<Amf0Value> until_command(const std::string& name) {
    for (;;) {
      RtmpMessage m = read_message();
      if (m.type_id != kCommandAmf0 && m.type_id != kDataAmf0) continue;
      auto values = amf0_decode_all(m.payload);
      if (!values.empty() && amf0_as_string(values[0]) && *amf0_as_string(values[0]) == name) return values;
    }
  }
  void send_command(std::initializer_list<AmfBytes> values, uint8_t type = kCommandAmf0, uint32_t csid = 3) {
    AmfBytes body = amf0_concat(values);
    // In chunks of the default 128 bytes, as a server that never changed its chunk size writes.
    std::string payload(body.begin(), body.end());
    ByteVec out = chunk_message(uint8_t(csid), type, 0, 0, payload.substr(0, std::min<size_t>(128, payload.size())));
    out[4] = uint8_t(payload.size() >> 16), out[5] = uint8_t(payload.size() >> 8), out[6] = uint8_t(payload.size());
    for (size_t at = 128; at < payload.size(); at += 128) {
      out.push_back(uint8_t(0xC0 | csid));
      std::string part = payload.substr(at, 128);
      out.insert(out.end(), part.begin(), part.end());
    }
    write(out);
  }
  // The usual answers up to a publishing stream.
  void accept_publish(double stream_id = 1) {
    until_command("connect");
    send_command({amf0_string("_result"), amf0_number(1), amf0_null(), amf0_null()});
    until_command("createStream");
    send_command({amf0_string("_result"), amf0_number(4), amf0_null(), amf0_number(stream_id)});
    until_command("publish");
    send_status("NetStream.Publish.Start", "Start publishing");
  }
  void send_status(const std::string& code, std::optional<std::string> description) {
    std::array<Amf0EncodedProperty, 4> info{{{"level", amf0_string("status")},
                                   {"code", amf0_string(code)},
                                   {description ? "description" : "details", amf0_string(description.value_or(""))},
                                   {"clientid", amf0_number(1)}}};
    send_command({amf0_string("onStatus"), amf0_number(0), amf0_null(), amf0_object(info)});
  }
  // Blocks until the client closes the connection.
  void wait_closed() {
    char buf[4096];
    boost::system::error_code ec;
    while (!ec) socket_.read_some(boost::asio::buffer(buf), ec);
  }
  void close() {
    boost::system::error_code ec;
    socket_.close(ec);
  }

  std::string s1, c2;

 private:
  boost::asio::ip::tcp::socket socket_;
  ChunkReader in_;
};

class FakeRtmpServer {
 public:
  using Script = std::function<void(FakePeer&)>;

  FakeRtmpServer() : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
    thread_ = std::thread([this] { accept_loop(); });
  }
  ~FakeRtmpServer() {
    {
      std::lock_guard l(mutex_);
      stopping_ = true;
    }
    // A blocking accept is not woken by closing the acceptor: one last connection wakes it.
    boost::system::error_code ec;
    boost::asio::ip::tcp::socket wake(io_);
    wake.connect({boost::asio::ip::make_address("127.0.0.1"), port()}, ec);
    thread_.join();
    acceptor_.close(ec);
    for (auto& t : peers_) t.join();
  }
  uint16_t port() const { return acceptor_.local_endpoint().port(); }
  std::string address(const std::string& app = "live2") const {
    return "rtmp://127.0.0.1:" + std::to_string(port()) + "/" + app;
  }
  // Scripts run in order, one per accepted connection; a connection beyond them is closed at once.
  void add(Script script) {
    std::lock_guard l(mutex_);
    scripts_.push_back(std::move(script));
  }
  int connections() {
    std::lock_guard l(mutex_);
    return accepted_;
  }
  // What a script saw is read only after it ran to its end; the client may finish before the server has
  // read its last message. False if a script is still running after the limit.
  bool wait_scripts_done(std::chrono::seconds limit = std::chrono::seconds(30)) {
    std::unique_lock l(mutex_);
    return done_.wait_for(l, limit, [this] { return running_ == 0; });
  }

 private:
  void accept_loop() {
    for (;;) {
      boost::asio::ip::tcp::socket socket(io_);
      boost::system::error_code ec;
      acceptor_.accept(socket, ec);
      if (ec) return;
      Script script;
      {
        std::lock_guard l(mutex_);
        if (stopping_) return;
        ++accepted_;
        ++running_;
        if (!scripts_.empty()) {
          script = std::move(scripts_.front());
          scripts_.pop_front();
        }
      }
      peers_.emplace_back([this, script, s = std::move(socket)]() mutable {
        {
          FakePeer peer(std::move(s));
          try {
            if (script) script(peer);
          } catch (const std::exception&) {
            // The client went away; the test's own expectations say whether that was right.
          }
        }
        std::lock_guard l(mutex_);
        --running_;
        done_.notify_all();
      });
    }
  }

  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::thread thread_;
  std::vector<std::thread> peers_;
  std::mutex mutex_;
  std::deque<Script> scripts_;
  std::condition_variable done_;
  int accepted_ = 0;
  int running_ = 0;
  bool stopping_ = false;
};
