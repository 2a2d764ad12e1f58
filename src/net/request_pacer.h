#pragma once
// Keeps requests to one service under a number per sliding window, shared by every caller of that service.
// A request counts from the moment it is sent until `window` after its answer ended, so the service sees no
// more than the number in any window of its own clock, whatever the network's delays.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <utility>

class RequestPacer {
 public:
  using Clock = std::chrono::steady_clock;

  // One counted request; its answer ends when this is destroyed.
  class Turn {
   public:
    Turn(RequestPacer* pacer, std::list<Clock::time_point>::iterator slot) : pacer_(pacer), slot_(slot) {}
    Turn(Turn&& other) noexcept : pacer_(std::exchange(other.pacer_, nullptr)), slot_(other.slot_) {}
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    Turn& operator=(Turn&&) = delete;
    ~Turn();

   private:
    RequestPacer* pacer_;
    std::list<Clock::time_point>::iterator slot_;
  };

  // `first`: the operator is waiting for this one answer, so it takes the next free slot ahead of every
  // `queued` caller (a download's many requests).
  enum class Place { queued, first };

  // Waits until fewer than `most` requests count within `window`, then counts one more. `most` 0: no limit.
  // A raised `stop` ends the wait within a moment and answers no turn.
  std::optional<Turn> wait_turn(uint32_t most, Clock::duration window, Place place = Place::queued,
                                const std::atomic<bool>* stop = nullptr);

  // How many callers are waiting for a turn now.
  uint32_t waiting();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;  // a turn ended, or a waiter left
  std::list<Clock::time_point> ended_;  // per counted request: when its answer ended; max() while in flight
  uint32_t waiting_ = 0, waiting_first_ = 0;
};
