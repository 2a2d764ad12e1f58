/*
 * Reads the list of Banis and picks a random shabad from the connection it is given. Database
 * errors stay inside: the list keeps the rows read before the failure, and the shabad comes back
 * empty.
 */
#include "db/banis.h"

using nlohmann::json;

std::vector<json> load_banis(Db& db) {
  std::vector<json> banis;
  try {
    Query q = db.query("SELECT id, token, gurmukhi, uni, translit, hindi FROM banis ORDER BY id");
    // In the order of SELECT columns 1 to 5, so column 3 is named by entry 2, "uni".
    static const char* const kTextColumns[] = {"token", "gurmukhi", "uni", "translit", "hindi"};
    while (q.step()) {
      if (q.type(0) != SQLITE_INTEGER) continue;
      json row = json::object();
      row["id"] = q.int64(0);
      bool readable = true;
      for (int col = 1; col <= 5 && readable; ++col) {
        // A NULL or non-text value in one column drops the whole row.
        readable = q.type(col) == SQLITE_TEXT;
        if (readable) row[kTextColumns[col - 1]] = q.text(col);
      }
      if (readable) banis.push_back(std::move(row));
    }
  } catch (const DbError&) {
    // A statement that cannot be prepared gives no rows; a failing step ends the list.
  }
  return banis;
}

std::optional<int64_t> random_shabad_id(Db& db) {
  try {
    // Lines with shabad_id 0, the column's default, belong to no shabad and are left out.
    Query q = db.query("SELECT shabad_id FROM verses WHERE source='G' AND shabad_id>0 ORDER BY RANDOM() LIMIT 1");
    if (q.step() && q.type(0) == SQLITE_INTEGER) return q.int64(0);
  } catch (const DbError&) {
  }
  return std::nullopt;
}
