/*
 * Builds the plain responses and looks up headers by a linear scan.
 */
#include "server/http_types.h"

// Names are compared exactly, so the case must match; the pointer lasts only while the list is
// unchanged.
const std::string* find_header(const HeaderList& headers, std::string_view name) {
  for (const auto& [n, v] : headers)
    if (n == name) return &v;
  return nullptr;
}

ServerResponse empty_response(unsigned status) { return ServerResponse{status, {}, {}}; }

ServerResponse plain_text_response(unsigned status, std::string text) {
  return ServerResponse{status, {{"content-type", "text/plain; charset=utf-8"}}, std::move(text)};
}

ServerResponse bytes_response(std::string_view content_type, std::string body) {
  return ServerResponse{200, {{"content-type", std::string(content_type)}}, std::move(body)};
}
