#include "packs/pack_json.h"

#include "packs/gzip_reader.h"

namespace {

// The deepest nesting of arrays and objects, strings skipped; stops counting past the limit.
int nesting_depth(std::string_view text) {
  int depth = 0, deepest = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest && (deepest = depth) > kPackDepthLimit) return deepest;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

nlohmann::json parse_pack_json(std::string_view text) {
  if (nesting_depth(text) > kPackDepthLimit)
    throw PackError("JSON nested deeper than " + std::to_string(kPackDepthLimit) + " levels");
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    throw PackError(e.what());
  }
}
