#pragma once
// The write connection's commits that changed Gurbani, as the readers see them: a count, and the sections
// readers keep, each marked by the first commit that changes its own rows. A commit to another book leaves a
// kept section as it is.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

// The rows a section is read from.
struct SectionRows {
  // "ang", "shabad" or "bani"; "any" when they could not be read (every commit changes them); empty for a key
  // that can name no rows
  std::string kind;
  int64_t id = 0;    // the shabad or the Bani
  std::string book;  // the Ang: its book and number
  int64_t page = 0;
  std::unordered_set<int64_t> verses;  // a Bani: every verse its rows name at its length, stored or not
};

// What one transaction changed of the Gurbani. A verse row counts with both its old and its new values.
struct RowChanges {
  bool any = false;      // a Gurbani row changed
  bool unknown = false;  // a row of a table no section is read from that is not known to leave them alone
  std::unordered_set<int64_t> verses, shabads, banis;
  std::set<std::pair<std::string, int64_t>> pages;  // book and Ang

  bool touches(const SectionRows& rows) const;
};

// A section a reader keeps; marked once a commit changes its rows.
class SectionWatch {
 public:
  bool changed() const { return changed_.load(); }

 private:
  friend class GurbaniCommits;
  SectionRows rows_;
  std::atomic<bool> changed_{false};
};

class GurbaniCommits {
 public:
  // The commits that changed Gurbani rows so far. Moves only after a commit, when every new read sees it.
  uint64_t version() const { return version_.load(); }
  const std::atomic<uint64_t>& counter() const { return version_; }

  // Watches `rows` as read in a read transaction that began after version() answered `seen`. A commit since
  // `seen` may or may not be in what was read, so the watch starts marked.
  std::shared_ptr<const SectionWatch> watch(SectionRows rows, uint64_t seen);

  // Called by the write connection once a commit that changed Gurbani rows is visible to every reader.
  void committed(const RowChanges& changes);

 private:
  std::atomic<uint64_t> version_{0};
  std::mutex mutex_;  // the count and the marks move together, so a watch never misses a commit
  std::vector<std::weak_ptr<SectionWatch>> watches_;
};
