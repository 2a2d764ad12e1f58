// The handlers of the open routes, and the table of every route in the order they are registered.
#include <string>

#include "base/json_text.h"
#include "base/url_text.h"
#include "media/media.h"
#include "qr/qr_svg.h"
#include "server/remote_api.h"
#include "server/router.h"
#include "site/builtin_files.h"
#include "state/core.h"
#include "state/snapshot.h"

namespace {

constexpr std::string_view kHtml = "text/html; charset=utf-8";

// Every key asked for here is in the table that the build makes; a missing one would be a broken build,
// which answers as an unknown path does rather than taking the server down.
ServerResponse builtin_response(std::string_view content_type, std::string_view key) {
  auto bytes = builtin_file(key);
  if (!bytes) return empty_response(404);
  // The response gets its own copy of the bytes, so the built-in table is left as it is for the
  // next request.
  return bytes_response(content_type, std::string(*bytes));
}

ServerResponse landing_page(Core&, const ServerRequest&, const std::string&) {
  return builtin_response(kHtml, "/index.html");
}
ServerResponse overlay_page(Core&, const ServerRequest&, const std::string&) {
  return builtin_response(kHtml, "/overlay.html");
}
ServerResponse viewer_page(Core&, const ServerRequest&, const std::string&) {
  return builtin_response(kHtml, "/viewer.html");
}
ServerResponse remote_page(Core&, const ServerRequest&, const std::string&) {
  return builtin_response(kHtml, "/remote.html");
}
ServerResponse render_js_file(Core&, const ServerRequest&, const std::string&) {
  return builtin_response("text/javascript; charset=utf-8", "/render.js");
}
ServerResponse render_css_file(Core&, const ServerRequest&, const std::string&) {
  return builtin_response("text/css; charset=utf-8", "/render.css");
}

// Only the fonts live under /fonts/ in the table, so an exact key match is the font lookup by name.
ServerResponse font_file(Core&, const ServerRequest&, const std::string& name) {
  ServerResponse r = builtin_response("font/woff2", "/fonts/" + name);
  // Set on success alone, so that a 404 is not kept for the year (365 days of 86400 seconds) that
  // browsers may hold a font. A font whose content changes therefore needs a new name to be
  // fetched again before that.
  if (r.status == 200) r.headers.emplace_back("cache-control", "public, max-age=31536000");
  return r;
}

ServerResponse media_file(Core& core, const ServerRequest&, const std::string& name) {
  // The name arrives already percent-decoded by match_route. An empty result from the read becomes
  // a 404.
  auto bytes = read_media_file(core.data_dir / "media", name);
  if (!bytes) return empty_response(404);
  ServerResponse r = bytes_response(media_content_type(name), std::move(*bytes));
  // "no-cache" lets a browser store the file but makes it ask again before reuse. The open origin
  // header lets pages of other origins read the bytes. The policy matters when a file such as an
  // SVG is opened as a page of its own: scripts and outside loads are blocked, while inline styles
  // and data images still work. "nosniff" holds the browser to the content type derived from the
  // name.
  r.headers.insert(r.headers.end(),
                   {{"cache-control", "no-cache"},
                    {"access-control-allow-origin", "*"},
                    {"content-security-policy", "default-src 'none'; style-src 'unsafe-inline'; img-src data:"},
                    {"x-content-type-options", "nosniff"}});
  return r;
}

ServerResponse qr_image(Core&, const ServerRequest& req, const std::string&) {
  auto query = parse_form(req.query);
  auto it = query.find("text");
  // A query without "text" is handled like "text=": both pass an empty string on, and a 400
  // follows whenever no image comes back.
  auto svg = make_qr_svg(it == query.end() ? "" : it->second);
  if (!svg) return empty_response(400);
  return bytes_response("image/svg+xml", std::move(*svg));
}

ServerResponse health(Core&, const ServerRequest&, const std::string&) {
  // Touches no shared state, so it answers even while another request holds a lock on Core.
  return bytes_response("text/plain; charset=utf-8", "ok");
}

ServerResponse state_json(Core& core, const ServerRequest&, const std::string&) {
  // Builds the snapshot anew for each request, whereas api_state sends the text that
  // current_snapshot_text hands it.
  return bytes_response("application/json", json_text(build_snapshot(core)));
}

// Entries that stop after the handler take the defaults of Route: answered on the connection, and
// not limited to the same site. The feed has no handler, so the kind must be looked at before the
// handler is called. No two entries fit the same method and path, so their order does not decide a
// match.
const Route kRoutes[] = {
    {"GET", "/", landing_page},
    {"GET", "/overlay", overlay_page},
    {"GET", "/viewer", viewer_page},
    {"GET", "/remote", remote_page},
    {"GET", "/render.js", render_js_file},
    {"GET", "/render.css", render_css_file},
    {"GET", "/fonts/:name", font_file},
    {"GET", "/media/:name", media_file, RouteKind::blocking},
    {"GET", "/qr.svg", qr_image},
    {"GET", "/health", health},
    {"GET", "/state", state_json},
    {"GET", "/ws", nullptr, RouteKind::feed, true},
    {"GET", "/api/state", api_state, RouteKind::memory, true},
    {"GET", "/api/search", api_search, RouteKind::memory, true},
    {"GET", "/api/section", api_section, RouteKind::memory, true},
    {"GET", "/api/banis", api_banis, RouteKind::memory, true},
    {"GET", "/api/sequences", api_sequences, RouteKind::memory, true},
    {"POST", "/api/show", api_show, RouteKind::memory, true},
    {"POST", "/api/visible", api_visible, RouteKind::memory, true},
    {"POST", "/api/step", api_step, RouteKind::memory, true},
    {"POST", "/api/announce", api_announce, RouteKind::memory, true},
    {"POST", "/api/overview", api_overview, RouteKind::memory, true},
    {"POST", "/api/muted", api_muted, RouteKind::memory, true},
};

}  // namespace

// The span views a static array, so the route pointer in a RouteMatch stays valid for the whole
// run.
std::span<const Route> server_routes() { return kRoutes; }
