#pragma once
// Answers the page's origin: GET requests with the built-in files, POST requests under the command path
// with the command's answer.
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "commands/command.h"
#include "shell/embedded.h"

// Takes a call, or answers false when its name is not a command.
using CommandHandler = std::function<bool(Call)>;

struct PageServer {
  EmbeddedTable files;
  CommandHandler handle_command;
  std::string token;         // the bridge's secret
  WebKitWebView* main_view;  // the only web view whose page may call commands
};

// Registers the page's scheme on `context` as secure and CORS-enabled, served by `server`, which must live
// as long as the context.
void register_page_scheme(WebKitWebContext* context, PageServer* server);
