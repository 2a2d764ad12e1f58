/*
 * Finds a call's command by name in a fixed table, checks its arguments and runs its handler,
 * either at once on the caller's thread or as a job given to the runtime. Both ways go through
 * run(), which turns the handler's result or exception into one reply and hands it to the call's
 * respond function. A name that is not in the table is reported to the caller and gets no reply
 * from here.
 */
#include "commands/dispatch.h"

#include "commands/commands.h"
#include "state/core.h"
#include "state/settings.h"

namespace {

// What a command takes from its call, checked in order before the command does any work.
struct Arg {
  // Each kind stands for one way of reading through Args and needs its own case in check_args.
  // Body concerns the whole payload, so its key is not used.
  enum Kind { Text, TextOrNull, Integer, IntegerOrNull, UnsignedOrNull, Flag, TextList, Any, Settings, Body };
  const char* key;
  Kind kind;
  const char* no_body = nullptr;  // Body: the command's own message for a JSON payload
};

// The name and keys are not copied; they point at string literals in the table, which last as long
// as the program.
struct CommandSpec {
  std::string_view name;
  bool at_once;  // runs inside the dispatcher, on the UI thread
  std::vector<Arg> args;
  Handler run;
};

// The first entry with a matching name wins, so a second one under the same name would not be
// reached. The order of the arguments decides which error is reported: a show_line call without
// `kind` and `key` complains about `kind`. The table lives as long as the program, which lets
// queued jobs refer to its entries.
const CommandSpec kCommands[] = {
    {"get_settings", false, {}, cmd_get_settings},
    {"save_settings", false, {{"settings", Arg::Settings}}, cmd_save_settings},
    {"search", false, {{"q", Arg::Text}, {"kind", Arg::Text}, {"source", Arg::TextOrNull}, {"page", Arg::UnsignedOrNull}}, cmd_search},
    {"get_section", false, {{"kind", Arg::Text}, {"key", Arg::Text}}, cmd_get_section},
    {"list_banis", false, {}, cmd_list_banis},
    {"random_shabad", false, {}, cmd_random_shabad},
    {"db_status", false, {}, cmd_db_status},
    {"show_line", false, {{"kind", Arg::Text}, {"key", Arg::Text}, {"verseId", Arg::Integer}}, cmd_show_line},
    {"set_visible", false, {{"visible", Arg::Flag}}, cmd_set_visible},
    {"step_live", false, {{"delta", Arg::Integer}}, cmd_step_live},
    {"step_section_live", false, {{"dir", Arg::Integer}}, cmd_step_section_live},
    {"jump_live", false, {{"end", Arg::Flag}}, cmd_jump_live},
    {"set_overview", false, {{"on", Arg::Flag}}, cmd_set_overview},
    {"show_announcement", false, {{"text", Arg::TextOrNull}}, cmd_show_announcement},
    {"get_snapshot", false, {}, cmd_get_snapshot},
    {"history_list", false, {}, cmd_history_list},
    {"history_clear", false, {}, cmd_history_clear},
    {"saved_list", false, {}, cmd_saved_list},
    {"saved_toggle", false, {{"kind", Arg::Text}, {"key", Arg::Text}, {"verseId", Arg::Integer}, {"label", Arg::Text}}, cmd_saved_toggle},
    {"sequences_list", false, {}, cmd_sequences_list},
    {"sequence_save", false, {{"id", Arg::IntegerOrNull}, {"name", Arg::Text}, {"items", Arg::Any}}, cmd_sequence_save},
    {"sequence_delete", false, {{"id", Arg::Integer}}, cmd_sequence_delete},
    {"sequences_restore", false, {}, cmd_sequences_restore},
    {"server_info", false, {}, cmd_server_info},
    {"list_monitors", false, {}, cmd_list_monitors},
    {"open_viewer", false, {{"monitor", Arg::UnsignedOrNull}}, cmd_open_viewer},
    {"close_viewer", false, {}, cmd_close_viewer},
    {"remote_info", false, {}, cmd_remote_info},
    {"remote_new_pin", false, {}, cmd_remote_new_pin},
    {"qr_svg", false, {{"text", Arg::Text}}, cmd_qr_svg},
    {"media_save", false, {{"", Arg::Body, "No file was sent."}}, cmd_media_save},
    {"media_list", false, {}, cmd_media_list},
    {"media_delete", false, {{"name", Arg::Text}}, cmd_media_delete},
    {"sync_start", false, {{"sources", Arg::TextList}}, cmd_sync_start},
    {"sync_cancel", false, {}, cmd_sync_cancel},
    {"data_update_check", false, {}, cmd_data_update_check},
    {"hukamnama_today", false, {}, cmd_hukamnama_today},
    {"auto_status", false, {}, cmd_auto_status},
    {"auto_download", false, {}, cmd_auto_download},
    {"auto_cancel", false, {}, cmd_auto_cancel},
    {"auto_load", false, {}, cmd_auto_load},
    {"auto_unload", false, {}, cmd_auto_unload},
    {"auto_corpus", false, {}, cmd_auto_corpus},
    {"auto_decode", false, {{"", Arg::Body, "No audio was sent."}}, cmd_auto_decode},
    {"live_keys", true, {}, cmd_live_keys},
    {"live_save_keys", true, {{"keys", Arg::Any}}, cmd_live_save_keys},
    {"live_start", true, {{"services", Arg::TextList}, {"meta", Arg::Any}}, cmd_live_start},
    {"live_push", true, {{"", Arg::Body, "No video was sent."}}, cmd_live_push},
    {"live_status", true, {}, cmd_live_status},
    {"live_stop", true, {}, cmd_live_stop},
    {"live_media", true, {{"name", Arg::Text}}, cmd_live_media},
    {"live_compositing", true, {}, cmd_live_compositing},
};

// The values read here are thrown away; the calls matter for the CommandError they raise. The
// handler reads its arguments again from the same unchanged call. A command with an empty list
// passes with either kind of payload.
void check_args(const CommandSpec& command, const Args& args) {
  for (const Arg& a : command.args) {
    switch (a.kind) {
      case Arg::Text: args.text(a.key); break;
      case Arg::TextOrNull: args.text_or_null(a.key); break;
      case Arg::Integer: args.integer(a.key); break;
      case Arg::IntegerOrNull: args.integer_or_null(a.key); break;
      case Arg::UnsignedOrNull: args.unsigned_or_null(a.key); break;
      case Arg::Flag: args.flag(a.key); break;
      case Arg::TextList: args.text_list(a.key); break;
      case Arg::Any: args.any(a.key); break;
      case Arg::Settings: args.record<::Settings>(a.key, read_settings_record); break;
      case Arg::Body:
        // A JSON payload sent to media_save, for example, fails with "No file was sent." The
        // opposite mistake, bytes sent to a command with named arguments, is caught when Args
        // looks up the first key.
        if (!args.has_bytes()) throw CommandError(a.no_body);
        break;
    }
  }
}

// Handler errors of both kinds end up in the same reply form, so the page always gets a sentence
// and not a silent failure.
void run(const CommandSpec& command, Core& core, const Call& call) {
  Reply reply;
  try {
    Args args(call);
    check_args(command, args);
    reply = command.run(core, args);
  } catch (const CommandError& e) {
    reply = Reply{false, e.what(), std::nullopt};
  } catch (const std::exception& e) {
    // A fault no command expects still answers the page, never ends the process.
    reply = Reply{false, e.what(), std::nullopt};
  }
  // Stands after the try block, so an exception thrown by respond itself is not caught here and
  // cannot lead to a second reply.
  call.respond(std::move(reply));
}

}  // namespace

// True means that the name was known, not that the command succeeded; success or failure travels
// in the reply. On false, respond has not been called, and answering is left to the caller.
bool dispatch_command(const std::shared_ptr<Core>& core, Call call) {
  for (const auto& command : kCommands) {
    if (command.name != call.name) continue;
    if (command.at_once) {
      // The reply has already been given when true is returned for such a command.
      run(command, *core, call);
    } else {
      // The job may run after this function has returned, so it holds its own shared pointer to
      // the core and takes over the call with its payload. Only the table entry is held by
      // reference. The loop must not go on after the move, because `call` no longer has its
      // contents.
      core->runtime->spawn([core, &command, call = std::move(call)] { run(command, *core, call); });
    }
    return true;
  }
  return false;
}
