#pragma once
// The composition root: the one place that builds Core and starts what runs beside the windows.
#include <memory>

#include "state/core.h"

// init_state, then the local server and the timed-message task, in that order; then the stream keys' keyring
// lookup.
std::shared_ptr<Core> start_core(std::shared_ptr<Shell> app, StartOptions options);

// When the program ends: writes the history rows still queued, after any transaction that holds the write
// connection. Tasks still running end with the process.
void finish_core(Core& core);
