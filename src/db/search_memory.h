#pragma once
// The text the searches look through, held in memory: every line's first letters, Gurmukhi and ASCII
// transliteration, the rows in the order answers list them. A substring scan of this text is many times
// faster than LIKE or GLOB over an index, and finds the same rows: wherever a plain substring test could
// differ from SQLite's operators, the row is checked with SQLite's own LIKE and GLOB instead.
// It is rebuilt from the verses table whenever the Gurbani changed since, and keeps the matches of the last
// few searches for their later pages.
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"

// One text column of every row.
struct SearchText {
  std::string bytes;               // each row's text up to its first NUL (as LIKE and GLOB read it), then a NUL
  std::vector<uint32_t> starts;    // where each row's text begins, then one more: bytes.size()
  std::vector<uint32_t> ill_rows;  // rows whose text is not well-formed UTF-8: always checked by SQLite
  std::vector<uint32_t> by_text;   // the rows in byte order of their text (first letters only): prefixes
};

// Row numbers, ascending: the order of the answer.
using SearchRows = std::vector<uint32_t>;

struct SearchColumns {
  uint64_t gurbani_version = 0;
  // By row: lines with an Ang first, book G first among them, then by id.
  std::vector<int64_t> ids;
  std::vector<uint32_t> book_of;  // index into books
  std::vector<std::string> books;
  std::vector<std::pair<int64_t, uint32_t>> row_of_id;  // sorted by id
  SearchText first;
  SearchText uni;  // ASCII letters lower-cased: LIKE ignores their case and no other's
  SearchText ascii;
};

// Reads the columns from `db`. Throws DbError.
SearchColumns load_search_columns(Db& db, uint64_t gurbani_version);

// The rows whose text matches `pattern` as SQLite's LIKE (`like`) or GLOB matches it, among `within` when
// given (else among all). For LIKE, `text` is a column kept lower-cased.
SearchRows matching_rows(const SearchText& text, std::string_view pattern, bool like,
                         const SearchRows* within = nullptr);

// The rows whose id is among `ids`.
SearchRows rows_of_ids(const SearchColumns& columns, std::vector<int64_t> ids);

class SearchMemory {
 public:
  // The columns of `gurbani_version`, read from `db` (in the caller's transaction) when missing or older.
  // Null while another thread reads them: the caller searches without them. Throws DbError.
  std::shared_ptr<const SearchColumns> columns(Db& db, uint64_t gurbani_version);
  // The columns of `gurbani_version` when kept; never reads.
  std::shared_ptr<const SearchColumns> current(uint64_t gurbani_version);
  // The rows a search of `key` found in `columns`, when kept.
  std::shared_ptr<const SearchRows> recall(const SearchColumns& columns, const std::string& key);
  void keep(const SearchColumns& columns, std::string key, std::shared_ptr<const SearchRows> rows);

 private:
  static constexpr size_t kKeptSearches = 8;
  std::mutex mutex_;
  std::shared_ptr<const SearchColumns> columns_;
  bool loading_ = false;
  std::list<std::pair<std::string, std::shared_ptr<const SearchRows>>> kept_;  // of columns_, latest first
};
