#include "app/start_core.h"

#include "ops/history_queue.h"
#include "schedule/schedule.h"
#include "server/local_server.h"
#include "server/server_limits.h"
#include "state/searches.h"
#include "stream/key_vault.h"

std::shared_ptr<Core> start_core(std::shared_ptr<Shell> app, StartOptions options) {
  raise_descriptor_limit();
  auto core = init_state(std::move(app), std::move(options));
  run_local_server(core);
  schedule_task(core);
  read_searched_text_soon(*core);
  // The keyring may answer late (a locked one waits for the password): asked now, on its own thread, so key
  // commands find its answer without waiting for it.
  process_key_vault().begin_lookup();
  return core;
}

void finish_core(Core& core) { write_queued_history(core); }
