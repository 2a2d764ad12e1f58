/*
 * Decides which kept sections a commit has made out of date. committed raises the count and marks
 * the watches whose rows were touched, while watch registers a section only if the count has not
 * moved since its read began. Both hold the same mutex, so no commit can slip between that check
 * and the registration.
 */
#include "db/gurbani_commits.h"

#include <algorithm>

namespace {

bool any_shared(const std::unordered_set<int64_t>& a, const std::unordered_set<int64_t>& b) {
  // Walks the smaller set and looks up in the larger: 3 ids against 5000 cost at most 3 lookups.
  const auto& few = a.size() <= b.size() ? a : b;
  const auto& many = a.size() <= b.size() ? b : a;
  return std::any_of(few.begin(), few.end(), [&](int64_t id) { return many.count(id) > 0; });
}

}  // namespace

bool RowChanges::touches(const SectionRows& rows) const {
  if (unknown || rows.kind == "any") return true;
  if (rows.kind == "shabad") return shabads.count(rows.id) > 0;
  if (rows.kind == "ang") return pages.count({rows.book, rows.page}) > 0;
  if (rows.kind == "bani") return banis.count(rows.id) > 0 || any_shared(verses, rows.verses);
  return false;
}

std::shared_ptr<const SectionWatch> GurbaniCommits::watch(SectionRows rows, uint64_t seen) {
  auto watch = std::make_shared<SectionWatch>();
  watch->rows_ = std::move(rows);
  std::lock_guard lock(mutex_);
  if (version_.load() != seen)
    watch->changed_ = true;
  else
    watches_.push_back(watch);
  return watch;
}

void GurbaniCommits::committed(const RowChanges& changes) {
  std::lock_guard lock(mutex_);
  version_.fetch_add(1);
  // A marked watch stays marked, and one its reader dropped is gone: neither is looked at again.
  std::erase_if(watches_, [&](const std::weak_ptr<SectionWatch>& kept) {
    auto watch = kept.lock();
    if (!watch) return true;
    if (!changes.touches(watch->rows_)) return false;
    watch->changed_ = true;
    return true;
  });
}
