/*
 * Answers the phone remote's requests by turning each into a call on the shared Core and wrapping
 * the outcome as JSON or an error status. The GET handlers call check_remote_pin themselves, while
 * the POST ones go through guarded_post, which joins a body reader, the guard and the operation.
 * Queries are parsed into a map first, and query_value fills in what is absent. Handlers that
 * touch the live, db or settings members directly hold the member's lock just for the block that
 * needs it.
 */
#include "server/remote_api.h"

#include <algorithm>

#include "base/url_text.h"
#include "db/banis.h"
#include "db/search.h"
#include "db/sequences.h"
#include "ops/live_ops.h"
#include "server/api_input.h"
#include "server/pin_guard.h"
#include "state/core.h"
#include "state/searches.h"
#include "state/settings_file.h"
#include "state/snapshot.h"

namespace {

// Row codes that api_muted accepts; a code that is not listed here cannot be muted from the phone.
constexpr std::string_view kMutableRows[] = {"gur", "pu", "en", "hi", "es", "tl"};

// Reads the body, then the guard; the work runs only when both let the request through.
template <class Body, class Work>
ServerResponse guarded_post(Core& core, const ServerRequest& req, Extracted<Body> (*read)(const ServerRequest&), Work work) {
  // The reader yields either a Body or a finished refusal. It runs before the PIN check, so a
  // request with both a malformed body and a wrong PIN gets the reader's refusal.
  Extracted<Body> body = read(req);
  if (auto* refused = std::get_if<ServerResponse>(&body)) return std::move(*refused);
  if (auto denied = check_remote_pin(core, req.headers)) return std::move(*denied);
  return work(std::get<Body>(body));
}

// The default stands in for a missing key alone: with "kind=" in the query the key is present, so
// the result is an empty string and not the default.
std::string query_value(const std::map<std::string, std::string>& query, const char* key, const char* absent) {
  auto it = query.find(key);
  return it == query.end() ? absent : it->second;
}

}  // namespace

ServerResponse api_state(Core& core, const ServerRequest& req, const std::string&) {
  if (auto denied = check_remote_pin(core, req.headers)) return std::move(*denied);
  SharedText snap = current_snapshot_text(core);
  std::string kind, key;
  {
    // Kind and key are copied out so that the live lock is free again before open_section_text
    // runs.
    auto live = core.live.lock();
    kind = live->kind;
    key = live->key;
  }
  // With an empty key there is nothing to look up, and the body carries null for the section, as
  // it does when open_section_text returns null.
  SharedText section = key.empty() ? nullptr : open_section_text(core, kind, key);
  // The text json_text gives of {"section", "snap"}: keys in order, no white space, each part's own bytes.
  std::string body = "{\"section\":" + (section ? *section : "null") + ",\"snap\":" + *snap + "}";
  return ServerResponse{200, {{"content-type", "application/json"}}, std::move(body)};
}

ServerResponse api_search(Core& core, const ServerRequest& req, const std::string&) {
  auto query = parse_form(req.query);
  if (auto denied = check_remote_pin(core, req.headers)) return std::move(*denied);
  std::string q = query_value(query, "q", "");
  std::string kind = query_value(query, "kind", "first_start");
  std::optional<std::string> source;
  // An empty source counts as none given, so "source=" and a query without the key search alike.
  if (auto it = query.find("source"); it != query.end() && !it->second.empty()) source = it->second;
  nlohmann::json result;
  try {
    result = search_lines(core, q, kind, source, 0);
  } catch (const SearchError& e) {
    // A SearchError is answered as the client's mistake and a DbError as the server's; other
    // exceptions leave the handler.
    return api_error(400, e.what());
  } catch (const DbError& e) {
    return api_error(500, e.what());
  }
  return api_json(result);
}

ServerResponse api_section(Core& core, const ServerRequest& req, const std::string&) {
  auto query = parse_form(req.query);
  if (auto denied = check_remote_pin(core, req.headers)) return std::move(*denied);
  // A missing kind or key is looked up as an empty string and ends in the same 404 when no section
  // is found.
  auto section = live_open_section(core, query_value(query, "kind", ""), query_value(query, "key", ""));
  if (!section) return api_error(404, "Not saved on this computer.");
  return api_json(*section);
}

ServerResponse api_banis(Core& core, const ServerRequest& req, const std::string&) {
  if (auto denied = check_remote_pin(core, req.headers)) return std::move(*denied);
  std::vector<nlohmann::json> banis;
  try {
    banis = load_banis(*read_db(core));
  } catch (const DbError&) {
    // No connection to read with: no Banis, as when the list cannot be read.
  }
  return api_json(nlohmann::json(std::move(banis)));
}

ServerResponse api_sequences(Core& core, const ServerRequest& req, const std::string&) {
  if (auto denied = check_remote_pin(core, req.headers)) return std::move(*denied);
  nlohmann::json sequences;
  {
    auto db = core.db.lock();
    sequences = load_sequences(**db);
  }
  return api_json(sequences);
}

ServerResponse api_show(Core& core, const ServerRequest& req, const std::string&) {
  return guarded_post(core, req, read_show_body,
                      [&](const ShowBody& b) { return api_reply(live_show(core, b.kind, b.key, b.verse_id)); });
}

ServerResponse api_visible(Core& core, const ServerRequest& req, const std::string&) {
  return guarded_post(core, req, read_visible_body, [&](const VisibleBody& b) {
    live_set_visible(core, b.visible);
    return api_reply(std::nullopt);
  });
}

ServerResponse api_step(Core& core, const ServerRequest& req, const std::string&) {
  return guarded_post(core, req, read_step_body, [&](const StepBody& b) {
    // A shabad step opens the neighbour on its first line, as the main window's section step does.
    return api_reply(b.shabad ? live_step_section(core, b.delta, false) : live_step(core, b.delta));
  });
}

ServerResponse api_announce(Core& core, const ServerRequest& req, const std::string&) {
  return guarded_post(core, req, read_announce_body, [&](const AnnounceBody& b) {
    live_announce(core, b.text);
    return api_reply(std::nullopt);
  });
}

ServerResponse api_overview(Core& core, const ServerRequest& req, const std::string&) {
  return guarded_post(core, req, read_overview_body, [&](const OverviewBody& b) {
    live_set_overview(core, b.on);
    return api_reply(std::nullopt);
  });
}

ServerResponse api_muted(Core& core, const ServerRequest& req, const std::string&) {
  return guarded_post(core, req, read_muted_body, [&](const MutedBody& b) {
    // The list replaces the old one whole. Unknown codes are dropped without an error, while order
    // and repeats stay: ["en","xx","en"] is stored as ["en","en"], and an empty list leaves no row
    // muted.
    std::vector<std::string> kept;
    for (const auto& code : b.muted)
      if (std::find(std::begin(kMutableRows), std::end(kMutableRows), code) != std::end(kMutableRows))
        kept.push_back(code);
    {
      auto s = core.settings.lock();
      s->display.muted = std::move(kept);
      write_settings(*s, core.data_dir);  // the new set is in force either way; the file follows at the next write
    }
    // Called once the settings lock is released, and whatever came of the write.
    publish_state(core);
    return api_reply(std::nullopt);
  });
}
