// What the local server takes from a request before any handler works: the route, the JSON body of the
// phone remote's changes, its query, and who may call the API at all.
#include <gtest/gtest.h>

#include "base/url_text.h"
#include "server/api_input.h"
#include "server/router.h"

namespace {

// Builds a POST by hand. An empty type leaves the content-type header out altogether, which
// differs from sending an empty one. The body state is set directly, so a too-large or broken
// transfer can be tested without any network traffic.
ServerRequest post(std::string body, std::string type = "application/json", BodyState state = BodyState::complete) {
  ServerRequest r;
  r.method = "POST";
  if (!type.empty()) r.headers.emplace_back("content-type", type);
  r.body = std::move(body);
  r.body_state = state;
  return r;
}

// Extracted<T> holds either the value that was read or the response that refuses it. Success is
// mapped to 200 here so that a table needs only one status column; no handler runs.
template <class T>
unsigned status_of(const Extracted<T>& e) {
  return std::holds_alternative<T>(e) ? 200u : std::get<ServerResponse>(e).status;
}

struct BodyCase {
  const char* what;
  ServerRequest req;
  unsigned status;
};

// The content type is judged first, then size and transfer, then JSON syntax (400), and last
// whether the value fits the record (422). Two rows pin the order: text/plain with a too-large
// body still gives 415, and a complete body of kApiBodyLimit + 1 spaces gives 413, though spaces
// alone would be 400 if parsed. In array form a surplus element is a 400, while a missing one is a
// 422.
TEST(ApiBody, RefusalsComeInTheirOrderWithTheirStatus) {
  const BodyCase cases[] = {
      {"no content type", post(R"({"visible":true})", ""), 415},
      {"text/plain", post(R"({"visible":true})", "text/plain"), 415},
      {"not JSON even when too big", post("", "text/plain", BodyState::too_large), 415},
      {"charset parameter", post(R"({"visible":true})", "application/json; charset=utf-8"), 200},
      {"+json subtype, any case", post(R"({"visible":true})", "Application/Vnd.Remote+JSON"), 200},
      {"json is not a suffix", post(R"({"visible":true})", "application/jsonx"), 415},
      {"too large", post("", "application/json", BodyState::too_large), 413},
      {"over 2 MiB", post(std::string(kApiBodyLimit + 1, ' '), "application/json"), 413},
      {"transfer broke", post(R"({"visible":)", "application/json", BodyState::broken), 400},
      {"empty", post(""), 400},
      {"not JSON", post("visible=true"), 400},
      {"text after the value", post(R"({"visible":true} x)"), 400},
      {"byte order mark", post("\xEF\xBB\xBF{\"visible\":true}"), 400},
      {"array too long", post("[true, 1]"), 400},
      {"repeated field", post(R"({"visible":true,"visible":true})"), 422},
      {"missing field", post(R"({})"), 422},
      {"wrong type", post(R"({"visible":"yes"})"), 422},
      {"not an object", post(R"("visible")"), 422},
      {"empty array", post("[]"), 422},
      {"unknown field skipped", post(R"({"visible":false,"extra":[1,{"a":2}]})"), 200},
      {"array form", post("[true]"), 200},
  };
  for (const auto& c : cases) {
    auto got = read_visible_body(c.req);
    EXPECT_EQ(status_of(got), c.status) << c.what;
    // get_if returns null for the rows that succeed, so the header check runs for refusals only.
    // The whole list is compared, so an extra header fails the test too.
    if (auto* refusal = std::get_if<ServerResponse>(&got)) {
      EXPECT_EQ(refusal->headers, (HeaderList{{"content-type", "text/plain; charset=utf-8"}})) << c.what;
    }
  }
}

// The range is that of a signed 64-bit integer: the lowest value passes, and 9223372036854775808,
// one above the highest, is refused. How the number is written counts as well: 1.0 and 1e2 are
// whole in value but get 422 because of the fraction or exponent.
TEST(ApiBody, IntegersMustBeJsonIntegersOfSixtyFourBits) {
  const std::pair<const char*, unsigned> cases[] = {
      {R"({"delta":1})", 200},
      {R"({"delta":-9223372036854775808})", 200},
      {R"({"delta":9223372036854775808})", 422},
      {R"({"delta":1.0})", 422},
      {R"({"delta":1e2})", 422},
      {R"({"delta":"1"})", 422},
      {R"({"delta":1,"shabad":1})", 422},
      {"[1, true, 3]", 400},
  };
  for (const auto& [body, status] : cases) EXPECT_EQ(status_of(read_step_body(post(body))), status) << body;

  // The array form fills fields by position, so -3 becomes delta. The left-out shabad falls back
  // to false, whereas a missing field in the visible body is refused.
  auto step = std::get<StepBody>(read_step_body(post("[-3]")));
  EXPECT_EQ(step.delta, -3);
  EXPECT_FALSE(step.shabad);
  // In object form the order of the keys does not matter.
  step = std::get<StepBody>(read_step_body(post(R"({"shabad":true,"delta":2})")));
  EXPECT_EQ(step.delta, 2);
  EXPECT_TRUE(step.shabad);
}

TEST(ApiBody, RecordsReadTheirFields) {
  // std::get throws when the reader has refused, so a refusal fails the test here and needs no
  // separate status check. The JSON name verseId fills the member verse_id.
  auto show = std::get<ShowBody>(read_show_body(post(R"({"verseId":7,"kind":"bani","key":"9"})")));
  EXPECT_EQ(show.kind, "bani");
  EXPECT_EQ(show.key, "9");
  EXPECT_EQ(show.verse_id, 7);
  // Two elements are too few for the three fields, and none of them is filled in with a default.
  EXPECT_EQ(status_of(read_show_body(post(R"(["shabad","1"])"))), 422u);

  // A missing field, an explicit null and both array forms all mean "no text", so a client can
  // clear the announcement in any of these ways. An empty array is therefore accepted here but
  // refused for the visible body.
  for (const char* cleared : {"{}", R"({"text":null})", "[null]", "[]"})
    EXPECT_FALSE(std::get<AnnounceBody>(read_announce_body(post(cleared))).text) << cleared;
  // The spaces at both ends must survive; the reader does not trim.
  EXPECT_EQ(std::get<AnnounceBody>(read_announce_body(post(R"({"text":" Waheguru "})"))).text, " Waheguru ");

  // The list is taken as sent: "en" and "EN" stay two entries, with no change of case.
  EXPECT_EQ(std::get<MutedBody>(read_muted_body(post(R"({"muted":["en","EN"]})"))).muted,
            (std::vector<std::string>{"en", "EN"}));
  // One element of the wrong type refuses the whole list instead of being dropped.
  EXPECT_EQ(status_of(read_muted_body(post(R"({"muted":["en",1]})"))), 422u);
  EXPECT_TRUE(std::get<OverviewBody>(read_overview_body(post(R"({"on":true})"))).on);
}

// An empty host or origin means that the header is absent. Host is added before origin, because
// the failure message in the test below prints the first header as the host.
ServerRequest request(const char* method, std::string host, std::string origin = "") {
  ServerRequest r;
  r.method = method;
  if (!host.empty()) r.headers.emplace_back("host", host);
  if (!origin.empty()) r.headers.emplace_back("origin", origin);
  return r;
}

// The host may be a dotted IPv4 address, localhost, or this computer's name with or without
// .local, in any letter case and with or without a port. A name that merely starts with the
// computer's name is refused. For POST, an origin that is present must also match the host
// including its port: 4301 against 4300 is refused. A missing origin passes, and GET ignores it.
TEST(RequestOrigin, OnlyThisComputersAddressesMayCall) {
  const std::pair<ServerRequest, bool> cases[] = {
      {request("GET", "127.0.0.1:4300"), true},
      {request("GET", "192.168.1.20:4301"), true},
      {request("GET", "LocalHost:4300"), true},
      {request("GET", "sangat-pc:4300"), true},
      {request("GET", "Sangat-PC"), true},
      {request("GET", "sangat-pc.local:4300"), true},
      {request("GET", "other-pc.local:4300"), false},
      {request("GET", "evil.example:4300"), false},
      {request("GET", "sangat-pc.evil.example:4300"), false},
      {request("GET", "[::1]:4300"), false},
      {request("GET", "1.2.3:4300"), false},
      {request("GET", ""), false},
      {request("POST", "192.168.1.20:4300"), true},
      {request("POST", "192.168.1.20:4300", "http://192.168.1.20:4300"), true},
      {request("POST", "localhost:4300", "http://localhost:4300"), true},
      {request("POST", "127.0.0.1:4300", "http://evil.example"), false},
      {request("POST", "127.0.0.1:4300", "http://127.0.0.1:4301"), false},
      {request("POST", "127.0.0.1:4300", "null"), false},
      {request("GET", "127.0.0.1:4300", "http://evil.example"), true},
  };
  for (const auto& [req, allowed] : cases) {
    // An empty result means the request may go on; otherwise it holds the 403 to send back.
    auto refusal = check_request_origin(req, "sangat-pc");
    EXPECT_EQ(!refusal, allowed) << req.method << " " << (req.headers.empty() ? "" : req.headers[0].second);
    if (refusal) {
      EXPECT_EQ(refusal->status, 403u);
    }
  }
}

// Letter case and a trailing slash both count. A known path with the wrong method gives 405 and
// lists the methods that would work, with HEAD offered wherever GET is. An unknown path gives 404
// without an allow header. The byte from %ff is not valid UTF-8, so that path gives 400 instead of
// 404.
TEST(Router, MatchesPathsExactly) {
  auto routes = server_routes();
  struct Case {
    const char* method;
    const char* path;
    unsigned status;  // 200 = a route was found
    const char* allow;
  };
  const Case cases[] = {
      {"GET", "/viewer", 200, ""},
      {"HEAD", "/viewer", 200, ""},
      {"GET", "/viewer/", 404, ""},
      {"GET", "/api", 404, ""},
      {"GET", "/api/", 404, ""},
      {"POST", "/state", 405, "GET,HEAD"},
      {"GET", "/api/show", 405, "POST"},
      {"HEAD", "/api/show", 405, "POST"},
      {"DELETE", "/media/a.png", 405, "GET,HEAD"},
      {"GET", "/fonts/", 404, ""},
      {"GET", "/fonts/a/b", 404, ""},
      {"GET", "/fonts/%ff", 400, ""},
      {"GET", "/Health", 404, ""},
  };
  for (const auto& c : cases) {
    RouteMatch m = match_route(routes, c.method, c.path);
    EXPECT_EQ(m.route ? 200u : m.refusal.status, c.status) << c.method << " " << c.path;
    // The 400 row is left out, so its body and headers are not pinned here. For a 404 the allow
    // header must be absent, which the comparison below turns into an empty string.
    if (!m.route && c.status != 400) {
      EXPECT_EQ(m.refusal.body, "");
      const std::string* allow = find_header(m.refusal.headers, "allow");
      EXPECT_EQ(allow ? *allow : "", c.allow) << c.path;
    }
  }
  RouteMatch font = match_route(routes, "GET", "/fonts/My%20Font+1.woff2");
  // Stops the test here on failure, since the segment means something only when a route was found.
  ASSERT_TRUE(font.route);
  // %20 is decoded but the plus sign stays, because a plus stands for a space only in form data,
  // as in the query test below.
  EXPECT_EQ(font.segment, "My Font+1.woff2");
}

// In text, + becomes a space, %2B becomes a plus, %zz stays as written because it is not
// hexadecimal, and the three bytes %E0%A8%95 join into one letter. The lone byte %FF is not valid
// UTF-8 and turns into the replacement character. The empty piece between the two & signs does no
// harm.
TEST(FormQuery, DecodesLikeAFormAndKeepsTheLastValue) {
  auto q = parse_form("q=x&q=y&kind=&source&text=a+b%2Bc%zz%E0%A8%95&&bad=%FF");
  EXPECT_EQ(q["q"], "y");
  EXPECT_EQ(q["kind"], "");
  // A name without = still counts as present. Its presence is checked with count because indexing
  // a standard map with a missing key gives an empty string too.
  EXPECT_EQ(q.count("source"), 1u);
  EXPECT_EQ(q["text"], "a b+c%zz\xE0\xA8\x95");
  EXPECT_EQ(q["bad"], "\xEF\xBF\xBD");
  EXPECT_TRUE(parse_form("").empty());
}

}  // namespace
