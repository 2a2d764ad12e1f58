/*
 * Keeps the history and the saved lines as database rows and reads them back as JSON.
 * record_history swallows every DbError, while clear_history and the insert in toggle_saved let
 * theirs through to the caller. The two loaders check the stored type of each column first, so a
 * row with a NULL or an unexpected type is skipped rather than converted.
 */
#include "db/history.h"

using nlohmann::json;

void record_history(Db& db, std::string_view kind, std::string_view key, int64_t verse_id, std::string_view label) {
  try {
    // Stays false when the table is empty or the lookup fails, so the line is then tried as a new
    // row.
    bool same_visit = false;
    try {
      Query newest = db.query("SELECT kind, key FROM history ORDER BY id DESC LIMIT 1");
      // Both must be texts equal byte for byte; a NULL never matches.
      same_visit = newest.step() && newest.type(0) == SQLITE_TEXT && newest.type(1) == SQLITE_TEXT &&
                   newest.text(0) == kind && newest.text(1) == key;
    } catch (const DbError&) {
    }
    // Only the newest row is compared: sections A, A leave one row, but A, B, A leave three.
    if (same_visit) {
      // The label stays that of the visit's first line.
      db.query("UPDATE history SET verse_id=?1, ts=strftime('%s','now') WHERE id=(SELECT MAX(id) FROM history)")
          .bind(1, verse_id)
          .run();
      return;
    }
    // strftime gives text, and load_history takes only rows whose ts is stored as an integer, so
    // the column has to convert it.
    db.query("INSERT INTO history(ts,kind,key,verse_id,label) VALUES (strftime('%s','now'),?1,?2,?3,?4)")
        .bind(1, kind)
        .bind(2, key)
        .bind(3, verse_id)
        .bind(4, label)
        .run();
    db.query("DELETE FROM history WHERE id NOT IN (SELECT id FROM history ORDER BY id DESC LIMIT 300)").run();
  } catch (const DbError&) {
  }
}

namespace {

// Has to run before the getters: SQLite no longer defines a column's type once a getter has
// converted its value.
bool all_of_type(const Query& q, std::initializer_list<std::pair<int, int>> columns) {
  for (auto [col, type] : columns)
    if (q.type(col) != type) return false;
  return true;
}

}  // namespace

json load_history(Db& db) {
  json rows = json::array();
  try {
    Query q = db.query("SELECT id, ts, kind, key, verse_id, label FROM history ORDER BY id DESC");
    while (q.step()) {
      if (!all_of_type(q, {{0, SQLITE_INTEGER}, {1, SQLITE_INTEGER}, {2, SQLITE_TEXT}, {3, SQLITE_TEXT},
                           {4, SQLITE_INTEGER}, {5, SQLITE_TEXT}}))
        continue;
      rows.push_back({{"id", q.int64(0)}, {"ts", q.int64(1)}, {"kind", q.text(2)}, {"key", q.text(3)},
                      {"verseId", q.int64(4)}, {"label", q.text(5)}});
    }
  } catch (const DbError&) {
    // the rows read so far stand
  }
  return rows;
}

void clear_history(Db& db) { db.query("DELETE FROM history").run(); }

json load_saved(Db& db) {
  json rows = json::array();
  try {
    Query q = db.query("SELECT kind, key, verse_id, label, ts FROM saved ORDER BY ts DESC");
    while (q.step()) {
      if (!all_of_type(q, {{0, SQLITE_TEXT}, {1, SQLITE_TEXT}, {2, SQLITE_INTEGER}, {3, SQLITE_TEXT},
                           {4, SQLITE_INTEGER}}))
        continue;
      rows.push_back({{"kind", q.text(0)}, {"key", q.text(1)}, {"verseId", q.int64(2)}, {"label", q.text(3)},
                      {"ts", q.int64(4)}});
    }
  } catch (const DbError&) {
  }
  return rows;
}

bool toggle_saved(Db& db, std::string_view kind, std::string_view key, int64_t verse_id, std::string_view label) {
  try {
    db.query("DELETE FROM saved WHERE kind=?1 AND key=?2 AND verse_id=?3").bind(1, kind).bind(2, key).bind(3, verse_id).run();
    // Ask right after the delete, because the count is that of the connection's latest insert,
    // update or delete. Above zero, the line was saved and is now gone; zero falls through to the
    // insert.
    if (db.changes() > 0) return false;
  } catch (const DbError&) {
    // the insert below tells whether the line can be saved
  }
  db.query("INSERT INTO saved(kind,key,verse_id,label,ts) VALUES (?1,?2,?3,?4,strftime('%s','now'))")
      .bind(1, kind)
      .bind(2, key)
      .bind(3, verse_id)
      .bind(4, label)
      .run();
  return true;
}
