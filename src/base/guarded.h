#pragma once
// A value reached only through its own mutex: lock(), use, release.
#include <mutex>
#include <optional>

template <class T, class Mutex = std::mutex>
class Guarded {
 public:
  class Lock {
   public:
    Lock(Mutex& m, T& v) : lock_(m), value_(&v) {}
    Lock(std::unique_lock<Mutex> held, T& v) : lock_(std::move(held)), value_(&v) {}
    T& operator*() { return *value_; }
    T* operator->() { return value_; }

   private:
    std::unique_lock<Mutex> lock_;
    T* value_;
  };

  template <class... A>
  explicit Guarded(A&&... args) : value_(std::forward<A>(args)...) {}
  Lock lock() { return Lock(mutex_, value_); }
  // The value when its mutex can be taken at once; none otherwise.
  std::optional<Lock> try_lock() {
    std::unique_lock<Mutex> held(mutex_, std::try_to_lock);
    if (!held) return std::nullopt;
    return Lock(std::move(held), value_);
  }
  // The mutex itself, for a test that watches who is queued on it.
  Mutex& mutex() { return mutex_; }

 private:
  Mutex mutex_;
  T value_;
};
