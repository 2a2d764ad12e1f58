// The database lock is handed over in order of arrival: a holder that releases and takes it again at once
// queues behind everyone already waiting. Waiters are lined up by watching the queue, never by sleeping.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/guarded.h"
#include "base/ticket_mutex.h"
#include "display_fixture.h"
#include "state/snapshot.h"

namespace {

void wait_until_queued(TicketMutex& m, uint64_t n) {
  while (m.waiting() != n) std::this_thread::yield();
}

}  // namespace

TEST(TicketMutex, WaitersGetTheLockInArrivalOrderBeforeTheHolderAgain) {
  Guarded<std::vector<std::string>, TicketMutex> order;
  std::vector<std::thread> waiters;
  {
    auto held = order.lock();
    for (int i = 0; i < 4; ++i) {
      waiters.emplace_back([&order, i] { order.lock()->push_back("waiter " + std::to_string(i)); });
      wait_until_queued(order.mutex(), uint64_t(i) + 1);
    }
  }
  // Taken again at once, as a loop of searches does: still behind the four.
  order.lock()->push_back("holder again");
  for (auto& t : waiters) t.join();
  EXPECT_EQ(*order.lock(), (std::vector<std::string>{"waiter 0", "waiter 1", "waiter 2", "waiter 3", "holder again"}));
  EXPECT_EQ(order.mutex().waiting(), 0u);
}

using FairDbLock = DisplayTest;

TEST_F(FairDbLock, PublishNeverQueuesBehindTheWriteLock) {
  store(1, "G", 1, 1, 1, "ਸਤਿ ਨਾਮੁ ਕਰਤਾ ਪੁਰਖੁ");
  core->live.lock()->verse = 1;
  {
    auto writer = core->db.lock();
    // Reads through a connection of its own: it finishes with the lock still held here.
    std::thread([this] { publish_state(*core); }).join();
    EXPECT_EQ(core->db.mutex().waiting(), 0u);
  }
  auto texts = states();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(texts[0])["verse"]["id"], 1);
}
