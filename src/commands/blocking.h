#pragma once
// Runs a job on one of the runtime's pools and waits for its result: long model and database work on the
// blocking pool, so it never occupies the pool that serves line changes; a job that can wait on the
// network for minutes on the network pool, so it never holds up a decode. A job that throws rejects with
// its text.
#include <future>
#include <memory>

#include "state/core.h"

template <class F>
auto run_on(boost::asio::thread_pool& pool, F job) -> decltype(job()) {
  auto task = std::make_shared<std::packaged_task<decltype(job())()>>(std::move(job));
  auto result = task->get_future();
  boost::asio::post(pool, [task] { (*task)(); });
  return result.get();
}

template <class F>
auto run_blocking(Core& core, F job) -> decltype(job()) {
  return run_on(core.runtime->blocking, std::move(job));
}

template <class F>
auto run_on_network(Core& core, F job) -> decltype(job()) {
  return run_on(core.runtime->network, std::move(job));
}
