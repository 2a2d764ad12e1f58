#pragma once
// The `sync` event: progress of a Gurbani download, drawn by the download dialog as a bar and a message.
#include <cstdint>
#include <string_view>

struct Core;

// Sends {done, message, phase, total} to every web view. Holds no lock; a failed emit is dropped.
void emit_sync_event(Core& core, std::string_view phase, std::string_view message, uint32_t done, uint32_t total);
