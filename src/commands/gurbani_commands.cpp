/*
 * Answers the page's questions about stored Gurbani: each command reads its arguments, asks a db
 * or live helper and wraps the result as a reply. A failed search is reported to the caller, while
 * the Banis list, the random shabad and the status turn a DbError into an empty list, a null or
 * zero counts.
 */
#include "commands/commands.h"
#include "db/banis.h"
#include "db/search.h"
#include "db/sections.h"
#include "db/status.h"
#include "ops/live_ops.h"
#include "state/core.h"
#include "state/searches.h"

using nlohmann::json;

Reply cmd_search(Core& core, const Args& args) {
  std::string q = args.text("q");
  std::string kind = args.text("kind");
  std::optional<std::string> source = args.text_or_null("source");
  // A page that reads as null means page 0.
  uint64_t page = args.unsigned_or_null("page").value_or(0);
  json result;
  try {
    result = search_lines(core, q, kind, source, page);
  } catch (const SearchError& e) {
    throw CommandError(e.what());
  } catch (const DbError& e) {
    throw CommandError(e.what());
  }
  return json_reply(result);
}

Reply cmd_get_section(Core& core, const Args& args) {
  std::string kind = args.text("kind");
  std::string key = args.text("key");
  return text_reply(live_section_text(core, kind, key));
}

Reply cmd_list_banis(Core& core, const Args&) {
  std::vector<json> banis;
  try {
    banis = load_banis(*read_db(core));
  } catch (const DbError&) {
    // No connection to read with: no Banis, as when the list cannot be read.
  }
  return json_reply(banis);
}

Reply cmd_random_shabad(Core& core, const Args&) {
  std::optional<int64_t> id;
  try {
    id = random_shabad_id(*read_db(core));
  } catch (const DbError&) {
  }
  // The id is sent as a string, so shabad 512 is answered as "512"; null means that no id could be
  // read.
  return json_reply(id ? json(std::to_string(*id)) : json(nullptr));
}

Reply cmd_db_status(Core& core, const Args&) {
  json status;
  try {
    auto db = read_db(core);
    Transaction one_state(*db);  // the counts describe the same commit
    status = load_db_status(*db);
  } catch (const DbError&) {
    // No connection to read with: answered as when every statement fails.
    status = {{"banis", 0}, {"sources", json::array()}, {"syncedAt", nullptr}, {"verses", 0}};
  }
  // Set after the try, so the fallback status carries the flag too.
  status["syncing"] = core.sync_busy.load();
  return json_reply(status);
}
