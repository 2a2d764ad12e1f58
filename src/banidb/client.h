#pragma once
// The one way to ask BaniDB: paced under the service's rate limit, with bounded retries, and an answer that
// is a JSON value, "nothing" (no such thing), or a text for the operator.
#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

class HttpClient;
class RequestPacer;

// What a request needs: the shared client, the service's address (ending in "/v2"), and the pacer shared
// by every BaniDB request of the process.
struct BanidbLink {
  const HttpClient& http;
  std::string base;
  RequestPacer& pacer;
  uint32_t per_minute = 90;
  double wait_scale = 1.0;
};

inline constexpr size_t kBanidbBodyLimit = 32u << 20;
inline constexpr int kBanidbDepthLimit = 128;

struct BanidbAnswer {
  enum class Kind { Value, Nothing, Failed } kind = Kind::Nothing;
  nlohmann::json value;  // Value (null is a value)
  std::string error;     // Failed

  bool failed() const { return kind == Kind::Failed; }
  bool nothing() const { return kind == Kind::Nothing; }
};

// GET base + path, joined as they are. Blocks; holds no lock of its own across a request or a wait.
BanidbAnswer banidb_get(const BanidbLink& link, std::string_view path);
