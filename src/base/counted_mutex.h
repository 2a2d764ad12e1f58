#pragma once
// A mutex that counts the holds that may have changed what it guards, so a reader can tell without taking
// it whether anything changed since a hold of its own. Every hold counts unless its holder declares, while
// holding, that it only reads: a holder that forgets counts as a change, never the other way round.
#include <atomic>
#include <cstdint>

template <class Mutex>
class CountedMutex {
 public:
  void lock() { mutex_.lock(); }
  bool try_lock() { return mutex_.try_lock(); }
  void unlock() {
    if (!reading_) changes_.fetch_add(1);
    reading_ = false;
    mutex_.unlock();
  }

  // Called while holding: this hold changes nothing.
  void hold_only_reads() { reading_ = true; }
  // Holds so far that may have changed the value; steady while the caller holds the mutex.
  uint64_t changes() const { return changes_.load(); }

  uint64_t waiting() { return mutex_.waiting(); }

 private:
  Mutex mutex_;
  std::atomic<uint64_t> changes_{0};
  bool reading_ = false;  // only touched by the holder
};
