#pragma once
// Starts the desktop shell: the main window with its page, the setup hook, the event loop.
#include <functional>
#include <string>

#include "shell/embedded.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/page_server.h"

struct MainWindowConfig {
  std::string title;
  int width = 0, height = 0;          // at creation
  int min_width = 0, min_height = 0;  // the user cannot make it smaller
};

struct ShellConfig {
  MainWindowConfig main;
  EmbeddedTable page_files;  // the page, served on the page's own origin
  EmbeddedTable icons;       // PNG pictures of the window icon
  // Called with the main window's web view once it is made, before its page loads (test programs add their
  // own scripts and dialog answers here); empty: nothing.
  std::function<void(WebKitWebView*)> prepare_main_view;
};

// Runs once the main window exists, on the UI thread, before the page loads: answers the command handler,
// or throws with the reason the program cannot start.
using SetupHook = std::function<CommandHandler(GtkShell&)>;

// Runs the shell until its last window closes and answers the process's exit status: 0 then, non-zero when
// there is no display or the setup hook fails (both reported on standard error).
int run_shell(const ShellConfig& config, const SetupHook& setup);
