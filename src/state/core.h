#pragma once
// The one shared state of the process. Every command receives it; every task holds a counted reference.
// Each mutex is taken alone: copy out what is needed and release before taking the next.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "base/guarded.h"
#include "base/ticket_mutex.h"
#include "db/database.h"
#include "net/http_client.h"
#include "shell/shell.h"
#include "state/broadcast.h"
#include "state/endpoints.h"
#include "state/live_line.h"
#include "state/runtime.h"
#include "state/settings.h"

// Failed PIN attempts of the phone remote.
struct PinLock {
  uint32_t failures = 0;
  std::optional<std::chrono::steady_clock::time_point> locked_until;
};

// Tasks started by a command take their counted reference with shared_from_this().
struct Core : std::enable_shared_from_this<Core> {
  std::shared_ptr<Shell> app;
  std::filesystem::path data_dir;
  std::shared_ptr<HttpClient> http_client;
  Broadcast snapshot_tx{32};
  // Searches hold the connection for tens of milliseconds, one after another; handing it over in order of
  // arrival keeps a publish from waiting behind more than the search that holds it now.
  Guarded<std::unique_ptr<Db>, TicketMutex> db;
  Guarded<Settings> settings;
  Guarded<LiveLine> live;
  std::atomic<uint64_t> ws_clients{0};
  Guarded<PinLock> pin_lock;
  std::atomic<uint16_t> server_port{0};
  std::atomic<bool> sync_busy{false};
  std::atomic<bool> sync_cancel_flag{false};

  std::shared_ptr<Runtime> runtime;
  Endpoints endpoints;
};

struct StartOptions {
  std::shared_ptr<Runtime> runtime;
  Endpoints endpoints;
};

// Builds Core in its fixed order; starts no task (app/start_core.h does). Throws std::runtime_error with the
// cause's text when the data folder or the database cannot be prepared.
std::shared_ptr<Core> init_state(std::shared_ptr<Shell> app, StartOptions options);
