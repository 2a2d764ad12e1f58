#include "download/banidb_stages.h"

#include <algorithm>

const MoreBaniRange kMoreBani[8] = {
    {"B", 41028, 41711}, {"N", 30065, 30081}, {"N", 32520, 32525}, {"R", 31020, 31036},
    {"R", 31040, 31040}, {"R", 31070, 31070}, {"R", 31080, 31092}, {"R", 43000, 43004},
};

RunOutcome fetch_from_banidb(Core&, const BanidbPlan& plan) {
  const bool more_bani = std::any_of(std::begin(kMoreBani), std::end(kMoreBani), [&](const MoreBaniRange& row) {
    return std::find(plan.requested.begin(), plan.requested.end(), row.book) != plan.requested.end();
  });
  if (!plan.books_and_banis && plan.books.empty() && !more_bani) return RunOutcome::finished();
  return RunOutcome::failed("Not available yet.");
}
