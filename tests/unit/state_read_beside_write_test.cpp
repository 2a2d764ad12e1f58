// Reads go through connections of their own: while a write holds the write connection and its lock (a
// download's long transaction), searches, sections, the Bani list, the status and the line on screen are
// all answered, from the last commit, and a line change neither waits for it nor loses its history row. The
// snapshot keeps the open section's outline until a commit changes that section's rows.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>
#include <tuple>

#include "db/history.h"
#include "display_fixture.h"
#include "ops/live_ops.h"
#include "state/snapshot.h"

using nlohmann::json;

namespace {

constexpr auto kBound = std::chrono::seconds(30);  // only a hang takes this long

class ReadBesideWrite : public DisplayTest {
 protected:
  // True once the history table holds `rows` ([kind, key, verse] oldest first); reads it until then.
  testing::AssertionResult history_becomes(const json& rows) {
    json seen;
    for (auto deadline = std::chrono::steady_clock::now() + kBound; std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(std::chrono::milliseconds(5))) {
      seen = json::array();
      auto db = core->db.lock();
      auto q = (*db)->query("SELECT kind, key, verse_id FROM history ORDER BY id");
      while (q.step()) seen.push_back({q.text(0), q.text(1), q.int64(2)});
      if (seen == rows) return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "history never became " << rows << "; last seen " << seen;
  }

  void SetUp() override {
    DisplayTest::SetUp();
    store(1, "G", 1, 1, 1, "ਸਤਿ ਨਾਮੁ ਕਰਤਾ ਪੁਰਖੁ");
    store(2, "G", 1, 2, 1, "ਨਿਰਭਉ ਨਿਰਵੈਰੁ");
    exec("INSERT INTO banis(id, token, gurmukhi, uni, translit, hindi) VALUES (1, 'a', 'b', 'ਜਪੁ', 'Jap', 'ज');"
         "INSERT INTO bani_verses(bani_id, seq, verse_id, sgpc, medium, taksal, buddha) VALUES (1, 0, 1, 1, 1, 1, 1);");
  }
};

TEST_F(ReadBesideWrite, EveryReadIsAnsweredWhileAWriteHoldsTheLock) {
  auto writer = core->db.lock();
  Transaction download(**writer);
  store_verse(**writer, {{"id", 3}, {"page", 1}, {"line", 3}, {"shabadId", 1}, {"uni", "ਨਾਮੁ ਨਵਾਂ"}}, "G", true);

  auto reads = std::async(std::launch::async, [this] {
    json out;
    out["search"] = ok("search", {{"q", "ਨਾਮੁ"}, {"kind", "word"}})["total"];
    out["section"] = ok("get_section", {{"kind", "shabad"}, {"key", "1"}})["items"].size();
    out["banis"] = ok("list_banis").size();
    out["random"] = ok("random_shabad");
    out["verses"] = ok("db_status")["verses"];
    out["snapshot"] = ok("get_snapshot")["build"].is_string();
    return out;
  });
  ASSERT_EQ(reads.wait_for(kBound), std::future_status::ready) << "a read waited for the write lock";
  // The last commit: the line stored in the open transaction is not there yet.
  EXPECT_EQ(reads.get(), json::parse(R"({"banis":1,"random":"1","search":1,"section":2,"snapshot":true,"verses":2})"));

  download.commit();
}

TEST_F(ReadBesideWrite, ALineChangeReachesTheScreensWhileAWriteHoldsTheLock) {
  std::promise<void> sent;
  auto receiver = core->snapshot_tx.subscribe([&sent, once = std::make_shared<std::once_flag>()] {
    std::call_once(*once, [&] { sent.set_value(); });
  });
  std::future<OpError> shown;  // declared first: it must end before the write below lets go
  {
    auto writer = core->db.lock();
    shown = std::async(std::launch::async, [this] { return live_show(*core, "shabad", "1", 2); });
    ASSERT_EQ(sent.get_future().wait_for(kBound), std::future_status::ready) << "the line waited for the write lock";
    auto text = std::get<std::shared_ptr<const std::string>>(receiver->try_recv());
    EXPECT_EQ(json::parse(*text)["verse"]["id"], 2);
  }
  // The history row follows once the write is done.
  EXPECT_EQ(shown.get(), std::nullopt);
  EXPECT_TRUE(history_becomes(json::parse(R"([["shabad","1",2]])")));
}

TEST_F(ReadBesideWrite, LineChangesAnswerWhileAWriteHoldsTheLockAndTheirHistoryFollowsInOrder) {
  std::future<OpError> shown;  // declared first: it must end before the write below lets go
  {
    auto writer = core->db.lock();
    shown = std::async(std::launch::async, [this]() -> OpError {
      using Line = std::tuple<const char*, const char*, int64_t>;
      for (auto [kind, key, verse] : std::initializer_list<Line>{{"shabad", "1", 1}, {"shabad", "1", 2}, {"bani", "1", 1}})
        if (auto refused = live_show(*core, kind, key, verse)) return refused;
      return std::nullopt;
    });
    ASSERT_EQ(shown.wait_for(kBound), std::future_status::ready) << "a line change waited for the write lock";
    EXPECT_EQ(shown.get(), std::nullopt);
    EXPECT_EQ(live().verse, 1);
  }
  // One row per visit, oldest first, written once the write lets go, without anyone asking for them.
  EXPECT_TRUE(history_becomes(json::parse(R"([["shabad","1",2],["bani","1",1]])")));
}

TEST_F(ReadBesideWrite, TheKeptOutlineLastsUntilTheGurbaniChanges) {
  core->settings.lock()->display.show_next = true;
  auto next_uni = [&] {
    json s = build_snapshot(*core);
    return s["next"].is_object() ? s["next"]["uni"] : json(nullptr);
  };
  ASSERT_EQ(live_show(*core, "shabad", "1", 1), std::nullopt);
  EXPECT_EQ(next_uni(), "ਨਿਰਭਉ ਨਿਰਵੈਰੁ");
  auto kept = core->kept_outline.lock()->value().outline;

  // Lines put on screen write history rows, which leave the outline as it is.
  ASSERT_EQ(live_show(*core, "shabad", "1", 2), std::nullopt);
  ASSERT_EQ(live_show(*core, "shabad", "1", 1), std::nullopt);
  EXPECT_EQ(next_uni(), "ਨਿਰਭਉ ਨਿਰਵੈਰੁ");
  EXPECT_EQ(core->kept_outline.lock()->value().outline, kept);

  // A line of the open shabad written again: seen at once.
  store(2, "G", 1, 2, 1, "ਨਿਰਭਉ ਬਦਲਿਆ");
  EXPECT_EQ(next_uni(), "ਨਿਰਭਉ ਬਦਲਿਆ");

  // Written inside a transaction: seen once it is committed, not before.
  {
    auto writer = core->db.lock();
    Transaction tx(**writer);
    store_verse(**writer, {{"id", 2}, {"page", 1}, {"line", 2}, {"shabadId", 1}, {"uni", "ਤੀਜਾ"}}, "G", true);
    EXPECT_EQ(std::async(std::launch::async, next_uni).get(), "ਨਿਰਭਉ ਬਦਲਿਆ");
    tx.commit();
  }
  EXPECT_EQ(next_uni(), "ਤੀਜਾ");

  // Another length of the Bani is another outline.
  ASSERT_EQ(live_show(*core, "bani", "1", 1), std::nullopt);
  build_snapshot(*core);
  EXPECT_EQ(core->kept_outline.lock()->value().key, "1");
  EXPECT_EQ(core->kept_outline.lock()->value().kind, "bani");
}

}  // namespace

namespace {

// The outline kept for the open section outlives commits that leave its rows alone and is replaced after one
// that changes them.
TEST_F(ReadBesideWrite, TheKeptOutlineIsReplacedOnlyByACommitToTheSectionsRows) {
  store(10, "D", 1, 1, 50, "ਹੋਰ ਪੋਥੀ");
  store(20, "G", 2, 1, 2, "ਹੋਰ ਸ਼ਬਦ");
  exec("INSERT INTO banis(id, token, gurmukhi, uni, translit, hindi) VALUES (2, 'c', 'd', 'ਰਹਰਾਸਿ', 'Rehras', 'र');"
       "INSERT INTO bani_verses(bani_id, seq, verse_id, sgpc, medium, taksal, buddha) VALUES (1, 1, 30, 1, 1, 1, 1);");
  core->settings.lock()->display.show_next = true;
  auto line = [](int64_t id, int64_t page, int64_t shabad) {
    return json{{"id", id}, {"page", page}, {"line", id}, {"shabadId", shabad}, {"uni", "ਨਵੀਂ ਤੁਕ"}};
  };
  struct Case {
    const char* what;
    const char* kind;
    const char* key;
    std::function<void(Db&)> commit;
    bool replaced;
  };
  const Case cases[] = {
      {"a line of another book", "shabad", "1", [&](Db& db) { store_verse(db, line(10, 1, 50), "D", true); }, false},
      {"another shabad of the book", "shabad", "1", [&](Db& db) { store_verse(db, line(20, 2, 2), "G", true); }, false},
      {"a history row", "shabad", "1", [&](Db& db) { record_history(db, "shabad", "9", 1, ""); }, false},
      {"a line of the shabad", "shabad", "1", [&](Db& db) { store_verse(db, line(1, 1, 1), "G", true); }, true},
      {"a new line of the shabad", "shabad", "1", [&](Db& db) { store_verse(db, line(3, 1, 1), "G", true); }, true},
      {"a line moved out of the shabad", "shabad", "1", [&](Db& db) { store_verse(db, line(3, 2, 2), "G", true); },
       true},
      {"a line of another Ang", "ang", "G:1", [&](Db& db) { store_verse(db, line(20, 2, 2), "G", true); }, false},
      {"a line of the Ang", "ang", "G:1", [&](Db& db) { store_verse(db, line(2, 1, 1), "G", true); }, true},
      {"a line of another book", "bani", "1", [&](Db& db) { store_verse(db, line(10, 1, 50), "D", true); }, false},
      {"another Bani's rows", "bani", "1",
       [&](Db& db) { db.exec("INSERT INTO bani_verses(bani_id, seq, verse_id, taksal) VALUES (2, 0, 20, 1)"); }, false},
      {"a line of the Bani", "bani", "1", [&](Db& db) { store_verse(db, line(1, 1, 1), "G", true); }, true},
      {"a line the Bani names, stored at last", "bani", "1",
       [&](Db& db) { store_verse(db, line(30, 3, 3), "G", true); }, true},
      {"the Bani's rows", "bani", "1", [&](Db& db) { db.exec("UPDATE bani_verses SET para=1 WHERE bani_id=1"); },
       true},
      {"the Bani's name", "bani", "1", [&](Db& db) { db.exec("UPDATE banis SET uni='ਜਪੁਜੀ' WHERE id=1"); }, true},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(live_show(*core, c.kind, c.key, 1), std::nullopt) << c.what;
    build_snapshot(*core);
    auto kept = core->kept_outline.lock()->value().outline;
    ASSERT_NE(kept, nullptr) << c.kind << " " << c.key;
    {
      auto writer = core->db.lock();
      Transaction tx(**writer);
      c.commit(**writer);
      tx.commit();
    }
    build_snapshot(*core);
    EXPECT_EQ(core->kept_outline.lock()->value().outline != kept, c.replaced)
        << c.kind << " " << c.key << " after a commit to " << c.what;
  }
}

}  // namespace
