/*
 * Walks nested JSON objects by key without throwing on a missing or mistyped step. The other
 * readers all go through field_at, then apply their own type check and their own form of "absent".
 */
#include "banidb/answer_fields.h"

#include "db/verse_store.h"

using nlohmann::json;

const json* field_at(const json& value, std::initializer_list<const char*> path) {
  const json* at = &value;
  for (const char* key : path) {
    if (!at->is_object()) return nullptr;
    // find is used because operator[] on a const object has undefined behaviour for a missing key.
    auto found = at->find(key);
    if (found == at->end()) return nullptr;
    at = &*found;
  }
  return at;
}

json value_at(const json& value, std::initializer_list<const char*> path) {
  const json* at = field_at(value, path);
  return at ? *at : json(nullptr);
}

std::optional<std::string> text_at(const json& value, std::initializer_list<const char*> path) {
  const json* at = field_at(value, path);
  if (!at || !at->is_string()) return std::nullopt;
  return at->get<std::string>();
}

std::optional<int64_t> integer_at(const json& value, std::initializer_list<const char*> path) {
  const json* at = field_at(value, path);
  return at ? json_integer(*at) : std::nullopt;
}

const json& array_at(const json& value, std::initializer_list<const char*> path) {
  // Static, so the returned reference stays valid after the call.
  static const json empty = json::array();
  const json* at = field_at(value, path);
  return at && at->is_array() ? *at : empty;
}
