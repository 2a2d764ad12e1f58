#pragma once
struct Core;

// Builds the snapshot afresh, sends its text on the snapshot channel, then emits it as the event `state`.
// Called with no lock of Core held.
void publish_state(Core& core);
