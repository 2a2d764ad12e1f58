#pragma once
// One Gurbani download: the signed data packs first, BaniDB for what they did not give, the extra shabads,
// then the finishing step (search index, running orders, compaction, the time of the download).
#include <string>
#include <variant>
#include <vector>

#include "download/outcome.h"

struct Core;

RunOutcome run_sync(Core& core, const std::vector<std::string>& sources);

// The pack stage: the requested books that the packs did not give, in order, or cancelled / a failure text
// (the whole stage failed before its per-book loop).
struct PackStage {
  RunOutcome outcome;
  std::vector<std::string> left;  // when finished
};
PackStage sync_from_packs(Core& core, const std::vector<std::string>& sources);

// The stored English name of a book, else its id.
std::string book_label(Core& core, const std::string& book);
