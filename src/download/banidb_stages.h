#pragma once
// The download's BaniDB stages: the book list and Banis, books Ang by Ang or shabad by shabad, and the extra
// shabads of MORE_BANI.
#include <cstdint>
#include <string>
#include <vector>

#include "download/outcome.h"

struct Core;

struct MoreBaniRange {
  const char* book;
  int64_t first, last;  // shabad ids, both included
};
extern const MoreBaniRange kMoreBani[8];

struct BanidbPlan {
  bool books_and_banis = false;
  std::vector<std::string> books;      // books the packs did not give, in the requested order
  std::vector<std::string> requested;  // for the extra shabads
  bool keep_teeka = false;
};

// The BaniDB client is not built yet: done when there is nothing to fetch, else "Not available yet.".
RunOutcome fetch_from_banidb(Core& core, const BanidbPlan& plan);
