/*
 * Turns a JSON value into single-line text, leaving non-ASCII characters unescaped.
 */
#include "base/json_text.h"

std::string json_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
