#include "commands/commands.h"
#include "db/banis.h"
#include "db/search.h"
#include "db/sections.h"
#include "db/status.h"
#include "state/bani_length.h"
#include "state/core.h"

using nlohmann::json;

Reply cmd_search(Core& core, const Args& args) {
  std::string q = args.text("q");
  std::string kind = args.text("kind");
  std::optional<std::string> source = args.text_or_null("source");
  uint64_t page = args.unsigned_or_null("page").value_or(0);
  json result;
  try {
    auto db = core.db.lock();
    result = search_verses(**db, q, kind, source, page);
  } catch (const SearchError& e) {
    throw CommandError(e.what());
  }
  return json_reply(result);
}

Reply cmd_get_section(Core& core, const Args& args) {
  std::string kind = args.text("kind");
  std::string key = args.text("key");
  std::string bani_length = bani_length_setting(core);
  std::optional<json> section;
  {
    auto db = core.db.lock();
    section = build_section(**db, kind, key, bani_length);
  }
  return json_reply(section ? std::move(*section) : json(nullptr));
}

Reply cmd_list_banis(Core& core, const Args&) {
  std::vector<json> banis;
  {
    auto db = core.db.lock();
    banis = load_banis(**db);
  }
  return json_reply(banis);
}

Reply cmd_random_shabad(Core& core, const Args&) {
  std::optional<int64_t> id;
  {
    auto db = core.db.lock();
    id = random_shabad_id(**db);
  }
  return json_reply(id ? json(std::to_string(*id)) : json(nullptr));
}

Reply cmd_db_status(Core& core, const Args&) {
  json status;
  {
    auto db = core.db.lock();
    status = load_db_status(**db);
  }
  status["syncing"] = core.sync_busy.load();
  return json_reply(status);
}
