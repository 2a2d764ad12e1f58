// Test program: the real program (shell, core, embedded page, data folder and web storage under HOME) with a
// script of the test's run in the main page after the page's own scripts. The script drives the page as a
// user would and reports through two commands only this program has: `probe_print {line}` writes the line
// to standard output, `probe_exit {code}` ends the program with that status. Confirmation dialogs are
// answered yes. Test code only; never shipped.
//   mirevalt-live-probe [--endpoints FILE] [--script FILE]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "app/start_core.h"
#include "commands/dispatch.h"
#include "embedded/icons.h"
#include "embedded/ui.h"
#include "endpoints_file.h"
#include "shell/gtk/app_origin.h"
#include "shell/gtk/run_shell.h"
#include "shell/window_fit.h"

namespace {

std::string read_file(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error(file + " cannot be read");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool probe_command(Call& call) {
  if (call.name != "probe_print" && call.name != "probe_exit") return false;
  const auto* args = std::get_if<nlohmann::json>(&call.payload);
  if (call.name == "probe_print") {
    std::string line = args && args->contains("line") ? args->at("line").get<std::string>() : "";
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    call.respond(json_reply(nullptr));
    return true;
  }
  int code = args && args->contains("code") ? args->at("code").get<int>() : 0;
  std::fflush(nullptr);
  std::_Exit(code);
}

gboolean answer_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
  std::printf("DIALOG %s\n", webkit_script_dialog_get_message(dialog));
  std::fflush(stdout);
  if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM)
    webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  StartOptions options;
  std::string script;
  try {
    for (int i = 1; i < argc; i += 2) {
      std::string opt = argv[i];
      if (i + 1 >= argc) throw std::runtime_error(opt + " needs a value");
      if (opt == "--endpoints")
        options.endpoints = read_endpoints_file(argv[i + 1]);
      else if (opt == "--script")
        script = read_file(argv[i + 1]);
      else
        throw std::runtime_error("unknown option " + opt);
    }
  } catch (const std::exception& e) {
    std::cerr << "mirevalt-live-probe: " << e.what() << "\nusage: mirevalt-live-probe [--endpoints FILE] [--script FILE]\n";
    return 2;
  }

  ShellConfig config{
      .main = {.title = kProductName, .width = 1280, .height = 820, .min_width = 800, .min_height = 520},
      .page_files = embedded_ui(),
      .icons = embedded_icons(),
      .prepare_main_view =
          [script](WebKitWebView* view) {
            g_signal_connect(view, "script-dialog", G_CALLBACK(answer_dialog), nullptr);
            if (script.empty()) return;
            std::string own_pages = std::string(kAppOrigin) + "/*";
            const char* const pages[] = {own_pages.c_str(), nullptr};
            WebKitUserScript* user = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, pages, nullptr);
            webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), user);
            webkit_user_script_unref(user);
          },
  };
  int status = run_shell(config, [options](GtkShell& app) -> CommandHandler {
    if (needs_maximise(app.monitor_work_area("main"), app.outer_size("main"))) app.maximise("main");
    std::shared_ptr<Core> core = start_core(app.shared_from_this(), options);
    return [core](Call call) { return probe_command(call) || dispatch_command(core, std::move(call)); };
  });
  std::fflush(nullptr);
  std::_Exit(status);
}
