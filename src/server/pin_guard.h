#pragma once
// The only access check of the phone-remote API, and the JSON answers the API gives itself.
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "ops/live_ops.h"
#include "server/http_types.h"

struct Core;

inline constexpr uint32_t kPinAttempts = 8;
inline constexpr std::chrono::seconds kPinLockTime{60};

// Lets the request pass (none) or gives the answer to send instead: 403 while the remote is switched off,
// 429 while locked after 8 wrong PINs, 401 for a wrong PIN. `now` is the monotonic clock's reading.
std::optional<ServerResponse> check_remote_pin(Core& core, const HeaderList& headers,
                                             std::chrono::steady_clock::time_point now);
std::optional<ServerResponse> check_remote_pin(Core& core, const HeaderList& headers);

// The PIN a request carries: its first x-pin header, or empty when missing or holding a byte outside
// tab and space to "~".
std::string offered_pin(const HeaderList& headers);

// {"error": text} with the status.
ServerResponse api_error(unsigned status, std::string_view text);
// 200 with the value as compact JSON.
ServerResponse api_json(const nlohmann::json& value);
// 200 {"ok": true} for a line operation that succeeded, 400 with its message when it was refused.
ServerResponse api_reply(const OpError& result);
