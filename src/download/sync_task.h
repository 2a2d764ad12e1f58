#pragma once
// The background task of one download: one at a time, and exactly one end event per run it started.
#include <memory>
#include <string>
#include <vector>

struct Core;

// Runs on the calling thread: guards against a second run, runs the download, clears `sync_busy`, then
// sends the end event ("done", "cancelled" or "error"). A fault inside the run ends as "error" too.
void sync_task(const std::shared_ptr<Core>& core, std::vector<std::string> sources);

// Starts sync_task as a detached task and returns at once.
void start_sync(const std::shared_ptr<Core>& core, std::vector<std::string> sources);
