#pragma once
// What the phone-remote API reads from a request before its PIN check: the JSON bodies of the changing
// routes, and who may call at all. A body that cannot be read is refused here with a plain-text reason.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "server/http_types.h"

inline constexpr size_t kApiBodyLimit = 2 * 1024 * 1024;

struct ShowBody {
  std::string kind;
  std::string key;
  int64_t verse_id = 0;
};
struct StepBody {
  int64_t delta = 0;
  bool shabad = false;
};
struct AnnounceBody {
  std::optional<std::string> text;
};
struct OverviewBody {
  bool on = false;
};
struct MutedBody {
  std::vector<std::string> muted;
};
struct VisibleBody {
  bool visible = false;
};

// The record, or the refusal: 415 not JSON, 413 too large, 400 not read or not well-formed, 422 not fitting.
template <class T>
using Extracted = std::variant<T, ServerResponse>;

Extracted<ShowBody> read_show_body(const ServerRequest& req);
Extracted<StepBody> read_step_body(const ServerRequest& req);
Extracted<AnnounceBody> read_announce_body(const ServerRequest& req);
Extracted<OverviewBody> read_overview_body(const ServerRequest& req);
Extracted<MutedBody> read_muted_body(const ServerRequest& req);
Extracted<VisibleBody> read_visible_body(const ServerRequest& req);

// A web page elsewhere must not drive the API or read the feed through this computer's browser: the Host
// must be an IPv4 address, "localhost" or `own_name` (also with ".local"; any port), and a POST that names an Origin must
// come from the address it is sent to. 403 otherwise.
std::optional<ServerResponse> check_request_origin(const ServerRequest& req, std::string_view own_name);
// The same with this computer's own name.
std::optional<ServerResponse> check_request_origin(const ServerRequest& req);
