/*
 * Gathers what the database holds into one JSON object: a list of books with their counts, two
 * totals and the time of the last sync. Each part catches its own database errors, so one failing
 * statement leaves the others intact.
 */
#include "db/status.h"

#include "db/verse_store.h"

using nlohmann::json;

namespace {

json load_sources(Db& db) {
  json sources = json::array();
  try {
    // The line filter stands in the ON clause so that a book without lines still gives a row, with
    // 0 verses and 0 pages; in a WHERE clause it would drop that book.
    Query q = db.query(
        "SELECT s.id, s.name_en, s.name_pa, COUNT(v.id), COALESCE(MAX(v.page),0)\n"
        "         FROM sources s LEFT JOIN verses v ON v.source = s.id AND (v.page > 0 OR v.source IN ('B','N','R'))\n"
        "         GROUP BY s.id ORDER BY s.id");
    while (q.step()) {
      bool readable = q.type(0) == SQLITE_TEXT && q.type(1) == SQLITE_TEXT && q.type(2) == SQLITE_TEXT &&
                      q.type(3) == SQLITE_INTEGER && q.type(4) == SQLITE_INTEGER;
      if (!readable) continue;
      json book = json::object();
      book["id"] = q.text(0);
      book["name"] = q.text(1);
      book["namePa"] = q.text(2);
      book["verses"] = q.int64(3);
      book["pages"] = q.int64(4);
      sources.push_back(std::move(book));
    }
  } catch (const DbError&) {
    // The list cannot be read: no books at all, rather than some of them.
    sources = json::array();
  }
  return sources;
}

int64_t count(Db& db, const char* sql) {
  try {
    Query q = db.query(sql);
    if (q.step() && q.type(0) == SQLITE_INTEGER) return q.int64(0);
  } catch (const DbError&) {
  }
  return 0;
}

}  // namespace

json load_db_status(Db& db) {
  json status = json::object();
  status["sources"] = load_sources(db);
  // `store_verse` writes page 0 for a verse without one, and such lines count only for B, N and R.
  // Keep this filter equal to the one in `load_sources`.
  status["verses"] = count(db, "SELECT COUNT(*) FROM verses WHERE page > 0 OR source IN ('B','N','R')");
  status["banis"] = count(db, "SELECT COUNT(*) FROM banis");
  auto synced = meta_get(db, "synced_at");
  status["syncedAt"] = synced ? json(*synced) : json(nullptr);
  return status;
}
