#include "ops/history_queue.h"

#include <vector>

#include "state/core.h"

namespace {

using Rows = std::vector<HistoryRow>;

// Takes the rows next in order, up to the first gap.
Rows take_ready(PendingHistory& pending) {
  Rows ready;
  for (auto it = pending.rows.begin(); it != pending.rows.end() && it->first == pending.next; ++pending.next) {
    ready.push_back(std::move(it->second));
    it = pending.rows.erase(it);
  }
  return ready;
}

// The rows ready for a new writer, who then writes them; none while another writer is at work.
Rows start_writing(PendingHistory& pending) {
  if (pending.writing) return {};
  Rows ready = take_ready(pending);
  pending.writing = !ready.empty();
  return ready;
}

// For the writer, after its rows are written: those queued meanwhile, or none, and then it is done.
Rows next_rows(Core& core) {
  auto pending = core.pending_history.lock();
  Rows ready = take_ready(*pending);
  pending->writing = !ready.empty();
  return ready;
}

void write_rows(Core& core, Db& db, const Rows& rows) {
  // History is in no snapshot: this hold leaves the text last published current.
  core.db.mutex().hold_only_reads();
  for (const HistoryRow& row : rows) record_history(db, row.kind, row.key, row.verse_id, row.label);
}

// Writes `rows` and those queued after them, waiting for the write connection.
void write_in_turn(Core& core, Rows rows) {
  while (!rows.empty()) {
    {
      auto db = core.db.lock();
      write_rows(core, **db, rows);
    }
    rows = next_rows(core);
  }
}

}  // namespace

void queue_history(Core& core, uint64_t number, HistoryRow row) {
  Rows rows;
  {
    auto pending = core.pending_history.lock();
    pending->rows.emplace(number, std::move(row));
    rows = start_writing(*pending);
  }
  while (!rows.empty()) {
    auto db = core.db.try_lock();
    if (!db) {
      // A download's transaction holds the connection: the line is out already, the row follows it.
      core.runtime->spawn_blocking([weak = core.weak_from_this(), rows = std::move(rows)]() mutable {
        if (auto owner = weak.lock()) write_in_turn(*owner, std::move(rows));
      });
      return;
    }
    write_rows(core, ***db, rows);
    db.reset();
    rows = next_rows(core);
  }
}

void write_queued_history(Core& core) {
  Rows rows;
  {
    auto pending = core.pending_history.lock();
    rows = start_writing(*pending);
  }
  write_in_turn(core, std::move(rows));
}
