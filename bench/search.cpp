// Loads the whole test corpus into a fresh gurbani.db through store_verse, then times a fixed mix of
// searches of every kind, by the count and page statements and through the text kept in memory, against a
// full scan of the verses table measured in the same run.
//
//   bench-search [verses.jsonl] [--plans]
// The default file is the whole corpus that the test run builds (build/test-corpus/full/packs/verses.jsonl).
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/unicode.h"
#include "db/database.h"
#include "db/first_letters.h"
#include "db/search.h"
#include "db/search_memory.h"
#include "db/verse_store.h"

using nlohmann::json;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

// Fractional milliseconds: a search shorter than one millisecond still counts as more than 0.
double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One search to time. kind_label names the report row and kind is what search_verses gets; they
// differ because one row can mix kinds, as book_filter does with word, english and first_start.
struct SearchCase {
  std::string kind_label;
  std::string q;
  std::string kind;
  std::optional<std::string> source;
  uint64_t page;
};

// The searchable columns of one stored line. first stays one string because queries are cut from
// it by position; the others are split so that neighbouring words can be joined into a query.
struct LineWords {
  std::string first;
  std::vector<std::string> uni, ascii, en;
};

// Copies each word into its own string, so the result outlives the text passed in, which in main
// is a temporary from q.text.
std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> out;
  for (auto w : split_white_space(text)) out.emplace_back(w);
  return out;
}

// English words of at least three letters, as an operator would type them.
std::vector<std::string> english_of(const std::string& en) {
  std::vector<std::string> out;
  for (auto& w : english_words(en))
    if (w.size() >= 3) out.push_back(w);
  return out;
}

// Builds 594 searches: 112 on first letters, 450 from the 50 word rounds and 32 later pages. The
// seed is fixed and the draws come in a fixed order, so the same corpus gives the same mix on each
// run; adding or moving one pick changes the queries drawn after it.
std::vector<SearchCase> query_mix(const std::vector<LineWords>& lines) {
  std::mt19937 rng(20240115);
  // Gives an index from 0 to n - 1, so n must be at least 1.
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  // Draws lines at random until one passes the test, so the corpus must hold at least one that
  // does. The explicit return type keeps this a reference into lines instead of a copy.
  auto line_with = [&](auto ok) -> const LineWords& {
    for (;;) {
      const LineWords& l = lines[pick(lines.size())];
      if (ok(l)) return l;
    }
  };
  std::vector<SearchCase> mix;
  auto add = [&](const char* label, std::string q, const char* kind, std::optional<std::string> source = {},
                 uint64_t page = 0) { mix.push_back({label, std::move(q), kind, std::move(source), page}); };
  for (int round = 0; round < 8; ++round) {
    for (size_t n = 2; n <= 8; ++n) {
      const auto& a = line_with([&](const LineWords& l) { return l.first.size() >= n; });
      add("first_start", a.first.substr(0, n), "first_start");
      const auto& b = line_with([&](const LineWords& l) { return l.first.size() >= n + 1; });
      // Starts at 1 or later, so the cut never begins at the line's first letter. With 5 letters
      // and n = 2, pick(3) gives 0 to 2, the start is 1 to 3, and the last cut takes positions 3
      // and 4.
      add("first_any", b.first.substr(1 + pick(b.first.size() - n), n), "first_any");
    }
  }
  const char* books[] = {"G", "D", "B"};
  for (int i = 0; i < 50; ++i) {
    const auto& g = line_with([](const LineWords& l) { return l.uni.size() >= 2; });
    // One less than the word count, so that w + 1 is still a word of the line.
    size_t w = pick(g.uni.size() - 1);
    add("word_gurmukhi_1", g.uni[w], "word");
    add("word_gurmukhi_2", g.uni[w] + " " + g.uni[w + 1], "word");
    const auto& a = line_with([](const LineWords& l) { return l.ascii.size() >= 2; });
    size_t k = pick(a.ascii.size() - 1);
    add("word_ascii", a.ascii[k], "word");
    add("word_ascii", a.ascii[k] + " " + a.ascii[k + 1], "word");
    const auto& e = line_with([](const LineWords& l) { return l.en.size() >= 2; });
    size_t j = pick(e.en.size() - 1);
    add("english_1", e.en[j], "english");
    add("english_2", e.en[j] + " " + e.en[j + 1], "english");
    // The same kinds limited to one book.
    const char* book = books[i % 3];
    // The book goes round by i, whatever book the words came from, so some of these searches may
    // find little or nothing.
    add("book_filter", g.uni[w], "word", book);
    add("book_filter", e.en[j], "english", book);
    add("book_filter", a.first.substr(0, 3), "first_start", book);
  }
  // Later pages of broad searches, as an operator scrolling on.
  const char* broad[][2] = {{"h", "first_start"}, {"s", "first_any"}, {"god", "english"}, {"nwnk", "word"},
                            {"ਹਰਿ", "word"},     {"lord", "english"}, {"mn", "first_any"}, {"sB", "first_start"}};
  for (auto& b : broad)
    for (uint64_t page : {1, 2, 5, 20}) add("later_pages", b[0], b[1], {}, page);
  return mix;
}

// Nearest rank, sorted on a copy so the caller's order stays. The list must not be empty. For 50
// values and p = 0.95, 0.95 * 49 + 0.5 = 47.05 gives index 47, the 48th smallest.
double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  size_t i = size_t(p * double(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

// The yardstick for the p95/scan column: the median of five scans. NOT INDEXED keeps SQLite from
// answering through an index, and instr makes it read the data column of each row.
double full_scan_ms(Db& db) {
  std::vector<double> runs;
  for (int i = 0; i < 5; ++i) {
    auto start = Clock::now();
    Query q = db.query("SELECT COUNT(*) FROM verses NOT INDEXED WHERE instr(data, ?1) > 0");
    // Valid JSON text has no raw control byte, so on such data instr finds no early match and has
    // to look through the whole text.
    q.bind(1, std::string_view("\x01"));
    // A COUNT gives its single row only after the scan has ended, so one step is the whole work.
    q.step();
    runs.push_back(ms_since(start));
  }
  return percentile(runs, 0.5);
}

// EXPLAIN QUERY PLAN describes the statement without running it; column 3 of its rows is the
// readable detail. SQLite numbers parameters from 1, hence i + 1.
void print_plan(Db& db, const std::string& sql, const std::vector<std::string>& params) {
  Query q = db.query("EXPLAIN QUERY PLAN " + sql);
  for (size_t i = 0; i < params.size(); ++i) q.bind(int(i + 1), params[i]);
  while (q.step()) std::printf("    %s\n", q.text(3).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  fs::path file = fs::path(BINARY_DIR) / "test-corpus/full/packs/verses.jsonl";
  bool plans = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Whatever is not --plans is taken as the file; the last one given wins.
    if (a == "--plans") plans = true;
    else file = a;
  }
  std::ifstream in(file);
  if (!in) {
    std::fprintf(stderr, "%s: missing; run ctest once (its corpus_full fixture builds it)\n", file.c_str());
    return 1;
  }
  std::vector<std::string> raw;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) raw.push_back(std::move(line));

  std::string tmpl = (fs::temp_directory_path() / "bench-search-XXXXXX").string();
  // mkdtemp writes the final name over the X's in place, so it needs tmpl's own writable buffer.
  fs::path dir = mkdtemp(tmpl.data());
  auto db = Db::open(dir / "gurbani.db");

  // Load as the data download does: 4000 lines per transaction, each parsed then stored.
  auto load_start = Clock::now();
  double parse_ms = 0;
  // No step here: the inner loop moves i on. 10,000 lines make transactions of 4,000, 4,000 and
  // 2,000.
  for (size_t i = 0; i < raw.size();) {
    Transaction tx(*db);
    for (size_t n = 0; n < 4000 && i < raw.size(); ++n, ++i) {
      // Parsing is timed apart so that it can be taken off load_ms; what remains still includes
      // opening and committing the transactions.
      auto p = Clock::now();
      json verse = json::parse(raw[i]);
      parse_ms += ms_since(p);
      store_verse(*db, verse, verse["src"].get<std::string>(), true);
    }
    tx.commit();
  }
  double load_ms = ms_since(load_start);
  auto fts_start = Clock::now();
  // Runs once after the last line is stored, outside load_ms, and is reported as its own figure.
  rebuild_english_index(*db);
  double fts_ms = ms_since(fts_start);
  std::printf("corpus: %zu lines from %s\n", raw.size(), file.c_str());
  std::printf("bulk load: %.0f lines/s parsed and stored (%.2f s, of which JSON parsing %.2f s); "
              "store_verse alone %.0f lines/s; English index rebuild %.2f s\n",
              double(raw.size()) / (load_ms / 1000), load_ms / 1000, parse_ms / 1000,
              double(raw.size()) / ((load_ms - parse_ms) / 1000), fts_ms / 1000);

  std::vector<LineWords> lines;
  {
    // The query words come from the stored columns, not from the raw file, so they have the form
    // the searches compare with.
    Query q = db->query("SELECT first, uni, ascii, en FROM verses");
    while (q.step()) lines.push_back({q.text(0), words_of(q.text(1)), words_of(q.text(2)), english_of(q.text(3))});
  }
  auto mix = query_mix(lines);
  double scan = full_scan_ms(*db);
  std::printf("full scan of verses (COUNT over instr(data)): %.2f ms\n\n", scan);

  // Read after the last write of this run, and used for both the column loads below and the kept
  // searches.
  uint64_t version = db->gurbani_version()->load();
  std::vector<double> loads;
  size_t kept_bytes = 0;
  for (int i = 0; i < 3; ++i) {
    auto start = Clock::now();
    SearchColumns c = load_search_columns(*db, version);
    loads.push_back(ms_since(start));
    // Assigned, not added, so the printed size is that of one load and not of three. It is worked
    // out from element counts, not measured from the process.
    kept_bytes = c.ids.size() * (8 + 4 + 16);
    for (const SearchText* t : {&c.first, &c.uni, &c.ascii}) kept_bytes += t->bytes.size() + 4 * t->starts.size();
  }
  std::printf("reading the searched text into memory: %.0f ms (median of 3), %.1f MB kept\n\n", percentile(loads, 0.5),
              double(kept_bytes) / 1e6);

  // The same mix both ways, each after a warm-up pass of its own.
  SearchMemory memory;
  std::map<std::string, std::vector<double>> times[2];
  // Points into mix, which must therefore stay unchanged until the report is printed.
  std::map<std::string, std::pair<double, const SearchCase*>> slowest;
  for (int way = 0; way < 2; ++way) {
    // Way 0 passes no kept text and so measures the statements; way 1 passes the memory, which
    // starts empty, so any filling falls in the untimed pass.
    auto kept = way == 0 ? std::nullopt : std::optional<KeptSearch>(KeptSearch{memory, version});
    for (const auto& query : mix) search_verses(*db, query.q, query.kind, query.source, query.page, kept);
    for (const auto& query : mix) {
      auto start = Clock::now();
      search_verses(*db, query.q, query.kind, query.source, query.page, kept);
      double t = ms_since(start);
      times[way][query.kind_label].push_back(t);
      // Way 0 only creates the entry, with time 0 and no query; the times of way 1 alone fill it,
      // as the column shows the slowest kept search.
      auto& s = slowest[query.kind_label];
      if (way == 1 && t > s.first) s = {t, &query};
    }
  }
  std::printf("%-16s %4s %21s %21s %21s   slowest kept\n", "", "", "by statements", "kept in memory", "kept/statements");
  std::printf("%-16s %4s %10s %10s %10s %10s %10s %10s\n", "kind", "n", "p50 ms", "p95 ms", "p50 ms", "p95 ms",
              "p95/scan", "p95");
  // Both ways ran the same mix, so each label here is in times[1] too. In the two ratios, below 1
  // means the kept search is faster: 2 ms against 8 ms by statements prints 0.250.
  for (const auto& [kind, t] : times[0]) {
    const auto& k = times[1][kind];
    double p95 = percentile(t, 0.95), kp95 = percentile(k, 0.95);
    const auto& s = slowest[kind];
    std::printf("%-16s %4zu %10.2f %10.2f %10.2f %10.2f %10.3f %10.3f   %.1f ms \"%s\" %s p%llu\n", kind.c_str(),
                t.size(), percentile(t, 0.5), p95, percentile(k, 0.5), kp95, kp95 / scan, kp95 / p95, s.first,
                s.second->q.c_str(), s.second->kind.c_str(), (unsigned long long)s.second->page);
  }
  if (plans) {
    std::printf("\nquery plans (count, then page):\n");
    // Paired by index with params below. The SQL is written out here and not taken from
    // search_verses, so a change to the statements there has to be copied by hand.
    const char* conds[] = {"v.id IN (SELECT id FROM verses INDEXED BY verses_first WHERE first GLOB ?)",
                           "v.id IN (SELECT id FROM verses INDEXED BY verses_uni WHERE uni LIKE ?)",
                           "v.id IN (SELECT id FROM verses INDEXED BY verses_ascii WHERE ascii GLOB ?)",
                           "v.id IN (SELECT rowid FROM en_fts WHERE en_fts MATCH ?)"};
    const char* params[] = {"sn*", "%ਨਾਮੁ%", "*nwmu*", "\"god\"*"};
    for (int i = 0; i < 4; ++i) {
      std::printf("  %s\n", conds[i]);
      print_plan(*db, std::string("SELECT COUNT(*) FROM verses v WHERE ") + conds[i], {params[i]});
      // The sort puts lines with page 0 last, since the comparison gives 0 or 1, then source G
      // before the others, then goes by id.
      print_plan(*db,
                 std::string("SELECT v.data FROM verses v WHERE ") + conds[i] +
                     " ORDER BY (v.page = 0), v.source = 'G' DESC, v.id LIMIT 40 OFFSET 0",
                 {params[i]});
    }
  }
  // Lets go of the database before the folder with its files is removed.
  db.reset();
  fs::remove_all(dir);
}
