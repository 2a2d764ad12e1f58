/*
 * Answers a verse search as JSON, with one page of lines and the total of matches. search_verses
 * trims the text and turns it into a Plan of patterns according to the kind of search. Given a
 * KeptSearch, it tries the plan in memory first, and it runs SQL statements when that path returns
 * none. Both paths read the same patterns and share page_start, so a change to what a term means
 * has to be made in both.
 */
#include "db/search.h"

#include <algorithm>
#include <limits>

#include "base/unicode.h"
#include "db/first_letters.h"
#include "db/sections.h"

using nlohmann::json;

namespace {

// Where a term looks; each is one statement of the search as written.
enum class Column { first, uni, ascii, english };

struct Term {
  // Also fixes the syntax of the pattern: GLOB for first and ascii, LIKE for uni, a full-text
  // query for english.
  Column column;
  std::string pattern;
};

// What a search asks for: every term matches, and the line is of `source` when that is given.
struct Plan {
  // Not empty once a plan runs, because search_verses answers before that. Without a term, the
  // statement would lack its first condition and rows_matching would read an unset optional.
  std::vector<Term> terms;
  std::optional<std::string> source;
};

bool is_gurmukhi(char32_t c) { return c >= 0x0A00 && c <= 0x0A7F; }

// One Gurmukhi character is enough to send a whole mixed word to the uni column.
bool has_gurmukhi(std::string_view word) {
  for (size_t pos = 0; pos < word.size();) {
    CodePoint cp = decode_at(word, pos);
    if (is_gurmukhi(cp.value)) return true;
    pos += cp.length;
  }
  return false;
}

// Compares single bytes, which cannot split a UTF-8 character as long as drop holds only ASCII.
std::string without(std::string_view word, std::string_view drop) {
  std::string kept;
  for (char c : word)
    if (drop.find(c) == std::string_view::npos) kept += c;
  return kept;
}

std::vector<Term> first_letters_terms(std::string_view text, bool from_start) {
  std::string keys = typed_first_letters(text);
  if (keys.empty()) return {};
  // For keys "aB", a search from the start gives "aB*" and a search anywhere gives "*aB*".
  return {{Column::first, (from_start ? "" : "*") + keys + "*"}};
}

std::vector<Term> words_terms(std::string_view text) {
  std::vector<Term> terms;
  for (std::string_view word : split_white_space(text)) {
    if (has_gurmukhi(word)) {
      // The LIKE wildcards are taken out so that they cannot match as such. The Gurmukhi character
      // that led here remains, so the pattern needs no check for emptiness.
      terms.push_back({Column::uni, "%" + without(word, "%_") + "%"});
    } else {
      std::string kept = without(word, "*?[]");
      // A word of wildcards alone, such as "*?", is left out: its pattern would be "**", which
      // matches any text.
      if (!kept.empty()) terms.push_back({Column::ascii, "*" + kept + "*"});
    }
  }
  return terms;
}

std::vector<Term> english_terms(std::string_view text) {
  auto words = english_words(text);
  if (words.empty()) return {};
  return {{Column::english, fts_terms(words)}};
}

// Carries no perPage, unlike the answer to a search that ran.
json empty_answer() {
  json answer = json::object();
  answer["items"] = json::array();
  answer["total"] = 0;
  return answer;
}

// The page's first row, when the page has any: a page past the last match, or past any offset SQLite can
// take, has none; page * 40 is checked so a huge page number never wraps round to an earlier page.
std::optional<int64_t> page_start(uint64_t page, int64_t total) {
  constexpr uint64_t kLastPage = uint64_t(std::numeric_limits<int64_t>::max()) / kSearchPageSize;
  // Pages count from 0: with 85 matches, page 2 starts at row 80, while page 3 would start at 120
  // and so has none. A total of 0 gives no start even for page 0.
  if (page > kLastPage || int64_t(page) * kSearchPageSize >= total) return std::nullopt;
  return int64_t(page) * kSearchPageSize;
}

// The search as written: a count, then the page, each one statement.
std::pair<int64_t, std::vector<json>> search_by_statements(Db& db, const Plan& plan, uint64_t page) {
  // Indexed by the value of Column, so the order must stay that of the enum. INDEXED BY makes a
  // statement fail to prepare when its index is missing.
  static constexpr const char* kConditions[] = {
      "v.id IN (SELECT id FROM verses INDEXED BY verses_first WHERE first GLOB ?)",
      "v.id IN (SELECT id FROM verses INDEXED BY verses_uni WHERE uni LIKE ?)",
      "v.id IN (SELECT id FROM verses INDEXED BY verses_ascii WHERE ascii GLOB ?)",
      "v.id IN (SELECT rowid FROM en_fts WHERE en_fts MATCH ?)"};
  std::string condition;
  std::vector<SqlParam> params;
  // The plain ? marks are numbered from left to right, so each parameter must be added in step
  // with its condition.
  for (const Term& term : plan.terms) {
    if (!condition.empty()) condition += " AND ";
    condition += kConditions[int(term.column)];
    params.emplace_back(term.pattern);
  }
  if (plan.source) {
    condition += " AND v.source = ?";
    params.emplace_back(*plan.source);
  }
  int64_t total;
  // Only a DbError from the count becomes a SearchError; whatever query_data_rows throws further
  // down passes through unchanged.
  try {
    Query q = db.query("SELECT COUNT(*) FROM verses v WHERE " + condition);
    int index = 1;
    for (const auto& p : params) std::visit([&](const auto& v) { q.bind(index++, v); }, p);
    if (!q.step()) throw DbError("the count gave no row");
    total = q.int64(0);
  } catch (const DbError& e) {
    throw SearchError(e.what());
  }
  std::vector<json> items;
  if (auto start = page_start(page, total)) {
    // Lines with page 0 come last; within each group those of source 'G' lead, and the id settles
    // ties, so that pages follow one another in a steady order.
    std::string sql = "SELECT v.data FROM verses v WHERE " + condition +
                      " ORDER BY (v.page = 0), v.source = 'G' DESC, v.id LIMIT " + std::to_string(kSearchPageSize) +
                      " OFFSET " + std::to_string(*start);
    items = query_data_rows(db, sql, params);
  }
  return {total, std::move(items)};
}

std::vector<int64_t> english_ids(Db& db, const std::string& terms) {
  std::vector<int64_t> ids;
  Query q = db.query("SELECT rowid FROM en_fts WHERE en_fts MATCH ?1");
  q.bind(1, terms);
  while (q.step()) ids.push_back(q.int64(0));
  return ids;
}

SearchRows rows_matching(Db& db, const SearchColumns& c, const Plan& plan) {
  // Every term must match, so their order is free: the English index first, then the longest patterns,
  // which find the fewest lines; each later term looks only at the lines found so far.
  std::vector<const Term*> terms;
  for (const Term& term : plan.terms) terms.push_back(&term);
  // false sorts before true, which puts english first. The sizes are swapped between the two
  // pairs, so lengths 4 and 9 come out as 9, then 4.
  std::stable_sort(terms.begin(), terms.end(), [](const Term* a, const Term* b) {
    return std::pair(a->column != Column::english, b->pattern.size()) <
           std::pair(b->column != Column::english, a->pattern.size());
  });
  std::optional<SearchRows> rows;
  for (const Term* term : terms) {
    const SearchRows* within = rows ? &*rows : nullptr;
    switch (term->column) {
      case Column::first: rows = matching_rows(c.first, term->pattern, false, within); break;
      case Column::uni: rows = matching_rows(c.uni, term->pattern, true, within); break;
      case Column::ascii: rows = matching_rows(c.ascii, term->pattern, false, within); break;
      // Replaces rows without looking at within. That holds because english sorts first and
      // english_terms gives at most one term; a second one would discard the matches of the first.
      case Column::english: rows = rows_of_ids(c, english_ids(db, term->pattern)); break;
    }
    // Later terms can only narrow the rows, so nothing can come back once they are empty.
    if (rows->empty()) break;
  }
  if (plan.source) {
    auto book = std::find(c.books.begin(), c.books.end(), *plan.source);
    uint32_t wanted = uint32_t(book - c.books.begin());  // books.size() when no line is of that book
    std::erase_if(*rows, [&](uint32_t r) { return c.book_of[r] != wanted; });
  }
  return std::move(*rows);
}

// What tells two searches apart: each term's column and pattern, and the book.
std::string plan_key(const Plan& plan) {
  // The size before each pattern keeps neighbouring terms from running together: "*ab*" on first
  // becomes "0:4:*ab*". The page is left out, so all pages of a search share one kept result.
  std::string key;
  for (const Term& term : plan.terms)
    key += std::to_string(int(term.column)) + ':' + std::to_string(term.pattern.size()) + ':' + term.pattern;
  if (plan.source) key += "source:" + *plan.source;
  return key;
}

// LIKE and GLOB refuse a pattern longer than this limit; the statements give that refusal.
bool patterns_fit(Db& db, const Plan& plan) {
  // A limit of -1 changes nothing and returns the current value.
  int limit = sqlite3_limit(db.raw(), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1);
  return std::all_of(plan.terms.begin(), plan.terms.end(), [&](const Term& term) {
    return term.column == Column::english || term.pattern.size() <= size_t(limit);
  });
}

// The search through the text kept in memory; none while another thread reads it.
std::optional<std::pair<int64_t, std::vector<json>>> search_in_memory(Db& db, const Plan& plan, uint64_t page,
                                                                      KeptSearch kept) {
  if (!patterns_fit(db, plan)) return std::nullopt;
  std::shared_ptr<const SearchColumns> columns;
  std::shared_ptr<const SearchRows> rows;
  try {
    columns = kept.memory.columns(db, kept.gurbani_version);
    // No columns means the caller falls back to the statements.
    if (!columns) return std::nullopt;
    std::string key = plan_key(plan);
    rows = kept.memory.recall(*columns, key);
    if (!rows) {
      rows = std::make_shared<const SearchRows>(rows_matching(db, *columns, plan));
      kept.memory.keep(*columns, std::move(key), rows);
    }
  } catch (const DbError& e) {
    throw SearchError(e.what());
  }
  int64_t total = int64_t(rows->size());
  std::vector<json> items;
  if (auto start = page_start(page, total)) {
    // The last page may be short: with 85 rows and a start of 80, the end is 85. The rows are
    // paged in the order rows_matching left them, without a sort here.
    size_t end = std::min(rows->size(), size_t(*start + kSearchPageSize));
    for (size_t i = size_t(*start); i < end; ++i)
      for (json& item : query_data_rows(db, "SELECT data FROM verses WHERE id = ?1", {columns->ids[(*rows)[i]]}))
        items.push_back(std::move(item));
  }
  return std::pair{total, std::move(items)};
}

}  // namespace

std::string typed_first_letters(std::string_view text) {
  std::string keys;
  for (size_t pos = 0; pos < text.size();) {
    CodePoint cp = decode_at(text, pos);
    pos += cp.length;
    char32_t c = cp.value;
    // A typed star stands for exactly one letter, so "k*g" becomes "k?g". Spaces, digits and other
    // signs are dropped, brackets and a typed '?' among them, which leaves '?' as the only GLOB
    // wildcard in the keys.
    if (c == '*') {
      keys += '?';
    } else if (is_gurmukhi(c)) {
      bool nukta_follows = pos < text.size() && decode_at(text, pos).value == kNukta;
      if (auto key = first_letter_key(c, nukta_follows)) keys += *key;
    } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '&' || c == '<' || c == '\\' ||
               c == '^' || c == '|') {
      keys += char(c);
    }
  }
  return keys;
}

// Splits at every character that is not alphanumeric: "God's way" gives "God", "s" and "way". No
// quote mark can therefore end up in a word, which fts_terms relies on when it puts quotes around
// each.
std::vector<std::string> english_words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (size_t pos = 0; pos < text.size();) {
    CodePoint cp = decode_at(text, pos);
    if (is_alphanumeric(cp.value)) {
      word.append(text.substr(pos, cp.length));
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      // A moved-from string has no specified content, so it is emptied before the next word
      // begins.
      word.clear();
    }
    pos += cp.length;
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

std::string fts_terms(const std::vector<std::string>& words) {
  std::string terms;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) terms += ' ';
    terms += '"' + words[i] + '"';
  }
  // The star makes the last word a prefix, for a word still being typed: "lord" and "go" become
  // "lord" "go"*, which also finds "god".
  if (!terms.empty()) terms += '*';
  return terms;
}

json search_verses(Db& db, std::string_view q, std::string_view kind, const std::optional<std::string>& source,
                   uint64_t page, std::optional<KeptSearch> kept) {
  std::string_view text = trim_white_space(q);
  // Comes before the kind is looked at, so blank text gets an empty answer even with an unknown
  // kind.
  if (text.empty()) return empty_answer();
  Plan plan;
  if (kind == "first_start") plan.terms = first_letters_terms(text, true);
  else if (kind == "first_any") plan.terms = first_letters_terms(text, false);
  else if (kind == "word") plan.terms = words_terms(text);
  else if (kind == "english") plan.terms = english_terms(text);
  else throw SearchError("unknown search type");
  if (plan.terms.empty()) return empty_answer();
  if (source && !source->empty()) plan.source = *source;

  std::optional<std::pair<int64_t, std::vector<json>>> found;
  if (kept) found = search_in_memory(db, plan, page, *kept);
  // Reached without a KeptSearch, or when a pattern is too long or the columns are not to be had.
  if (!found) found = search_by_statements(db, plan, page);
  json answer = json::object();
  answer["items"] = std::move(found->second);
  answer["perPage"] = kSearchPageSize;
  answer["total"] = found->first;
  return answer;
}
