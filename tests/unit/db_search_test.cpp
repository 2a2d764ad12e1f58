// The four kinds of search, the book filter and the pages.
#include <gtest/gtest.h>

#include <limits>

#include "db/search.h"
#include "db_fixture.h"

using nlohmann::json;

namespace {

// The text sits three levels down, under tr, en and bdb. Lines that also need an ascii member
// spell the whole object out, since this gives the English part alone.
json en(const char* text) { return {{"tr", {{"en", {{"bdb", text}}}}}}; }

struct SearchFixture : ::testing::Test {
  TempDb t;
  void SetUp() override {
    // first: "snkp", "<snkp", "gXs", ...
    t.add(1, "G", 1, 1, 1, "ਸਤਿ ਨਾਮੁ ਕਰਤਾ ਪੁਰਖੁ",
          {{"ascii", "siq nwmu krqw purKu"}, {"tr", {{"en", {{"bdb", "True Name, Creative Being"}}}}}});
    t.add(2, "G", 1, 2, 1, "ੴ ਸਤਿ ਨਾਮੁ ਕਰਤਾ ਪੁਰਖੁ", {{"ascii", "<> siq nwmu krqw purKu"}});
    t.add(3, "D", 2, 1, 100001, "ਗੁਰ ਯਾਰ ਸਚੁ", en("Love of God is not afraid"));
    t.add(4, "D", 2, 2, 100001, "ਗੁਰ ਯਾਰ ਯਾਰ ਸਚੁ", en("The lovers don't fear"));
    t.add(5, "B", 0, 1, 41028, "ਖਸਮੁ ਨਾਮੁ", {{"ascii", "Ksmu nwmu"}, {"tr", {{"en", {{"bdb", "Lord God"}}}}}});
    t.add(6, "G", 0, 1, 0, "ਕਰਤਾ ਖੇਲੁ", {{"ascii", "krqw Kylu"}});
    // Holds a literal % between two Gurmukhi words, an underscore between two English ones and an
    // accented letter. It has no ascii member, so the ASCII search for nwmu must miss it.
    t.add(7, "D", 0, 1, 0, "ਨਾਮੁ%ਸਤਿ", en("god_love café"));
    // Must follow the last add: adding a line does not put its translation in the English index,
    // and the english searches would find nothing.
    rebuild_english_index(*t.db);
  }
  // Runs each query twice, by the statements and through the kept text, and returns the first
  // answer once the two are compared. An unknown kind throws from the first search, so the second
  // is not reached.
  json find(std::string_view q, std::string_view kind, std::optional<std::string> source = std::nullopt,
            uint64_t page = 0) {
    json by_statements = search_verses(*t.db, q, kind, source, page);
    // The text kept in memory gives the same answer.
    EXPECT_EQ(search_verses(*t.db, q, kind, source, page, KeptSearch{memory, t.db->gurbani_version()->load()}),
              by_statements)
        << kind << " \"" << q << "\"";
    return by_statements;
  }
  // Lives as long as one test, so later queries in a table run against whatever earlier ones left
  // in it.
  SearchMemory memory;
  std::vector<int64_t> ids(std::string_view q, std::string_view kind,
                           std::optional<std::string> source = std::nullopt) {
    json r = find(q, kind, source);
    std::vector<int64_t> out;
    for (const auto& item : r["items"]) out.push_back(item["id"].get<int64_t>());
    // Holds only while every hit fits on page 0; the seven lines stay well below the forty of a
    // page.
    EXPECT_EQ(r["total"].get<size_t>(), out.size()) << q;
    return out;
  }
};

using Ids = std::vector<int64_t>;

// The first case pairs blank text with a kind that does not exist: blank text is settled before
// the kind is looked at, so no error is thrown. The whole object is compared, so this answer has
// no perPage member.
TEST_F(SearchFixture, NothingToSearchForGivesTheEmptyAnswer) {
  const std::pair<const char*, const char*> cases[] = {
      {" \t\u3000 ", "no_such_kind"}, {"", "first_start"}, {"123 .,!", "first_start"}, {"ਾ", "first_any"},
      {"*? [] ?*", "word"},           {"'-.", "english"},  {"\u00A0", "english"},
  };
  for (const auto& [q, kind] : cases) EXPECT_EQ(find(q, kind), json::parse(R"({"items":[],"total":0})")) << q;
}

TEST_F(SearchFixture, UnknownKind) {
  for (const char* kind : {"First_start", "words", "", "English"}) {
    try {
      find("snkp", kind);
      ADD_FAILURE() << kind;
    } catch (const SearchError& e) {
      EXPECT_STREQ(e.what(), "unknown search type");
    }
  }
}

TEST_F(SearchFixture, FirstLetters) {
  const std::tuple<const char*, const char*, Ids> cases[] = {
      {"snkp", "first_start", {1}},
      {"snkp", "first_any", {1, 2}},
      {"ਸਨਕ", "first_start", {1}},
      {"s n k", "first_start", {1}},
      {"<s", "first_start", {2}},
      {"ੴਸ", "first_start", {2}},
      {"gX", "first_start", {3, 4}},
      {"g*s", "first_start", {3}},  // one letter, never several
      {"g**s", "first_start", {4}},
      {"Kn", "first_start", {5}},
      {"kn", "first_start", {}},      // keys are case-sensitive
      {"kK", "first_start", {6}},
      {"Xs", "first_any", {3, 4}},
      {"Xs", "first_start", {}},
      {"snkp", "first_start", {1}},
  };
  for (const auto& [q, kind, expected] : cases) EXPECT_EQ(ids(q, kind), expected) << q << " " << kind;
}

// Each word is looked up alone, Gurmukhi in uni and the rest in ascii, and a line must hold them
// all: krqw fits 1, 2 and 6, ਖੇਲੁ only 6. In ਨ_ਮੁ the underscore is dropped, leaving ਨਮੁ, which no
// line has; as a wildcard it would have matched ਨਾਮੁ.
TEST_F(SearchFixture, Words) {
  const std::pair<const char*, Ids> words[] = {
      {"ਨਾਮੁ", {1, 2, 5, 7}},
      {"ਕਰਤਾ ਨਾਮੁ", {1, 2}},      // every word, in any order
      {"ਪੁਰਖੁ ੴ", {2}},
      {"ਨਾਮੁ% ਸਤਿ", {1, 2, 7}},   // % is no wildcard
      {"ਨਾ%ਮੁ", {1, 2, 5, 7}},
      {"ਨ_ਮੁ", {}},               // nor is _
      {"ਰਤਾ", {1, 2, 6}},         // part of a longer word
      {"nwmu", {1, 2, 5}},
      {"NWMU", {}},               // ASCII words are case-sensitive
      {"K*s?mu", {5}},            // GLOB wildcards are removed
      {"** nwmu", {1, 2, 5}},     // a word of only wildcards is skipped
      {"krqw ਖੇਲੁ", {6}},
  };
  for (const auto& [q, expected] : words) EXPECT_EQ(ids(q, "word"), expected) << q;
}

TEST_F(SearchFixture, English) {
  const std::pair<const char*, Ids> cases[] = {
      {"god", {3, 5, 7}},
      {"GOD love", {3, 7}},        // every word, any order; case left to the tokenizer
      {"lov", {3, 4, 7}},          // the last word is a prefix
      {"lov god", {}},             // earlier words are not
      {"don't", {4}},              // don, t*
      {"not", {3}},                // an operator word is a plain word
      {"AND", {}},
      {"NEAR(god", {}},            // near, god*: no syntax error
      {"(god*", {3, 5, 7}},
      {"cafe", {7}},               // diacritics removed by the tokenizer
      {"\"god\"", {3, 5, 7}},
  };
  for (const auto& [q, expected] : cases) EXPECT_EQ(ids(q, "english"), expected) << q;
}

// An empty book means no filter, just like none given. Book names are compared with case, so d
// finds nothing of D.
TEST_F(SearchFixture, BookFilter) {
  EXPECT_EQ(ids("ਨਾਮੁ", "word", ""), (Ids{1, 2, 5, 7}));
  EXPECT_EQ(ids("ਨਾਮੁ", "word", std::nullopt), (Ids{1, 2, 5, 7}));
  EXPECT_EQ(ids("ਨਾਮੁ", "word", "D"), (Ids{7}));
  EXPECT_EQ(ids("god", "english", "B"), (Ids{5}));
  EXPECT_EQ(ids("god", "english", "d"), (Ids{}));
}

TEST(SearchOrder, AngLinesFirstThenBookGThenId) {
  TempDb t;
  t.add(1, "D", 5, 1, 0, "ਨਾਮੁ");
  t.add(2, "G", 0, 1, 0, "ਨਾਮੁ");
  t.add(3, "G", 7, 1, 0, "ਨਾਮੁ");
  t.add(4, "B", 0, 1, 0, "ਨਾਮੁ");
  t.add(5, "A", 0, 1, 0, "ਨਾਮੁ");
  t.add(6, "A", 2, 1, 0, "ਨਾਮੁ");
  t.add(7, "G", 1, 1, 0, "ਨਾਮੁ");
  json r = search_verses(*t.db, "ਨਾਮੁ", "word", std::nullopt, 0);
  std::vector<int64_t> order;
  for (const auto& item : r["items"]) order.push_back(item["id"].get<int64_t>());
  // Ids 3, 7, 1 and 6 have an Ang and come first, the two of G leading. The Ang number itself does
  // not sort: 3 on Ang 7 precedes 7 on Ang 1.
  EXPECT_EQ(order, (Ids{3, 7, 1, 6, 2, 4, 5}));
}

TEST(SearchPages, FortyLinesAPageAndPagesPastTheEnd) {
  TempDb t;
  {
    Transaction tx(*t.db);
    for (int i = 1; i <= 85; ++i) t.add(i, "G", i, 1, 0, "ਸਤਿ ਨਾਮੁ");
    tx.commit();
  }
  auto page = [&](uint64_t n) { return search_verses(*t.db, "sn", "first_start", std::nullopt, n); };
  json first = page(0);
  EXPECT_EQ(first["total"], 85);
  EXPECT_EQ(first["perPage"], 40);
  EXPECT_EQ(first["items"].size(), 40u);
  json second = page(1);
  EXPECT_EQ(second["items"][0]["id"], 41);
  json third = page(2);
  EXPECT_EQ(third["items"].size(), 5u);
  EXPECT_EQ(third["items"][4]["id"], 85);
  // The last page whose offset fits a signed 64-bit integer: 230584300921369395 * 40 =
  // 9223372036854775800, and one page more passes the maximum of ...807.
  constexpr uint64_t kLastOffsetPage = uint64_t(std::numeric_limits<int64_t>::max()) / 40;
  // 0x0666666666666667 * 40 is 2^64 + 24. A product cut to 64 bits would be offset 24 and return
  // lines where the page must be empty.
  for (uint64_t n : {uint64_t(3), uint64_t(1000000), kLastOffsetPage, kLastOffsetPage + 1,
                     uint64_t(std::numeric_limits<int64_t>::max()), uint64_t(0x0666666666666667),
                     std::numeric_limits<uint64_t>::max()}) {
    json past = page(n);
    EXPECT_EQ(past["total"], 85) << n;
    EXPECT_EQ(past["perPage"], 40) << n;
    EXPECT_TRUE(past["items"].empty()) << n;
  }
}

// Without its index table the english search fails inside the database, and the caller gets that
// message unchanged in a SearchError.
TEST(SearchFailure, CountErrorCarriesTheDatabaseMessage) {
  TempDb t;
  t.db->exec("DROP TABLE en_fts");
  try {
    search_verses(*t.db, "god", "english", std::nullopt, 0);
    ADD_FAILURE();
  } catch (const SearchError& e) {
    EXPECT_STREQ(e.what(), "no such table: en_fts");
  }
}

}  // namespace
