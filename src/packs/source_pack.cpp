/*
 * Imports a book pack by pulling lines through the decompressor and storing each parsed line in
 * the database. The stop request is looked at between batches, so a cancelled import keeps the
 * batches already committed.
 */
#include "packs/source_pack.h"

#include <algorithm>

#include "db/verse_store.h"
#include "packs/gzip_reader.h"
#include "packs/pack_json.h"
#include "packs/sync_event.h"
#include "state/core.h"

namespace {

bool blank(const std::string& line) { return line.find_first_not_of(" \t\r\n") == std::string::npos; }

}  // namespace

Imported import_source_pack(Core& core, const std::string& book, std::string_view label, const File& entry,
                            std::string_view bytes) {
  const std::string message = std::string(label) + ": saving";
  const uint32_t total = entry.verses == 0 ? 1 : entry.verses;
  uint64_t stored = 0;
  try {
    GzipReader gzip(bytes, kBookPackUnpackedLimit, "the " + std::string(label) + " pack");
    LineReader lines(gzip, kPackLineLimit);
    std::string line;
    for (;;) {
      if (core.sync_cancel_flag.load()) return {.result = Imported::Result::Cancelled};
      int n = 0;
      {
        auto db_lock = core.db.lock();
        Db& db = **db_lock;
        // Declared after the lock, so it is destroyed first: when a line throws, the transaction
        // ends while the database is still locked.
        Transaction batch(db);
        while (n < kBatchLines && lines.next(line)) {
          if (blank(line)) continue;
          store_verse(db, parse_pack_json(line), book, true);
          ++n;
        }
        batch.commit();
      }
      stored += uint64_t(n);
      emit_sync_event(core, "book", message, uint32_t(std::min<uint64_t>(stored, entry.verses)), total);
      // A short batch means the lines ran out. 9,000 lines go as 4,000, 4,000 and 1,000; exactly
      // 8,000 need a third, empty batch to notice the end.
      if (n < kBatchLines) return {};
    }
  } catch (const PackError& e) {
    return {.result = Imported::Result::Failed, .error = e.what()};
  } catch (const DbError& e) {
    return {.result = Imported::Result::Failed, .error = e.what()};
  }
}
