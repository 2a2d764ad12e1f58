#pragma once
// The open connections of the local server, in all and per remote address, against the server's limits.
#include <boost/asio/ip/address.hpp>
#include <cstddef>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "server/server_limits.h"

class ConnectionCount : public std::enable_shared_from_this<ConnectionCount> {
 public:
  explicit ConnectionCount(const ServerLimits& limits) : limits_(limits) {}

  // A place for a new connection from `from`, held for as long as the connection lasts (the feed included);
  // null when the connection is to be refused.
  std::shared_ptr<void> admit(const boost::asio::ip::address& from);

 private:
  void release(const boost::asio::ip::address& from);

  ServerLimits limits_;
  std::mutex mutex_;
  size_t total_ = 0;
  std::unordered_map<boost::asio::ip::address, size_t> per_address_;
};
