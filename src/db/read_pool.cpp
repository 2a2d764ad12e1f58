/*
 * Lends read connections and takes them back, with one mutex over the file, the commits and the
 * idle list. borrow reuses the connection returned last or opens a new one, and the lease's
 * destructor hands it to give_back.
 */
#include "db/read_pool.h"

void ReadPool::attach(const std::filesystem::path& file, std::shared_ptr<GurbaniCommits> commits) {
  std::lock_guard lock(mutex_);
  if (commits_) return;
  file_ = file;
  commits_ = std::move(commits);
}

bool ReadPool::attached() {
  std::lock_guard lock(mutex_);
  return commits_ != nullptr;
}

ReadPool::Lease ReadPool::borrow() {
  std::filesystem::path file;
  {
    std::lock_guard lock(mutex_);
    if (!commits_) throw DbError("the database is not open");
    if (!idle_.empty()) {
      auto db = std::move(idle_.back());
      idle_.pop_back();
      return Lease(*this, std::move(db));
    }
    file = file_;
  }
  // Opened outside the pool's lock: another reader never waits for this one's file to open.
  return Lease(*this, Db::open_reader(file));
}

uint64_t ReadPool::gurbani_version() {
  std::lock_guard lock(mutex_);
  return commits_ ? commits_->version() : 0;
}

std::shared_ptr<GurbaniCommits> ReadPool::gurbani_commits() {
  std::lock_guard lock(mutex_);
  return commits_;
}

void ReadPool::give_back(std::unique_ptr<Db> db) {
  std::lock_guard lock(mutex_);
  // Limits what is kept, not what is lent: with four idle, a fifth is destroyed here instead of
  // stored.
  if (idle_.size() < kIdleKept) idle_.push_back(std::move(db));
}
