#include "commands/commands.h"

// Commands whose subsystem is not built yet.

namespace {
[[noreturn]] void not_yet() { throw CommandError("Not available yet."); }
}  // namespace

// Data download
Reply cmd_hukamnama_today(Core&, const Args&) { not_yet(); }

