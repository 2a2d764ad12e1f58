#pragma once
// The model download task and its `auto` event.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

struct Core;

// Process-wide: a model download is running; the operator asked it to stop.
extern std::atomic<bool> download_busy;
extern std::atomic<bool> download_cancel;

// Emits the event `auto` {phase, message, done, total}; a failed emit is dropped.
void emit_auto_event(Core& core, const std::string& phase, const std::string& message, uint64_t done, uint64_t total);

// Fetches every missing model file, each from its sources in order, and ends with one end event. A second
// run started while one is going ends at once without an event.
void download_model(const std::shared_ptr<Core>& core);
