#include "net/request_pacer.h"

#include <algorithm>
#include <thread>

RequestPacer::Turn::~Turn() {
  if (!pacer_) return;
  std::lock_guard lock(pacer_->mutex_);
  *slot_ = Clock::now();
}

RequestPacer::Turn RequestPacer::wait_turn(uint32_t most, Clock::duration window) {
  for (;;) {
    Clock::time_point free_at;
    {
      std::lock_guard lock(mutex_);
      const Clock::time_point now = Clock::now();
      std::erase_if(ended_, [&](Clock::time_point ended) { return ended != Clock::time_point::max() && now - ended >= window; });
      if (most == 0 || ended_.size() < most) {
        ended_.push_back(Clock::time_point::max());
        return Turn(this, std::prev(ended_.end()));
      }
      const Clock::time_point first = *std::min_element(ended_.begin(), ended_.end());
      // All in flight: look again shortly.
      free_at = first == Clock::time_point::max() ? now + std::chrono::milliseconds(10) : first + window;
    }
    std::this_thread::sleep_until(free_at);
  }
}
