#include "db/search.h"

#include <limits>

#include "base/unicode.h"
#include "db/first_letters.h"
#include "db/sections.h"

using nlohmann::json;

namespace {

struct Condition {
  std::string sql;
  std::vector<SqlParam> params;
};

bool is_gurmukhi(char32_t c) { return c >= 0x0A00 && c <= 0x0A7F; }

bool has_gurmukhi(std::string_view word) {
  for (size_t pos = 0; pos < word.size();) {
    CodePoint cp = decode_at(word, pos);
    if (is_gurmukhi(cp.value)) return true;
    pos += cp.length;
  }
  return false;
}

std::string without(std::string_view word, std::string_view drop) {
  std::string kept;
  for (char c : word)
    if (drop.find(c) == std::string_view::npos) kept += c;
  return kept;
}

std::optional<Condition> first_letters_condition(std::string_view text, bool from_start) {
  std::string keys = typed_first_letters(text);
  if (keys.empty()) return std::nullopt;
  return Condition{"v.id IN (SELECT id FROM verses INDEXED BY verses_first WHERE first GLOB ?)",
                   {(from_start ? "" : "*") + keys + "*"}};
}

std::optional<Condition> words_condition(std::string_view text) {
  Condition c;
  for (std::string_view word : split_white_space(text)) {
    std::string pattern;
    const char* clause;
    if (has_gurmukhi(word)) {
      pattern = "%" + without(word, "%_") + "%";
      clause = "v.id IN (SELECT id FROM verses INDEXED BY verses_uni WHERE uni LIKE ?)";
    } else {
      std::string kept = without(word, "*?[]");
      if (kept.empty()) continue;
      pattern = "*" + kept + "*";
      clause = "v.id IN (SELECT id FROM verses INDEXED BY verses_ascii WHERE ascii GLOB ?)";
    }
    if (!c.sql.empty()) c.sql += " AND ";
    c.sql += clause;
    c.params.emplace_back(std::move(pattern));
  }
  if (c.params.empty()) return std::nullopt;
  return c;
}

std::optional<Condition> english_condition(std::string_view text) {
  auto words = english_words(text);
  if (words.empty()) return std::nullopt;
  return Condition{"v.id IN (SELECT rowid FROM en_fts WHERE en_fts MATCH ?)", {fts_terms(words)}};
}

json empty_answer() {
  json answer = json::object();
  answer["items"] = json::array();
  answer["total"] = 0;
  return answer;
}

int64_t count_matches(Db& db, const Condition& c) {
  try {
    Query q = db.query("SELECT COUNT(*) FROM verses v WHERE " + c.sql);
    int index = 1;
    for (const auto& p : c.params) std::visit([&](const auto& v) { q.bind(index++, v); }, p);
    if (!q.step()) throw DbError("the count gave no row");
    return q.int64(0);
  } catch (const DbError& e) {
    throw SearchError(e.what());
  }
}

}  // namespace

std::string typed_first_letters(std::string_view text) {
  std::string keys;
  for (size_t pos = 0; pos < text.size();) {
    CodePoint cp = decode_at(text, pos);
    pos += cp.length;
    char32_t c = cp.value;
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

std::vector<std::string> english_words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (size_t pos = 0; pos < text.size();) {
    CodePoint cp = decode_at(text, pos);
    if (is_alphanumeric(cp.value)) {
      word.append(text.substr(pos, cp.length));
    } else if (!word.empty()) {
      words.push_back(std::move(word));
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
  if (!terms.empty()) terms += '*';
  return terms;
}

json search_verses(Db& db, std::string_view q, std::string_view kind, const std::optional<std::string>& source,
                   uint64_t page) {
  std::string_view text = trim_white_space(q);
  if (text.empty()) return empty_answer();
  std::optional<Condition> condition;
  if (kind == "first_start") condition = first_letters_condition(text, true);
  else if (kind == "first_any") condition = first_letters_condition(text, false);
  else if (kind == "word") condition = words_condition(text);
  else if (kind == "english") condition = english_condition(text);
  else throw SearchError("unknown search type");
  if (!condition) return empty_answer();
  if (source && !source->empty()) {
    condition->sql += " AND v.source = ?";
    condition->params.emplace_back(*source);
  }

  int64_t total = count_matches(db, *condition);
  std::vector<json> items;
  // A page whose first line lies past the last match, or past any offset SQLite can take, has no items;
  // page * 40 is checked so a huge page number never wraps round to an earlier page.
  constexpr uint64_t kLastPage = uint64_t(std::numeric_limits<int64_t>::max()) / kSearchPageSize;
  if (page <= kLastPage && int64_t(page) * kSearchPageSize < total) {
    std::string sql = "SELECT v.data FROM verses v WHERE " + condition->sql +
                      " ORDER BY (v.page = 0), v.source = 'G' DESC, v.id LIMIT " + std::to_string(kSearchPageSize) +
                      " OFFSET " + std::to_string(int64_t(page) * kSearchPageSize);
    items = query_data_rows(db, sql, condition->params);
  }
  json answer = json::object();
  answer["items"] = std::move(items);
  answer["perPage"] = kSearchPageSize;
  answer["total"] = total;
  return answer;
}
