#pragma once
// The one shared state of the process. Every command receives it; every task holds a counted reference.
// Each mutex is taken alone: copy out what is needed and release before taking the next.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include "base/counted_mutex.h"
#include "base/guarded.h"
#include "base/ticket_mutex.h"
#include "db/database.h"
#include "db/history.h"
#include "db/read_pool.h"
#include "db/search_memory.h"
#include "db/sections.h"
#include "net/http_client.h"
#include "net/request_pacer.h"
#include "shell/shell.h"
#include "state/broadcast.h"
#include "state/endpoints.h"
#include "state/last_built.h"
#include "state/live_line.h"
#include "state/runtime.h"
#include "state/settings.h"

// Failed PIN attempts of the phone remote.
struct PinLock {
  uint32_t failures = 0;
  std::optional<std::chrono::steady_clock::time_point> locked_until;
};

// The outline of the section last put on screen, kept while neither the section nor its rows change: the
// snapshot of a long Bani reads it on every line change. The snapshot reads its lines, title and meta; its
// neighbours (prev, next) are not watched.
struct KeptOutline {
  std::string kind, key, bani_length;
  std::shared_ptr<const SectionWatch> rows;  // marked by a commit that changes the section's rows
  std::shared_ptr<const SectionOutline> outline;  // null: no such section
};

// History rows of lines already on screen, waiting for the write connection. Rows are numbered in the order
// their lines went on screen and leave the queue, in that order, only to a writer that holds the write
// connection: its lock is the one taken inside another (the write connection's), and only briefly.
struct PendingHistory {
  std::map<uint64_t, HistoryRow> rows;  // by number; a gap is a line still on its way to the queue
  uint64_t next = 0;                    // the number of the next row to write
  bool writer_due = false;              // a job waits for the write connection to write the queued rows
};

// Tasks started by a command take their counted reference with shared_from_this().
struct Core : std::enable_shared_from_this<Core> {
  std::shared_ptr<Shell> app;
  std::filesystem::path data_dir;
  std::shared_ptr<HttpClient> http_client;
  // Every BaniDB request of the process waits its turn here, under the service's rate limit.
  RequestPacer banidb_pacer;
  Broadcast snapshot_tx{32};
  // The write connection, handed over in order of arrival: a history row waits for at most the download
  // batch that holds it now, never for a line of writes that keep taking it again. Used for every write,
  // and for reads that must see this process's own uncommitted writes. The holds that may have written are
  // counted, so a snapshot text built earlier can be known to be still current.
  Guarded<std::unique_ptr<Db>, CountedMutex<TicketMutex>> db;
  // Reads that can take long (searches, sections, the snapshot) go here instead and never wait for a write.
  ReadPool readers;
  // The text the searches look through, kept in memory while the Gurbani stays as it was read.
  SearchMemory searched_text;
  Guarded<std::optional<KeptOutline>> kept_outline;
  Guarded<Settings> settings;
  Guarded<LiveLine> live;
  // Numbers the history rows, taken under the live lock with the change of the line.
  std::atomic<uint64_t> history_numbers{0};
  Guarded<PendingHistory> pending_history;
  // The snapshot text built last, and the open section the phone remote was given last, with what each was
  // built from.
  Guarded<LastSnapshot> last_snapshot;
  Guarded<LastSection> last_section;
  std::atomic<uint64_t> ws_clients{0};
  Guarded<PinLock> pin_lock;
  std::atomic<uint16_t> server_port{0};
  std::atomic<bool> sync_busy{false};
  std::atomic<bool> sync_cancel_flag{false};

  std::shared_ptr<Runtime> runtime;
  Endpoints endpoints;
  std::filesystem::path recogniser_library;  // empty: the runtime installed with the program
};

// A read connection to gurbani.db (see Core::readers). Throws DbError when none can be opened.
ReadPool::Lease read_db(Core& core);

struct StartOptions {
  std::shared_ptr<Runtime> runtime;
  Endpoints endpoints;
  std::filesystem::path recogniser_library;  // tests only: another copy of the runtime (still digest-checked)
};

// Builds Core in its fixed order; starts no task (app/start_core.h does). Throws std::runtime_error with the
// cause's text when the data folder or the database cannot be prepared.
std::shared_ptr<Core> init_state(std::shared_ptr<Shell> app, StartOptions options);
