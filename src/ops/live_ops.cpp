#include "ops/live_ops.h"

#include "state/core.h"
#include "state/snapshot.h"

// Placeholder operations until the display-control module is built: they set the record and publish.

OpError live_show(Core& core, const std::string& kind, const std::string& key, int64_t verse_id) {
  {
    auto live = core.live.lock();
    live->verse = verse_id;
    live->kind = kind;
    live->key = key;
    live->visible = true;
    live->announcement.reset();
    live->overview = false;
  }
  publish_state(core);
  return std::nullopt;
}

void live_set_visible(Core& core, bool visible) {
  core.live.lock()->visible = visible;
  publish_state(core);
}

void live_announce(Core& core, const std::optional<std::string>& text) {
  {
    auto live = core.live.lock();
    live->announcement = text;
    live->visible = true;
  }
  publish_state(core);
}

void live_set_overview(Core& core, bool on) {
  core.live.lock()->overview = on;
  publish_state(core);
}

std::optional<nlohmann::json> live_open_section(Core&, const std::string&, const std::string&) { return std::nullopt; }
OpError live_step(Core&, int64_t) { return "Nothing is open yet."; }
OpError live_step_section(Core&, int64_t, bool) { return "Nothing is open yet."; }
OpError live_jump(Core&, bool) { return "Nothing is open yet."; }
