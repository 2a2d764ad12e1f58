/*
 * Turns phone remote requests into typed records, or into the error response to send back. Each
 * read_*_body function passes its own field table to the shared extract, which checks content
 * type, size and body state before parsing. check_request_origin is a separate gate on the Host
 * and Origin headers; it answers nothing when the request may go on and does not look at the body.
 */
#include "server/api_input.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "base/ascii.h"
#include "base/json_reader.h"
#include "server/pin_guard.h"

using json_read::Cursor;
using json_read::Next;

namespace {

// Parameters after ";" are ignored and case does not matter: "Application/Problem+JSON;
// charset=utf-8" becomes "application/problem+json" and passes through its "+json" ending. A bare
// "application/+json" fails, since something must stand before the suffix.
bool json_content_type(const ServerRequest& req) {
  const std::string* value = find_header(req.headers, "content-type");
  if (!value) return false;
  std::string type = value->substr(0, value->find(';'));
  size_t b = type.find_first_not_of(" \t"), e = type.find_last_not_of(" \t");
  type = b == std::string::npos ? "" : ascii_lower(type.substr(b, e - b + 1));
  if (type.rfind("application/", 0) != 0) return false;
  std::string subtype = type.substr(12);
  return subtype == "json" || (subtype.size() > 5 && subtype.compare(subtype.size() - 5, 5, "+json") == 0);
}

// The order of the checks decides which error a request with several faults gets: content type,
// then size, then a broken body, then the JSON itself.
template <class R, size_t N>
Extracted<R> extract(const ServerRequest& req, const json_read::Field<R> (&fields)[N], const char* record_name) {
  if (!json_content_type(req))
    return plain_text_response(415, "Expected request with `Content-Type: application/json`");
  if (req.body_state == BodyState::too_large || req.body.size() > kApiBodyLimit)
    return plain_text_response(413, "Failed to buffer the request body: length limit exceeded");
  if (req.body_state == BodyState::broken) return plain_text_response(400, "Failed to read the request body");
  try {
    Cursor in(req.body, json_read::Mode::Text);
    R record{};
    json_read::read_record(in, record, record_name, fields);
    in.finish();
    return record;
  } catch (const json_read::ReadError& e) {
    // The status depends on whether the text is JSON at all: {"on":1} is well formed but has the
    // wrong type and gives 422, while a cut-off {"on": gives 400. The library's accept skips a
    // byte order mark, so that case is excluded by hand, as are the reader's recursion and
    // trailing-text errors.
    std::string why = e.what();
    // An array longer than the record reads as trailing characters: malformed, like any text after the value.
    bool well_formed = nlohmann::json::accept(req.body) && req.body.rfind("\xEF\xBB\xBF", 0) != 0 &&
                       why.rfind("recursion limit exceeded", 0) != 0 && why.rfind("trailing c", 0) != 0;
    if (!well_formed) return plain_text_response(400, "Failed to parse the request body as JSON: " + why);
    return plain_text_response(422, "Failed to deserialize the JSON body into the target type: " + why);
  }
}

void read_text(Cursor& in, std::string& out) { out = in.read_string(); }
void read_i64(Cursor& in, int64_t& out) { out = in.read_signed("i64"); }

const json_read::Field<ShowBody> kShowFields[] = {
    {"kind", [](Cursor& in, ShowBody& b) { read_text(in, b.kind); }, true},
    {"key", [](Cursor& in, ShowBody& b) { read_text(in, b.key); }, true},
    {"verseId", [](Cursor& in, ShowBody& b) { read_i64(in, b.verse_id); }, true},
};
// "shabad" may be left out and then keeps the value of a fresh StepBody; "delta" is required.
const json_read::Field<StepBody> kStepFields[] = {
    {"delta", [](Cursor& in, StepBody& b) { read_i64(in, b.delta); }, true},
    {"shabad", [](Cursor& in, StepBody& b) { b.shabad = in.read_bool(); }, false},
};
// An explicit null clears the text, so it is told apart from a string before reading, and the
// field may also be absent.
const json_read::Field<AnnounceBody> kAnnounceFields[] = {
    {"text", [](Cursor& in, AnnounceBody& b) {
       if (in.peek() == Next::Null) {
         in.skip_value();
         b.text.reset();
       } else {
         b.text = in.read_string();
       }
     }, false},
};
const json_read::Field<OverviewBody> kOverviewFields[] = {
    {"on", [](Cursor& in, OverviewBody& b) { b.on = in.read_bool(); }, true},
};
const json_read::Field<MutedBody> kMutedFields[] = {
    {"muted", [](Cursor& in, MutedBody& b) { json_read::read_into(in, b.muted); }, true},
};
const json_read::Field<VisibleBody> kVisibleFields[] = {
    {"visible", [](Cursor& in, VisibleBody& b) { b.visible = in.read_bool(); }, true},
};

// The host name without a trailing ":port".
std::string_view host_name_part(std::string_view host) {
  size_t colon = host.rfind(':');
  if (colon == std::string_view::npos) return host;
  std::string_view port = host.substr(colon + 1);
  if (port.find_first_not_of("0123456789") != std::string_view::npos) return host;
  return host.substr(0, colon);
}

bool is_ipv4(std::string_view text) {
  // The view may lack a final NUL, which inet_pton needs, hence the copy. It accepts the full
  // four-part dotted form only.
  in_addr addr{};
  return ::inet_pton(AF_INET, std::string(text).c_str(), &addr) == 1;
}

// Asked of the system once and kept, so a later rename is not seen until the program restarts. The
// last byte of the buffer is never written and ends the text; a failure gives an empty name, which
// check_request_origin leaves out of the comparison.
const std::string& own_host_name() {
  static const std::string name = [] {
    char buf[256] = {};
    return ::gethostname(buf, sizeof buf - 1) == 0 ? std::string(buf) : std::string();
  }();
  return name;
}

}  // namespace

Extracted<ShowBody> read_show_body(const ServerRequest& req) { return extract(req, kShowFields, "struct ShowBody"); }
Extracted<StepBody> read_step_body(const ServerRequest& req) { return extract(req, kStepFields, "struct StepBody"); }
Extracted<AnnounceBody> read_announce_body(const ServerRequest& req) {
  return extract(req, kAnnounceFields, "struct AnnounceBody");
}
Extracted<OverviewBody> read_overview_body(const ServerRequest& req) {
  return extract(req, kOverviewFields, "struct OverviewBody");
}
Extracted<MutedBody> read_muted_body(const ServerRequest& req) { return extract(req, kMutedFields, "struct MutedBody"); }
Extracted<VisibleBody> read_visible_body(const ServerRequest& req) {
  return extract(req, kVisibleFields, "struct VisibleBody");
}

std::optional<ServerResponse> check_request_origin(const ServerRequest& req, std::string_view own_name) {
  const std::string* host = find_header(req.headers, "host");
  std::string_view name = host ? host_name_part(*host) : std::string_view();
  // The computer's own name also counts with ".local", the form phones find it by on the local network.
  bool own = !own_name.empty() &&
             (ascii_iequals(name, own_name) || ascii_iequals(name, std::string(own_name) + ".local"));
  // A missing Host header fails here, whatever the method.
  bool host_ok = host && (is_ipv4(name) || ascii_iequals(name, "localhost") || own);
  if (host_ok && req.method == "POST") {
    const std::string* origin = find_header(req.headers, "origin");
    host_ok = !origin || ascii_iequals(*origin, "http://" + *host);
  }
  if (host_ok) return std::nullopt;
  return api_error(403, "Only pages of this computer's own address may use the phone remote.");
}

std::optional<ServerResponse> check_request_origin(const ServerRequest& req) {
  return check_request_origin(req, own_host_name());
}
