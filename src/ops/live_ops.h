#pragma once
// The only operations that change the line on screen. Each one that succeeds publishes exactly once;
// a refused one changes nothing and publishes nothing. Errors are one sentence for the operator.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "state/broadcast.h"

struct Core;

using OpError = std::optional<std::string>;  // none = success

OpError live_show(Core& core, const std::string& kind, const std::string& key, int64_t verse_id);
void live_set_visible(Core& core, bool visible);
void live_announce(Core& core, const std::optional<std::string>& text);
void live_set_overview(Core& core, bool on);
// Builds a section with the current bani_length setting; changes nothing, publishes nothing.
std::optional<nlohmann::json> live_open_section(Core& core, const std::string& kind, const std::string& key);
// json_text of that section, "null" when not saved, written without parsing each stored line.
std::string live_section_text(Core& core, const std::string& kind, const std::string& key);
// The JSON text of that section ("null" when not saved): the text built last while the section, the
// bani_length setting and the database are unchanged since, else a fresh build, kept for the next caller.
SharedText open_section_text(Core& core, const std::string& kind, const std::string& key);
OpError live_step(Core& core, int64_t delta);
OpError live_step_section(Core& core, int64_t dir, bool land_last);
OpError live_jump(Core& core, bool end);

// When `text` is still the message on screen: removes it and hides the outputs in one change, then publishes
// twice (message gone, outputs hidden), as a removal followed by a hide would. True when it was taken down.
bool live_take_down(Core& core, const std::string& text);
