#include "commands/commands.h"

// Commands whose subsystem is not built yet.

namespace {
[[noreturn]] void not_yet() { throw CommandError("Not available yet."); }
}  // namespace

// Data download
Reply cmd_hukamnama_today(Core&, const Args&) { not_yet(); }

// Streaming
Reply cmd_live_keys(Core&, const Args&) { not_yet(); }
Reply cmd_live_save_keys(Core&, const Args&) { not_yet(); }
Reply cmd_live_start(Core&, const Args&) { not_yet(); }
Reply cmd_live_push(Core&, const Args&) { not_yet(); }
Reply cmd_live_status(Core&, const Args&) { not_yet(); }
Reply cmd_live_stop(Core&, const Args&) { not_yet(); }
Reply cmd_live_media(Core&, const Args&) { not_yet(); }
