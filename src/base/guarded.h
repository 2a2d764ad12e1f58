#pragma once
// A value reached only through its own mutex: lock(), use, release.
#include <mutex>

template <class T, class Mutex = std::mutex>
class Guarded {
 public:
  class Lock {
   public:
    Lock(Mutex& m, T& v) : lock_(m), value_(&v) {}
    T& operator*() { return *value_; }
    T* operator->() { return value_; }

   private:
    std::unique_lock<Mutex> lock_;
    T* value_;
  };

  template <class... A>
  explicit Guarded(A&&... args) : value_(std::forward<A>(args)...) {}
  Lock lock() { return Lock(mutex_, value_); }
  // The mutex itself, for a test that watches who is queued on it.
  Mutex& mutex() { return mutex_; }

 private:
  Mutex mutex_;
  T value_;
};
