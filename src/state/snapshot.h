#pragma once
// The snapshot every output draws from, and its publishing.
#include <nlohmann/json.hpp>

struct Core;

// Builds the snapshot afresh, taking the live, settings and database locks one after another.
nlohmann::json build_snapshot(Core& core);

// Builds the snapshot, sends its text once on the snapshot channel, then emits it as the event `state`.
// Called with no lock of Core held.
void publish_state(Core& core);
