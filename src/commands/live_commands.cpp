/*
 * Turns the operator's control commands into calls on the live operations, which do the work on
 * the shared Core. Showing a line, stepping and jumping can be refused, and the refusal becomes a
 * CommandError; the other changes have no refusal to report and answer null. The snapshot command
 * only hands back what build_snapshot gives.
 */
#include "commands/commands.h"
#include "ops/live_ops.h"
#include "state/core.h"
#include "state/snapshot.h"

namespace {

// An empty refusal means the operation went through and is answered with null.
Reply answer(const OpError& refusal) {
  if (refusal) throw CommandError(*refusal);
  return json_reply(nullptr);
}

}  // namespace

Reply cmd_show_line(Core& core, const Args& args) {
  std::string kind = args.text("kind");
  std::string key = args.text("key");
  int64_t verse_id = args.integer("verseId");
  return answer(live_show(core, kind, key, verse_id));
}

Reply cmd_set_visible(Core& core, const Args& args) {
  live_set_visible(core, args.flag("visible"));
  return json_reply(nullptr);
}

Reply cmd_show_announcement(Core& core, const Args& args) {
  // A null text is passed on as it is, not turned into an empty string.
  live_announce(core, args.text_or_null("text"));
  return json_reply(nullptr);
}

Reply cmd_set_overview(Core& core, const Args& args) {
  live_set_overview(core, args.flag("on"));
  return json_reply(nullptr);
}

Reply cmd_step_live(Core& core, const Args& args) { return answer(live_step(core, args.integer("delta"))); }

// Always lands on the first line of the neighbour, whichever way it goes.
Reply cmd_step_section_live(Core& core, const Args& args) {
  return answer(live_step_section(core, args.integer("dir"), false));
}

Reply cmd_jump_live(Core& core, const Args& args) { return answer(live_jump(core, args.flag("end"))); }

Reply cmd_get_snapshot(Core& core, const Args&) { return json_reply(build_snapshot(core)); }
