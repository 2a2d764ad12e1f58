/*
 * Imports a gzip-packed JSON document of books, Banis, lines and the order of lines in each Bani.
 * The bytes are unpacked under a size limit, checked as UTF-8 and parsed before the write
 * connection is locked; the rows then go in through one transaction. Small readers replace missing
 * or wrongly typed fields with defaults, so such a field does not stop the import.
 */
#include "packs/base_pack.h"

#include <set>

#include "db/verse_store.h"
#include "packs/gzip_reader.h"
#include "packs/pack_json.h"
#include "state/core.h"
#include "base/utf8.h"

using nlohmann::json;

namespace {

// The pointer leads into `element` and lasts only as long as it does. Null means the key is absent
// or the element is not an object; a stored JSON null still gives a pointer.
const json* member(const json& element, const char* key) {
  if (!element.is_object()) return nullptr;
  auto it = element.find(key);
  return it == element.end() ? nullptr : &*it;
}

std::string text_or(const json& element, const char* key, const char* fallback) {
  const json* v = member(element, key);
  return v && v->is_string() ? v->get<std::string>() : std::string(fallback);
}

std::optional<int64_t> integer(const json& element, const char* key) {
  const json* v = member(element, key);
  return v ? json_integer(*v) : std::nullopt;
}

// A missing list reads as empty, so its table is left alone. The empty array is static because a
// reference to it is returned.
const json& list(const json& pack, const char* key) {
  static const json empty = json::array();
  const json* v = member(pack, key);
  return v && v->is_array() ? *v : empty;
}

void store_pack(Db& db, const json& pack) {
  for (const json& book : list(pack, "sources")) {
    db.query("INSERT OR REPLACE INTO sources(id,name_en,name_pa) VALUES (?1,?2,?3)")
        .bind(1, text_or(book, "id", ""))
        .bind(2, text_or(book, "name_en", ""))
        .bind(3, text_or(book, "name_pa", ""))
        .run();
  }
  for (const json& bani : list(pack, "banis")) {
    db.query("INSERT OR REPLACE INTO banis(id,token,gurmukhi,uni,translit,hindi,source) VALUES (?1,?2,?3,?4,?5,?6,?7)")
        .bind(1, integer(bani, "id").value_or(0))
        .bind(2, text_or(bani, "token", ""))
        .bind(3, text_or(bani, "gurmukhi", ""))
        .bind(4, text_or(bani, "uni", ""))
        .bind(5, text_or(bani, "translit", ""))
        .bind(6, text_or(bani, "hindi", ""))
        .bind(7, text_or(bani, "source", "G"))
        .run();
  }
  for (const json& verse : list(pack, "verses")) store_verse(db, verse, text_or(verse, "src", "G"), false);

  std::set<int64_t> cleared;  // Banis whose stored rows this import has replaced
  for (const json& row : list(pack, "bani_verses")) {
    const int64_t bani_id = integer(row, "bani_id").value_or(0);
    // insert().second is true only at a Bani's first row. For rows of Banis 2, 2, 5 the delete
    // runs once for 2 and once for 5; deleting at each row would lose the rows just written. Banis
    // without rows in the pack keep theirs.
    if (cleared.insert(bani_id).second) db.query("DELETE FROM bani_verses WHERE bani_id=?1").bind(1, bani_id).run();
    Query insert = db.query(
        "INSERT OR REPLACE INTO bani_verses(bani_id,seq,verse_id,para,header,mangal,sgpc,medium,taksal,buddha) "
        "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10)");
    insert.bind(1, bani_id).bind(2, integer(row, "seq").value_or(0)).bind(3, integer(row, "verse_id").value_or(0));
    int index = 4;
    // Parameters 4 and 5, then `mangal` as 6: an absent value is stored as NULL, not as 0 or empty
    // text.
    for (const char* key : {"para", "header"}) {
      if (auto v = integer(row, key)) insert.bind(index, *v);
      else insert.bind_null(index);
      ++index;
    }
    const json* mangal = member(row, "mangal");
    if (mangal && mangal->is_string()) insert.bind(6, mangal->get<std::string>());
    else insert.bind_null(6);
    index = 7;
    // Parameters 7 to 10, in the column order of the statement. An absent flag counts as 1.
    for (const char* key : {"sgpc", "medium", "taksal", "buddha"}) insert.bind(index++, integer(row, key).value_or(1));
    insert.run();
  }
}

}  // namespace

std::optional<std::string> import_base_pack(Core& core, std::string_view bytes) {
  json pack;
  try {
    std::string text = gunzip(bytes, kBasePackUnpackedLimit, "the Banis pack");
    if (!is_valid_utf8(text)) return kNotUtf8;
    pack = parse_pack_json(text);
  } catch (const PackError& e) {
    return e.what();
  }
  auto db_lock = core.db.lock();
  try {
    // Declared after the lock, so the transaction ends before the write connection is let go, on
    // failure too.
    Transaction import(**db_lock);
    store_pack(**db_lock, pack);
    import.commit();
  } catch (const DbError& e) {
    return e.what();
  }
  return std::nullopt;
}
