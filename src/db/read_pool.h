#pragma once
// Read connections to gurbani.db, lent out one thread at a time. Reading through them never waits for the
// write connection or its lock: the write-ahead log lets them read the last commit while a write goes on.
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "db/database.h"

class ReadPool {
 public:
  // A borrowed connection, given back when the lease ends.
  class Lease {
   public:
    Lease(ReadPool& pool, std::unique_ptr<Db> db) : pool_(&pool), db_(std::move(db)) {}
    Lease(Lease&&) noexcept = default;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() {
      if (db_) pool_->give_back(std::move(db_));
    }
    Db& operator*() { return *db_; }
    Db* operator->() { return db_.get(); }

   private:
    ReadPool* pool_;
    std::unique_ptr<Db> db_;
  };

  // The file to read and the write connection's Gurbani commits. Once only; later calls keep the first.
  void attach(const std::filesystem::path& file, std::shared_ptr<GurbaniCommits> commits);
  bool attached();
  // An idle connection, or a new one when all are lent out. Throws DbError when none can be opened.
  Lease borrow();
  // The write connection's count of Gurbani commits (0 before attach).
  uint64_t gurbani_version();
  // The write connection's Gurbani commits; null before attach.
  std::shared_ptr<GurbaniCommits> gurbani_commits();

 private:
  static constexpr size_t kIdleKept = 4;
  void give_back(std::unique_ptr<Db> db);

  std::mutex mutex_;
  std::filesystem::path file_;
  std::shared_ptr<GurbaniCommits> commits_;
  std::vector<std::unique_ptr<Db>> idle_;
};
