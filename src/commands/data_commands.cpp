/*
 * Starts and cancels the data download and tells which books the server has in fuller form. The
 * check fetches the manifest and its signature, verifies them, and only then compares line counts
 * with the database. A failed fetch, signature or parse ends in an empty list, not an error reply.
 */
#include <algorithm>

#include "commands/commands.h"
#include "download/sync_task.h"
#include "packs/manifest.h"
#include "packs/pack_download.h"
#include "state/core.h"

using nlohmann::json;

namespace {

// Book ids go into BaniDB paths and a query string as they are, so only short runs of ASCII letters pass.
bool is_book_id(const std::string& id) {
  return !id.empty() && id.size() <= 3 &&
         std::all_of(id.begin(), id.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

}  // namespace

Reply cmd_sync_start(Core& core, const Args& args) {
  std::vector<std::string> sources = args.text_list("sources");
  // The whole list is checked before start_sync, so one bad id means that nothing is started.
  for (const std::string& id : sources) {
    if (!is_book_id(id)) throw CommandError("\"" + id + "\" is not a book id.");
  }
  start_sync(core.shared_from_this(), std::move(sources));
  return json_reply(nullptr);
}

Reply cmd_sync_cancel(Core& core, const Args&) {
  core.sync_cancel_flag.exchange(true);
  return json_reply(nullptr);
}

namespace {

// A database error reads as 0. For the count of stored lines that keeps the book off the list,
// because no count of lines from Banis is below 0.
int64_t count_or_zero(Db& db, const char* sql, const std::string& book) {
  try {
    Query q = db.query(sql);
    q.bind(1, book);
    if (q.step()) return q.int64(0);
  } catch (const DbError&) {
  }
  return 0;
}

// Books of which the server has more lines than are stored, besides those that only came with Banis.
std::vector<std::string> books_with_newer_packs(Core& core) {
  if (core.sync_busy.load()) return {};
  const double scale = core.endpoints.limit_scale;
  Fetched manifest = fetch_data_file(*core.http_client, data_file_url(core.endpoints, "manifest.json"), scale, kManifestLimit);
  if (!manifest.bytes) return {};
  Fetched signature = fetch_data_file(*core.http_client, data_file_url(core.endpoints, "manifest.sig"), scale, kSignatureLimit);
  if (!signature.bytes) return {};
  // The signature is checked against the bytes as fetched, before read_manifest parses them.
  if (!verify_manifest_signature(*manifest.bytes, *signature.bytes, core.endpoints.pack_public_key)) return {};
  Manifest list;
  try {
    list = read_manifest(*manifest.bytes);
  } catch (const std::exception&) {
    return {};
  }
  if (list.format != 1) return {};
  std::vector<std::string> offered;
  // Locked only after both downloads, so a slow server does not keep others from the database.
  auto db_lock = core.db.lock();
  for (const auto& [book, entry] : list.sources) {  // std::map: ascending byte order
    const int64_t all = count_or_zero(**db_lock, "SELECT COUNT(*) FROM verses WHERE source=?1", book);
    const int64_t in_banis = count_or_zero(
        **db_lock, "SELECT COUNT(*) FROM verses WHERE source=?1 AND id IN (SELECT verse_id FROM bani_verses)", book);
    // With 100 lines stored, 40 of them in Banis, and 120 in the manifest, the book is offered.
    // With all 100 in Banis, or none stored at all, it is not.
    if (in_banis < all && all < int64_t(entry.verses)) offered.push_back(book);
  }
  return offered;
}

}  // namespace

Reply cmd_data_update_check(Core& core, const Args&) { return json_reply(books_with_newer_packs(core)); }
