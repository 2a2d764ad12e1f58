#pragma once
// Keeps requests to one service under a number per sliding window, shared by every caller of that service.
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>

class RequestPacer {
 public:
  using Clock = std::chrono::steady_clock;

  // Waits until fewer than `most` requests went out within the last `window`, then counts one more now.
  // `most` 0 means no limit.
  void wait_turn(uint32_t most, Clock::duration window);

 private:
  std::mutex mutex_;
  std::deque<Clock::time_point> sent_;  // oldest first
};
