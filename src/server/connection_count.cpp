/*
 * Counts open connections under one mutex: admit takes a place and returns a token whose deleter
 * calls release, so the two stay paired.
 */
#include "server/connection_count.h"

namespace {

bool is_own(const boost::asio::ip::address& from) {
  return from == boost::asio::ip::address_v4::loopback();
}

}  // namespace

std::shared_ptr<void> ConnectionCount::admit(const boost::asio::ip::address& from) {
  {
    std::lock_guard lock(mutex_);
    if (is_own(from)) {
      // With ceiling 10 and own_extra 2, loopback is still admitted at a total of 11, when other
      // addresses are refused.
      if (total_ >= limits_.ceiling + limits_.own_extra) return nullptr;
    } else {
      if (total_ >= limits_.ceiling) return nullptr;
      size_t& mine = per_address_[from];
      if (mine >= limits_.per_address) return nullptr;
      ++mine;
    }
    ++total_;
  }
  // The pointer is only a token: the deleter gives the place back.
  return std::shared_ptr<void>(static_cast<void*>(this), [self = shared_from_this(), from](void*) { self->release(from); });
}

void ConnectionCount::release(const boost::asio::ip::address& from) {
  std::lock_guard lock(mutex_);
  --total_;
  if (is_own(from)) return;
  auto it = per_address_.find(from);
  // Dropping the entry at zero keeps the map to addresses now connected.
  if (it != per_address_.end() && --it->second == 0) per_address_.erase(it);
}
