#include "state/searches.h"

#include "db/search.h"
#include "state/core.h"

nlohmann::json search_lines(Core& core, std::string_view q, std::string_view kind,
                            const std::optional<std::string>& source, uint64_t page) {
  auto db = read_db(core);
  // Taken before the first read, as the snapshot does: a commit after it moves the version, so text kept
  // for an earlier state of the Gurbani is never taken for this one.
  uint64_t version = core.readers.gurbani_version();
  Transaction one_state(*db);
  return search_verses(*db, q, kind, source, page, KeptSearch{core.searched_text, version});
}
