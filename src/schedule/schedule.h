#pragma once
#include <memory>

struct Core;

// The timed-message task: runs until the process ends.
void schedule_task(std::shared_ptr<Core> core);
