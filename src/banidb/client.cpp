/*
 * Sends a GET to BaniDB and sorts the outcome into a value, nothing, a failure or a stop.
 * send_once takes a turn from the shared pacer, collects the body under a size limit and checks
 * its depth before parsing. banidb_get wraps it in two loops: an outer one for failed attempts and
 * an inner one for 429 answers, which don't use up an attempt. Each wait is scaled by the link and
 * ends early on its stop request.
 */
#include "banidb/client.h"

#include "base/json_depth.h"
#include "base/scaled_time.h"
#include "base/stoppable_sleep.h"
#include "net/http_client.h"
#include "net/request_pacer.h"

using namespace std::chrono_literals;

namespace {

// The waits between attempts grow by 600 ms: 0.6, 1.2 and 1.8 s before scaling.
constexpr int kAttempts = 4;
// A 429 answer is the service asking us to slow down, not a failed attempt; after this many in a row for
// one request the request fails.
constexpr int kMostTooMany = 10;
constexpr auto kTooManyWait = 15s;
constexpr auto kMostRetryAfter = 120s;

// The wait a 429 answer asks for: its Retry-After in whole seconds when it holds one, else 15 s.
std::chrono::milliseconds retry_after(const HttpResponse& head) {
  auto found = head.headers.find("retry-after");
  if (found == head.headers.end()) return kTooManyWait;
  const std::string& text = found->second;
  size_t begin = text.find_first_not_of(" \t"), end = text.find_last_not_of(" \t");
  if (begin == std::string::npos) return kTooManyWait;
  uint64_t seconds = 0;
  for (size_t i = begin; i <= end; ++i) {
    // Anything but digits, such as the date form of the header, falls back to the 15 s wait.
    if (text[i] < '0' || text[i] > '9') return kTooManyWait;
    // Capping at each digit keeps a very long number from overflowing. A value of 300 passes here
    // and becomes 120 s below.
    seconds = std::min<uint64_t>(seconds * 10 + uint64_t(text[i] - '0'), 1000000);
  }
  return std::min<std::chrono::milliseconds>(std::chrono::seconds(seconds), kMostRetryAfter);
}

// The outcome of a single send. TooMany is kept apart from Failed so that banidb_get can wait and
// send again within the same attempt.
struct Sent {
  enum class Kind { Value, Nothing, Failed, TooMany, Stopped } kind;
  nlohmann::json value;
  std::string error;
  std::chrono::milliseconds wait{0};  // TooMany
};

Sent send_once(const BanidbLink& link, const std::string& url) {
  // The turn is held until this function returns, so it covers the transfer and the parsing. An
  // empty turn is treated as a stop.
  std::optional<RequestPacer::Turn> turn =
      link.pacer.wait_turn(link.per_minute, scaled(std::chrono::milliseconds(60s), link.wait_scale), link.place, link.stop);
  if (!turn) return {Sent::Kind::Stopped};
  HttpResponse head;
  bool have_head = false, over = false;
  std::string body;
  HttpRequest request{
      .url = url,
      .max_body = SIZE_MAX,
      .on_head =
          [&](const HttpResponse& h) {
            head = h;
            have_head = true;
            // Returning false declines the body of an answer whose status alone decides the
            // outcome.
            return h.status >= 200 && h.status <= 299 && h.status != 204;
          },
      .on_data =
          [&](const char* data, size_t n) {
            // Checked before appending, so body never grows past the limit.
            if (body.size() + n > kBanidbBodyLimit) {
              over = true;
              return false;
            }
            body.append(data, n);
            return true;
          },
  };
  try {
    link.http.send(request);
  } catch (const HttpError& e) {
    // Whether a head arrived separates a failed connection from an answer that broke off midway.
    if (!have_head) return {Sent::Kind::Failed, {}, std::string("no connection: ") + e.what()};
    return {Sent::Kind::Failed, {}, std::string("bad answer: ") + e.what()};
  }
  const int status = head.status;
  if (status == 204 || status == 400 || status == 404) return {Sent::Kind::Nothing};
  if (status == 429) return {Sent::Kind::TooMany, {}, "BaniDB answered " + http_status_text(status), retry_after(head)};
  if (status < 200 || status > 299) return {Sent::Kind::Failed, {}, "BaniDB answered " + http_status_text(status)};
  if (over) return {Sent::Kind::Failed, {}, "bad answer: the answer is larger than " + std::to_string(kBanidbBodyLimit) + " bytes"};
  if (json_nesting_depth(body, kBanidbDepthLimit) > kBanidbDepthLimit)
    return {Sent::Kind::Failed, {}, "bad answer: JSON nested deeper than " + std::to_string(kBanidbDepthLimit) + " levels"};
  try {
    return {Sent::Kind::Value, nlohmann::json::parse(body)};
  } catch (const nlohmann::json::exception& e) {
    return {Sent::Kind::Failed, {}, std::string("bad answer: ") + e.what()};
  }
}

}  // namespace

BanidbAnswer banidb_get(const BanidbLink& link, std::string_view path) {
  const std::string url = link.base + std::string(path);
  std::string last_error;
  const BanidbAnswer stopped{BanidbAnswer::Kind::Stopped, nullptr, {}};
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    if (attempt > 1 && !sleep_unless_stopped(scaled((attempt - 1) * 600ms, link.wait_scale), link.stop)) return stopped;
    Sent sent = send_once(link, url);
    for (int too_many = 1; sent.kind == Sent::Kind::TooMany; ++too_many) {
      // The tenth 429 in a row ends the whole request at once, without trying the remaining
      // attempts.
      if (too_many == kMostTooMany) return {BanidbAnswer::Kind::Failed, nullptr, std::move(sent.error)};
      if (!sleep_unless_stopped(scaled(sent.wait, link.wait_scale), link.stop)) return stopped;
      sent = send_once(link, url);
    }
    switch (sent.kind) {
      case Sent::Kind::Stopped:
        return stopped;
      case Sent::Kind::Value:
        return {BanidbAnswer::Kind::Value, std::move(sent.value), {}};
      case Sent::Kind::Nothing:
        return {BanidbAnswer::Kind::Nothing, nullptr, {}};
      // The loop above leaves no TooMany to reach this switch; the case completes the enum.
      case Sent::Kind::TooMany:
      case Sent::Kind::Failed:
        last_error = std::move(sent.error);
        break;
    }
  }
  return {BanidbAnswer::Kind::Failed, nullptr, last_error};
}
