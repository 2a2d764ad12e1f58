#pragma once
// Runs a job on the runtime's blocking pool and waits for its result, so long model and database work
// never occupies the pool that serves line changes. A job that throws rejects with its text.
#include <future>
#include <memory>

#include "state/core.h"

template <class F>
auto run_blocking(Core& core, F job) -> decltype(job()) {
  auto task = std::make_shared<std::packaged_task<decltype(job())()>>(std::move(job));
  auto result = task->get_future();
  core.runtime->spawn_blocking([task] { (*task)(); });
  return result.get();
}
