/*
 * Decides whether a phone-remote request may pass and shapes the API's JSON answers.
 * check_remote_pin first needs the remote switched on, then no running lock, and only then
 * compares the PIN; the failure count and lock time are kept in Core behind pin_lock, so they
 * carry over between requests.
 */
#include "server/pin_guard.h"

#include <openssl/crypto.h>

#include <algorithm>

#include "base/json_text.h"
#include "state/core.h"

namespace {

bool same_pin(std::string_view offered, std::string_view stored) {
  // An empty stored PIN matches nothing, not even a missing header, and equal sizes keep the
  // comparison within both strings.
  if (stored.empty() || offered.size() != stored.size()) return false;
  // Every byte is compared, so the time taken tells nothing about where a wrong PIN differs.
  return CRYPTO_memcmp(offered.data(), stored.data(), stored.size()) == 0;
}

}  // namespace

std::string offered_pin(const HeaderList& headers) {
  const std::string* value = find_header(headers, "x-pin");
  if (!value) return "";
  bool clean = std::all_of(value->begin(), value->end(), [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7e); });
  return clean ? *value : "";
}

std::optional<ServerResponse> check_remote_pin(Core& core, const HeaderList& headers,
                                             std::chrono::steady_clock::time_point now) {
  bool remote_on;
  std::string stored;
  {
    auto s = core.settings.lock();
    remote_on = s->remote_on;
    stored = s->remote_pin;
  }
  if (!remote_on) return api_error(403, "The phone remote is switched off in the app.");

  auto lock = core.pin_lock.lock();
  if (lock->locked_until) {
    if (now < *lock->locked_until) return api_error(429, "Too many wrong PINs. Wait a minute and try again.");
    lock->locked_until.reset();
  }
  if (same_pin(offered_pin(headers), stored)) {
    lock->failures = 0;
    return std::nullopt;
  }
  // A missing PIN counts too. The eighth failure in a row still gets 401 but starts the lock, so a
  // request in the next 60 seconds gets 429, and counting restarts from 0 afterwards.
  if (++lock->failures == kPinAttempts) {
    lock->failures = 0;
    lock->locked_until = now + kPinLockTime;
  }
  return api_error(401, "Wrong PIN.");
}

std::optional<ServerResponse> check_remote_pin(Core& core, const HeaderList& headers) {
  return check_remote_pin(core, headers, std::chrono::steady_clock::now());
}

ServerResponse api_error(unsigned status, std::string_view text) {
  ServerResponse r = api_json({{"error", text}});
  r.status = status;
  return r;
}

ServerResponse api_json(const nlohmann::json& value) {
  return ServerResponse{200, {{"content-type", "application/json"}}, json_text(value)};
}

ServerResponse api_reply(const OpError& result) {
  if (result) return api_error(400, *result);
  return api_json({{"ok", true}});
}
