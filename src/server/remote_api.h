#pragma once
// The phone remote's routes under /api. Each reads its input, passes the PIN guard, then calls the same
// operations as the main window's commands, so a change from the phone reaches every output alike.
#include <string>

#include "server/http_types.h"

struct Core;

ServerResponse api_state(Core& core, const ServerRequest& req, const std::string&);
ServerResponse api_search(Core& core, const ServerRequest& req, const std::string&);
ServerResponse api_section(Core& core, const ServerRequest& req, const std::string&);
ServerResponse api_banis(Core& core, const ServerRequest& req, const std::string&);
ServerResponse api_sequences(Core& core, const ServerRequest& req, const std::string&);
ServerResponse api_show(Core& core, const ServerRequest& req, const std::string&);
ServerResponse api_visible(Core& core, const ServerRequest& req, const std::string&);
ServerResponse api_step(Core& core, const ServerRequest& req, const std::string&);
ServerResponse api_announce(Core& core, const ServerRequest& req, const std::string&);
ServerResponse api_overview(Core& core, const ServerRequest& req, const std::string&);
ServerResponse api_muted(Core& core, const ServerRequest& req, const std::string&);
