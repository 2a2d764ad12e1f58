/*
 * Turns a verse held as JSON into a table row: the whole verse as text in `data`, with other
 * columns derived from it for lookups. The English text goes into `en`, from which the full-text
 * index is rebuilt as a separate step. The `meta` functions swallow database errors, while the
 * verse writers let them through.
 */
#include "db/verse_store.h"

#include <limits>
#include <vector>

#include "db/first_letters.h"

using nlohmann::json;

std::optional<int64_t> json_integer(const json& value) {
  // `is_number_integer` is true for unsigned values as well, so those are tested apart and refused
  // above the signed maximum.
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<int64_t>();
  if (value.is_number_unsigned()) {
    uint64_t u = value.get<uint64_t>();
    if (u <= uint64_t(std::numeric_limits<int64_t>::max())) return int64_t(u);
  }
  return std::nullopt;
}

int64_t integer_field(const json& object, std::string_view key) {
  if (!object.is_object()) return 0;
  auto it = object.find(key);
  if (it == object.end()) return 0;
  return json_integer(*it).value_or(0);
}

namespace {

std::string text_field(const json& object, std::string_view key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string english_text(const json& verse) {
  auto tr = verse.find("tr");
  if (tr == verse.end() || !tr->is_object()) return {};
  auto en = tr->find("en");
  if (en == tr->end() || !en->is_object()) return {};
  // Points at strings inside `verse`, which does not change here. Texts "x", "y", "x" in key order
  // give "x y".
  std::vector<const std::string*> kept;
  for (const auto& [source, text] : en->items()) {  // a json object iterates in key order
    if (!text.is_string()) continue;
    const auto& s = text.get_ref<const std::string&>();
    bool repeat = false;
    for (const auto* k : kept) repeat = repeat || *k == s;
    if (!repeat) kept.push_back(&s);
  }
  std::string joined;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += *kept[i];
  }
  return joined;
}

void store_verse(Db& db, const json& verse, std::string_view source, bool replace) {
  int64_t id = integer_field(verse, "id");
  // 0 stands for a missing or unusable id, and also covers a `verse` that is not an object.
  if (id == 0) return;
  std::string uni = text_field(verse, "uni");
  json copy = verse;
  // The source goes into a copy, so the caller's verse stays as it was.
  copy["src"] = source;
  Query insert = db.query(replace ? "INSERT OR REPLACE INTO verses(id,source,page,line_no,shabad_id,ascii,uni,first,en,data)\n"
                                    "         VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10)"
                                  : "INSERT OR IGNORE INTO verses(id,source,page,line_no,shabad_id,ascii,uni,first,en,data)\n"
                                    "         VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10)");
  // A verse built in memory may hold text that is not UTF-8; it is stored with U+FFFD in its place
  // rather than failing the whole download.
  std::string data = copy.dump(-1, ' ', false, json::error_handler_t::replace);
  // Fields missing from the verse are written as 0 or empty text, not NULL, which is why other
  // queries test `page > 0` and `en != ''`.
  insert.bind(1, id)
      .bind(2, source)
      .bind(3, integer_field(verse, "page"))
      .bind(4, integer_field(verse, "line"))
      .bind(5, integer_field(verse, "shabadId"))
      .bind(6, text_field(verse, "ascii"))
      .bind(7, uni)
      .bind(8, first_letters(uni))
      .bind(9, english_text(verse))
      .bind(10, data);
  insert.run();
}

void rebuild_english_index(Db& db) {
  // The rowid of an index row is the verse id, which ties a match back to its verse.
  db.exec("DELETE FROM en_fts;INSERT INTO en_fts(rowid, en) SELECT id, en FROM verses WHERE en != '';");
}

std::optional<std::string> meta_get(Db& db, std::string_view key) {
  try {
    Query q = db.query("SELECT v FROM meta WHERE k=?1");
    q.bind(1, key);
    if (q.step() && q.type(0) == SQLITE_TEXT) return q.text(0);
  } catch (const DbError&) {
  }
  return std::nullopt;
}

void meta_set(Db& db, std::string_view key, std::string_view value) {
  try {
    db.query("INSERT OR REPLACE INTO meta(k,v) VALUES (?1,?2)").bind(1, key).bind(2, value).run();
  } catch (const DbError&) {
  }
}
