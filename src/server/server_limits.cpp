#include "server/server_limits.h"

#include <sys/resource.h>

#include <algorithm>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Descriptors kept back from connections: the database, media and data files, pipes of the runtime.
constexpr size_t kKeptDescriptors = 128;
constexpr size_t kOwnExtra = 128;
constexpr size_t kPerAddress = 64;
constexpr size_t kMostDescriptors = size_t(1) << 20;  // what "unlimited" is taken to mean

milliseconds scaled(std::chrono::duration<double, std::milli> d, double scale) {
  return std::max(milliseconds(1), std::chrono::duration_cast<milliseconds>(d * scale));
}

size_t descriptor_limit() {
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return kMostDescriptors;
  return std::min<size_t>(lim.rlim_cur, kMostDescriptors);
}

}  // namespace

ServerLimits server_limits(double scale) {
  auto feed = boost::beast::websocket::stream_base::timeout::suggested(boost::beast::role_type::server);
  feed.handshake_timeout = scaled(feed.handshake_timeout, scale);
  feed.idle_timeout = scaled(feed.idle_timeout, scale);
  size_t spare = descriptor_limit() > kKeptDescriptors + kOwnExtra ? descriptor_limit() - kKeptDescriptors - kOwnExtra : 1;
  return ServerLimits{
      .head = scaled(seconds(20), scale),
      .keep_alive = scaled(seconds(60), scale),
      .body_silence = scaled(seconds(20), scale),
      .write = scaled(seconds(60), scale),
      .feed = feed,
      .ceiling = spare,
      .own_extra = kOwnExtra,
      .per_address = kPerAddress,
  };
}

void raise_descriptor_limit() {
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur == lim.rlim_max) return;
  rlimit raised = lim;
  raised.rlim_cur = lim.rlim_max;
  // An unlimited hard limit is not a valid soft one: go as far as the system's own ceiling allows.
  if (setrlimit(RLIMIT_NOFILE, &raised) != 0 && lim.rlim_max == RLIM_INFINITY) {
    raised.rlim_cur = kMostDescriptors;
    setrlimit(RLIMIT_NOFILE, &raised);
  }
}
