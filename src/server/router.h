#pragma once
// The route table of the local server and how a request finds its route: paths match exactly, ":name"
// takes one whole segment, a GET route also answers HEAD.
#include <span>
#include <string>
#include <string_view>

#include "server/http_types.h"

struct Core;

// `segment` is the percent-decoded ":name" segment of the path, empty for routes without one.
using RouteHandler = ServerResponse (*)(Core& core, const ServerRequest& req, const std::string& segment);

enum class RouteKind {
  memory,    // answered at once on the connection
  blocking,  // reads files or may wait for the database: answered on the blocking pool
  feed,      // the WebSocket upgrade of /ws
};

struct Route {
  std::string_view method;  // "GET" or "POST"
  std::string_view path;
  RouteHandler handler;  // null for the feed
  RouteKind kind = RouteKind::memory;
  bool same_site_only = false;  // the API and the feed: see check_request_origin
};

struct RouteMatch {
  const Route* route = nullptr;  // null: `refusal` is the answer
  std::string segment;
  ServerResponse refusal;
};

// 404 with an empty body for an unknown path, 405 with Allow for a known path asked with another method,
// 400 when the ":name" segment does not decode to text.
RouteMatch match_route(std::span<const Route> routes, std::string_view method, std::string_view path);

// The server's routes: the open ones, then the phone remote's under /api.
std::span<const Route> server_routes();
