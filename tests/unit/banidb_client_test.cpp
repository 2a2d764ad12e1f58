// Every BaniDB request: its kinds of answer, retries, 429 waits, pacing and bounded answers.
#include <gtest/gtest.h>

#include "banidb_fixture.h"

using nlohmann::json;

namespace {

using Kind = BanidbAnswer::Kind;

BanidbAnswer get(PackCore& pc, const std::string& path) { return banidb_get(banidb_link(*pc.core), path); }

TEST_F(BanidbTest, AnswersValueNothingOrText) {
  auto pc = core_with();
  BanidbAnswer sources = get(*pc, "/sources");
  ASSERT_EQ(sources.kind, Kind::Value) << sources.error;
  EXPECT_EQ(sources.value["rows"].size(), 7u);
  EXPECT_EQ(get(*pc, "/angs/1/G").value["page"][0]["pageNo"], 1);

  struct Case {
    const char* name;
    json rules;
    Kind kind;
    std::string error;  // the start of the text
    size_t requests;
  };
  const std::vector<Case> cases = {
      {"404 at once", json::array({{{"status", 404}}}), Kind::Nothing, "", 1},
      {"400 at once", json::array({{{"status", 400}}}), Kind::Nothing, "", 1},
      {"204 although a success", json::array({{{"status", 204}}}), Kind::Nothing, "", 1},
      {"500 four times", json::array({{{"status", 500}}, {{"status", 500}}, {{"status", 500}}, {{"status", 500}}}),
       Kind::Failed, "BaniDB answered 500 Internal Server Error", 4},
      {"an unknown status", json::array({{{"status", 477}}, {{"status", 477}}, {{"status", 477}}, {{"status", 477}}}),
       Kind::Failed, "BaniDB answered 477 <unknown status code>", 4},
      {"not JSON four times", json::array({{{"body", "<html>"}}, {{"body", "<html>"}}, {{"body", "<html>"}}, {{"body", "<html>"}}}),
       Kind::Failed, "bad answer: ", 4},
      {"a cut body, then the answer", json::array({{{"cut", 10}}}), Kind::Value, "", 2},
      {"a slow body is read whole", json::array({{{"chunk", 100}, {"everyMs", 2}}}), Kind::Value, "", 1},
      {"500 three times, then the answer", json::array({{{"status", 500}}, {{"status", 503}}, {{"status", 502}}}),
       Kind::Value, "", 4},
      {"429 three times, then the answer",
       json::array({{{"status", 429}}, {{"status", 429}, {"retryAfter", "1"}}, {{"status", 429}, {"retryAfter", "x"}}}),
       Kind::Value, "", 4},
      {"429 eleven times",
       json::array({{{"status", 429}}, {{"status", 429}}, {{"status", 429}}, {{"status", 429}}, {{"status", 429}},
                    {{"status", 429}}, {{"status", 429}}, {{"status", 429}}, {{"status", 429}}, {{"status", 429}},
                    {{"status", 429}}}),
       Kind::Failed, "BaniDB answered 429 Too Many Requests", 10},
      {"a JSON null is a value", json::array({{{"body", "null"}}}), Kind::Value, "", 1},
      {"nested deeper than 128", json::array({{{"body", std::string(129, '[') + std::string(129, ']')}},
                                              {{"body", std::string(129, '[') + std::string(129, ']')}},
                                              {{"body", std::string(129, '[') + std::string(129, ']')}},
                                              {{"body", std::string(129, '[') + std::string(129, ']')}}}),
       Kind::Failed, "bad answer: JSON nested deeper than 128 levels", 4},
      {"nested 128 deep is read", json::array({{{"body", std::string(128, '[') + std::string(128, ']')}}}), Kind::Value, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server->reset();
    server->faults({{"/v2/sources", c.rules}});
    BanidbAnswer got = get(*pc, "/sources");
    EXPECT_EQ(got.kind, c.kind) << got.error;
    EXPECT_EQ(got.error.substr(0, c.error.size()), c.error);
    if (c.error.rfind("BaniDB", 0) == 0) {
      EXPECT_EQ(got.error, c.error);
    }
    EXPECT_EQ(names().size(), c.requests);
  }
}

TEST_F(BanidbTest, RetriesAreSpacedAndA429WaitsWithoutCounting) {
  auto pc = core_with(1000, 0.01);
  server->faults({{"/v2/sources", json::array({{{"status", 500}}, {{"status", 500}}, {{"status", 500}}, {{"status", 500}}})}});
  EXPECT_EQ(get(*pc, "/sources").error, "BaniDB answered 500 Internal Server Error");
  auto spacing = gaps();
  ASSERT_EQ(spacing.size(), 3u);
  EXPECT_GE(spacing[0], 6.0);
  EXPECT_GE(spacing[1], 12.0);
  EXPECT_GE(spacing[2], 18.0);

  // Retry-After 60 s waits 600 ms at this scale, where the 15 s used without one would wait 150 ms: only waits
  // never shorter than asked are checked, since a busy machine makes any wait longer. Neither is a retry's wait.
  server->reset();
  server->faults({{"/v2/sources", json::array({{{"status", 429}, {"retryAfter", "60"}}, {{"status", 429}}})}});
  EXPECT_EQ(get(*pc, "/sources").kind, Kind::Value);
  spacing = gaps();
  ASSERT_EQ(spacing.size(), 2u);
  EXPECT_GE(spacing[0], 600.0);
  EXPECT_GE(spacing[1], 150.0);

  // A Retry-After above 120 s waits 120 s (1.2 s here); the bound above it leaves 1.8 s for a busy machine.
  server->reset();
  server->faults({{"/v2/sources", json::array({{{"status", 429}, {"retryAfter", "100000"}}})}});
  EXPECT_EQ(get(*pc, "/sources").kind, Kind::Value);
  spacing = gaps();
  ASSERT_EQ(spacing.size(), 1u);
  EXPECT_GE(spacing[0], 1200.0);
  EXPECT_LT(spacing[0], 3000.0);
}

TEST_F(BanidbTest, PacingKeepsEveryWindowUnderTheLimit) {
  auto pc = core_with(10, 0.01);  // at most 10 requests in any 600 ms
  for (int i = 0; i < 25; ++i) ASSERT_EQ(get(*pc, "/banis").kind, Kind::Value);
  json log = server->requests();
  ASSERT_EQ(log.size(), 25u);
  size_t most = 0;
  for (size_t i = 0; i < log.size(); ++i) {
    size_t in_window = 0;
    for (size_t j = i; j < log.size() && log[j]["at"].get<double>() - log[i]["at"].get<double>() < 600.0; ++j) ++in_window;
    most = std::max(most, in_window);
  }
  EXPECT_LE(most, 10u);
  // Paced, not serialised for nothing: the run needs two full windows, not much more.
  EXPECT_GE(log[24]["at"].get<double>() - log[0]["at"].get<double>(), 1200.0 - 5.0);
}

TEST_F(BanidbTest, TransportFailuresAndOverLongBodies) {
  Endpoints closed = server->banidb_endpoints();
  closed.banidb = "https://127.0.0.1:1/v2";
  PackCore down(closed);
  BanidbAnswer got = get(down, "/sources");
  EXPECT_EQ(got.kind, Kind::Failed);
  EXPECT_EQ(got.error.rfind("no connection: ", 0), 0u) << got.error;

  auto pc = core_with();
  const json over = {{"extra", int64_t(kBanidbBodyLimit)}};
  server->faults({{"/v2/sources", json::array({over, over, over, over})}});
  got = get(*pc, "/sources");
  EXPECT_EQ(got.error, "bad answer: the answer is larger than 33554432 bytes");
  EXPECT_EQ(names().size(), 4u);

  // A stalled peer is given up at the client's time limit, and the next attempt answers.
  Endpoints quick = server->banidb_endpoints();
  // 30 s become 1.5 s: time enough for the answering attempt's TLS handshake on a loaded machine under the
  // sanitizers.
  quick.limit_scale = 0.05;
  PackCore stalled(quick);
  server->reset();
  server->faults({{"/v2/sources", json::array({{{"stall", true}}})}});
  got = get(stalled, "/sources");
  EXPECT_EQ(got.kind, Kind::Value) << got.error;
  EXPECT_EQ(names().size(), 2u);
}

}  // namespace
