#include "ops/history_queue.h"

#include <utility>
#include <vector>

#include "state/core.h"

namespace {

// Takes the rows next in order, up to the first gap.
std::vector<HistoryRow> take_ready(PendingHistory& pending) {
  std::vector<HistoryRow> ready;
  for (auto it = pending.rows.begin(); it != pending.rows.end() && it->first == pending.next; ++pending.next) {
    ready.push_back(std::move(it->second));
    it = pending.rows.erase(it);
  }
  return ready;
}

// Called holding the write connection, which keeps the writers in turn: rows leave the queue only here, so
// a row is either written or still queued, whatever happens to the job that was to write it.
void write_ready(Core& core, Db& db, bool clears_writer) {
  std::vector<HistoryRow> rows;
  {
    auto pending = core.pending_history.lock();
    if (clears_writer) pending->writer_due = false;
    rows = take_ready(*pending);
  }
  // History is in no snapshot: this hold leaves the text last published current.
  core.db.mutex().hold_only_reads();
  for (const HistoryRow& row : rows) record_history(db, row.kind, row.key, row.verse_id, row.label);
}

}  // namespace

void queue_history(Core& core, uint64_t number, HistoryRow row) {
  core.pending_history.lock()->rows.emplace(number, std::move(row));
  if (auto db = core.db.try_lock()) return write_ready(core, ***db, false);
  // A download's transaction holds the connection: the line is out already, the row follows it, written by
  // one job that waits its turn (rows queued while it waits are its too).
  if (std::exchange(core.pending_history.lock()->writer_due, true)) return;
  core.runtime->spawn_blocking([weak = core.weak_from_this()] {
    if (auto owner = weak.lock()) {
      auto db = owner->db.lock();
      write_ready(*owner, **db, true);
    }
  });
}

void write_queued_history(Core& core) {
  auto db = core.db.lock();
  write_ready(core, **db, false);
}
