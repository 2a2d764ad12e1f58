#pragma once
// History rows of the lines put on screen, written without making a line change wait for the write
// connection: while a download's transaction holds it, the rows wait in Core's queue and a job on the
// blocking pool writes them, in the order their lines went on screen, as soon as it is its turn. Rows stay
// queued until written, so the program writes out what is left when it ends.
#include <cstdint>

#include "db/history.h"

struct Core;

// Queues the row numbered `number` (taken with the line's change), then writes the rows that are next in
// order: here when the write connection is free, else by a job that waits its turn for it.
void queue_history(Core& core, uint64_t number, HistoryRow row);

// Writes the queued rows that are next in order; waits for the write connection. Called before the history
// is listed or cleared, so they cover every line put up before, and when the program ends.
void write_queued_history(Core& core);
