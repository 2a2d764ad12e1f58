#pragma once
// The snapshot every output draws from, and its publishing.
#include <nlohmann/json.hpp>

#include "state/broadcast.h"

struct Core;

// Builds the snapshot afresh, taking the live, settings and database locks one after another.
nlohmann::json build_snapshot(Core& core);

// The snapshot as compact JSON text: the text built last when nothing it was built from has changed since
// (the live line, the look, and no changing hold of the database), so it is the same bytes a fresh build would
// give; otherwise a fresh build, kept for the next caller.
SharedText current_snapshot_text(Core& core);

// Builds the snapshot, keeps its text as the current one, sends the text once on the snapshot channel, then
// emits it as the event `state`. Called with no lock of Core held.
void publish_state(Core& core);
