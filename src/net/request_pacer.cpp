#include "net/request_pacer.h"

#include <thread>

void RequestPacer::wait_turn(uint32_t most, Clock::duration window) {
  if (most == 0) return;
  for (;;) {
    Clock::time_point free_at;
    {
      std::lock_guard lock(mutex_);
      const Clock::time_point now = Clock::now();
      while (!sent_.empty() && now - sent_.front() >= window) sent_.pop_front();
      if (sent_.size() < most) {
        sent_.push_back(now);
        return;
      }
      free_at = sent_.front() + window;
    }
    std::this_thread::sleep_until(free_at);
  }
}
