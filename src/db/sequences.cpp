/*
 * Keeps running orders as rows of JSON text, reads them back, and fills the table with ready-made
 * ones. Seeding goes in two steps: every stored order first has its shabad labels repaired, then
 * the ready-made orders are built and saved unless the `seeded_sequences` flag in `meta` is set.
 * An empty label is the sign between the part builders and the seeding that a Bani or shabad was
 * not found. Restoring removes the flag and runs the same two steps.
 */
#include "db/sequences.h"

#include <string>
#include <vector>

#include "db/sections.h"
#include "db/verse_store.h"

using nlohmann::json;

int64_t save_sequence(Db& db, std::optional<int64_t> id, std::string_view name, const json& items) {
  // Compact, keys sorted, non-ASCII as itself.
  std::string text = items.dump(-1, ' ', false, json::error_handler_t::replace);
  // An UPDATE that matches no row is not an error, so the change count decides whether to fall
  // through to the INSERT. The row then gets a new id, and the caller must go on with the id
  // returned here.
  if (id) {
    db.query("UPDATE sequences SET name=?1, items=?2, ts=strftime('%s','now') WHERE id=?3")
        .bind(1, name)
        .bind(2, text)
        .bind(3, *id)
        .run();
    // A running order deleted elsewhere (another window, the phone) is saved again rather than lost.
    if (db.changes() > 0) return *id;
  }
  db.query("INSERT INTO sequences(name, items, ts) VALUES (?1, ?2, strftime('%s','now'))").bind(1, name).bind(2, text).run();
  return db.last_insert_rowid();
}

void delete_sequence(Db& db, int64_t id) { db.query("DELETE FROM sequences WHERE id=?1").bind(1, id).run(); }

json load_sequences(Db& db) {
  json list = json::array();
  try {
    // NOCASE folds ASCII letters only; names in Gurmukhi sort by their bytes.
    Query q = db.query("SELECT id, name, items FROM sequences ORDER BY name COLLATE NOCASE");
    while (q.step()) {
      if (q.type(0) != SQLITE_INTEGER || q.type(1) != SQLITE_TEXT || q.type(2) != SQLITE_TEXT) continue;
      // With exceptions off, text that does not parse comes back as a discarded value instead of
      // throwing.
      json items = json::parse(q.text(2), nullptr, false);
      if (items.is_discarded()) items = json::array();
      list.push_back({{"id", q.int64(0)}, {"items", std::move(items)}, {"name", q.text(1)}});
    }
  } catch (const DbError&) {
    // what was read so far stands
  }
  return list;
}

namespace {

json item(std::string key, std::string label, const char* type) {
  return {{"key", std::move(key)}, {"label", std::move(label)}, {"type", type}};
}

bool is_text_equal(const json& object, const char* key, std::string_view value) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() && it->get_ref<const std::string&>() == value;
}

// A shabad part whose label is missing or a heading line gets the shabad's label line, once it is stored.
bool repair_label(Db& db, json& part) {
  // False means the part was left as it was, so the caller knows whether the order needs saving.
  if (!part.is_object() || !is_text_equal(part, "type", "shabad")) return false;
  auto label = part.find("label");
  bool is_text = label != part.end() && label->is_string();
  if (is_text && !is_header_line(label->get_ref<const std::string&>())) return false;
  auto key = part.find("key");
  if (key == part.end() || !key->is_string()) return false;
  auto better = shabad_label(db, key->get_ref<const std::string&>());
  // `shabad_label` may itself answer a heading when it finds nothing better. Without the
  // comparison such a part would count as changed and be written again at every seeding.
  if (!better || (is_text && label->get_ref<const std::string&>() == *better)) return false;
  part["label"] = *better;
  return true;
}

void repair_shabad_labels(Db& db) {
  for (json& sequence : load_sequences(db)) {
    json& items = sequence["items"];
    if (!items.is_array()) continue;
    // An order whose stored items do not parse arrives here as an empty array, so it stays
    // unchanged and its stored text is not overwritten.
    bool changed = false;
    // `|=` calls `repair_label` for each part; a short-circuiting `||` would stop repairing after
    // the first change.
    for (json& part : items) changed |= repair_label(db, part);
    if (!changed) continue;
    try {
      save_sequence(db, sequence["id"].get<int64_t>(), sequence["name"].get<std::string>(), items);
    } catch (const DbError&) {
    }
  }
}

struct ReadyMade {
  const char* name;
  json items;
};

std::vector<ReadyMade> ready_made(Db& db) {
  auto bani = [&](int64_t id) { return bani_item(db, id); };
  auto shabad = [&](int64_t id) { return shabad_item(db, id); };
  // A braced list of JSON objects becomes a JSON array, which is what the saved items must be. The
  // labels are looked up while this list is built.
  return {
      {"Anand Karaj",
       {message_item("ਅਨੰਦ ਕਾਰਜ\nAnand Karaj"), bani(24), shabad(261), shabad(3557), bani(11), shabad(188), bani(10),
        bani(24), message_item("ਵਧਾਈਆਂ ਜੀ\nCongratulations")}},
      {"Antim Ardaas", {message_item("ਅੰਤਿਮ ਅਰਦਾਸ\nAntim Ardaas"), bani(23), shabad(1752), shabad(169), bani(24)}},
      {"Nitnem: morning", {bani(2), bani(4), bani(6), bani(9), bani(10)}},
      {"Nitnem: evening and night", {bani(21), bani(23)}},
  };
}

int64_t count_of(Db& db, std::string_view sql, std::optional<std::string_view> name = std::nullopt) {
  Query q = db.query(sql);
  if (name) q.bind(1, *name);
  return q.step() ? q.int64(0) : 0;
}

void add_ready_made(Db& db) {
  if (meta_get(db, "seeded_sequences")) return;
  try {
    // Nothing to build from before the first download: seed at a later call.
    if (count_of(db, "SELECT COUNT(*) FROM banis") <= 0) return;
  } catch (const DbError&) {
    return;
  }
  for (auto& [name, items] : ready_made(db)) {
    // Stays 0 when the count fails, so the order is then still tried.
    int64_t same_name = 0;
    try {
      same_name = count_of(db, "SELECT COUNT(*) FROM sequences WHERE name=?1", name);
    } catch (const DbError&) {
    }
    if (same_name > 0) continue;
    // A Bani or shabad that is not stored drops out; messages always stay.
    json kept = json::array();
    for (json& part : items)
      if (part["type"] == "message" || !part["label"].get_ref<const std::string&>().empty()) kept.push_back(std::move(part));
    try {
      save_sequence(db, std::nullopt, name, kept);
    } catch (const DbError&) {
    }
  }
  // Set after the loop, so an order the user deletes later does not come back at the next seeding,
  // only through `restore_sequences`.
  meta_set(db, "seeded_sequences", "1");
}

}  // namespace

json bani_item(Db& db, int64_t bani_id) {
  std::string label;
  try {
    Query q = db.query("SELECT uni FROM banis WHERE id=?1");
    q.bind(1, bani_id);
    if (q.step() && q.type(0) == SQLITE_TEXT) label = q.text(0);
  } catch (const DbError&) {
  }
  return item(std::to_string(bani_id), std::move(label), "bani");
}

json shabad_item(Db& db, int64_t shabad_id) {
  std::string key = std::to_string(shabad_id);
  std::string label = shabad_label(db, key).value_or("");
  return item(std::move(key), std::move(label), "shabad");
}

json message_item(std::string_view text) { return item("", std::string(text), "message"); }

void seed_sequences(Db& db) {
  repair_shabad_labels(db);
  add_ready_made(db);
}

void restore_sequences(Db& db) {
  // Must come before the seeding, since `add_ready_made` returns at once while the flag is there.
  db.query("DELETE FROM meta WHERE k='seeded_sequences'").run();
  seed_sequences(db);
}
