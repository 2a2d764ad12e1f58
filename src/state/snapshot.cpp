#include "state/snapshot.h"

#include "commands/command.h"
#include "state/core.h"

// Placeholder until the display-control module is built: the live record and the look only.
nlohmann::json build_snapshot(Core& core) {
  LiveLine live = *core.live.lock();
  Display display = core.settings.lock()->display;
  nlohmann::json announcement = live.announcement ? nlohmann::json(*live.announcement) : nlohmann::json(nullptr);
  return {{"live",
           {{"announcement", announcement}, {"key", live.key}, {"kind", live.kind}, {"overview", live.overview},
            {"visible", live.visible}}},
          {"verse", nullptr},
          {"overview", nullptr},
          {"display", display_to_json(display)},
          {"build", ""}};
}

void publish_state(Core& core) {
  auto text = std::make_shared<const std::string>(json_text(build_snapshot(core)));
  core.snapshot_tx.send(text);
  core.app->emit("state", *text);
}
