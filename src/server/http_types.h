#pragma once
// Requests and answers of the local server in plain form, so the handlers and their tests need no HTTP library.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using HeaderList = std::vector<std::pair<std::string, std::string>>;  // names lower-case, in arrival order

// How much of a request's body arrived.
enum class BodyState { complete, too_large, broken };

struct ServerRequest {
  std::string method;  // "GET", "HEAD", "POST", ...
  std::string path;    // the target before "?", as sent
  std::string query;   // the target after "?", as sent
  HeaderList headers;
  std::string body;
  BodyState body_state = BodyState::complete;
};

struct ServerResponse {
  unsigned status = 200;
  HeaderList headers;  // the handler's own headers, in order; the server adds the framing ones
  std::string body;
};

// The value of the first header of that (lower-case) name, or null.
const std::string* find_header(const HeaderList& headers, std::string_view name);

ServerResponse empty_response(unsigned status);
ServerResponse plain_text_response(unsigned status, std::string text);
ServerResponse bytes_response(std::string_view content_type, std::string body);
