// The listening corpus: pause marks, shabad runs and books, on a small fixture and on real Gurbani.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>

#include "db_fixture.h"
#include "speech/corpus.h"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

const std::string kNothingSaved = "No Gurbani is saved on this computer yet. Download it in Settings first.";

// In these cases p is the zero-based index of a word and t picks the mark: "v" puts a semicolon
// after the word, another string a full stop.
TEST(SpeechCorpus, PauseMarks) {
  struct Case {
    const char* name;
    std::string uni;
    std::optional<std::string> vis;
    std::string marked;
  };
  // The first non-empty list decides, even when none of its elements can be used. The failing sttm
  // list holds an index past the last word, a negative one, a fraction, a t that is no string, a
  // missing p and a bare number; igurbani is still not consulted. Words are split at single
  // spaces, so in "a  b" the empty word is number 1 and b is number 2.
  const Case cases[] = {
      {"no vis", "a b c", std::nullopt, "a b c"},
      {"not JSON", "a b c", "{nope", "a b c"},
      {"not an object", "a b c", "[1]", "a b c"},
      {"no source", "a b c", R"({"other":[{"p":0,"t":"v"}]})", "a b c"},
      {"empty sttm, igurbani used", "a b c", R"({"sttm":[],"igurbani":[{"p":1,"t":"v"}]})", "a b; c"},
      {"sttm2 last", "a b c", R"({"sttm2":[{"p":2,"t":"x"}]})", "a b c."},
      {"non-empty sttm whose elements all fail hides the others", "a b c",
       R"({"sttm":[{"p":3,"t":"v"},{"p":-1,"t":"v"},{"p":1.5,"t":"v"},{"p":0,"t":5},{"t":"v"},7],"igurbani":[{"p":0,"t":"v"}]})",
       "a b c"},
      {"double space keeps its empty word", "a  b", R"({"sttm":[{"p":1,"t":"v"},{"p":2,"t":"y"}]})", "a ; b."},
      {"marks already present stay single", "a; b.", R"({"sttm":[{"p":0,"t":"y"},{"p":1,"t":"v"}]})", "a; b."},
      {"two marks on one word: the first", "a b", R"({"sttm":[{"p":0,"t":"y"},{"p":0,"t":"v"}]})", "a. b"},
      {"t other than v is short", "a b", R"({"igurbani":[{"p":1,"t":"y"}]})", "a b."},
  };
  for (const auto& c : cases) {
    // A missing vis is passed as a null pointer, which must leave the text unmarked.
    EXPECT_EQ(mark_pauses(c.uni, c.vis ? &*c.vis : nullptr), c.marked) << c.name;
  }
}

TEST(SpeechCorpus, NothingSaved) {
  TempDb t;
  // A book's name alone is not saved Gurbani: with no verses the build must still throw.
  t.db->exec("INSERT INTO sources(id, name_en, name_pa) VALUES ('G', 'Guru Granth Sahib', 'ਗੁਰੂ')");
  try {
    build_corpus(*t.db);
    FAIL() << "an empty database built a corpus";
  } catch (const CorpusError& e) {
    EXPECT_EQ(e.what(), kNothingSaved);
  }
  // One line has shabad 0 and the other has empty text. Neither belongs in the corpus, so two
  // stored rows still count as nothing saved.
  t.add(1, "G", 1, 1, 0, "no shabad");
  t.add(2, "G", 1, 2, 5, "");
  EXPECT_THROW(build_corpus(*t.db), CorpusError);
}

TEST(SpeechCorpus, BooksAndRuns) {
  TempDb t;
  // Each book lacks one name, which must come out as an empty string. X, used below, has no row
  // here at all, so its id stands in for both names.
  t.db->exec("INSERT INTO sources(id, name_en, name_pa) VALUES ('G', 'Guru Granth Sahib', NULL), ('D', NULL, 'ਦਸਮ')");
  t.add(10, "G", 2, 1, 7, "g seven one", json::parse(R"({"vis":{"sttm":[{"p":0,"t":"v"}]}})"));
  t.add(11, "G", 2, 2, 7, "g seven two");
  t.add(12, "G", 3, 1, 8, "g eight");
  t.add(20, "D", 9, 1, 7, "d seven");
  t.add(30, "X", 0, 1, 1, "x one");
  const json corpus = build_corpus(*t.db);
  EXPECT_EQ(corpus["sources"], json::parse(R"([{"id":"G","name":"","nameEn":"Guru Granth Sahib"},
      {"id":"D","name":"ਦਸਮ","nameEn":""},{"id":"X","name":"X","nameEn":"X"}])"));
  // Ordered by book id, then shabad: D before G before X.
  EXPECT_EQ(corpus["ids"], json::parse("[20,10,11,12,30]"));
  EXPECT_EQ(corpus["page"], json::parse("[9,2,2,3,0]"));
  EXPECT_EQ(corpus["text"][1], "g; seven one");
  // A run is the book's index in sources, the shabad, the position of its first line, its number
  // of lines and the page of that first line. [0,7,1,2,2] is G, shabad 7, two lines from position
  // 1, on page 2. Shabad 7 of D is a run of its own, because a shabad number is unique only within
  // its book.
  EXPECT_EQ(corpus["shabads"], json::parse("[[1,7,0,1,9],[0,7,1,2,2],[0,8,3,1,3],[2,1,4,1,0]]"));
  // json keeps its keys in alphabetical order, so a new key that sorts before "ids" would fail
  // here.
  EXPECT_EQ(corpus.dump().substr(0, 7), R"({"ids":)");
}

TEST(SpeechCorpus, SmallCorpusRunsCoverEveryLineOnceInOrder) {
  const fs::path verses = fs::path(TEST_CORPUS_DIR) / "small" / "packs" / "verses.jsonl";
  ASSERT_TRUE(fs::exists(verses)) << verses << " is missing (the corpus fixture builds it)";
  TempDb t;
  t.load_jsonl(verses);
  const json corpus = build_corpus(*t.db);

  std::vector<std::tuple<std::string, int64_t, int64_t, int64_t, int64_t>> expected;  // source, shabad, page, line, id
  // The expected lines come straight from the table, leaving out those without a shabad or without
  // text, as the corpus must.
  Query q = t.db->query("SELECT source, shabad_id, page, line_no, id FROM verses WHERE shabad_id > 0 AND uni <> ''");
  while (q.step()) expected.emplace_back(q.text(0), q.int64(1), q.int64(2), q.int64(3), q.int64(4));
  // Tuples compare from left to right, which gives the order by book, shabad, page, line and id.
  // The position in this list is then the position in the corpus.
  std::sort(expected.begin(), expected.end());
  ASSERT_FALSE(expected.empty());
  ASSERT_EQ(corpus["ids"].size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(corpus["ids"][i], std::get<4>(expected[i])) << i;

  // The position where the next run has to start. Checking it for each run rules out gaps and
  // overlaps.
  size_t next = 0;
  std::set<std::pair<std::string, int64_t>> seen;
  for (const auto& run : corpus["shabads"]) {
    const std::string book = corpus["sources"][run[0].get<size_t>()]["id"];
    const size_t start = run[2], count = run[3];
    ASSERT_EQ(start, next);
    ASSERT_GT(count, 0u);
    // A book and shabad met a second time would mean that its lines were divided between two runs.
    EXPECT_TRUE(seen.emplace(book, run[1].get<int64_t>()).second) << "shabad " << run[1] << " split";
    EXPECT_EQ(run[4], corpus["page"][start]);
    for (size_t i = start; i < start + count; ++i) {
      EXPECT_EQ(std::get<0>(expected[i]), book);
      EXPECT_EQ(std::get<1>(expected[i]), run[1].get<int64_t>());
    }
    next = start + count;
  }
  // Catches lines left over after the last run, which the loop cannot notice.
  EXPECT_EQ(next, expected.size());
}

}  // namespace
