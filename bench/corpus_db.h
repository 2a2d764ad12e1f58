#pragma once
// The whole corpus loaded into a benchmark's database, as a finished download leaves it.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "db/database.h"
#include "db/verse_store.h"
#include "quiet_shell.h"
#include "state/core.h"

// Every line and the Bani tables, as a finished download leaves them. Kept between runs.
inline void load_corpus(Db& db, const std::filesystem::path& corpus) {
  if (meta_get(db, "bench_loaded")) return;
  auto started = std::chrono::steady_clock::now();
  Transaction tx(db);
  std::ifstream lines(corpus / "packs" / "verses.jsonl");
  std::string line;
  size_t n = 0;
  while (std::getline(lines, line)) {
    nlohmann::json v = nlohmann::json::parse(line);
    store_verse(db, v, v.at("src").get<std::string>(), true);
    ++n;
  }
  std::ifstream base_file(corpus / "packs" / "base.json");
  nlohmann::json base = nlohmann::json::parse(base_file);
  for (const auto& b : base["banis"]) {
    db.query("INSERT OR REPLACE INTO banis(id, token, gurmukhi, uni, translit, hindi, source) VALUES (?1,?2,?3,?4,?5,?6,?7)")
        .bind(1, b["id"].get<int64_t>())
        .bind(2, b["token"].get<std::string>())
        .bind(3, b["gurmukhi"].get<std::string>())
        .bind(4, b["uni"].get<std::string>())
        .bind(5, b["translit"].get<std::string>())
        .bind(6, b["hindi"].get<std::string>())
        .bind(7, b["source"].get<std::string>())
        .run();
  }
  for (const auto& r : base["bani_verses"]) {
    db.query("INSERT OR REPLACE INTO bani_verses(bani_id, seq, verse_id, para, header, sgpc, medium, taksal, buddha) "
             "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9)")
        .bind(1, r["bani_id"].get<int64_t>())
        .bind(2, r["seq"].get<int64_t>())
        .bind(3, r["verse_id"].get<int64_t>())
        .bind(4, r["para"].get<int64_t>())
        .bind(5, r["header"].get<int64_t>())
        .bind(6, r["sgpc"].get<int64_t>())
        .bind(7, r["medium"].get<int64_t>())
        .bind(8, r["taksal"].get<int64_t>())
        .bind(9, r["buddha"].get<int64_t>())
        .run();
  }
  tx.commit();
  rebuild_english_index(db);
  meta_set(db, "bench_loaded", "1");
  std::printf("loaded %zu lines in %.1f s\n", n, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
}


// A core on `work` with the corpus at `corpus` loaded, and the Bani with the most lines at its taksal length:
// what the section benchmarks start from. No core when the corpus is missing, said on standard error.
struct CorpusCore {
  std::shared_ptr<Core> core;
  int64_t bani_id = 0;
  int64_t bani_lines = 0;
};

inline CorpusCore open_corpus_core(const std::filesystem::path& corpus, const std::filesystem::path& work) {
  if (!std::filesystem::exists(corpus / "packs" / "verses.jsonl")) {
    std::fprintf(stderr, "no corpus at %s: run ctest -R corpus_full first\n", corpus.c_str());
    return {};
  }
  std::filesystem::create_directories(work);
  CorpusCore out{init_state(std::make_shared<QuietShell>(work), StartOptions{})};
  auto db = out.core->db.lock();
  load_corpus(**db, corpus);
  auto q = (*db)->query("SELECT bani_id, COUNT(*) FROM bani_verses WHERE taksal=1 GROUP BY bani_id ORDER BY 2 DESC LIMIT 1");
  if (q.step()) out.bani_id = q.int64(0), out.bani_lines = q.int64(1);
  return out;
}
