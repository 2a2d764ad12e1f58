#include "state/searches.h"

#include "db/search.h"
#include "state/core.h"

namespace {

// Taken before the connection's first read, as the snapshot does: a commit after it moves the version, so
// text kept for an earlier state of the Gurbani is never taken for this one.
uint64_t version_before_reading(Core& core) { return core.readers.gurbani_version(); }

}  // namespace

void read_searched_text(Core& core) {
  auto db = read_db(core);
  uint64_t version = version_before_reading(core);
  if (core.searched_text.current(version)) return;
  Transaction one_state(*db);
  core.searched_text.columns(*db, version);
}

void read_searched_text_soon(Core& core) {
  if (!core.runtime) return;
  core.runtime->spawn_blocking([core = core.shared_from_this()] {
    try {
      read_searched_text(*core);
    } catch (const DbError&) {
      // Nothing kept: searches keep running their statements, and the next one tries again.
    }
  });
}

nlohmann::json search_lines(Core& core, std::string_view q, std::string_view kind,
                            const std::optional<std::string>& source, uint64_t page) {
  auto db = read_db(core);
  uint64_t version = version_before_reading(core);
  Transaction one_state(*db);
  if (core.runtime && !core.searched_text.current(version)) {
    read_searched_text_soon(core);
    return search_verses(*db, q, kind, source, page);
  }
  return search_verses(*db, q, kind, source, page, KeptSearch{core.searched_text, version});
}
