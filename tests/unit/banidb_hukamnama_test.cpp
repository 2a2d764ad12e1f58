// Today's Hukamnama: from the database when its shabad is stored, else from BaniDB's lines, stored first.
#include <gtest/gtest.h>

#include "banidb_fixture.h"
#include "commands/commands.h"

using nlohmann::json;

namespace {

// The answer of hukamnama_today: the section, or the rejection text after "error: ".
std::string hukamnama(PackCore& pc) {
  // Refusals come back as text so that a test can compare them like answers. Exceptions other than
  // CommandError pass through and fail the test.
  Call call{.name = "hukamnama_today"};
  try {
    return cmd_hukamnama_today(*pc.core, Args(call)).text;
  } catch (const CommandError& e) {
    return std::string("error: ") + e.what();
  }
}

// Each call parses the file afresh, so a test can change its copy without touching another's.
json today() { return json::parse(read_file(small_corpus() / "banidb" / "hukamnamas" / "today.json")); }

TEST_F(BanidbTest, HukamnamaStoresTodaysLinesOnceThenReadsThem) {
  auto pc = core_with();
  // The database must start empty: the counts of 11 below then prove that the command itself
  // stored the lines.
  ASSERT_EQ(pc->count("SELECT COUNT(*) FROM verses"), 0);
  const json first = json::parse(hukamnama(*pc));
  EXPECT_EQ(first["kind"], "shabad");
  EXPECT_EQ(first["key"], "1839");
  EXPECT_EQ(pc->count("SELECT COUNT(*) FROM verses WHERE shabad_id=1839 AND source='G'"), 11);
  EXPECT_EQ(pc->count("SELECT COUNT(*) FROM verses"), 11);
  // The commentary is never kept here, whatever the setting.
  pc->core->settings.lock()->keep_teeka = true;
  EXPECT_EQ(pc->count("SELECT COUNT(*) FROM verses WHERE json_extract(data,'$.tr.pu.ft') IS NOT NULL"), 0);

  // A second call finds the stored shabad and writes nothing: a changed row stays changed.
  {
    // The block gives the database lock back before the next command needs the same database.
    auto db = pc->core->db.lock();
    (*db)->exec("UPDATE verses SET ascii='kept' WHERE shabad_id=1839");
  }
  const json second = json::parse(hukamnama(*pc));
  EXPECT_EQ(second["key"], "1839");
  // All 11 rows still read 'kept', so the second call did not store the lines again.
  EXPECT_EQ(pc->count("SELECT COUNT(*) FROM verses WHERE ascii='kept'"), 11);
  EXPECT_EQ(server->requests().size(), 2u);
}

TEST_F(BanidbTest, HukamnamaBookFromTheAnswerElseG) {
  auto pc = core_with();
  json answer = today();
  answer["shabads"][0]["shabadInfo"]["source"]["sourceId"] = "D";
  server->answers({{"/v2/hukamnamas/today", {{"body", answer}}}});
  EXPECT_EQ(json::parse(hukamnama(*pc))["key"], "1839");
  EXPECT_EQ(pc->count("SELECT COUNT(*) FROM verses WHERE source='D'"), 11);

  // A second core with an empty database is needed: in the first one shabad 1839 is already
  // stored, so the changed answer would not be written.
  auto other = core_with();
  answer["shabads"][0]["shabadInfo"].erase("source");
  server->answers({{"/v2/hukamnamas/today", {{"body", answer}}}});
  EXPECT_EQ(json::parse(hukamnama(*other))["key"], "1839");
  EXPECT_EQ(other->count("SELECT COUNT(*) FROM verses WHERE source='G'"), 11);
}

// Each case pairs one BaniDB answer with the command's text and the number of rows left behind,
// since a null answer may still have stored lines.
TEST_F(BanidbTest, HukamnamaRefusals) {
  struct Case {
    const char* name;
    json answer;  // for the stand-in
    std::string expected;
    int64_t stored;
  };
  json other_shabad = today();
  // The id list now names shabad 1 while the lines still belong to 1839. The 11 lines are stored,
  // then the lookup of shabad 1 finds nothing and answers null.
  other_shabad["shabadIds"][0] = 1;
  json no_verses = today();
  no_verses["shabads"][0].erase("verses");
  // Ids are not converted to fit: "1234" is text, 1839.5 has a fraction and 18446744073709551615
  // (2^64 - 1) exceeds int64_t, so each is refused before anything is stored.
  const std::vector<Case> cases = {
      {"an id that is text", {{"body", {{"shabadIds", {"1234"}}, {"shabads", today()["shabads"]}}}},
       "error: No Hukamnama was found for today.", 0},
      {"an id with a fraction", {{"body", {{"shabadIds", {1839.5}}}}}, "error: No Hukamnama was found for today.", 0},
      {"an id too large", {{"body", json::parse(R"({"shabadIds":[18446744073709551615]})")}},
       "error: No Hukamnama was found for today.", 0},
      {"no ids", {{"body", {{"shabadIds", json::array()}}}}, "error: No Hukamnama was found for today.", 0},
      {"not found", {{"status", 404}}, "error: No Hukamnama was found for today.", 0},
      {"lines of another shabad are stored, the answer is null", {{"body", other_shabad}}, "null", 11},
      {"no lines", {{"body", no_verses}}, "null", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new core for each case keeps `stored` a count from zero.
    auto pc = core_with();
    server->reset();
    server->answers({{"/v2/hukamnamas/today", c.answer}});
    EXPECT_EQ(hukamnama(*pc), c.expected);
    // One request even for the 404, which is taken as an answer and not retried.
    EXPECT_EQ(server->requests().size(), 1u);
    EXPECT_EQ(pc->count("SELECT COUNT(*) FROM verses"), c.stored);
  }

  Endpoints closed = server->banidb_endpoints();
  closed.banidb = "https://127.0.0.1:1/v2";
  PackCore down(closed);
  // Only the start is compared, because the text after "no connection: " comes from the transport.
  EXPECT_EQ(hukamnama(down).rfind("error: Today's Hukamnama needs the internet. no connection: ", 0), 0u) << hukamnama(down);
}

}  // namespace
