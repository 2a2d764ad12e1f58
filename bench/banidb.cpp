// The BaniDB download path with real timings: books S and N with every Bani (about 120 requests) from the
// loopback stand-in serving the whole corpus's BaniDB answers, paced at 90 requests a minute. Prints the
// request rate over the run and in its busiest 60 s, the time spent in requests against the pauses and the
// pacer, and what a whole G download would take at the measured rate. Needs build/test-corpus/full (the
// corpus_full test builds it) and node.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <string>

#include "commands/dispatch.h"
#include "quiet_shell.h"
#include "state/core.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

namespace {

// Records the end of the run.
class EndShell : public QuietShell {
 public:
  using QuietShell::QuietShell;
  void emit(const std::string& event, const std::string& payload) override {
    if (event != "sync") return;
    json p = json::parse(payload);
    if (p["phase"] == "done" || p["phase"] == "cancelled" || p["phase"] == "error") ended.set_value(p);
  }
  std::promise<json> ended;
};

int64_t count(Core& core, const char* sql) {
  auto db = core.db.lock();
  Query q = (*db)->query(sql);
  return q.step() ? q.int64(0) : 0;
}

}  // namespace

int main() {
  const fs::path banidb = fs::path(BINARY_DIR) / "test-corpus" / "full" / "banidb";
  if (!fs::exists(banidb / "sources.json")) {
    std::fprintf(stderr, "%s is missing: run `ctest -R corpus_full` first\n", banidb.c_str());
    return 1;
  }
  const fs::path work = fs::temp_directory_path() / ("mirevalt-bench-banidb-" + std::to_string(getpid()));
  fs::create_directories(work / "root");
  const std::string script = std::string(BINARY_DIR) + "/../tests/lib/data-server.mjs";

  int to_child[2], from_child[2];
  if (pipe(to_child) != 0 || pipe(from_child) != 0) return 1;
  pid_t server = fork();
  if (server == 0) {
    dup2(to_child[0], 0);
    dup2(from_child[1], 1);
    close(to_child[1]);
    close(from_child[0]);
    execlp("node", "node", script.c_str(), "serve", (work / "root").c_str(), (work / "tls").c_str(), banidb.c_str(), nullptr);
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
  const std::string origin = "https://127.0.0.1:" + std::to_string(port);

  // No pack list on the data server: the run goes to BaniDB for the books and the Banis.
  Endpoints endpoints;
  endpoints.data_server = origin + "/gurbani-data";
  endpoints.banidb = origin + "/v2";
  endpoints.extra_ca_file = (work / "tls" / "ca.pem").string();
  auto shell = std::make_shared<EndShell>(work / "data");
  auto core = init_state(shell, StartOptions{.runtime = nullptr, .endpoints = endpoints});

  const auto start = Clock::now();
  std::promise<Reply> answered;
  dispatch_command(core, Call{"sync_start", json{{"sources", {"S", "N"}}}, {}, [&](Reply r) { answered.set_value(std::move(r)); }});
  answered.get_future().get();
  const json end = shell->ended.get_future().get();
  const double whole = std::chrono::duration<double>(Clock::now() - start).count();

  HttpClient client(HttpClientConfig{.extra_ca_file = endpoints.extra_ca_file});
  const json log = json::parse(client.send(HttpRequest{.url = origin + "/_control/requests"}).body);
  std::vector<std::string> paths;
  std::vector<double> at;  // seconds
  for (const json& r : log) {
    const std::string name = r["name"];
    if (name.rfind("/v2/", 0) != 0) continue;
    paths.push_back(name);
    at.push_back(r["at"].get<double>() / 1000.0);
  }
  size_t busiest = 0;
  for (size_t i = 0; i < at.size(); ++i) {
    size_t n = 0;
    for (size_t j = i; j < at.size() && at[j] - at[i] < 60.0; ++j) ++n;
    busiest = std::max(busiest, n);
  }
  const double span = at.size() > 1 ? at.back() - at.front() : 0.0;

  // The same requests again, one after another with nothing in between: the time the run spent asking.
  const auto asking = Clock::now();
  for (const std::string& path : paths) client.send(HttpRequest{.url = origin + path});
  const double in_requests = std::chrono::duration<double>(Clock::now() - asking).count();
  const int64_t units = count(*core, "SELECT COUNT(*) FROM banis") +
                        count(*core, "SELECT COUNT(DISTINCT source || '/' || page) FROM verses WHERE source IN ('S','N') AND page > 0") +
                        count(*core, "SELECT COUNT(DISTINCT shabad_id) FROM verses WHERE shabad_id BETWEEN 30065 AND 30081");
  const double in_pauses = double(units) * 0.060;
  const double rate = span > 0 ? double(paths.size() - 1) / span * 60.0 : 0.0;

  std::printf("end event: %s (%s)\n", end["phase"].get<std::string>().c_str(), end["message"].get<std::string>().c_str());
  std::printf("BaniDB requests: %zu in %.1f s (whole run %.1f s)\n", paths.size(), span, whole);
  std::printf("requests per minute: %.1f over the run, %zu in the busiest 60 s (limit %u)\n", rate, busiest,
              endpoints.banidb_per_minute);
  std::printf("time in requests %.1f s : in the 60 ms pauses %.1f s (%lld stored units) : waiting for the pacer and the rest %.1f s\n",
              in_requests, in_pauses, (long long)units, whole - in_requests - in_pauses);
  // A long run settles at the busiest window's rate: the pacer caps every window.
  const double steady = std::min(rate, double(busiest));
  std::printf("projected whole G download (1,431 Ang requests) at %.1f requests a minute: %.1f min\n", steady,
              steady > 0 ? 1431.0 / steady : 0.0);

  core->runtime->stop();
  close(to_child[1]);
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  fs::remove_all(work);
  return end["phase"] == "done" ? 0 : 1;
}
