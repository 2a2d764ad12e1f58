/*
 * Lists and clears the history, and lists and toggles saved lines, each under the db lock of Core.
 * Both history commands first write out the queued entries, before they take that lock themselves.
 */
#include "commands/commands.h"
#include "db/history.h"
#include "ops/history_queue.h"
#include "state/core.h"

using nlohmann::json;

Reply cmd_history_list(Core& core, const Args&) {
  write_queued_history(core);
  json rows;
  {
    auto db = core.db.lock();
    rows = load_history(**db);
  }
  return json_reply(rows);
}

Reply cmd_history_clear(Core& core, const Args&) {
  // Written before the clear, so that entries still waiting are deleted with the rest instead of
  // turning up in the list later.
  write_queued_history(core);
  try {
    auto db = core.db.lock();
    clear_history(**db);
  } catch (const DbError& e) {
    throw CommandError(e.what());
  }
  return json_reply(nullptr);
}

Reply cmd_saved_list(Core& core, const Args&) {
  json rows;
  {
    // The lock ends with this block, before the reply is built.
    auto db = core.db.lock();
    rows = load_saved(**db);
  }
  return json_reply(rows);
}

Reply cmd_saved_toggle(Core& core, const Args& args) {
  std::string kind = args.text("kind");
  std::string key = args.text("key");
  int64_t verse_id = args.integer("verseId");
  std::string label = args.text("label");
  bool saved = false;
  try {
    auto db = core.db.lock();
    saved = toggle_saved(**db, kind, key, verse_id, label);
  } catch (const DbError& e) {
    throw CommandError(e.what());
  }
  return json_reply(saved);
}
