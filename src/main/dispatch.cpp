/*
 * Answers commands by looking up their name in a fixed table and running the handler found there.
 * dispatch_command decides where the handler runs: on the calling thread for at_once entries, else
 * as a task on the core's runtime. Both ways go through run, which turns the handler's result or
 * exception into a reply and passes it to the call's respond.
 */
#include "main/dispatch.h"

#include "commands/commands.h"
#include "state/core.h"

namespace {

struct CommandSpec {
  std::string_view name;
  bool at_once;  // runs inside the dispatcher, on the UI thread
  Handler run;
};

// Searched from the top by exact name, so a second entry with the same name would never be
// reached. An at_once handler has ended before dispatch_command returns, and the calling thread
// waits for it, so it has to be short.
const CommandSpec kCommands[] = {
    {"get_settings", false, cmd_get_settings},
    {"save_settings", false, cmd_save_settings},
    {"search", false, cmd_search},
    {"get_section", false, cmd_get_section},
    {"list_banis", false, cmd_list_banis},
    {"random_shabad", false, cmd_random_shabad},
    {"db_status", false, cmd_db_status},
    {"show_line", false, cmd_show_line},
    {"set_visible", false, cmd_set_visible},
    {"step_live", false, cmd_step_live},
    {"step_section_live", false, cmd_step_section_live},
    {"jump_live", false, cmd_jump_live},
    {"set_overview", false, cmd_set_overview},
    {"show_announcement", false, cmd_show_announcement},
    {"get_snapshot", false, cmd_get_snapshot},
    {"history_list", false, cmd_history_list},
    {"history_clear", false, cmd_history_clear},
    {"saved_list", false, cmd_saved_list},
    {"saved_toggle", false, cmd_saved_toggle},
    {"sequences_list", false, cmd_sequences_list},
    {"sequence_save", false, cmd_sequence_save},
    {"sequence_delete", false, cmd_sequence_delete},
    {"sequences_restore", false, cmd_sequences_restore},
    {"server_info", false, cmd_server_info},
    {"list_monitors", false, cmd_list_monitors},
    {"open_viewer", false, cmd_open_viewer},
    {"close_viewer", false, cmd_close_viewer},
    {"remote_info", false, cmd_remote_info},
    {"remote_new_pin", false, cmd_remote_new_pin},
    {"qr_svg", false, cmd_qr_svg},
    {"media_save", false, cmd_media_save},
    {"media_list", false, cmd_media_list},
    {"media_delete", false, cmd_media_delete},
    {"sync_start", false, cmd_sync_start},
    {"sync_cancel", false, cmd_sync_cancel},
    {"data_update_check", false, cmd_data_update_check},
    {"hukamnama_today", false, cmd_hukamnama_today},
    {"auto_status", false, cmd_auto_status},
    {"auto_download", false, cmd_auto_download},
    {"auto_cancel", false, cmd_auto_cancel},
    {"auto_load", false, cmd_auto_load},
    {"auto_unload", false, cmd_auto_unload},
    {"auto_corpus", false, cmd_auto_corpus},
    {"auto_decode", false, cmd_auto_decode},
    {"live_keys", true, cmd_live_keys},
    {"live_save_keys", true, cmd_live_save_keys},
    {"live_start", true, cmd_live_start},
    {"live_push", true, cmd_live_push},
    {"live_status", true, cmd_live_status},
    {"live_stop", true, cmd_live_stop},
    {"live_media", true, cmd_live_media},
};

// Responds once, after the handler has returned or thrown; an exception's text takes the place of
// the result.
void run(const CommandSpec& spec, Core& core, const Call& call) {
  Reply reply;
  try {
    reply = spec.run(core, Args(call));
  } catch (const CommandError& e) {
    reply = Reply{false, e.what(), std::nullopt};
  } catch (const std::exception& e) {
    // A fault no command expects still answers the page, never ends the process.
    reply = Reply{false, e.what(), std::nullopt};
  }
  call.respond(std::move(reply));
}

}  // namespace

// True means only that the name is known; success or failure comes through respond. An unknown
// name gets false and no response, so the caller must deal with that call.
bool dispatch_command(const std::shared_ptr<Core>& core, Call call) {
  for (const auto& spec : kCommands) {
    if (spec.name != call.name) continue;
    if (spec.at_once) {
      run(spec, *core, call);
    } else {
      // The task owns the call and a share of the core, so both outlast this function. The
      // reference to spec stays valid because the table lives as long as the process.
      core->runtime->spawn([core, &spec, call = std::move(call)] { run(spec, *core, call); });
    }
    return true;
  }
  return false;
}
