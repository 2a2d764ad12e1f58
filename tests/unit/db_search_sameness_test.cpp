// The search command on the whole corpus against the search statements run exactly as written: for a fixed
// table of queries over every kind, book filter and several pages, the same ids in the same order and the
// same total. The reference builds its statements here, from the typed text, without the search code.
#include <gtest/gtest.h>

#include "base/unicode.h"
#include "commands/commands.h"
#include "db/search.h"
#include "db_fixture.h"
#include "state/core.h"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

struct Case {
  std::string q, kind;
  std::optional<std::string> source;
  uint64_t page;
};

struct Answer {
  int64_t total = 0;
  std::vector<int64_t> ids;
  bool operator==(const Answer&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Answer& a) {
  out << "total " << a.total << ", ids";
  for (int64_t id : a.ids) out << ' ' << id;
  return out;
}

std::string drop(std::string_view word, std::string_view chars) {
  std::string kept;
  for (char c : word)
    if (chars.find(c) == std::string_view::npos) kept += c;
  return kept;
}

bool has_gurmukhi(std::string_view word) {
  for (size_t pos = 0; pos < word.size();) {
    CodePoint cp = decode_at(word, pos);
    if (cp.value >= 0x0A00 && cp.value <= 0x0A7F) return true;
    pos += cp.length;
  }
  return false;
}

// The condition and parameters of the search as written; none when the text gives nothing to search for.
std::optional<std::pair<std::string, std::vector<std::string>>> reference_condition(const Case& c) {
  std::string text(trim_white_space(c.q));
  if (text.empty()) return std::nullopt;
  std::string sql;
  std::vector<std::string> params;
  if (c.kind == "first_start" || c.kind == "first_any") {
    std::string keys = typed_first_letters(text);
    if (keys.empty()) return std::nullopt;
    sql = "v.id IN (SELECT id FROM verses INDEXED BY verses_first WHERE first GLOB ?)";
    params.push_back((c.kind == "first_any" ? "*" : "") + keys + "*");
  } else if (c.kind == "word") {
    for (std::string_view word : split_white_space(text)) {
      if (!sql.empty() && (has_gurmukhi(word) || !drop(word, "*?[]").empty())) sql += " AND ";
      if (has_gurmukhi(word)) {
        sql += "v.id IN (SELECT id FROM verses INDEXED BY verses_uni WHERE uni LIKE ?)";
        params.push_back("%" + drop(drop(word, "%"), "_") + "%");
      } else if (std::string kept = drop(word, "*?[]"); !kept.empty()) {
        sql += "v.id IN (SELECT id FROM verses INDEXED BY verses_ascii WHERE ascii GLOB ?)";
        params.push_back("*" + kept + "*");
      }
    }
    if (params.empty()) return std::nullopt;
  } else {
    auto words = english_words(text);
    if (words.empty()) return std::nullopt;
    sql = "v.id IN (SELECT rowid FROM en_fts WHERE en_fts MATCH ?)";
    params.push_back(fts_terms(words));
  }
  if (c.source && !c.source->empty()) {
    sql += " AND v.source = ?";
    params.push_back(*c.source);
  }
  return std::pair{sql, params};
}

Answer reference_answer(Db& db, const Case& c) {
  Answer a;
  auto condition = reference_condition(c);
  if (!condition) return a;
  auto run = [&](const std::string& sql, auto row) {
    Query q = db.query(sql);
    int index = 1;
    for (const auto& p : condition->second) q.bind(index++, p);
    while (q.step()) row(q);
  };
  run("SELECT COUNT(*) FROM verses v WHERE " + condition->first, [&](Query& q) { a.total = q.int64(0); });
  run("SELECT v.data FROM verses v WHERE " + condition->first +
          " ORDER BY (v.page = 0), v.source = 'G' DESC, v.id LIMIT 40 OFFSET " + std::to_string(c.page * 40),
      [&](Query& q) { a.ids.push_back(json::parse(q.text(0))["id"].get<int64_t>()); });
  return a;
}

// Broad and narrow texts of every kind: single letters, a nukta letter (precomposed and as letter + nukta),
// the one-letter wildcard, mixed case, wildcards to be dropped, several words, texts with nothing to search.
std::vector<Case> query_table() {
  const std::vector<std::pair<std::string, std::vector<std::string>>> texts = {
      {"first_start", {"ਨ", "ਸ", "hhh", "*", "s*s", "K", "k", "gsmp", "\u0a5b", "\u0a1c\u0a3c\u0a39", "ਸਨ", "12 ,.", "jo"}},
      {"first_any", {"ਨ", "s", "*", "ਹਕਹ", "hkhh", "Dh", "\u0a5e", "sB*", "ਰਹ", "hhh", "ਗ"}},
      {"word", {"ਨ", "ਹਰਿ", "ਨਾਮੁ ਹਰਿ", "s", "hir", "Hir", "\u0a5b", "\u0a1c\u0a3c", "%ਨ_", "*? []", "ਹਰਿ nwmu", "ਸਤਿ", "nwmu", "ਮਨ", "sB"}},
      {"english", {"the", "s", "God", "LoVe god", "don't", "*", "The LORD", "name", "...", "gur", "lord", "mind", "True Name"}},
  };
  const std::optional<std::string> sources[] = {std::nullopt, "", "G", "D"};
  std::vector<Case> cases;
  size_t n = 0;
  for (const auto& [kind, qs] : texts)
    for (const auto& q : qs)
      for (const auto& source : sources) cases.push_back({q, kind, source, std::vector<uint64_t>{0, 1, 5, 0, 2}[n++ % 5]});
  return cases;
}

TEST(SearchSameness, TheCommandAnswersAsTheStatementsAsWritten) {
  fs::path lines = fs::path(TEST_CORPUS_DIR) / "full" / "packs" / "verses.jsonl";
  ASSERT_TRUE(fs::exists(lines)) << "no whole corpus at " << lines << ": ctest builds it (fixture corpus_full)";
  TempDb t;
  ASSERT_GT(t.load_jsonl(lines), 100000u);
  auto cases = query_table();
  ASSERT_GE(cases.size(), 200u);
  std::vector<Answer> expected;
  for (const auto& c : cases) expected.push_back(reference_answer(*t.db, c));

  Core core;
  *core.db.lock() = std::move(t.db);
  size_t broad = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    json args = {{"q", c.q}, {"kind", c.kind}, {"page", c.page}};
    if (c.source) args["source"] = *c.source;
    Call call{"search", args, {}, nullptr};
    Reply r = cmd_search(core, Args(call));
    ASSERT_TRUE(r.ok) << r.text;
    json answer = json::parse(r.text);
    Answer got{answer["total"].get<int64_t>(), {}};
    for (const auto& item : answer["items"]) got.ids.push_back(item["id"].get<int64_t>());
    EXPECT_EQ(got, expected[i]) << c.kind << " \"" << c.q << "\" source " << c.source.value_or("(none)") << " page "
                                << c.page;
    if (got.total > 1000) ++broad;
  }
  EXPECT_GT(broad, 30u);  // the table keeps its broad queries
  t.db = std::move(*core.db.lock());
}

}  // namespace
