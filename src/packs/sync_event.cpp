/*
 * Packs the progress values into a JSON object and emits its text through the app, swallowing
 * standard exceptions so that the work being reported carries on.
 */
#include "packs/sync_event.h"

#include "base/json_text.h"
#include "state/core.h"

void emit_sync_event(Core& core, std::string_view phase, std::string_view message, uint32_t done, uint32_t total) {
  try {
    nlohmann::json event = nlohmann::json::object();  // sorted keys: done, message, phase, total
    event["done"] = done;
    event["message"] = message;
    event["phase"] = phase;
    event["total"] = total;
    core.app->emit("sync", json_text(event));
  } catch (const std::exception&) {
  }
}
