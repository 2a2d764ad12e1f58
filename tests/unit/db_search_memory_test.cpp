// Searching through the text kept in memory: the same answers as the count and page statements on text
// that a plain substring test would get wrong, and answers that follow every write to the Gurbani.
#include <gtest/gtest.h>

#include "commands/commands.h"
#include "db/search.h"
#include "db_fixture.h"
#include "state/core.h"

using nlohmann::json;

namespace {

using Ids = std::vector<int64_t>;

struct Answer {
  int64_t total = 0;
  Ids ids;
  bool operator==(const Answer&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Answer& a) {
  out << "total " << a.total << ", ids";
  for (int64_t id : a.ids) out << ' ' << id;
  return out;
}

Answer answer_of(const json& r) {
  Answer a{r["total"].get<int64_t>(), {}};
  for (const auto& item : r["items"]) a.ids.push_back(item["id"].get<int64_t>());
  return a;
}

struct SearchCase {
  std::string q, kind;
  std::optional<std::string> source = std::nullopt;
  uint64_t page = 0;
};

Answer by_statements(TempDb& t, const SearchCase& c) {
  return answer_of(search_verses(*t.db, c.q, c.kind, c.source, c.page));
}

Answer kept(TempDb& t, SearchMemory& memory, const SearchCase& c) {
  return answer_of(
      search_verses(*t.db, c.q, c.kind, c.source, c.page, KeptSearch{memory, t.db->gurbani_version()->load()}));
}

// Lines whose text a byte-wise substring test reads differently from LIKE and GLOB: ill-formed UTF-8
// (a stray continuation byte, an overlong form, a cut-off letter), a NUL inside the text, upper-case ASCII
// among Gurmukhi, wildcard characters stored as text.
TEST(SearchMemory, OddTextAnswersAsTheStatements) {
  TempDb t;
  const std::tuple<int64_t, const char*, int64_t, std::string, std::string, std::string> lines[] = {
      {1, "G", 1, "ਸਤਿ ਨਾਮੁ ਕਰਤਾ", "siq nwmu krqw", "True Name"},
      {2, "G", 0, "ਨਾਮੁ\xC3\xA9 ABC", "nwmu ABC", "name"},
      {3, "D", 2, "ਨਾ\x80ਮੁ abc", "nw\x80mu", "the name"},
      {4, "D", 0, std::string("ਨਾਮੁ") + '\0' + "ਸਤਿ", std::string("nwmu") + '\0' + "siq", "nameless"},
      {5, "B", 3, "\xE0\xA8\xA8\xE0\xA8", "\xC1\x81nwmu", "Name"},
      {6, "G", 4, "ਨਾਮੁ%ਸਤਿ_ਕਰ", "nwmu*siq?kr[x]", "true"},
      {7, "S", 5, "\xE0\x83\xA9 ਸਤਿ \xF0\x9F\x98", "\xE0\x81\x81", "truth"},
      {8, "G", 6, "ਸਤਿ ਨਾਮੁ ABC", "SIQ nwmu", "the true name"},
  };
  for (const auto& [id, book, page, uni, ascii, en] : lines)
    t.add(id, book, page, 1, id, uni, {{"ascii", ascii}, {"tr", {{"en", {{"bdb", en}}}}}});
  rebuild_english_index(*t.db);

  const std::vector<SearchCase> queries = {
      {"ਨਾਮੁ", "word"},  {"ਨਾਮੁ abc", "word"}, {"ਨਾਮੁabc", "word"},   {"ਮੁ", "word"},       {"ਸਤਿ", "word"},
      {"é", "word"},     {"ਨਾਮੁé", "word"},    {"ਨ", "word"},          {"nwmu", "word"},     {"ABC", "word"},
      {"abc", "word"},   {"siq", "word"},      {"SIQ", "word"},        {"ਨ ABC", "word"},    {"ਕਰ", "word"},
      {"nw", "word"},    {"A", "word"},        {"ਨਾਮੁ siq", "word"},   {"ਨਾਮੁ", "word", "G"}, {"ਨਾਮੁ", "word", "X"},
      {"ਸ", "first_start"}, {"ਸਨ", "first_start"}, {"ਨ", "first_any"}, {"*", "first_start"}, {"s*k", "first_any"},
      {"n", "first_any"},   {"ਸ", "first_any", "G"}, {"name", "english"}, {"the", "english"}, {"tru", "english", "G"},
      {"ਨਾਮੁ", "word", std::nullopt, 1},
  };
  SearchMemory memory;
  for (const auto& c : queries) {
    Answer expected = by_statements(t, c);
    EXPECT_EQ(kept(t, memory, c), expected) << c.kind << " \"" << c.q << "\" " << c.source.value_or("");
    EXPECT_EQ(kept(t, memory, c), expected) << "again, from the kept matches: " << c.q;
  }
}

TEST(SearchMemory, AnswersFollowEveryWrite) {
  TempDb t;
  t.add(1, "G", 1, 1, 1, "ਸਤਿ ਨਾਮੁ", {{"ascii", "siq nwmu"}});
  SearchMemory memory;
  const SearchCase word{"ਨਾਮੁ", "word"};
  EXPECT_EQ(kept(t, memory, word), (Answer{1, {1}}));

  t.add(2, "G", 2, 1, 2, "ਨਾਮੁ ਹਰਿ");  // a new line
  EXPECT_EQ(kept(t, memory, word), (Answer{2, {1, 2}}));
  t.add(1, "G", 1, 1, 1, "ਸਤਿ ਗੁਰ");  // a line written again with other text
  EXPECT_EQ(kept(t, memory, word), (Answer{1, {2}}));
  {
    Transaction tx(*t.db);
    for (int id = 10; id < 100; ++id) t.add(id, "D", 0, 1, id, "ਨਾਮੁ");
    tx.commit();
  }
  EXPECT_EQ(kept(t, memory, {"ਨਾਮੁ", "word", std::nullopt, 2}), by_statements(t, {"ਨਾਮੁ", "word", std::nullopt, 2}));
  t.db->exec("DELETE FROM verses WHERE id >= 50");
  EXPECT_EQ(kept(t, memory, {"ਨਾਮੁ", "word", std::nullopt, 1}), by_statements(t, {"ਨਾਮੁ", "word", std::nullopt, 1}));

  t.add(3, "G", 3, 1, 3, "ਮਨ", {{"tr", {{"en", {{"bdb", "the mind"}}}}}});
  EXPECT_EQ(kept(t, memory, {"mind", "english"}), (Answer{0, {}}));  // not in the English index yet
  rebuild_english_index(*t.db);
  EXPECT_EQ(kept(t, memory, {"mind", "english"}), (Answer{1, {3}}));
}

// A gurbani.db filled by an earlier run answers the first search of a new one at once and keeps its text
// for the next; a line stored through the write connection is found by the search after it.
TEST(SearchMemory, TheSearchCommandOnAFileFilledEarlier) {
  TempDb t;
  t.add(1, "G", 1, 1, 1, "ਸਤਿ ਨਾਮੁ", {{"ascii", "siq nwmu"}});
  t.add(2, "D", 0, 1, 2, "ਨਾਮੁ ਹਰਿ", {{"ascii", "nwmu hir"}});
  t.db.reset();

  Core core;
  *core.db.lock() = Db::open(t.file());
  auto search = [&](const char* q) {
    Call call{"search", json{{"q", q}, {"kind", "word"}}, {}, nullptr};
    Reply r = cmd_search(core, Args(call));
    EXPECT_TRUE(r.ok) << r.text;
    return answer_of(json::parse(r.text));
  };
  EXPECT_EQ(search("nwmu"), (Answer{2, {1, 2}}));
  {
    auto db = read_db(core);
    EXPECT_NE(core.searched_text.columns(*db, core.readers.gurbani_version()), nullptr);
  }
  store_verse(**core.db.lock(), json{{"id", 3}, {"page", 2}, {"uni", "ਨਾਮੁ"}, {"ascii", "nwmu"}}, "G", true);
  EXPECT_EQ(search("nwmu"), (Answer{3, {1, 3, 2}}));
  t.db = std::move(*core.db.lock());
}

}  // namespace
