/*
 * Measures nesting on the raw text before any value is built, and turns the JSON library's
 * exceptions into PackError for callers.
 */
#include "packs/pack_json.h"

#include "base/json_depth.h"
#include "packs/gzip_reader.h"

nlohmann::json parse_pack_json(std::string_view text) {
  if (json_nesting_depth(text, kPackDepthLimit) > kPackDepthLimit)
    throw PackError("JSON nested deeper than " + std::to_string(kPackDepthLimit) + " levels");
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    throw PackError(e.what());
  }
}
