#pragma once
// The download's BaniDB stages: the book list and Banis, books Ang by Ang or shabad by shabad, and the extra
// shabads of MORE_BANI.
#include <cstdint>
#include <string>
#include <vector>

#include "banidb/client.h"
#include "download/outcome.h"

struct Core;

struct MoreBaniRange {
  const char* book;
  int64_t first, last;  // shabad ids, both included
};
extern const MoreBaniRange kMoreBani[8];

// The BaniDB service as this process reaches it: the shared client and the one pacer of its requests.
BanidbLink banidb_link(Core& core);

// The page count progress shows for a book; a guide only, never a limit.
uint32_t expected_pages(const std::string& book);

// Each answers finished (done), cancelled, or the failure that ends the run.
RunOutcome fetch_books_and_banis(Core& core, bool keep_teeka);

struct PagesOutcome {
  RunOutcome outcome;
  bool needs_walk = false;  // the first Ang was empty
};
PagesOutcome fetch_pages(Core& core, const std::string& book, const std::string& label, bool keep_teeka);

RunOutcome walk_shabads(Core& core, const std::string& book, const std::string& label);

RunOutcome fetch_more_bani(Core& core, const std::vector<std::string>& requested);
