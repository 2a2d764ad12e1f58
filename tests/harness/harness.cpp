// Test harness: runs the real core without any window system and drives it over loopback.
//   POST /invoke/<command>   JSON body (or raw bytes with any other content type; headers passed through)
//                            -> 200 with the command's JSON answer, or 400 with its error text; either with
//                            `Server-Timing: core;dur=<ms>`, the command's own time from its dispatch to
//                            its answer, so that timings can tell the core from the way to and from it
//   GET  /events             WebSocket; every core event as {"event": name, "payload": value}
//   POST /emit/<event>       JSON body: sent to every /events subscriber as that event's payload, as the core
//                            would (for events whose producer a test does not run)
//   GET  /windows            the windows the core opened, as JSON
//   GET  any other path      the main window's page files, answered as the shell answers them
// Options: --data-dir DIR --port N [--load-verses FILE] [--load-base FILE] [--monitors JSON] [--endpoints FILE]
//   --endpoints: a JSON object of Endpoints field names (any subset) over the compiled-in addresses.
//   --recogniser-library FILE: another copy of the recogniser runtime (it must still pass its digest).
// Test code only; never shipped.
#include <sys/prctl.h>

#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <deque>
#include <fstream>
#include <future>
#include <iostream>
#include <list>
#include <thread>

#include "app/start_core.h"
#include "commands/dispatch.h"
#include "embedded/ui.h"
#include "endpoints_file.h"
#include "shell/page_file.h"
#include "harness_setup.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// One /events subscriber: the emitting thread queues, the connection's own thread writes.
struct EventStream {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::string> queue;
  bool closed = false;
};

class HarnessShell : public Shell {
 public:
  HarnessShell(std::filesystem::path dir, std::vector<MonitorInfo> monitors)
      : dir_(std::move(dir)), monitors_(std::move(monitors)) {}

  std::filesystem::path app_data_dir() override { return dir_; }

  void emit(const std::string& event, const std::string& payload_json) override {
    std::string frame = "{\"event\":" + nlohmann::json(event).dump() + ",\"payload\":" + payload_json + "}";
    std::lock_guard lock(mutex_);
    for (auto& s : streams_) {
      std::lock_guard l(s->mutex);
      s->queue.push_back(frame);
      s->ready.notify_one();
    }
  }

  std::vector<MonitorInfo> monitors() override { return monitors_; }

  std::optional<std::string> open_window(const WindowSpec& window) override {
    std::lock_guard lock(mutex_);
    windows_[window.label] = window;
    return std::nullopt;
  }

  void close_window(const std::string& label) override {
    std::lock_guard lock(mutex_);
    windows_.erase(label);
  }

  // The browser draws the page as it will: there is no compositing to turn on.
  void use_gpu_compositing() override {}

  std::shared_ptr<EventStream> add_stream() {
    auto s = std::make_shared<EventStream>();
    std::lock_guard lock(mutex_);
    streams_.push_back(s);
    return s;
  }

  void remove_stream(const std::shared_ptr<EventStream>& s) {
    std::lock_guard lock(mutex_);
    streams_.remove(s);
  }

  nlohmann::json windows_json() {
    std::lock_guard lock(mutex_);
    nlohmann::json out = nlohmann::json::array();
    for (auto& [label, w] : windows_) {
      out.push_back({{"label", label}, {"url", w.url}, {"title", w.title},
                     {"monitor", w.monitor ? nlohmann::json(*w.monitor) : nlohmann::json(nullptr)}});
    }
    return out;
  }

 private:
  std::filesystem::path dir_;
  std::vector<MonitorInfo> monitors_;
  std::mutex mutex_;
  std::list<std::shared_ptr<EventStream>> streams_;
  std::map<std::string, WindowSpec> windows_;
};

std::vector<MonitorInfo> parse_monitors(const std::string& text) {
  std::vector<MonitorInfo> out;
  for (const auto& m : nlohmann::json::parse(text)) {
    MonitorInfo info;
    info.name = m.value("name", "");
    info.frame = {m.value("x", 0), m.value("y", 0), m.value("width", 1920u), m.value("height", 1080u)};
    info.work_area = info.frame;
    out.push_back(info);
  }
  return out;
}

// The path of a request target, without its query.
std::string page_path(const std::string& target) { return target.substr(0, target.find_first_of("?#")); }

Reply invoke(const std::shared_ptr<Core>& core, Call call) {
  std::promise<Reply> done;
  auto answer = done.get_future();
  call.respond = [&done](Reply r) { done.set_value(std::move(r)); };
  std::string name = call.name;
  if (!dispatch_command(core, std::move(call))) return Reply{false, command_not_found(name), std::nullopt};
  return answer.get();
}

void serve_events(tcp::socket socket, http::request<http::string_body> req, HarnessShell& shell) {
  beast::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);  // each event goes out as soon as it is written, as the shell's do
  websocket::stream<tcp::socket> ws(std::move(socket));
  // Subscribed before the handshake's answer goes out: a client counts events from its open, so an event
  // emitted between that answer and the subscription would be lost to it.
  auto stream = shell.add_stream();
  beast::error_code ec;
  ws.accept(req, ec);
  if (ec) {
    shell.remove_stream(stream);
    return;
  }
  ws.text(true);
  // A reader notices the peer closing, so the writer can end.
  std::thread reader([&ws, stream] {
    beast::flat_buffer buf;
    beast::error_code ec;
    while (!ec) ws.read(buf, ec), buf.clear();
    std::lock_guard l(stream->mutex);
    stream->closed = true;
    stream->ready.notify_one();
  });
  for (;;) {
    std::string frame;
    {
      std::unique_lock l(stream->mutex);
      stream->ready.wait(l, [&] { return stream->closed || !stream->queue.empty(); });
      if (stream->closed) break;
      frame = std::move(stream->queue.front());
      stream->queue.pop_front();
    }
    ws.write(asio::buffer(frame), ec);
    if (ec) break;
  }
  shell.remove_stream(stream);
  ws.next_layer().shutdown(tcp::socket::shutdown_both, ec);
  reader.join();
}

void serve(tcp::socket socket, std::shared_ptr<Core> core, HarnessShell& shell) {
  beast::flat_buffer buffer;
  beast::error_code ec;
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(64u << 20);
    http::read(socket, buffer, parser, ec);
    if (ec) return;
    auto req = parser.release();
    if (websocket::is_upgrade(req) && req.target() == "/events") {
      serve_events(std::move(socket), std::move(req), shell);
      return;
    }
    http::response<http::string_body> res{http::status::ok, req.version()};
    res.set(http::field::content_type, "application/json");
    res.set(http::field::access_control_allow_origin, "*");
    std::string target(req.target());
    if (req.method() == http::verb::post && target.rfind("/invoke/", 0) == 0) {
      Call call;
      call.name = target.substr(8);
      std::string type(req[http::field::content_type]);
      if (type.rfind("application/json", 0) == 0 || (type.empty() && req.body().empty())) {
        try {
          call.payload = req.body().empty() ? nlohmann::json::object() : nlohmann::json::parse(req.body());
        } catch (const std::exception& e) {
          res.result(http::status::bad_request);
          res.body() = e.what();
        }
      } else {
        call.payload = Bytes(req.body().begin(), req.body().end());
      }
      for (const auto& field : req) {
        std::string name(field.name_string());
        for (auto& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
        call.headers[name] = std::string(field.value());
      }
      if (res.result() == http::status::ok) {
        auto start = std::chrono::steady_clock::now();
        Reply reply = invoke(core, std::move(call));
        std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        res.set("Server-Timing", "core;dur=" + std::to_string(took.count()));
        if (!reply.ok) {
          res.result(http::status::bad_request);
          res.set(http::field::content_type, "text/plain; charset=utf-8");
          res.body() = reply.text;
        } else if (reply.raw) {
          res.set(http::field::content_type, "application/octet-stream");
          res.body().assign(reply.raw->begin(), reply.raw->end());
        } else {
          res.body() = reply.text;
        }
      }
    } else if (req.method() == http::verb::post && target.rfind("/emit/", 0) == 0) {
      try {
        shell.emit(target.substr(6), nlohmann::json::parse(req.body()).dump());
        res.body() = "null";
      } catch (const std::exception& e) {
        res.result(http::status::bad_request);
        res.body() = e.what();
      }
    } else if (req.method() == http::verb::get && target == "/windows") {
      res.body() = shell.windows_json().dump();
    } else if (auto file = req.method() == http::verb::get ? page_file(embedded_ui(), page_path(target))
                                                             : std::nullopt) {
      res.set(http::field::content_type, embedded_content_type(file->key));
      res.set("Content-Security-Policy", kPagePolicy);
      res.erase(http::field::access_control_allow_origin);
      res.body() = std::move(file->bytes);
    } else {
      res.result(http::status::not_found);
      res.body() = "not found";
    }
    res.keep_alive(req.keep_alive());
    res.prepare_payload();
    http::write(socket, res, ec);
    if (ec || !res.keep_alive()) return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Ends with the test that started it, even when that test is killed before it can close the harness.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  std::string data_dir, load_verses, load_base, endpoints_file, recogniser_library;
  std::string monitors = R"([{"name":"Screen 1","width":1920,"height":1080},{"name":"Screen 2","x":1920,"width":1280,"height":720}])";
  unsigned short port = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string opt = argv[i];
    if (opt == "--data-dir") data_dir = argv[i + 1];
    else if (opt == "--port") port = static_cast<unsigned short>(std::stoi(argv[i + 1]));
    else if (opt == "--load-verses") load_verses = argv[i + 1];
    else if (opt == "--load-base") load_base = argv[i + 1];
    else if (opt == "--monitors") monitors = argv[i + 1];
    else if (opt == "--endpoints") endpoints_file = argv[i + 1];
    else if (opt == "--recogniser-library") recogniser_library = argv[i + 1];
    else {
      std::cerr << "unknown option " << opt << "\n";
      return 2;
    }
  }
  if (data_dir.empty()) {
    std::cerr << "usage: mirevalt-harness --data-dir DIR --port N [--load-verses FILE] [--load-base FILE] [--monitors JSON] [--endpoints FILE]\n";
    return 2;
  }
  auto shell = std::make_shared<HarnessShell>(data_dir, parse_monitors(monitors));
  std::shared_ptr<Core> core;
  try {
    StartOptions options;
    if (!endpoints_file.empty()) options.endpoints = read_endpoints_file(endpoints_file);
    options.recogniser_library = recogniser_library;
    core = start_core(shell, std::move(options));
    if (!load_verses.empty()) harness_load_verses(*core, load_verses);
    if (!load_base.empty()) harness_load_base(*core, load_base);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  asio::io_context io;
  tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), port});
  std::cout << "listening " << acceptor.local_endpoint().port() << std::endl;
  for (;;) {
    tcp::socket socket(io);
    acceptor.accept(socket);
    std::thread(serve, std::move(socket), core, std::ref(*shell)).detach();
  }
}
