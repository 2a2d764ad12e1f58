#pragma once
// A mutex that hands itself over in the order of arrival. A thread that unlocks and locks again at once
// queues behind those already waiting, so a long run of back-to-back holders cannot starve anyone: a
// waiter gets the lock after at most the holders that arrived before it.
#include <condition_variable>
#include <cstdint>
#include <mutex>

class TicketMutex {
 public:
  void lock() {
    std::unique_lock<std::mutex> guard(mutex_);
    uint64_t ticket = next_ticket_++;
    turn_.wait(guard, [&] { return serving_ == ticket; });
  }

  // Takes the mutex only when nobody holds it or waits for it; never jumps the queue.
  bool try_lock() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (next_ticket_ != serving_) return false;
    ++next_ticket_;
    return true;
  }

  void unlock() {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      ++serving_;
    }
    // Every waiter checks its own ticket; only the next one proceeds.
    turn_.notify_all();
  }

  // Threads queued behind the holder; lets a test line waiters up in a known order.
  uint64_t waiting() {
    std::lock_guard<std::mutex> guard(mutex_);
    return next_ticket_ - serving_ - (next_ticket_ > serving_ ? 1 : 0);
  }

 private:
  std::mutex mutex_;
  std::condition_variable turn_;
  uint64_t next_ticket_ = 0;
  uint64_t serving_ = 0;
};
