// The reading commands as the front end calls them: arguments, answers, settings and the download flag.
#include <gtest/gtest.h>

#include "commands/commands.h"
#include "db_fixture.h"
#include "state/core.h"

using nlohmann::json;

namespace {

// Fills a store and lends it to `core` for the length of one test, so a test may change rows or
// settings without affecting the next.
struct CommandFixture : ::testing::Test {
  TempDb t;
  Core core;
  void SetUp() override {
    t.add(1, "G", 1, 1, 1, "ਸਤਿ ਨਾਮੁ ਕਰਤਾ ਪੁਰਖੁ", {{"tr", {{"en", {{"bdb", "True Name"}}}}}});
    // Shabad 0 sits in G beside shabad 1. Search finds this line, but the random choice must not
    // answer "0", and the status counts one verse for G although two are stored.
    t.add(2, "G", 0, 1, 0, "ਨਾਮੁ");
    t.add(3, "B", 0, 1, 41028, "ਨਾਮੁ");
    t.add(4, "D", 3, 1, 100001, "ਨਾਮੁ");
    // The NULLs matter: source D has no name_en and Bani 2 no hindi, and the lists leave both out.
    // Bani 1 has two lines with different length flags, verse 1 under sgpc and verse 4 under
    // taksal, so the length setting decides which one is shown.
    t.db->exec(R"(
      INSERT INTO sources(id, name_en, name_pa) VALUES ('G', 'Sri Guru Granth Sahib Ji', 'ਸ੍ਰੀ'), ('S', 'S', 'ਸ'),
        ('B', 'Vaaran', 'ਵਾਰਾਂ'), ('D', NULL, 'ਦਸਮ');
      INSERT INTO banis(id, token, gurmukhi, uni, translit, hindi) VALUES
        (1, 'a', 'b', 'ਜਪੁ', 'Jap', 'ज'), (2, 'a', 'b', 'ਸੋ', 'So', NULL), (3, 'c', 'd', 'ਰਹਿ', 'Rahras', 'र');
      INSERT INTO bani_verses(bani_id, seq, verse_id, sgpc, medium, taksal, buddha) VALUES
        (1, 0, 1, 1, 0, 0, 0), (1, 1, 4, 0, 0, 1, 0);)");
    // Has to run before the store is moved into `core`, which leaves `t.db` empty.
    rebuild_english_index(*t.db);
    *core.db.lock() = std::move(t.db);
  }
  // Takes the store back, so that TempDb closes it before removing its folder.
  void TearDown() override { t.db = std::move(*core.db.lock()); }

  // Turns a CommandError into a Reply that is not ok, so refusals can be checked like answers.
  // Other exceptions pass through and fail the test.
  Reply call(Handler handler, const char* name, json args = json::object()) {
    Call c{name, std::move(args), {}, nullptr};
    try {
      return handler(core, Args(c));
    } catch (const CommandError& e) {
      return Reply{false, e.what(), std::nullopt};
    }
  }
  // For calls that must succeed. A refusal is recorded first, then its text is parsed anyway, and
  // plain error text makes the parse throw and ends the test.
  json answer(Handler handler, const char* name, json args = json::object()) {
    Reply r = call(handler, name, std::move(args));
    EXPECT_TRUE(r.ok) << r.text;
    return json::parse(r.text);
  }
};

TEST_F(CommandFixture, SearchAnswers) {
  Reply empty = call(cmd_search, "search", {{"q", "  "}, {"kind", "first_start"}});
  EXPECT_EQ(empty.text, R"({"items":[],"total":0})");
  // A null source or page counts as not given. All four lines hold the word, so the total is 4
  // across the books.
  json found = answer(cmd_search, "search", {{"q", "ਨਾਮੁ"}, {"kind", "word"}, {"source", nullptr}, {"page", nullptr}});
  EXPECT_EQ(found["total"], 4);
  EXPECT_EQ(found["perPage"], 40);
  EXPECT_EQ(answer(cmd_search, "search", {{"q", "ਨਾਮੁ"}, {"kind", "word"}, {"source", "B"}})["total"], 1);
  // Pages count from 0: four hits fit on page 0 of 40, so page 1 is empty.
  EXPECT_TRUE(answer(cmd_search, "search", {{"q", "ਨਾਮੁ"}, {"kind", "word"}, {"page", 1}})["items"].empty());
  Reply unknown = call(cmd_search, "search", {{"q", "x"}, {"kind", "Word"}});
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.text, "unknown search type");
  EXPECT_FALSE(call(cmd_search, "search", {{"q", "x"}, {"kind", "word"}, {"page", -1}}).ok);
}

TEST_F(CommandFixture, SectionFollowsTheBaniLengthSetting) {
  auto bani_ids = [&] {
    json s = answer(cmd_get_section, "get_section", {{"kind", "bani"}, {"key", "1"}});
    std::vector<int64_t> ids;
    for (const auto& item : s["items"]) ids.push_back(item["id"].get<int64_t>());
    return ids;
  };
  // With the setting untouched only verse 4 is shown; "short" switches to verse 1.
  EXPECT_EQ(bani_ids(), (std::vector<int64_t>{4}));
  core.settings.lock()->bani_length = "short";
  EXPECT_EQ(bani_ids(), (std::vector<int64_t>{1}));
  // A kind in the wrong case or a key that is not a number answers null, while a missing key, as
  // in the last check, is refused.
  EXPECT_EQ(call(cmd_get_section, "get_section", {{"kind", "Shabad"}, {"key", "1"}}).text, "null");
  EXPECT_EQ(call(cmd_get_section, "get_section", {{"kind", "shabad"}, {"key", "abc"}}).text, "null");
  EXPECT_EQ(answer(cmd_get_section, "get_section", {{"kind", "shabad"}, {"key", "1"}})["title"], "ਸਤਿ ਨਾਮੁ ਕਰਤਾ ਪੁਰਖੁ");
  EXPECT_FALSE(call(cmd_get_section, "get_section", {{"kind", "ang"}}).ok);
}

TEST_F(CommandFixture, BaniListLeavesOutUnreadableRows) {
  json banis = answer(cmd_list_banis, "list_banis");
  // Stops here on a wrong size, so the indexing below stays within the array.
  ASSERT_EQ(banis.size(), 2u);
  EXPECT_EQ(banis[0], json::parse(R"({"gurmukhi":"b","hindi":"ज","id":1,"token":"a","translit":"Jap","uni":"ਜਪੁ"})"));
  EXPECT_EQ(banis[1]["id"], 3);
}

TEST_F(CommandFixture, TextThatIsNotUtf8NeverBreaksAnAnswer) {
  // The casts store these bytes unchanged as text. E0 A8 is a character cut short and gives one
  // U+FFFD, and FF gives a second; in 31 FE the valid "1" survives and only FE is replaced.
  core.db.lock()->get()->exec(R"(
    UPDATE banis SET uni = CAST(X'E0A8FF' AS TEXT), translit = CAST(X'C3' AS TEXT) WHERE id = 1;
    UPDATE sources SET name_en = CAST(X'80' AS TEXT) WHERE id = 'G';
    INSERT INTO meta(k, v) VALUES ('synced_at', CAST(X'31FE' AS TEXT));)");
  json banis = answer(cmd_list_banis, "list_banis");
  EXPECT_EQ(banis[0]["uni"], "\uFFFD\uFFFD");
  json section = answer(cmd_get_section, "get_section", {{"kind", "bani"}, {"key", "1"}});
  EXPECT_EQ(section["meta"], "\uFFFD");
  json status = answer(cmd_db_status, "db_status");
  // Sources come ordered by id, B, G, S, so index 1 is G.
  EXPECT_EQ(status["sources"][1]["name"], "\uFFFD");
  EXPECT_EQ(status["syncedAt"], "1\uFFFD");
}

TEST_F(CommandFixture, RandomShabadIsOfBookG) {
  // Repeated because one draw could hit the right shabad by luck. The id comes as a string, ready
  // to be the key of get_section.
  for (int i = 0; i < 20; ++i) {
    json id = answer(cmd_random_shabad, "random_shabad");
    ASSERT_EQ(id, "1");
    EXPECT_FALSE(answer(cmd_get_section, "get_section", {{"kind", "shabad"}, {"key", id}}).is_null());
  }
  // Lines of B and D remain, yet the answer is null: the choice does not fall back to another
  // book.
  core.db.lock()->get()->exec("DELETE FROM verses WHERE source = 'G'");
  EXPECT_EQ(call(cmd_random_shabad, "random_shabad").text, "null");
}

TEST_F(CommandFixture, DatabaseStatus) {
  json status = answer(cmd_db_status, "db_status");
  // The total of 3 verses includes D's line although D is not listed, and the 3 Banis include the
  // one that list_banis leaves out.
  EXPECT_EQ(status, json::parse(R"({
    "banis": 3, "syncedAt": null, "syncing": false, "verses": 3,
    "sources": [
      {"id": "B", "name": "Vaaran", "namePa": "ਵਾਰਾਂ", "pages": 0, "verses": 1},
      {"id": "G", "name": "Sri Guru Granth Sahib Ji", "namePa": "ਸ੍ਰੀ", "pages": 1, "verses": 1},
      {"id": "S", "name": "S", "namePa": "ਸ", "pages": 0, "verses": 0}]})"));
  core.sync_busy = true;
  meta_set(**core.db.lock(), "synced_at", "1700000000");
  status = answer(cmd_db_status, "db_status");
  EXPECT_EQ(status["syncing"], true);
  EXPECT_EQ(status["syncedAt"], "1700000000");
}

// Uses no fixture, since that would fill the store. With no rows the counts are 0, the source list
// is empty and syncedAt is null.
TEST(DatabaseStatusEmpty, EmptyStore) {
  TempDb t;
  Core core;
  *core.db.lock() = std::move(t.db);
  Call c{"db_status", json::object(), {}, nullptr};
  Reply r = cmd_db_status(core, Args(c));
  EXPECT_EQ(r.text, R"({"banis":0,"sources":[],"syncedAt":null,"syncing":false,"verses":0})");
  t.db = std::move(*core.db.lock());
}

}  // namespace
