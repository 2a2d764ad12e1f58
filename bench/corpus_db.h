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

