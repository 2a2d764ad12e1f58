#pragma once
// A fresh gurbani.db in its own temporary folder, removed afterwards.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "db/database.h"
#include "db/verse_store.h"

struct TempDb {
  std::filesystem::path dir;
  std::unique_ptr<Db> db;

  TempDb() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "mirevalt-db-XXXXXX").string();
    dir = mkdtemp(tmpl.data());
    db = Db::open(dir / "gurbani.db");
  }
  ~TempDb() {
    db.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::filesystem::path file() const { return dir / "gurbani.db"; }

  // A line of book `src` with the usual keys; `extra` adds or replaces keys.
  void add(int64_t id, const std::string& src, int64_t page, int64_t line, int64_t shabad, const std::string& uni,
           nlohmann::json extra = nlohmann::json::object()) {
    nlohmann::json v = {{"id", id}, {"page", page}, {"line", line}, {"shabadId", shabad}, {"uni", uni}};
    v.update(extra);
    store_verse(*db, v, src, true);
  }

  // Every line of a JSON-lines file of stored verses (each names its book in "src"), then the English index.
  size_t load_jsonl(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    size_t n = 0;
    Transaction tx(*db);
    while (std::getline(in, line)) {
      auto v = nlohmann::json::parse(line);
      store_verse(*db, v, v.at("src").get<std::string>(), true);
      ++n;
    }
    tx.commit();
    rebuild_english_index(*db);
    return n;
  }
};
