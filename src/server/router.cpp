/*
 * Finds the route for a method and path by walking the table in order, and builds the refusal when
 * there is none. The first entry that fits both wins, while entries that fit the path alone add
 * their methods to the Allow list.
 */
#include "server/router.h"

#include "base/url_text.h"

namespace {

// Matches the path against the pattern; the raw ":name" segment is put in `segment`.
bool path_matches(std::string_view pattern, std::string_view path, std::string_view& segment) {
  size_t colon = pattern.find(':');
  if (colon == std::string_view::npos) return pattern == path;
  if (path.substr(0, colon) != pattern.substr(0, colon)) return false;
  std::string_view rest = path.substr(std::min(colon, path.size()));
  // The test runs on the raw text, so "/fonts/" and "/fonts/a/b" do not match "/fonts/:name", but
  // an escaped slash counts as part of the name.
  if (rest.empty() || rest.find('/') != std::string_view::npos) return false;
  segment = rest;
  return true;
}

}  // namespace

RouteMatch match_route(std::span<const Route> routes, std::string_view method, std::string_view path) {
  RouteMatch out;
  std::string allow;
  for (const auto& route : routes) {
    std::string_view raw;
    if (!path_matches(route.path, path, raw)) continue;
    bool head_of_get = method == "HEAD" && route.method == "GET";
    if (route.method == method || head_of_get) {
      auto decoded = decode_path_segment(raw);
      if (!decoded) {
        out.refusal = plain_text_response(400, "Invalid URL: the path is not valid text");
        return out;
      }
      out.route = &route;
      out.segment = std::move(*decoded);
      return out;
    }
    if (!allow.empty()) allow += ",";
    // A path with both a GET and a POST entry yields "GET,HEAD,POST".
    allow += route.method == "GET" ? "GET,HEAD" : std::string(route.method);
  }
  if (allow.empty()) {
    out.refusal = empty_response(404);
  } else {
    out.refusal = empty_response(405);
    out.refusal.headers.emplace_back("allow", allow);
  }
  return out;
}
