// The whole corpus as signed packs from the loopback stand-in of the data server, downloaded by the real
// path (sync_start on a fresh data folder). Prints the import rate of the book packs, the whole run, the peak
// memory above the idle process during the base-pack import and over the run, and the number of events.
// The same stand-in answers as BaniDB from the corpus's banidb/ folder, so the run's last stage (the
// shabads of the extra Bani ranges that no pack holds) ends as it does for a user, and the run with it.
// Needs build/test-corpus/full (the corpus_full test builds it) and node.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "commands/dispatch.h"
#include "state/core.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  return 0;
}

void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct SyncRecord {
  Clock::time_point at;
  std::string phase, message;
};

class BenchShell : public Shell {
 public:
  explicit BenchShell(fs::path dir) : dir_(std::move(dir)) {}
  fs::path app_data_dir() override { return dir_; }
  std::vector<MonitorInfo> monitors() override { return {}; }
  std::optional<std::string> open_window(const WindowSpec&) override { return std::nullopt; }
  void close_window(const std::string&) override {}
  void use_gpu_compositing() override {}
  void emit(const std::string& event, const std::string& payload) override {
    if (event != "sync") return;
    auto p = nlohmann::json::parse(payload);
    std::lock_guard l(mutex);
    std::string phase = p["phase"], message = p["message"];
    // The first event after the base pack: the import is over, so the peak so far is its peak.
    if (base_peak_kib == 0 && phase == "book" && message.rfind("Banis", 0) != 0) base_peak_kib = status_kib("VmHWM:");
    events.push_back({Clock::now(), phase, message});
    if (phase == "done" || phase == "cancelled" || phase == "error") ended.notify_all();
  }
  std::mutex mutex;
  std::condition_variable ended;
  std::vector<SyncRecord> events;
  long base_peak_kib = 0;

 private:
  fs::path dir_;
};

std::string run_text(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  char buf[256];
  while (p && std::fgets(buf, sizeof buf, p)) out += buf;
  if (p) pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

}  // namespace

int main() {
  const fs::path corpus = fs::path(BINARY_DIR) / "test-corpus" / "full" / "packs";
  const fs::path banidb = corpus.parent_path() / "banidb";
  if (!fs::exists(corpus / "base.json") || !fs::is_directory(banidb)) {
    std::fprintf(stderr, "%s or %s is missing: run `ctest -R corpus_full` first\n", corpus.c_str(), banidb.c_str());
    return 1;
  }
  const fs::path work = fs::temp_directory_path() / ("mirevalt-bench-packs-" + std::to_string(getpid()));
  fs::create_directories(work / "root");
  const std::string script = std::string(BINARY_DIR) + "/../tests/lib/data-server.mjs";
  const std::string key = run_text("node " + script + " pack " + corpus.string() + " " + (work / "root").string() + " " +
                                   (work / "keys").string() + " G,D,B,S,N,R");

  int to_child[2], from_child[2];
  if (pipe(to_child) != 0 || pipe(from_child) != 0) return 1;
  pid_t server = fork();
  if (server == 0) {
    dup2(to_child[0], 0);
    dup2(from_child[1], 1);
    close(to_child[1]);
    close(from_child[0]);
    execlp("node", "node", script.c_str(), "serve", (work / "root").c_str(), (work / "tls").c_str(), banidb.c_str(),
           nullptr);
    _exit(127);
  }
  close(to_child[0]);
  close(from_child[1]);
  FILE* out = fdopen(from_child[0], "r");
  char line[128] = {};
  int port = 0;
  if (!std::fgets(line, sizeof line, out) || std::sscanf(line, "listening %d", &port) != 1) {
    std::fprintf(stderr, "the data-server stand-in did not start\n");
    kill(server, SIGTERM);
    return 1;
  }

  Endpoints endpoints;
  endpoints.data_server = "https://127.0.0.1:" + std::to_string(port) + "/gurbani-data";
  endpoints.banidb = "https://127.0.0.1:" + std::to_string(port) + "/v2";
  // The pacing under the service's limit is bench-banidb's measure; here it would only add minutes of waiting.
  endpoints.banidb_per_minute = 100000;
  endpoints.extra_ca_file = (work / "tls" / "ca.pem").string();
  endpoints.pack_public_key = key;
  auto shell = std::make_shared<BenchShell>(work / "data");
  auto core = init_state(shell, StartOptions{.runtime = nullptr, .endpoints = endpoints});

  const long idle_kib = status_kib("VmRSS:");
  reset_peak();
  const auto start = Clock::now();
  std::promise<Reply> answered;
  dispatch_command(core, Call{"sync_start", nlohmann::json{{"sources", {"G", "D", "B", "S", "N", "R"}}}, {},
                              [&](Reply r) { answered.set_value(std::move(r)); }});
  answered.get_future().get();
  {
    std::unique_lock l(shell->mutex);
    shell->ended.wait(l, [&] {
      return !shell->events.empty() && (shell->events.back().phase == "done" || shell->events.back().phase == "cancelled" ||
                                        shell->events.back().phase == "error");
    });
  }
  const double whole = std::chrono::duration<double>(Clock::now() - start).count();
  const long run_peak_kib = status_kib("VmHWM:");

  // Import time of each book pack: from its last downloading event to its last saving event.
  double import_seconds = 0;
  Clock::time_point downloaded{};
  Clock::time_point saved{};
  for (const auto& e : shell->events) {
    if (e.message.ends_with(": downloading") && e.message.rfind("Banis", 0) != 0) {
      if (saved > downloaded) import_seconds += std::chrono::duration<double>(saved - downloaded).count();
      downloaded = e.at;
    }
    if (e.message.ends_with(": saving")) saved = e.at;
  }
  if (saved > downloaded) import_seconds += std::chrono::duration<double>(saved - downloaded).count();

  int64_t book_lines = 0;
  for (const char* book : {"G", "D", "B", "S", "N", "R"}) {
    std::ifstream in(corpus / (std::string(book) + ".jsonl"));
    std::string l;
    while (std::getline(in, l)) book_lines += !l.empty();
  }

  std::printf("end event: %s (%s)\n", shell->events.back().phase.c_str(), shell->events.back().message.c_str());
  std::printf("book-pack import: %lld lines in %.2f s = %.0f lines/s\n", (long long)book_lines, import_seconds,
              import_seconds > 0 ? double(book_lines) / import_seconds : 0.0);
  std::printf("whole run, sync_start to the end event: %.2f s\n", whole);
  std::printf("peak RSS above idle (%ld MB): base-pack import %ld MB, whole run %ld MB\n", idle_kib / 1024,
              (shell->base_peak_kib - idle_kib) / 1024, (run_peak_kib - idle_kib) / 1024);
  std::printf("sync events: %zu\n", shell->events.size());

  core->runtime->stop();
  close(to_child[1]);
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  fs::remove_all(work);
  return shell->events.back().phase == "done" ? 0 : 1;
}
