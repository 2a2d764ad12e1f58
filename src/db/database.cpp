// The system library is built with the pre-update hook; its declarations are behind this switch.
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include "db/database.h"

#include <algorithm>
#include <cstring>

const char* const kSchemaBatch = R"SQL(
PRAGMA journal_mode = WAL;
PRAGMA synchronous = NORMAL;
CREATE TABLE IF NOT EXISTS verses(
  id INTEGER PRIMARY KEY,
  source TEXT NOT NULL,
  page INTEGER NOT NULL DEFAULT 0,
  line_no INTEGER NOT NULL DEFAULT 0,
  shabad_id INTEGER NOT NULL DEFAULT 0,
  ascii TEXT NOT NULL,
  uni TEXT NOT NULL,
  first TEXT NOT NULL,
  en TEXT NOT NULL DEFAULT '',
  data TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS verses_shabad ON verses(shabad_id, page, line_no, id);
CREATE INDEX IF NOT EXISTS verses_page ON verses(source, page, line_no, id);
CREATE INDEX IF NOT EXISTS verses_first ON verses(first);
CREATE INDEX IF NOT EXISTS verses_uni ON verses(uni);
CREATE INDEX IF NOT EXISTS verses_ascii ON verses(ascii);
CREATE TABLE IF NOT EXISTS sources(id TEXT PRIMARY KEY, name_en TEXT, name_pa TEXT);
CREATE TABLE IF NOT EXISTS banis(id INTEGER PRIMARY KEY, token TEXT, gurmukhi TEXT, uni TEXT, translit TEXT, hindi TEXT, source TEXT);
CREATE TABLE IF NOT EXISTS bani_verses(
  bani_id INTEGER NOT NULL,
  seq INTEGER NOT NULL,
  verse_id INTEGER NOT NULL,
  para INTEGER,
  header INTEGER,
  mangal TEXT,
  sgpc INTEGER,
  medium INTEGER,
  taksal INTEGER,
  buddha INTEGER,
  PRIMARY KEY(bani_id, seq)
);
CREATE TABLE IF NOT EXISTS meta(k TEXT PRIMARY KEY, v TEXT);
CREATE TABLE IF NOT EXISTS history(id INTEGER PRIMARY KEY AUTOINCREMENT, ts INTEGER, kind TEXT, key TEXT, verse_id INTEGER, label TEXT);
CREATE TABLE IF NOT EXISTS saved(kind TEXT NOT NULL, key TEXT NOT NULL, verse_id INTEGER NOT NULL, label TEXT, ts INTEGER, PRIMARY KEY(kind, key, verse_id));
CREATE TABLE IF NOT EXISTS sequences(id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, items TEXT NOT NULL, ts INTEGER);
CREATE VIRTUAL TABLE IF NOT EXISTS en_fts USING fts5(en, tokenize='unicode61 remove_diacritics 2');
)SQL";

Query::~Query() {
  if (!stmt_) return;
  if (!busy_) {
    sqlite3_finalize(stmt_);
    return;
  }
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  *busy_ = false;
}

static void check_bind(sqlite3* db, int rc) {
  if (rc != SQLITE_OK) throw DbError(sqlite3_errmsg(db));
}

Query& Query::bind(int index, int64_t value) {
  check_bind(db_, sqlite3_bind_int64(stmt_, index, value));
  return *this;
}

Query& Query::bind(int index, std::string_view value) {
  check_bind(db_, sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}

Query& Query::bind(int index, double value) {
  check_bind(db_, sqlite3_bind_double(stmt_, index, value));
  return *this;
}

Query& Query::bind_null(int index) {
  check_bind(db_, sqlite3_bind_null(stmt_, index));
  return *this;
}

bool Query::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throw DbError(sqlite3_errmsg(db_));
}

void Query::run() {
  while (step()) {
  }
}

std::string Query::text(int col) const {
  auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  return p ? std::string(p, size_t(sqlite3_column_bytes(stmt_, col))) : std::string();
}

std::optional<std::string> Query::text_or_null(int col) const {
  if (is_null(col)) return std::nullopt;
  return text(col);
}

namespace {

sqlite3* open_connection(const std::filesystem::path& file, int flags) {
  std::string path = file.string();
  if (path.find('\0') != std::string::npos) throw DbError("the database path holds a NUL character");
  if (!sqlite3_threadsafe()) throw DbError("the SQLite library is built without thread support");
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, flags | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE,
                           nullptr);
  if (rc != SQLITE_OK) {
    std::string why = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
    sqlite3_close(raw);
    throw DbError(why);
  }
  return raw;
}

// Tables that hold what the operator did rather than Gurbani: a change to them leaves kept sections and
// searches as they are.
bool holds_gurbani(const char* table) {
  for (const char* own : {"history", "saved", "sequences", "meta", "sqlite_sequence"})
    if (std::strcmp(table, own) == 0) return false;
  return true;
}

// Gurbani tables that no section is read from: the book names and the English index.
bool outside_sections(const char* table) {
  return std::strcmp(table, "sources") == 0 || std::strncmp(table, "en_fts", 6) == 0;
}

// Notes a row about to change in `table`: its old values when it is updated or deleted, its new ones when
// it is inserted or updated. Columns by position, as the schema creates them.
void note_row(RowChanges& changes, sqlite3* db, int op, const char* table, sqlite3_int64 old_key,
              sqlite3_int64 new_key) {
  if (!holds_gurbani(table)) return;
  changes.any = true;
  for (bool old : {true, false}) {
    if (old ? op == SQLITE_INSERT : op == SQLITE_DELETE) continue;
    auto column = [&](int col) {
      sqlite3_value* value = nullptr;
      if ((old ? sqlite3_preupdate_old : sqlite3_preupdate_new)(db, col, &value) != SQLITE_OK) value = nullptr;
      return value;
    };
    if (std::strcmp(table, "verses") == 0) {
      changes.verses.insert(old ? old_key : new_key);
      changes.shabads.insert(sqlite3_value_int64(column(4)));
      auto book = reinterpret_cast<const char*>(sqlite3_value_text(column(1)));
      changes.pages.emplace(book ? book : "", sqlite3_value_int64(column(2)));
    } else if (std::strcmp(table, "bani_verses") == 0) {
      changes.banis.insert(sqlite3_value_int64(column(0)));
    } else if (std::strcmp(table, "banis") == 0) {
      changes.banis.insert(old ? old_key : new_key);
    } else if (!outside_sections(table)) {
      changes.unknown = true;
    }
  }
}

constexpr int kWalCheckpointPages = 8192;

}  // namespace

std::unique_ptr<Db> Db::open(const std::filesystem::path& file) {
  std::unique_ptr<Db> db(new Db(open_connection(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)));
  if (sqlite3_busy_timeout(db->db_, 5000) != SQLITE_OK) throw DbError(db->error());
  db->exec(kSchemaBatch);
  // Searches walk whole indexes and reach many rows by id, and a download rewrites index pages in every
  // batch: a 64 MiB page cache, reads through a memory map and sorting in memory keep that off the disk.
  db->exec("PRAGMA cache_size = -65536; PRAGMA mmap_size = 1073741824; PRAGMA temp_store = MEMORY;");
  db->watch_changes();
  return db;
}

std::unique_ptr<Db> Db::open_reader(const std::filesystem::path& file) {
  // Opened read-write so it can take part in the write-ahead log's shared index like the writer does;
  // query_only keeps it from ever writing.
  std::unique_ptr<Db> db(new Db(open_connection(file, SQLITE_OPEN_READWRITE)));
  if (sqlite3_busy_timeout(db->db_, 5000) != SQLITE_OK) throw DbError(db->error());
  db->exec("PRAGMA query_only = 1; PRAGMA cache_size = -32768; PRAGMA mmap_size = 1073741824; "
           "PRAGMA temp_store = MEMORY;");
  return db;
}

void Db::watch_changes() {
  sqlite3_preupdate_hook(
      db_,
      [](void* watch, sqlite3* db, int op, const char*, const char* table, sqlite3_int64 old_key,
         sqlite3_int64 new_key) { note_row(static_cast<ChangeWatch*>(watch)->pending, db, op, table, old_key, new_key); },
      watch_.get());
  sqlite3_rollback_hook(db_, [](void* watch) { static_cast<ChangeWatch*>(watch)->pending = RowChanges{}; }, watch_.get());
  // Called once a commit is in the log and visible to every reader. It also takes the place of the
  // library's own automatic checkpoint (which uses the same hook), with fewer, larger checkpoints: a
  // download writes in large batches.
  sqlite3_wal_hook(
      db_,
      [](void* data, sqlite3* db, const char* name, int pages) {
        auto* watch = static_cast<ChangeWatch*>(data);
        if (watch->pending.any) {
          watch->commits->committed(watch->pending);
          watch->pending = RowChanges{};
        }
        if (pages >= kWalCheckpointPages) sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        return SQLITE_OK;
      },
      watch_.get());
}

std::filesystem::path Db::file() const {
  const char* name = sqlite3_db_filename(db_, "main");
  return name ? std::filesystem::path(name) : std::filesystem::path();
}

Db::~Db() {
  for (auto& c : cache_) sqlite3_finalize(c.stmt);
  sqlite3_close(db_);
}

Query Db::query(std::string_view sql) {
  bool cached = false;
  for (auto it = cache_.begin(); it != cache_.end(); ++it) {
    if (it->sql != sql) continue;
    cached = true;
    if (it->busy) break;  // the same text in use further up the call stack: use a statement of its own
    cache_.splice(cache_.begin(), cache_, it);
    it->busy = true;
    return Query(db_, it->stmt, &it->busy);
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(db_, sql.data(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
    throw DbError(error());
  if (cached) return Query(db_, stmt, nullptr);
  if (cache_.size() >= kCacheSize) {
    auto idle = std::find_if(cache_.rbegin(), cache_.rend(), [](const Cached& c) { return !c.busy; });
    if (idle == cache_.rend()) return Query(db_, stmt, nullptr);
    sqlite3_finalize(idle->stmt);
    cache_.erase(std::next(idle).base());
  }
  cache_.push_front({std::string(sql), stmt, true});
  return Query(db_, stmt, &cache_.front().busy);
}

void Db::exec(std::string_view sql) {
  std::string text(sql);
  const char* rest = text.c_str();
  while (*rest) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db_, rest, -1, &stmt, &tail) != SQLITE_OK) throw DbError(error());
    rest = tail;
    if (!stmt) continue;  // white space only
    int rc = sqlite3_step(stmt);
    std::string why = rc == SQLITE_ROW || rc == SQLITE_DONE ? "" : error();
    sqlite3_finalize(stmt);
    if (!why.empty()) throw DbError(why);
  }
}

Transaction::Transaction(Db& db) : db_(db) { db_.exec("BEGIN"); }

Transaction::~Transaction() {
  if (!done_) {
    try {
      db_.exec("ROLLBACK");
    } catch (const DbError&) {
    }
  }
}

void Transaction::commit() {
  db_.exec("COMMIT");
  done_ = true;
}
