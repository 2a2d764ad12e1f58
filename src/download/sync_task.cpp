#include "download/sync_task.h"

#include "download/run.h"
#include "packs/sync_event.h"
#include "state/core.h"

void sync_task(const std::shared_ptr<Core>& core, std::vector<std::string> sources) {
  if (core->sync_busy.exchange(true)) return;
  core->sync_cancel_flag.store(false);
  RunOutcome outcome;
  try {
    outcome = run_sync(*core, sources);
  } catch (const std::exception& e) {
    outcome = RunOutcome::failed(std::string("The download stopped unexpectedly: ") + e.what());
  } catch (...) {
    outcome = RunOutcome::failed("The download stopped unexpectedly.");
  }
  core->sync_busy.store(false);
  switch (outcome.result) {
    case RunOutcome::Result::Finished:
      emit_sync_event(*core, "done", "Everything is saved on this computer.", 1, 1);
      break;
    case RunOutcome::Result::Cancelled:
      emit_sync_event(*core, "cancelled", "Download stopped. What was saved is kept.", 0, 1);
      break;
    case RunOutcome::Result::Failed:
      emit_sync_event(*core, "error", outcome.error, 0, 1);
      break;
  }
}

void start_sync(const std::shared_ptr<Core>& core, std::vector<std::string> sources) {
  // The run waits on the network for as long as it lasts: it goes to the network pool, so commands keep
  // their worker threads and decodes the blocking pool.
  core->runtime->spawn_network([core, sources = std::move(sources)]() mutable { sync_task(core, std::move(sources)); });
}
