/*
 * Numbers each accepted text and lets every receiver read at its own pace from one shared queue.
 * send appends and then calls the wakers; a receiver answers by calling try_recv until it gets
 * Empty. The state is reference-counted, so a receiver can outlive its Broadcast.
 */
#include "state/broadcast.h"

#include <vector>

struct Broadcast::State {
  mutable std::mutex mutex;
  size_t capacity;
  std::deque<SharedText> texts;  // the newest `capacity` texts
  uint64_t next_seq = 0;         // sequence number of the next text sent
  // A list, because each receiver keeps an iterator to its own entry, which stays valid while
  // others come and go.
  std::list<std::function<void()>> wakers;
};

Broadcast::Broadcast(size_t capacity) : state_(std::make_shared<State>()) { state_->capacity = capacity; }

void Broadcast::send(SharedText text) {
  std::vector<std::function<void()>> wake;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->wakers.empty()) return;
    state_->texts.push_back(std::move(text));
    if (state_->texts.size() > state_->capacity) state_->texts.pop_front();
    ++state_->next_seq;
    wake.assign(state_->wakers.begin(), state_->wakers.end());
  }
  // Called on copies after the lock is released, so a waker that calls back into the channel does
  // not deadlock.
  for (auto& w : wake) w();
}

std::unique_ptr<Broadcast::Receiver> Broadcast::subscribe(std::function<void()> on_send) {
  std::lock_guard lock(state_->mutex);
  auto it = state_->wakers.insert(state_->wakers.end(), std::move(on_send));
  // Starting at next_seq hides texts sent before the subscription, even those still in the queue.
  return std::make_unique<Receiver>(state_, state_->next_seq, it);
}

size_t Broadcast::receiver_count() const {
  std::lock_guard lock(state_->mutex);
  return state_->wakers.size();
}

Broadcast::Receiver::Receiver(std::shared_ptr<State> state, uint64_t next,
                              std::list<std::function<void()>>::iterator waker)
    : state_(std::move(state)), next_(next), waker_(waker) {}

Broadcast::Receiver::~Receiver() {
  std::lock_guard lock(state_->mutex);
  state_->wakers.erase(waker_);
}

Broadcast::Received Broadcast::Receiver::try_recv() {
  std::lock_guard lock(state_->mutex);
  // With capacity 32 and 40 texts sent, the oldest held is 40 - 32 = 8. A receiver still at 0 gets
  // Lagged{8}, moves to 8, and its next call returns texts[0].
  uint64_t oldest = state_->next_seq - state_->texts.size();
  if (next_ < oldest) {
    uint64_t missed = oldest - next_;
    next_ = oldest;
    return Lagged{missed};
  }
  if (next_ == state_->next_seq) return Empty{};
  SharedText text = state_->texts[size_t(next_ - oldest)];
  ++next_;
  return text;
}
