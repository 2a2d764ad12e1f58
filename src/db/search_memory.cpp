/*
 * Three text columns of `verses` are loaded into flat, NUL-separated buffers and searched there,
 * with SQLite's own matcher asked only where a byte scan can't decide. Loading fixes one row
 * numbering that the three columns share and that follows the answer's order, so an ascending list
 * of row numbers is already a sorted result. One loaded version sits behind a mutex together with
 * its recent results, while the slow read from the database runs outside that lock. A caller first
 * obtains the columns, then hands the same object to `recall` and `keep`, which compare its
 * address with the one held.
 */
#include "db/search_memory.h"

#include <string.h>

#include <algorithm>
#include <numeric>

#include "base/ascii.h"
#include "base/utf8.h"

namespace {

// The two flags are sort keys: false sorts before true, so lines with an Ang and lines of book G
// come out first.
struct LoadedRow {
  int64_t id;
  bool without_ang, other_book;
  uint32_t book;
};

// A column's text as LIKE and GLOB read it: up to the first NUL.
std::string column_text(const Query& q, int col) {
  std::string text = q.text(col);
  text.resize(strlen(text.c_str()));
  return text;
}

// Rows have to be appended in ascending order without gaps: `starts` is indexed by row number, and
// `ill_rows` is later searched as a sorted list.
void append(SearchText& text, uint32_t row, const std::string& value) {
  text.starts.push_back(uint32_t(text.bytes.size()));
  text.bytes += value;
  text.bytes += '\0';
  if (!is_valid_utf8(value)) text.ill_rows.push_back(row);
}

}  // namespace

// Each column is read from its own index, which holds the text and the id: the rows themselves, with
// their whole data, stay unread.
SearchColumns load_search_columns(Db& db, uint64_t gurbani_version) {
  std::vector<LoadedRow> loaded;
  SearchColumns c;
  c.gurbani_version = gurbani_version;
  {
    Query q = db.query("SELECT id, page = 0, source = 'G', source FROM verses INDEXED BY verses_page");
    while (q.step()) {
      std::string book = q.text(3);
      // Books are numbered in the order they first turn up. `insert` returns an iterator to the
      // new element, so the subtraction below holds even when the vector has moved.
      auto known = std::find(c.books.begin(), c.books.end(), book);
      if (known == c.books.end()) known = c.books.insert(c.books.end(), std::move(book));
      loaded.push_back({q.int64(0), q.int64(1) != 0, q.int64(2) == 0, uint32_t(known - c.books.begin())});
    }
  }
  // The order of ORDER BY (page = 0), source = 'G' DESC, id.
  std::sort(loaded.begin(), loaded.end(), [](const LoadedRow& a, const LoadedRow& b) {
    // For example, id 9 (book G, page 3), id 4 (another book, page 1) and id 7 (book G, page 0)
    // become rows 0, 1 and 2.
    return std::tie(a.without_ang, a.other_book, a.id) < std::tie(b.without_ang, b.other_book, b.id);
  });
  const size_t n = loaded.size();
  c.ids.reserve(n);
  c.book_of.reserve(n);
  c.row_of_id.reserve(n);
  for (uint32_t row = 0; row < n; ++row) {
    c.ids.push_back(loaded[row].id);
    c.book_of.push_back(loaded[row].book);
    c.row_of_id.emplace_back(loaded[row].id, row);
  }
  // Filled by row, then sorted by id, so that ids can be found by binary search or a merge.
  std::sort(c.row_of_id.begin(), c.row_of_id.end());

  const std::pair<SearchText*, const char*> columns[] = {
      {&c.first, "SELECT id, first FROM verses INDEXED BY verses_first"},
      {&c.uni, "SELECT id, uni FROM verses INDEXED BY verses_uni"},
      {&c.ascii, "SELECT id, ascii FROM verses INDEXED BY verses_ascii"}};
  for (const auto& [text, sql] : columns) {
    // An index is walked in its own order, not by row, so the texts are first put in their places.
    // A row the index does not list keeps an empty text.
    std::vector<std::string> by_row(n);
    Query q = db.query(sql);
    while (q.step()) {
      // Row 0 makes this the smallest pair with that id, so the search lands on the id's entry if
      // there is one.
      auto it = std::lower_bound(c.row_of_id.begin(), c.row_of_id.end(), std::pair<int64_t, uint32_t>{q.int64(0), 0});
      if (it == c.row_of_id.end() || it->first != q.int64(0)) throw DbError("an index of verses lists a line it lacks");
      by_row[it->second] = column_text(q, 1);
    }
    // `matching_rows` looks for a lower-cased run by plain bytes; capitals left in this column
    // would make LIKE searches miss rows.
    if (text == &c.uni)
      for (auto& t : by_row) t = ascii_lower(t);
    size_t bytes = 0;
    for (const auto& t : by_row) bytes += t.size() + 1;
    text->bytes.reserve(bytes);
    text->starts.reserve(n + 1);
    for (uint32_t row = 0; row < n; ++row) append(*text, row, by_row[row]);
    // The closing offset gives the last row an end like the others: texts "ab" and "c" have starts
    // 0, 3, 5, and a row's length is the next start minus its own minus 1.
    text->starts.push_back(uint32_t(text->bytes.size()));
  }
  c.first.by_text.resize(n);
  std::iota(c.first.by_text.begin(), c.first.by_text.end(), 0);
  const char* first = c.first.bytes.data();
  // This must be the same byte order that the prefix search compares in, or its binary search
  // would miss rows.
  std::sort(c.first.by_text.begin(), c.first.by_text.end(), [&](uint32_t a, uint32_t b) {
    return strcmp(first + c.first.starts[a], first + c.first.starts[b]) < 0;
  });
  return c;
}

namespace {

// The rows whose text starts with `prefix`, ascending.
SearchRows rows_starting_with(const SearchText& text, std::string_view prefix) {
  // Only as many bytes as the prefix has are compared, so texts starting with it count as equal
  // and form one block. With "aa", "ab", "abc", "b" and prefix "ab", the block is the second and
  // third.
  auto before = [&](uint32_t row, std::string_view p) {
    return strncmp(text.bytes.data() + text.starts[row], p.data(), p.size()) < 0;
  };
  auto after = [&](std::string_view p, uint32_t row) {
    return strncmp(text.bytes.data() + text.starts[row], p.data(), p.size()) > 0;
  };
  auto from = std::lower_bound(text.by_text.begin(), text.by_text.end(), prefix, before);
  auto to = std::upper_bound(from, text.by_text.end(), prefix, after);
  SearchRows rows(from, to);
  // The block is in text order; answers need row order.
  std::sort(rows.begin(), rows.end());
  return rows;
}

// The rows whose text holds `run`, ascending.
SearchRows rows_holding(const SearchText& text, std::string_view run) {
  SearchRows rows;
  const char* base = text.bytes.data();
  const size_t size = text.bytes.size();
  uint32_t row = 0;
  // After a hit the scan jumps to the next row, so a row is listed once however often it holds the
  // run. For "abab" and "xab" (starts 0, 5, 9) and run "ab", hits at 0 and 6 give rows 0 and 1.
  for (size_t pos = 0; pos < size;) {
    const void* hit = memmem(base + pos, size - pos, run.data(), run.size());
    if (!hit) break;
    size_t at = size_t(static_cast<const char*>(hit) - base);
    while (text.starts[row + 1] <= at) ++row;  // a run holds no NUL, so it never spans two rows
    rows.push_back(row);
    pos = text.starts[row + 1];
  }
  return rows;
}

// Both lists must be ascending; a row found in both appears once.
SearchRows united(const SearchRows& a, const SearchRows& b) {
  SearchRows all;
  std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(all));
  return all;
}

}  // namespace

// Works in three steps: pick the longest plain run of the pattern, gather the rows that hold it,
// and let SQLite check those the run alone does not settle. `within` must be ascending, as the
// result keeps its order.
SearchRows matching_rows(const SearchText& text, std::string_view typed, bool like, const SearchRows* within) {
  // SQLite reads a pattern up to its first NUL.
  const std::string pattern(typed.substr(0, typed.find('\0')));
  const uint32_t rows = uint32_t(text.starts.size() - 1);
  auto row_text = [&](uint32_t r) { return text.bytes.data() + text.starts[r]; };
  auto sqlite_matches = [&](uint32_t r) {
    // Both functions return 0 for a match. The last argument of `sqlite3_strlike` is the escape
    // character, and 0 means there is none.
    return like ? sqlite3_strlike(pattern.c_str(), row_text(r), 0) == 0
                : sqlite3_strglob(pattern.c_str(), row_text(r)) == 0;
  };
  SearchRows found;

  // The longest run of plain characters: every matching row holds it (lower-cased for LIKE), as long as
  // both are well-formed UTF-8. A GLOB set ("[...]") has no plain run that can be trusted.
  const std::string key = like ? ascii_lower(pattern) : pattern;
  const std::string_view wild = like ? "%_" : "*?[";
  std::string_view run;
  // From "%ab_cde%" this takes "cde"; between runs of equal length the first stays.
  for (size_t at = 0; at < key.size();) {
    size_t end = key.find_first_of(wild, at);
    if (end == std::string::npos) end = key.size();
    if (end - at > run.size()) run = std::string_view(key).substr(at, end - at);
    at = end + 1;
  }
  // With no usable run, as for an empty pattern or wildcards alone, SQLite checks each row in
  // scope.
  if (run.empty() || !is_valid_utf8(pattern) || (!like && pattern.find('[') != std::string::npos)) {
    if (within) {
      for (uint32_t r : *within)
        if (sqlite_matches(r)) found.push_back(r);
    } else {
      for (uint32_t r = 0; r < rows; ++r)
        if (sqlite_matches(r)) found.push_back(r);
    }
    return found;
  }

  // "%run%" and "*run*" match exactly the rows that hold the run; GLOB "run*" exactly those that start with it.
  const char any = like ? '%' : '*';
  // With two wildcards at the ends and a length of run plus 2, nothing else fits between: "%ab%"
  // is 4 = 2 + 2, while "%a_b%" is 5 and its run only 1.
  const bool contains_only = key.size() == run.size() + 2 && key.front() == any && key.back() == any;
  const bool prefix_only = !like && key.size() == run.size() + 1 && key.back() == '*' && key.starts_with(run);
  auto holds = [&](uint32_t r) {
    std::string_view t(row_text(r), text.starts[r + 1] - text.starts[r] - 1);
    return prefix_only ? t.starts_with(run) : t.find(run) != std::string_view::npos;
  };
  SearchRows candidates;
  if (within) {
    for (uint32_t r : *within)
      if (holds(r)) candidates.push_back(r);
  } else if (prefix_only && !text.by_text.empty()) {
    candidates = rows_starting_with(text, run);
  } else if (prefix_only) {
    // A column without `by_text` has no sorted order to search, so the prefix is tested row by
    // row.
    for (uint32_t r = 0; r < rows; ++r)
      if (holds(r)) candidates.push_back(r);
  } else {
    candidates = rows_holding(text, run);
  }
  // The byte test may pass over ill-formed rows that SQLite would match, so they join the
  // candidates, though only those inside `within` when it is given.
  if (!text.ill_rows.empty()) {
    if (within) {
      SearchRows ill;
      std::set_intersection(within->begin(), within->end(), text.ill_rows.begin(), text.ill_rows.end(),
                            std::back_inserter(ill));
      candidates = united(candidates, ill);
    } else {
      candidates = united(candidates, text.ill_rows);
    }
  }
  // A pattern such as "ab*cd" only narrows the rows by its run "ab"; each candidate still goes
  // through GLOB.
  const bool exact = contains_only || prefix_only;
  for (uint32_t r : candidates) {
    bool plain = exact && !std::binary_search(text.ill_rows.begin(), text.ill_rows.end(), r);
    if (plain || sqlite_matches(r)) found.push_back(r);
  }
  return found;
}

// Walks two id-sorted lists side by side. Ids without a row are dropped, and a repeated id gives
// its row twice until `unique` removes it: ids 5, 5, 8 with only 5 known, at row 2, give just row
// 2.
SearchRows rows_of_ids(const SearchColumns& columns, std::vector<int64_t> ids) {
  std::sort(ids.begin(), ids.end());  // the English index gives them in this order already
  SearchRows rows;
  rows.reserve(ids.size());
  auto at = columns.row_of_id.begin(), end = columns.row_of_id.end();
  for (int64_t id : ids) {
    while (at != end && at->first < id) ++at;
    if (at != end && at->first == id) rows.push_back(at->second);
  }
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

// Claims the load under the lock, reads without it, then publishes under it again, so other
// searches aren't held up by the read. The shared pointer keeps replaced columns alive for callers
// still using them.
std::shared_ptr<const SearchColumns> SearchMemory::columns(Db& db, uint64_t gurbani_version) {
  {
    std::lock_guard lock(mutex_);
    if (columns_ && columns_->gurbani_version == gurbani_version) return columns_;
    // Kept columns newer than the caller's view, or another thread reading them: search without.
    if (loading_ || (columns_ && columns_->gurbani_version > gurbani_version)) return nullptr;
    loading_ = true;
  }
  std::shared_ptr<const SearchColumns> loaded;
  try {
    loaded = std::make_shared<const SearchColumns>(load_search_columns(db, gurbani_version));
  } catch (...) {
    // If the flag stayed set after a failure, no later call could load the columns again.
    std::lock_guard lock(mutex_);
    loading_ = false;
    throw;
  }
  std::lock_guard lock(mutex_);
  loading_ = false;
  if (!columns_ || columns_->gurbani_version < gurbani_version) {
    columns_ = loaded;
    // Kept results are row numbers of the replaced columns and mean nothing in the new ones.
    kept_.clear();
  }
  return loaded;
}

std::shared_ptr<const SearchColumns> SearchMemory::current(uint64_t gurbani_version) {
  std::lock_guard lock(mutex_);
  return columns_ && columns_->gurbani_version == gurbani_version ? columns_ : nullptr;
}

// Results count only for the very columns they were found in, hence the address comparison. A hit
// moves to the front, so the entry dropped by `keep` is the one unused for longest.
std::shared_ptr<const SearchRows> SearchMemory::recall(const SearchColumns& columns, const std::string& key) {
  std::lock_guard lock(mutex_);
  if (columns_.get() != &columns) return nullptr;
  for (auto it = kept_.begin(); it != kept_.end(); ++it) {
    if (it->first != key) continue;
    kept_.splice(kept_.begin(), kept_, it);
    return it->second;
  }
  return nullptr;
}

// Results found in columns that have since been replaced are discarded. If a key is kept twice,
// `recall` meets the newer entry first.
void SearchMemory::keep(const SearchColumns& columns, std::string key, std::shared_ptr<const SearchRows> rows) {
  std::lock_guard lock(mutex_);
  if (columns_.get() != &columns) return;
  kept_.emplace_front(std::move(key), std::move(rows));
  if (kept_.size() > kKeptSearches) kept_.pop_back();
}
