// How long a line takes from the show command to its snapshot text on the channel, on the whole corpus:
// a short shabad, the longest Bani with the next line and the overview on, alone, while broad searches run
// in another thread, and while another thread stores lines in a download's transactions. Prints
// milliseconds and the share of one 60 Hz frame.
//
//   build/bench-publish [corpus dir] [work dir]
// Defaults: the whole corpus that the test run builds (build/test-corpus/full) and build/bench-publish-data,
// where the loaded database is kept for the next run.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "commands/command.h"
#include "db/history.h"
#include "db/sections.h"
#include "db/verse_store.h"
#include "ops/live_ops.h"
#include "state/core.h"
#include "state/searches.h"

#include "corpus_db.h"
#include "quiet_shell.h"
#include "state/snapshot.h"

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kFrameMs = 1000.0 / 60.0;

struct Stats {
  double p50, p99, max;
};

Stats stats_of(std::vector<double> ms) {
  if (ms.empty()) return {0, 0, 0};
  std::sort(ms.begin(), ms.end());
  auto at = [&](double q) { return ms[std::min(ms.size() - 1, size_t(q * double(ms.size())))]; };
  return {at(0.50), at(0.99), ms.back()};
}

// Runs `act` `rounds` times; each time measures from the call to the moment its text was sent.
template <class Act>
Stats measure(Core& core, int rounds, Act act) {
  std::atomic<int64_t> sent_at{0};
  auto receiver = core.snapshot_tx.subscribe([&] { sent_at = Clock::now().time_since_epoch().count(); });
  std::vector<double> ms;
  for (int i = 0; i < rounds; ++i) {
    sent_at = 0;
    auto start = Clock::now();
    act(i);
    int64_t end = sent_at.load();
    if (end == 0) throw std::runtime_error("nothing was published");
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::duration(end) - start.time_since_epoch()).count());
    while (!std::holds_alternative<Broadcast::Empty>(receiver->try_recv())) {
    }
  }
  return stats_of(std::move(ms));
}

void report(const char* name, const Stats& s) {
  std::printf("%-58s p50 %7.3f ms (%5.3f frame)  p99 %7.3f ms (%5.3f frame)  max %7.3f ms\n", name, s.p50,
              s.p50 / kFrameMs, s.p99, s.p99 / kFrameMs, s.max);
}

// Broad searches, one after another, each read as the search command reads it; `pause` between two
// searches (none: the next starts at once).
class Searcher {
 public:
  Searcher(Core& core, std::chrono::milliseconds pause) : pause_(pause), thread_([this, &core] { run(core); }) {}
  ~Searcher() { stop(); }
  // Stops the thread, then gives its hold times.
  Stats hold_times() {
    stop();
    return stats_of(held_);
  }

 private:
  void run(Core& core) {
    const std::pair<const char*, const char*> queries[] = {
        {"ਸ", "first_any"}, {"ਹਰਿ", "word"}, {"god", "english"}, {"ਹ", "first_start"}, {"the lord", "english"}};
    for (size_t i = 0; !stop_; ++i) {
      auto [q, kind] = queries[i % std::size(queries)];
      {
        // As the search command reads.
        auto start = Clock::now();
        search_lines(core, q, kind, std::nullopt, 0);
        held_.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      }
      if (pause_.count() > 0) std::this_thread::sleep_for(pause_);
    }
  }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::chrono::milliseconds pause_;
  std::atomic<bool> stop_{false};
  std::vector<double> held_;
  std::thread thread_;
};

// Stores lines as a download does: 4,000 to a transaction under the db lock, one transaction after another.
// The lines are the stored ones written again, so the answers stay the same.
class Storer {
 public:
  Storer(Core& core, std::vector<json> lines) : lines_(std::move(lines)), thread_([this, &core] { run(core); }) {}
  ~Storer() { stop(); }
  // Stops the thread, then gives its hold times.
  Stats hold_times() {
    stop();
    return stats_of(held_);
  }

 private:
  static constexpr size_t kBatch = 4000;
  void run(Core& core) {
    for (size_t at = 0; !stop_; at = (at + kBatch) % lines_.size()) {
      auto db = core.db.lock();
      auto start = Clock::now();
      Transaction tx(**db);
      for (size_t i = 0; i < kBatch; ++i) {
        const json& v = lines_[(at + i) % lines_.size()];
        store_verse(**db, v, v.at("src").get<std::string>(), true);
      }
      tx.commit();
      held_.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
  }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::vector<json> lines_;
  std::atomic<bool> stop_{false};
  std::vector<double> held_;
  std::thread thread_;
};

std::vector<json> read_lines(const fs::path& corpus) {
  std::vector<json> lines;
  std::ifstream in(corpus / "packs" / "verses.jsonl");
  std::string line;
  while (std::getline(in, line)) lines.push_back(json::parse(line));
  return lines;
}

// Time of `f` alone, median of `rounds`.
template <class F>
double median_ms(int rounds, F f) {
  std::vector<double> ms;
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    f();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return stats_of(std::move(ms)).p50;
}

// The pieces of one publish with the longest Bani open, the next line and the overview on.
void breakdown(Core& core, const std::string& bani_key, int64_t verse_id) {
  std::printf("\nwhere the time goes (longest Bani, show_next and overview on; medians)\n");
  std::string bani_length = core.settings.lock()->bani_length;
  auto piece = [](const char* name, double ms) { std::printf("  %-52s %8.3f ms\n", name, ms); };
  {
    auto db = core.db.lock();
    piece("load_verse + history row (under the db lock)", median_ms(50, [&] {
            load_verse(**db, verse_id);
            record_history(**db, "bani", bani_key, verse_id, "");
          }));
    piece("build_section of the Bani (every line parsed whole)",
          median_ms(20, [&] { build_section(**db, "bani", bani_key, bani_length); }));
    piece("outline_section of the Bani (once, as the snapshot reads it)",
          median_ms(20, [&] { outline_section(**db, "bani", bani_key, bani_length); }));
    piece("  of which the SQL rows alone", median_ms(20, [&] {
            auto q = (*db)->query(
                "SELECT v.data, b.para, b.header, b.mangal FROM bani_verses b JOIN verses v ON v.id = b.verse_id "
                "WHERE b.bani_id=?1 AND b.taksal=1 ORDER BY b.seq");
            q.bind(1, int64_t(std::stoll(bani_key)));
            while (q.step()) q.text(0);
          }));
  }
  json snap;
  piece("build_snapshot (whole)", median_ms(20, [&] { snap = build_snapshot(core); }));
  piece("snapshot as text (json_text)", median_ms(20, [&] { json_text(snap); }));
  std::printf("  snapshot text: %zu bytes\n", json_text(snap).size());
}

struct Case {
  const char* name;
  std::function<void(int)> act;
};

}  // namespace

int main(int argc, char** argv) {
  fs::path corpus = argc > 1 ? fs::path(argv[1]) : fs::path(BINARY_DIR) / "test-corpus" / "full";
  fs::path work = argc > 2 ? fs::path(argv[2]) : fs::path(BINARY_DIR) / "bench-publish-data";
  auto [core, bani_id, bani_lines] = open_corpus_core(corpus, work);
  if (!core) return 1;
  read_searched_text(*core);  // as the program does at start, before the first search
  auto bani = live_open_section(*core, "bani", std::to_string(bani_id));
  auto shabad = live_open_section(*core, "shabad", "1");
  if (!bani || !shabad) throw std::runtime_error("the corpus is not loaded");
  std::vector<int64_t> bani_ids, shabad_ids;
  for (const auto& item : (*bani)["items"]) bani_ids.push_back(item["id"]);
  for (const auto& item : (*shabad)["items"]) shabad_ids.push_back(item["id"]);
  std::string bani_key = std::to_string(bani_id);
  std::printf("short shabad: 1 (%zu lines); longest Bani: %s (%lld lines)\n", shabad_ids.size(),
              (*bani)["meta"].get<std::string>().c_str(), (long long)bani_lines);

  auto set_look = [&](bool show_next) { core->settings.lock()->display.show_next = show_next; };
  std::vector<Case> cases = {
      {"short shabad: show_line", [&](int i) {
         set_look(false);
         live_show(*core, "shabad", "1", shabad_ids[size_t(i) % shabad_ids.size()]);
       }},
      {"longest Bani, show_next on: show_line", [&](int i) {
         set_look(true);
         live_show(*core, "bani", bani_key, bani_ids[size_t(i * 7) % bani_ids.size()]);
       }},
      // Runs after the case above, so the Bani is the open section.
      {"longest Bani, show_next on: overview on", [&](int) {
         set_look(true);
         live_set_overview(*core, true);
       }},
  };
  // Untimed: one warm-up round of each, so the page cache and the statement cache are filled.
  for (auto& c : cases) measure(*core, 5, c.act);

  std::printf("\nalone\n");
  const int alone_rounds[] = {1000, 200, 200};
  for (size_t i = 0; i < cases.size(); ++i) report(cases[i].name, measure(*core, alone_rounds[i], cases[i].act));
  breakdown(*core, bani_key, bani_ids[1]);

  // Few rounds: a publish can wait seconds here.
  const int busy_rounds[] = {100, 30, 30};
  for (auto pause : {std::chrono::milliseconds(0), std::chrono::milliseconds(2)}) {
    std::printf("\nwhile another thread runs broad searches, %lld ms apart\n", (long long)pause.count());
    Stats held{};
    {
      Searcher searcher(*core, pause);
      for (size_t i = 0; i < cases.size(); ++i) report(cases[i].name, measure(*core, busy_rounds[i], cases[i].act));
      held = searcher.hold_times();
    }
    report("(one search, from its start to its end)", held);
  }
  {
    std::printf("\nwhile another thread stores lines in transactions of 4,000, as a download does\n");
    Stats held{};
    {
      Storer storer(*core, read_lines(corpus));
      for (size_t i = 0; i < cases.size(); ++i) report(cases[i].name, measure(*core, busy_rounds[i], cases[i].act));
      held = storer.hold_times();
    }
    report("(one transaction's hold of the database lock)", held);
  }
  std::printf("\nframe = %.1f ms\n", kFrameMs);
  core->runtime->stop();
  return 0;
}
