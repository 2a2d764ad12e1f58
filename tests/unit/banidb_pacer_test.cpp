// The one pacer of BaniDB requests: a stop request ends a caller's wait for a slot, and the operator's own
// request takes the next free slot ahead of a download's. Waiters are lined up by watching the pacer.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/guarded.h"
#include "net/request_pacer.h"

using namespace std::chrono_literals;
using Place = RequestPacer::Place;

namespace {

void wait_until_waiting(RequestPacer& pacer, uint32_t n) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (pacer.waiting() != n) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "waited for " << n << " waiters, saw " << pacer.waiting();
    std::this_thread::yield();
  }
}

}  // namespace

TEST(RequestPacer, AStopRequestEndsTheWaitForASlot) {
  for (Place place : {Place::queued, Place::first}) {
    RequestPacer pacer;
    pacer.wait_turn(1, 60s);  // answered at once: its slot counts for a minute
    std::atomic<bool> stop{false};
    auto waiter = std::async(std::launch::async, [&] { return pacer.wait_turn(1, 60s, place, &stop).has_value(); });
    wait_until_waiting(pacer, 1);
    stop = true;
    ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready) << "the wait went on after the stop request";
    EXPECT_FALSE(waiter.get()) << "a stopped wait answered a turn";
    EXPECT_EQ(pacer.waiting(), 0u);
  }
}

TEST(RequestPacer, TheOperatorsRequestTakesTheNextSlotAheadOfQueuedOnes) {
  RequestPacer pacer;
  Guarded<std::vector<std::string>> order;
  std::vector<std::thread> callers;
  {
    auto in_flight = pacer.wait_turn(1, 300ms);  // holds the one slot until its answer ends
    auto call = [&](Place place, const char* name) {
      callers.emplace_back([&pacer, &order, place, name] {
        pacer.wait_turn(1, 300ms, place);
        order.lock()->push_back(name);
      });
    };
    call(Place::queued, "download 1");
    wait_until_waiting(pacer, 1);
    call(Place::queued, "download 2");
    wait_until_waiting(pacer, 2);
    call(Place::first, "hukamnama");
    wait_until_waiting(pacer, 3);
  }
  for (auto& t : callers) t.join();
  const std::vector<std::string> got = *order.lock();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], "hukamnama");
  EXPECT_EQ(pacer.waiting(), 0u);
}
