#include "commands/commands.h"
#include "state/core.h"
#include "state/settings_file.h"
#include "state/snapshot.h"

Reply cmd_get_settings(Core& core, const Args&) {
  Settings copy = *core.settings.lock();
  return text_reply(settings_text(copy, false));
}

Reply cmd_save_settings(Core& core, const Args& args) {
  Settings next = args.record<Settings>("settings", read_settings_record);
  std::optional<std::string> write_error;
  {
    auto s = core.settings.lock();
    // The PIN changes only through the start and remote_new_pin; the page only echoes it, so a copy that
    // was in flight must not bring back a PIN that was just replaced.
    next.remote_pin = s->remote_pin;
    write_error = write_settings(next, core.data_dir);
    *s = std::move(next);
  }
  publish_state(core);
  if (write_error)
    throw CommandError("The settings are in use but could not be saved, so they will be lost when the program closes: " +
                       *write_error + ".");
  return json_reply(nullptr);
}
