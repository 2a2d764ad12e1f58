/*
 * Lists, saves, deletes and restores the running orders kept in the database. Each command holds
 * the db lock of Core only around its one database call, and the three that change something pass
 * a DbError on as a CommandError.
 */
#include "base/unicode.h"
#include "commands/commands.h"
#include "db/sequences.h"
#include "state/core.h"

using nlohmann::json;

Reply cmd_sequences_list(Core& core, const Args&) {
  json list;
  {
    auto db = core.db.lock();
    list = load_sequences(**db);
  }
  return json_reply(list);
}

Reply cmd_sequence_save(Core& core, const Args& args) {
  // Null when the caller names no existing list; it is handed to save_sequence as it is.
  std::optional<int64_t> id = args.integer_or_null("id");
  // Trimmed before the check below, so a name of only spaces is refused, and before any lock is
  // taken.
  std::string name(trim_white_space(args.text("name")));
  json items = args.any("items");
  if (name.empty()) throw CommandError("Give the list a name.");
  int64_t saved_id = 0;
  try {
    auto db = core.db.lock();
    saved_id = save_sequence(**db, id, name, items);
  } catch (const DbError& e) {
    throw CommandError(e.what());
  }
  // The caller gets the id that save_sequence returned.
  return json_reply(saved_id);
}

Reply cmd_sequence_delete(Core& core, const Args& args) {
  int64_t id = args.integer("id");
  try {
    auto db = core.db.lock();
    delete_sequence(**db, id);
  } catch (const DbError& e) {
    throw CommandError(e.what());
  }
  return json_reply(nullptr);
}

// Brings back every ready-made running order whose name no running order has now.
Reply cmd_sequences_restore(Core& core, const Args&) {
  try {
    auto db = core.db.lock();
    restore_sequences(**db);
  } catch (const DbError& e) {
    throw CommandError(e.what());
  }
  return json_reply(nullptr);
}
