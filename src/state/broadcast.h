#pragma once
// An in-process broadcast channel of texts. The sender never waits; it keeps the newest `capacity` texts.
// A receiver that falls further behind is told how many it missed and goes on with the oldest still held.
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <variant>

using SharedText = std::shared_ptr<const std::string>;

class Broadcast {
  struct State;

 public:
  struct Lagged {
    uint64_t missed;
  };
  struct Empty {};
  using Received = std::variant<SharedText, Lagged, Empty>;

  class Receiver {
   public:
    Receiver(std::shared_ptr<State> state, uint64_t next, std::list<std::function<void()>>::iterator waker);
    ~Receiver();
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    Received try_recv();

   private:
    std::shared_ptr<State> state_;
    uint64_t next_;
    std::list<std::function<void()>>::iterator waker_;
  };

  explicit Broadcast(size_t capacity);
  // Sends to every subscribed receiver; a text sent while nobody is subscribed is dropped.
  void send(SharedText text);
  // `on_send` runs on the sender's thread after each send; it must only schedule work, never block.
  std::unique_ptr<Receiver> subscribe(std::function<void()> on_send);
  size_t receiver_count() const;

 private:
  std::shared_ptr<State> state_;
};
