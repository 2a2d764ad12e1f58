// live_push fanning out to two local RTMP sinks at 2,628 kbit/s (2,500 video + 128 audio) in 100 ms batches,
// called as the window calls it. First both sinks read everything; then one of them stops reading once the
// publish is accepted. Prints the longest and p99 call of each part side by side, what the stalled
// destination holds, and the core's RSS at the start and end of the stalled part.
// Usage: bench-live_push [--seconds N]  (the stalled part; default 600, one minute of both reading first)
#include <unistd.h>

#include <boost/asio.hpp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <thread>

#include "app/start_core.h"
#include "commands/dispatch.h"
#include "feed_clients.h"
#include "stream/amf0.h"
#include "stream/chunk_stream.h"

using namespace bench;

namespace {

constexpr auto kBatch = std::chrono::milliseconds(100);
constexpr size_t kVideoFrame = 2'500'000 / 8 / 30;   // 30 frames a second at 2,500 kbit/s
constexpr double kAudioPerSecond = 48000.0 / 1024;   // AAC frames at 48 kHz
constexpr size_t kAudioFrame = size_t(128'000 / 8 / kAudioPerSecond);

std::string payload(const AmfBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A publishing server that accepts any stream; `stall` decides for each new connection whether it reads
// nothing more once the publish is accepted.
class Sink {
 public:
  Sink() : acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
    std::thread([this] {
      for (;;) {
        tcp::socket socket(io_);
        acceptor_.accept(socket);
        std::thread(serve, std::move(socket), stall.load()).detach();
      }
    }).detach();
  }
  std::string address(const std::string& app) const {
    return "rtmp://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/" + app;
  }
  std::atomic<bool> stall{false};

 private:
  static RtmpMessage next_message(tcp::socket& socket, ChunkReader& in) {
    for (;;) {
      if (auto m = parse_chunk(in)) return *m;
      char buf[4096];
      in.read_buf.append(buf, socket.read_some(asio::buffer(buf)));
    }
  }
  static void send(tcp::socket& socket, std::initializer_list<AmfBytes> values) {
    asio::write(socket, asio::buffer(chunk_message(3, kCommandAmf0, 0, 0, payload(amf0_concat(values)))));
  }
  static void serve(tcp::socket socket, bool stall) {
    try {
      std::string c0c1(1537, '\0'), s0s1s2(3073, '\0'), c2(1536, '\0');
      asio::read(socket, asio::buffer(c0c1));
      s0s1s2[0] = 3;
      asio::write(socket, asio::buffer(s0s1s2));
      asio::read(socket, asio::buffer(c2));
      asio::write(socket, asio::buffer(chunk_message(2, kSetChunkSize, 0, 0, std::string("\0\0\x10\0", 4))));
      ChunkReader in;
      for (bool published = false; !published;) {
        RtmpMessage m = next_message(socket, in);
        apply_control(in, m);
        if (m.type_id != kCommandAmf0) continue;
        auto values = amf0_decode_all(m.payload);
        if (values.size() < 2 || !amf0_as_string(values[0]) || !amf0_as_number(values[1])) continue;
        const std::string& name = *amf0_as_string(values[0]);
        double transaction = *amf0_as_number(values[1]);
        if (name == "connect") {
          send(socket, {amf0_string("_result"), amf0_number(transaction), amf0_null(), amf0_null()});
        } else if (name == "createStream") {
          send(socket, {amf0_string("_result"), amf0_number(transaction), amf0_null(), amf0_number(1)});
        } else if (name == "publish") {
          std::array<Amf0EncodedProperty, 4> info{{{"level", amf0_string("status")},
                                                   {"code", amf0_string("NetStream.Publish.Start")},
                                                   {"description", amf0_string("Publishing.")},
                                                   {"clientid", amf0_number(1)}}};
          send(socket, {amf0_string("onStatus"), amf0_number(0), amf0_null(), amf0_object(info)});
          published = true;
        }
      }
      if (stall) {
        // Holds the connection open and takes nothing: the sender's buffers fill and its writes wait.
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
      }
      char buf[65536];
      for (;;) socket.read_some(asio::buffer(buf));
    } catch (const std::exception&) {
      // The run went away.
    }
  }

  asio::io_context io_;
  tcp::acceptor acceptor_;
};

Reply call(const std::shared_ptr<Core>& core, const std::string& name, std::variant<nlohmann::json, Bytes> body) {
  Reply reply;
  dispatch_command(core, Call{name, std::move(body), {}, [&](Reply r) { reply = std::move(r); }});
  return reply;
}

void append_packet(Bytes& body, uint8_t kind, bool key, uint32_t ts, const std::string& data) {
  uint8_t head[10] = {kind, uint8_t(key ? 1 : 0)};
  for (int i = 0; i < 4; ++i) head[2 + i] = uint8_t(ts >> (8 * i)), head[6 + i] = uint8_t(data.size() >> (8 * i));
  body.insert(body.end(), head, head + 10);
  body.insert(body.end(), data.begin(), data.end());
}

struct Part {
  std::vector<double> call_us;
  long rss_start = 0, rss_end = 0;
  nlohmann::json dests;
};

// Streams for `seconds` at the real rate and answers how long each live_push call took.
Part stream(const std::shared_ptr<Core>& core, int seconds, const std::string& video, const std::string& key_video,
            const std::string& audio) {
  const nlohmann::json meta = {{"width", 1280}, {"height", 720}, {"fps", 30}, {"videoKbps", 2500},
                               {"audioKbps", 128}, {"sampleRate", 48000}, {"channels", 2}};
  Reply started = call(core, "live_start", nlohmann::json{{"services", {"youtube", "facebook"}}, {"meta", meta}});
  if (!started.ok) {
    std::fprintf(stderr, "live_start: %s\n", started.text.c_str());
    std::exit(1);
  }
  Part part;
  part.rss_start = rss_kib();
  auto next = Clock::now();
  uint32_t frame = 0, audio_frames = 0;
  for (int batch = 0; batch < seconds * 10; ++batch) {
    Bytes body;
    if (batch == 0) {
      append_packet(body, 0, false, 0, std::string(40, '\x01'));
      append_packet(body, 2, false, 0, std::string("\x11\x90", 2));
    }
    uint32_t end_ms = uint32_t(batch + 1) * 100;
    for (; frame * 1000 / 30 < end_ms; ++frame)
      append_packet(body, 1, frame % 60 == 0, frame * 1000 / 30, frame % 60 == 0 ? key_video : video);
    for (; audio_frames * 1000 / kAudioPerSecond < end_ms; ++audio_frames)
      append_packet(body, 3, false, uint32_t(audio_frames * 1000 / kAudioPerSecond), audio);
    int64_t t0 = now_ns();
    Reply r = call(core, "live_push", std::move(body));
    part.call_us.push_back(double(now_ns() - t0) / 1e3);
    if (!r.ok) {
      std::fprintf(stderr, "live_push: %s\n", r.text.c_str());
      std::exit(1);
    }
    next += kBatch;
    std::this_thread::sleep_until(next);
  }
  part.rss_end = rss_kib();
  part.dests = nlohmann::json::parse(call(core, "live_status", nlohmann::json::object()).text)["dests"];
  call(core, "live_stop", nlohmann::json::object());
  return part;
}

void print(const char* label, const Part& p) {
  std::printf("%-34s | %6zu calls | p99 %8.1f us | longest %8.1f us | RSS %ld -> %ld KiB\n", label,
              p.call_us.size(), percentile(p.call_us, 0.99), *std::max_element(p.call_us.begin(), p.call_us.end()),
              p.rss_start, p.rss_end);
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 600;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atoi(argv[i + 1]);
  const int warm = std::min(60, seconds);

  char tmpl[] = "/tmp/mirevalt-live-push-XXXXXX";
  std::filesystem::path dir = mkdtemp(tmpl);
  // Keys of an older plain file are read as they are: no keyring is needed.
  std::ofstream(dir / "live.json") << R"({"youtube": "bench-yt", "facebook": "bench-fb"})";
  Sink reading, stalling;
  StartOptions options;
  options.endpoints.youtube_ingest = reading.address("live2");
  options.endpoints.facebook_ingest = stalling.address("rtmp");
  auto core = start_core(std::make_shared<QuietShell>(dir), std::move(options));

  std::mt19937 random(7);
  auto bytes = [&](size_t n) {
    std::string s(n, '\0');
    for (char& c : s) c = char(random());
    return s;
  };
  const std::string video = bytes(kVideoFrame), key_video = bytes(kVideoFrame * 4), audio = bytes(kAudioFrame);

  std::printf("2,628 kbit/s in 100 ms batches to two local sinks; %d s with both reading, then %d s with one "
              "stalled\n", warm, seconds);
  Part both = stream(core, warm, video, key_video, audio);
  print("both sinks reading", both);
  stalling.stall = true;
  Part stalled = stream(core, seconds, video, key_video, audio);
  print("one sink stopped reading", stalled);
  std::printf("stalled / reading: p99 %.2fx, longest %.2fx; one 100 ms batch = %.0fx the stalled p99\n",
              percentile(stalled.call_us, 0.99) / percentile(both.call_us, 0.99),
              *std::max_element(stalled.call_us.begin(), stalled.call_us.end()) /
                  *std::max_element(both.call_us.begin(), both.call_us.end()),
              100'000.0 / percentile(stalled.call_us, 0.99));
  std::printf("destinations at the end: %s\n", stalled.dests.dump().c_str());
  std::printf("RSS over the stalled part: %ld -> %ld KiB (%.2fx)\n", stalled.rss_start, stalled.rss_end,
              double(stalled.rss_end) / double(stalled.rss_start));
  std::fflush(nullptr);
  // The stalled sink never lets its run finish a write; the process ends without waiting for it.
  std::_Exit(0);
}
