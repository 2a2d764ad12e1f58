// The get_section answer for the longest Bani, written two ways side by side in one run on the whole
// corpus: each line parsed whole and the section written again (as the command once did), and the stored
// texts used as they stand. Both answers are checked to be the same bytes, then timed in alternate rounds,
// with where the time goes in each.
//
//   build/bench-section [rounds] [corpus dir] [work dir]
// Defaults: 60 rounds, build/test-corpus/full, build/bench-section-data (the loaded database is kept).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "base/json_text.h"
#include "db/sections.h"
#include "ops/live_ops.h"
#include "state/core.h"

#include "corpus_db.h"
#include "quiet_shell.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Times {
  std::vector<double> ms;
  double at(double q) const {
    std::vector<double> s = ms;
    std::sort(s.begin(), s.end());
    return s[std::min(s.size() - 1, size_t(q * double(s.size())))];
  }
};

double time_ms(const std::function<void()>& f) {
  auto start = Clock::now();
  f();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void row(const char* name, const Times& t) {
  std::printf("  %-52s p50 %7.2f ms  p95 %7.2f ms\n", name, t.at(0.5), t.at(0.95));
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::stoi(argv[1]) : 60;
  fs::path corpus = argc > 2 ? fs::path(argv[2]) : fs::path(BINARY_DIR) / "test-corpus" / "full";
  fs::path work = argc > 3 ? fs::path(argv[3]) : fs::path(BINARY_DIR) / "bench-section-data";
  auto [core, bani_id, bani_lines] = open_corpus_core(corpus, work);
  if (!core) return 1;
  std::string key = std::to_string(bani_id);
  auto whole = [&] {
    auto section = live_open_section(*core, "bani", key);
    return section ? json_text(*section) : std::string("null");
  };
  auto as_stored = [&] { return live_section_text(*core, "bani", key); };
  std::string a = whole(), b = as_stored();
  if (a != b || a == "null") {
    std::fprintf(stderr, "the two answers differ (%zu and %zu bytes)\n", a.size(), b.size());
    return 1;
  }
  std::printf("longest Bani: %s, %lld lines, answer %zu bytes, the same from both ways\n", key.c_str(),
              (long long)bani_lines, a.size());

  Times old_path, new_path, parse, write, outline, splice;
  std::string bani_length = core->settings.lock()->bani_length;
  for (int r = 0; r < rounds; ++r) {
    old_path.ms.push_back(time_ms([&] { whole(); }));
    new_path.ms.push_back(time_ms([&] { as_stored(); }));
    auto db = read_db(*core);
    std::optional<nlohmann::json> section;
    parse.ms.push_back(time_ms([&] { section = build_section(*db, "bani", key, bani_length); }));
    write.ms.push_back(time_ms([&] { json_text(*section); }));
    std::optional<SectionOutline> lines;
    outline.ms.push_back(time_ms([&] { lines = outline_section(*db, "bani", key, bani_length); }));
    splice.ms.push_back(time_ms([&] { section_text("bani", key, *lines); }));
  }
  std::printf("\nget_section's answer, %d alternate rounds\n", rounds);
  row("each line parsed whole, then written", old_path);
  row("  build_section (read and parse every line)", parse);
  row("  json_text of the section", write);
  row("stored texts used as they stand", new_path);
  row("  outline_section (read, check, take id and uni)", outline);
  row("  section_text (check the form, join)", splice);
  std::printf("old / new: p50 %.1fx, p95 %.1fx\n", old_path.at(0.5) / new_path.at(0.5),
              old_path.at(0.95) / new_path.at(0.95));
  return 0;
}
