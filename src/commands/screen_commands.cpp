// The sangat-screen window, the monitors to put it on, and what the main window shows about the server.
#include "commands/commands.h"
#include "remote/pairing.h"
#include "state/core.h"

namespace {

// Opening and closing must use the same label, since it is how the window is found again.
constexpr const char* kViewerLabel = "viewer";

}  // namespace

Reply cmd_server_info(Core& core, const Args&) {
  // Read once, so that every link and the running flag in one answer agree. Port 0 is reported as
  // not running, though the links are still filled in.
  uint16_t port = core.server_port.load();
  bool lan = core.settings.lock()->lan;
  std::string host = link_host(lan);
  return json_reply({{"port", port},
                     {"lan", lan},
                     {"running", port != 0},
                     {"overlay", server_link(host, port, "/overlay")},
                     {"viewer", server_link(host, port, "/viewer")},
                     {"remote", server_link(host, port, "/remote")},
                     {"media", server_link("127.0.0.1", port, "")},
                     {"clients", core.ws_clients.load()}});
}

Reply cmd_list_monitors(Core& core, const Args&) {
  nlohmann::json out = nlohmann::json::array();
  size_t position = 0;
  for (const auto& m : core.app->monitors()) {
    // Counted from 1 for people: an unnamed second monitor of 1920 by 1080 is listed as "Screen 2
    // (1920×1080)". The list keeps the order of monitors(), so an entry's place, counted from 0,
    // is the index cmd_open_viewer takes.
    ++position;
    std::string label = m.name.empty() ? "Screen " + std::to_string(position) : m.name;
    out.push_back(label + " (" + std::to_string(m.frame.width) + "\u00d7" + std::to_string(m.frame.height) + ")");
  }
  return json_reply(out);
}

Reply cmd_open_viewer(Core& core, const Args& args) {
  std::optional<uint64_t> asked = args.unsigned_or_null("monitor");
  // The window always loads the loopback address, whatever the lan setting.
  WindowSpec window{kViewerLabel, server_link("127.0.0.1", core.server_port.load(), "/viewer"),
                  "Velkoran Rere: sangat screen", std::nullopt};
  size_t monitors = core.app->monitors().size();
  // Without a request the second monitor (index 1) is used when there are two or more, otherwise
  // index 0.
  uint64_t index = asked ? *asked : monitors >= 2 ? 1 : 0;
  // An index past the end, such as 3 with two monitors, leaves the monitor unset rather than
  // failing.
  if (index < monitors) window.monitor = size_t(index);
  // Closed first so that the new window replaces an earlier one under the same label.
  core.app->close_window(kViewerLabel);
  if (auto error = core.app->open_window(window)) throw CommandError(*error);
  return json_reply(nullptr);
}

Reply cmd_close_viewer(Core& core, const Args&) {
  core.app->close_window(kViewerLabel);
  return json_reply(nullptr);
}
