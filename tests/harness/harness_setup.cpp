/*
 * Fills a test core's database directly from files. Both loaders open their file before taking the
 * database lock, write everything inside one transaction and rebuild the English index after the
 * commit, still under the same lock. They differ in reading: one parses and stores line by line,
 * so an error can name its line, while the other parses the whole pack before it touches the
 * database. The small helpers between them turn absent or mistyped pack fields into defaults
 * instead of errors.
 */
#include "harness_setup.h"

#include <fstream>
#include <set>
#include <sstream>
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
    // A line holding an array or a bare number ends up at end() too, and so gets the same error as
    // an object without "src".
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

namespace {

using nlohmann::json;

// A missing key, a null, a number and a row that is no object all give `otherwise`; nothing here
// throws.
std::string text_of(const json& object, const char* key, const char* otherwise = "") {
  if (!object.is_object()) return otherwise;
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : otherwise;
}

const json& list_of(const json& pack, const char* key) {
  // Static because a reference is returned: callers loop over it after the call, and an absent
  // list gives them zero rounds.
  static const json none = json::array();
  if (!pack.is_object()) return none;
  auto it = pack.find(key);
  return it != pack.end() && it->is_array() ? *it : none;
}

// An optional integer column: the integer, else NULL (or `otherwise` when one is given).
void bind_optional(Query& q, int index, const json& row, const char* key, std::optional<int64_t> otherwise = {}) {
  auto it = row.is_object() ? row.find(key) : row.end();
  auto value = it != row.end() ? json_integer(*it) : std::nullopt;
  if (!value) value = otherwise;
  if (value) q.bind(index, *value);
  else q.bind_null(index);
}

}  // namespace

void harness_load_base(Core& core, const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error(file + ": cannot be read");
  std::stringstream text;
  text << in.rdbuf();
  json pack;
  try {
    pack = json::parse(text.str());
  } catch (const json::exception& e) {
    throw std::runtime_error(file + ": " + e.what());
  }
  auto db_lock = core.db.lock();
  Db& db = **db_lock;
  Transaction tx(db);
  for (const auto& book : list_of(pack, "sources")) {
    db.query("INSERT OR REPLACE INTO sources(id,name_en,name_pa) VALUES (?1,?2,?3)")
        .bind(1, text_of(book, "id")).bind(2, text_of(book, "name_en")).bind(3, text_of(book, "name_pa")).run();
  }
  for (const auto& bani : list_of(pack, "banis")) {
    db.query("INSERT OR REPLACE INTO banis(id,token,gurmukhi,uni,translit,hindi,source) VALUES (?1,?2,?3,?4,?5,?6,?7)")
        .bind(1, integer_field(bani, "id")).bind(2, text_of(bani, "token")).bind(3, text_of(bani, "gurmukhi"))
        .bind(4, text_of(bani, "uni")).bind(5, text_of(bani, "translit")).bind(6, text_of(bani, "hindi"))
        .bind(7, text_of(bani, "source", "G")).run();
  }
  for (const auto& verse : list_of(pack, "verses")) store_verse(db, verse, text_of(verse, "src", "G"), false);
  // Old lines are deleted once per Bani, at its first row: rows for Banis 2, 2, 23 delete twice,
  // and the second row of Bani 2 does not wipe the first.
  std::set<int64_t> met;
  for (const auto& row : list_of(pack, "bani_verses")) {
    int64_t bani = integer_field(row, "bani_id");
    if (met.insert(bani).second) db.query("DELETE FROM bani_verses WHERE bani_id=?1").bind(1, bani).run();
    auto q = db.query(
        "INSERT OR REPLACE INTO bani_verses(bani_id,seq,verse_id,para,header,mangal,sgpc,medium,taksal,buddha) "
        "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10)");
    q.bind(1, bani).bind(2, integer_field(row, "seq")).bind(3, integer_field(row, "verse_id"));
    bind_optional(q, 4, row, "para");
    bind_optional(q, 5, row, "header");
    auto mangal = row.is_object() ? row.find("mangal") : row.end();
    if (mangal != row.end() && mangal->is_string()) q.bind(6, mangal->get<std::string>());
    else q.bind_null(6);
    // These four flags count as 1 when the pack leaves them out, whereas `para` and `header` stay
    // NULL.
    bind_optional(q, 7, row, "sgpc", 1);
    bind_optional(q, 8, row, "medium", 1);
    bind_optional(q, 9, row, "taksal", 1);
    bind_optional(q, 10, row, "buddha", 1);
    q.run();
  }
  tx.commit();
  rebuild_english_index(db);
}
