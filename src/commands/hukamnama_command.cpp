#include "banidb/answer_fields.h"
#include "banidb/client.h"
#include "banidb/verse.h"
#include "commands/blocking.h"
#include "commands/commands.h"
#include "db/sections.h"
#include "db/verse_store.h"
#include "download/banidb_stages.h"
#include "state/bani_length.h"
#include "state/core.h"

using nlohmann::json;

namespace {

constexpr const char* kNoHukamnama = "No Hukamnama was found for today.";

// The lines that came with the answer, each written on its own: a line that cannot be written is skipped.
// The commentary is never kept here, whatever the setting.
void store_todays_lines(Db& db, const json& answer) {
  const json& shabads = array_at(answer, {"shabads"});
  if (shabads.empty()) return;
  const std::string book = text_at(shabads[0], {"shabadInfo", "source", "sourceId"}).value_or("G");
  for (const json& line : array_at(shabads[0], {"verses"})) {
    try {
      store_verse(db, verse_from_banidb(line, false), book, true);
    } catch (const DbError&) {
    }
  }
}

json hukamnama_today(Core& core) {
  // The operator waits for this one answer: it goes ahead of a running download's requests.
  BanidbLink link = banidb_link(core);
  link.place = RequestPacer::Place::first;
  BanidbAnswer answer = banidb_get(link, "/hukamnamas/today");
  if (answer.failed()) throw CommandError("Today's Hukamnama needs the internet. " + answer.error);
  if (answer.nothing()) throw CommandError(kNoHukamnama);
  const std::string bani_length = bani_length_setting(core);
  const json& ids = array_at(answer.value, {"shabadIds"});
  const std::optional<int64_t> id = ids.empty() ? std::nullopt : json_integer(ids[0]);
  if (!id) throw CommandError(kNoHukamnama);
  const std::string key = std::to_string(*id);

  auto db_lock = core.db.lock();
  try {
    if (auto section = build_section(**db_lock, "shabad", key, bani_length)) return *section;
    store_todays_lines(**db_lock, answer.value);
    if (auto section = build_section(**db_lock, "shabad", key, bani_length)) return *section;
  } catch (const DbError& e) {
    throw CommandError(e.what());
  }
  return nullptr;
}

}  // namespace

// The request can wait on the network for minutes: it runs on the network pool.
Reply cmd_hukamnama_today(Core& core, const Args&) {
  return json_reply(run_on_network(core, [&core] { return hukamnama_today(core); }));
}
