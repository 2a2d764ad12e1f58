#pragma once
// Connections to gurbani.db, each with a small cache of prepared statements and no mutex of its own.
// The write connection is used only under the db lock of Core; read connections (open_reader) are used by
// one thread at a time, lent out by the ReadPool.
#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "db/gurbani_commits.h"

struct DbError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A statement in use: bound, stepped, then reset when it goes out of scope. A cached statement is marked
// busy meanwhile, so the cache neither evicts it nor hands it out twice; one that could not be cached is
// finalized instead.
class Query {
 public:
  Query(sqlite3* db, sqlite3_stmt* stmt, bool* busy) : db_(db), stmt_(stmt), busy_(busy) {}
  Query(Query&& other) noexcept : db_(other.db_), stmt_(other.stmt_), busy_(other.busy_) { other.stmt_ = nullptr; }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;
  ~Query();

  Query& bind(int index, int64_t value);
  Query& bind(int index, std::string_view value);
  Query& bind(int index, double value);
  Query& bind_null(int index);

  // True while a row is ready; false when done. Throws DbError on failure.
  bool step();
  // Steps to the end, ignoring rows.
  void run();

  int64_t int64(int col) const { return sqlite3_column_int64(stmt_, col); }
  double real(int col) const { return sqlite3_column_double(stmt_, col); }
  bool is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
  int type(int col) const { return sqlite3_column_type(stmt_, col); }
  std::string text(int col) const;
  std::optional<std::string> text_or_null(int col) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_;
  bool* busy_;  // null when the statement is not cached
};

class Db {
 public:
  // Opens (creating when missing) with the connection settings the program needs and runs the schema batch.
  static std::unique_ptr<Db> open(const std::filesystem::path& file);
  // A connection that only reads the file `open` prepared; it never writes, whatever it is given.
  static std::unique_ptr<Db> open_reader(const std::filesystem::path& file);
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  Query query(std::string_view sql);
  // Runs statements without bound values (a fixed batch of SQL text).
  void exec(std::string_view sql);

  int64_t changes() const { return sqlite3_changes64(db_); }
  int64_t last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
  std::string error() const { return sqlite3_errmsg(db_); }
  sqlite3* raw() const { return db_; }
  std::filesystem::path file() const;

  // The commits of this connection that changed Gurbani (every table but the history, the saved lines, the
  // running orders and the named values), with what each changed. Read by other threads to tell when what
  // they keep of the Gurbani is out of date.
  std::shared_ptr<GurbaniCommits> gurbani_commits() const { return watch_->commits; }
  // Their count alone; it moves only after the commit, when every new read sees the change.
  std::shared_ptr<const std::atomic<uint64_t>> gurbani_version() const {
    return {watch_->commits, &watch_->commits->counter()};
  }

 private:
  explicit Db(sqlite3* db) : db_(db) {}
  struct ChangeWatch {
    RowChanges pending;  // what the transaction still open changed
    std::shared_ptr<GurbaniCommits> commits = std::make_shared<GurbaniCommits>();
  };
  void watch_changes();
  static constexpr size_t kCacheSize = 16;
  struct Cached {
    std::string sql;
    sqlite3_stmt* stmt;
    bool busy = false;
  };
  sqlite3* db_;
  std::list<Cached> cache_;  // most recently used first
  std::unique_ptr<ChangeWatch> watch_ = std::make_unique<ChangeWatch>();
};

// Rolls back in its destructor unless committed.
class Transaction {
 public:
  explicit Transaction(Db& db);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit();

 private:
  Db& db_;
  bool done_ = false;
};

// The fixed statements that create whatever is missing; run on every start.
extern const char* const kSchemaBatch;
