// Jobs that wait on BaniDB for minutes never hold up a decode: with a blocking pool of two threads (an
// office PC with four), a running download and a stalled Hukamnama call, `auto_decode` still answers at once.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "banidb_fixture.h"
#include "commands/commands.h"
#include "download/sync_task.h"

using nlohmann::json;
using namespace std::chrono_literals;

TEST_F(BanidbTest, ADownloadAndAStalledHukamnamaLeaveDecodesTheirThreads) {
  auto pc = std::make_unique<PackCore>(server->banidb_endpoints(), std::make_shared<Runtime>(2));
  // Both wait on an answer that never comes, until the stand-in goes away at the end of the test.
  server->faults({{"manifest.json", json::array({{{"stall", true}}})},
                  {"/v2/hukamnamas/today", json::array({{{"stall", true}}})}});
  struct EndStalls {
    std::unique_ptr<DataServer>& server;
    ~EndStalls() { server.reset(); }
  };

  start_sync(pc->core, {"G"});
  auto hukamnama = std::async(std::launch::async, [&pc] {
    try {
      cmd_hukamnama_today(*pc->core, Args(Call{.name = "hukamnama_today"}));
    } catch (const CommandError&) {
    }
  });
  EndStalls end_stalls{server};
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  for (json seen = server->requests(); seen.size() < 2; seen = server->requests())
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "waited for the two stalled requests, saw " << seen.dump();

  // No model is loaded: the decode's usual answer is that refusal, given by its job on the blocking pool.
  auto decode = std::async(std::launch::async, [&pc] {
    try {
      cmd_auto_decode(*pc->core, Args(Call{.name = "auto_decode", .payload = Bytes(64, 0)}));
      return std::string("an answer");
    } catch (const CommandError& e) {
      return std::string(e.what());
    }
  });
  ASSERT_EQ(decode.wait_for(10s), std::future_status::ready) << "the decode waited behind the download and the Hukamnama call";
  EXPECT_EQ(decode.get(), "The listening model is not loaded.");
}
