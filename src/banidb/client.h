#pragma once
// The one way to ask BaniDB: paced under the service's rate limit, with bounded retries, and an answer that
// is a JSON value, "nothing" (no such thing), or a text for the operator.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "net/request_pacer.h"

class HttpClient;

// What a request needs: the shared client, the service's address (ending in "/v2"), and the pacer shared
// by every BaniDB request of the process; for a download, its stop request, which ends every wait at once.
struct BanidbLink {
  const HttpClient& http;
  std::string base;
  RequestPacer& pacer;
  uint32_t per_minute = 90;
  double wait_scale = 1.0;
  RequestPacer::Place place = RequestPacer::Place::queued;
  const std::atomic<bool>* stop = nullptr;
};

inline constexpr size_t kBanidbBodyLimit = 32u << 20;
inline constexpr int kBanidbDepthLimit = 128;

struct BanidbAnswer {
  // Stopped: the link's stop request was raised while the request waited.
  enum class Kind { Value, Nothing, Failed, Stopped } kind = Kind::Nothing;
  nlohmann::json value;  // Value (null is a value)
  std::string error;     // Failed

  bool failed() const { return kind == Kind::Failed; }
  bool nothing() const { return kind == Kind::Nothing; }
  bool stopped() const { return kind == Kind::Stopped; }
};

// GET base + path, joined as they are. Blocks; holds no lock of its own across a request or a wait.
BanidbAnswer banidb_get(const BanidbLink& link, std::string_view path);
