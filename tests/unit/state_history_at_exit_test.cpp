// The end of the program writes the history rows still queued behind a download's transaction, even when the
// job meant to write them never got to run: the next start lists every line put up, in order.
#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>

#include "app/start_core.h"
#include "db/history.h"
#include "db/verse_store.h"
#include "ops/live_ops.h"
#include "support.h"

using nlohmann::json;

namespace {

constexpr auto kBound = std::chrono::seconds(30);  // only a hang takes this long

// Lets the busy job go however the test ends, so the runtime can stop.
struct Release {
  std::promise<void> promise;
  bool done = false;
  void now() {
    if (!std::exchange(done, true)) promise.set_value();
  }
  ~Release() { now(); }
};

bool ready(const std::future<void>& f) { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

// [kind, key, verse] of the history rows, oldest first.
json history_of(Core& core) {
  json rows = json::array();
  auto db = core.db.lock();
  auto q = (*db)->query("SELECT kind, key, verse_id FROM history ORDER BY id");
  while (q.step()) rows.push_back({q.text(0), q.text(1), q.int64(2)});
  return rows;
}

TEST(HistoryAtExit, RowsQueuedBehindADownloadAreWrittenBeforeTheProgramEnds) {
  TempDir home;
  auto shell = std::make_shared<TestShell>(home.path);
  // One blocking thread, kept busy: the job that would write the queued rows never starts.
  auto core = init_state(shell, StartOptions{.runtime = std::make_shared<Runtime>(1)});
  {
    auto db = core->db.lock();
    for (int64_t id : {1, 2})
      store_verse(**db, {{"id", id}, {"page", 1}, {"line", id}, {"shabadId", 1}, {"uni", "ਨਾਮੁ"}}, "G", true);
    store_verse(**db, {{"id", 3}, {"page", 2}, {"line", 1}, {"shabadId", 2}, {"uni", "ਸਚੁ"}}, "G", true);
  }
  Release pool;
  core->runtime->spawn_blocking([busy = pool.promise.get_future().share()] { busy.wait(); });

  std::future<void> ended;
  {
    auto writer = core->db.lock();
    Transaction download(**writer);
    for (auto [key, verse] : {std::pair{"1", 1}, {"1", 2}, {"2", 3}, {"1", 1}})
      ASSERT_EQ(live_show(*core, "shabad", key, verse), std::nullopt) << "shabad " << key << " line " << verse;
    ended = std::async(std::launch::async, [&core] { finish_core(*core); });
    auto end = std::chrono::steady_clock::now() + kBound;
    while (!ready(ended) && core->db.mutex().waiting() == 0 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(ready(ended)) << "the program ended without waiting for the download to let the history rows in";
    ASSERT_EQ(core->db.mutex().waiting(), 1u) << "the end never waited for the write connection";
    download.commit();
  }
  ASSERT_EQ(ended.wait_for(kBound), std::future_status::ready) << "the end never finished";
  pool.now();
  core->runtime->stop();
  core.reset();

  // The next start: one row per visit, oldest first.
  auto next = init_state(shell, StartOptions{});
  EXPECT_EQ(history_of(*next), json::parse(R"([["shabad","1",2],["shabad","2",3],["shabad","1",1]])"));
  next->runtime->stop();
}

}  // namespace
