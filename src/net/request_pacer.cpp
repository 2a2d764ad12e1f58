#include "net/request_pacer.h"

#include <algorithm>

#include "base/stoppable_sleep.h"

RequestPacer::Turn::~Turn() {
  if (!pacer_) return;
  {
    std::lock_guard lock(pacer_->mutex_);
    *slot_ = Clock::now();
  }
  pacer_->changed_.notify_all();
}

std::optional<RequestPacer::Turn> RequestPacer::wait_turn(uint32_t most, Clock::duration window, Place place,
                                                          const std::atomic<bool>* stop) {
  std::unique_lock lock(mutex_);
  const bool first = place == Place::first;
  bool counted = false;  // among the waiters
  auto leave = [&] {
    if (!counted) return;
    --waiting_;
    if (first) --waiting_first_;
    changed_.notify_all();
  };
  for (;;) {
    const Clock::time_point now = Clock::now();
    std::erase_if(ended_, [&](Clock::time_point ended) { return ended != Clock::time_point::max() && now - ended >= window; });
    const bool ahead = first || waiting_first_ == 0;
    if (ahead && (most == 0 || ended_.size() < most)) {
      leave();
      ended_.push_back(Clock::time_point::max());
      return Turn(this, std::prev(ended_.end()));
    }
    if (stop && stop->load()) {
      leave();
      return std::nullopt;
    }
    if (!counted) {
      counted = true;
      ++waiting_;
      if (first) ++waiting_first_;
    }
    // Until the oldest counted request leaves the window; a turn that ends or a waiter that leaves wakes us
    // sooner, and a stop request is looked at on the way.
    Clock::time_point free_at = now + kStopLook;
    if (ahead) {
      const Clock::time_point oldest = *std::min_element(ended_.begin(), ended_.end());
      if (oldest != Clock::time_point::max()) free_at = std::min(free_at, oldest + window);
    }
    changed_.wait_until(lock, free_at);
  }
}

uint32_t RequestPacer::waiting() {
  std::lock_guard lock(mutex_);
  return waiting_;
}
