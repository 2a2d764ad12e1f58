#include "harness_setup.h"

#include <fstream>
#include <stdexcept>

#include "db/verse_store.h"
#include "state/core.h"

void harness_load_verses(Core& core, const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error(file + ": cannot be read");
  auto db_lock = core.db.lock();
  Db& db = **db_lock;
  Transaction tx(db);
  std::string line;
  for (size_t line_no = 1; std::getline(in, line); ++line_no) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto where = [&] { return file + " line " + std::to_string(line_no) + ": "; };
    nlohmann::json verse;
    try {
      verse = nlohmann::json::parse(line);
    } catch (const nlohmann::json::exception& e) {
      throw std::runtime_error(where() + e.what());
    }
    auto src = verse.is_object() ? verse.find("src") : verse.end();
    if (src == verse.end() || !src->is_string()) throw std::runtime_error(where() + "no \"src\" book id");
    try {
      store_verse(db, verse, src->get<std::string>(), true);
    } catch (const DbError& e) {
      throw std::runtime_error(where() + e.what());
    }
  }
  tx.commit();
  rebuild_english_index(db);
}
