#pragma once
// JSON texts already in the form json_text writes, used as they stand instead of being parsed and written
// again. The test is strict and errs only one way: a text it refuses may still be in that form, and the
// caller then parses it; a text it takes always equals json_text of its parsed value.
#include <optional>
#include <string_view>
#include <vector>

struct WrittenMember {
  std::string_view key;   // the key as it stands between its quotes (it has no escapes)
  std::string_view text;  // the whole member, "key":value
};

// The top-level members of an object text in json_text's form (no white space, the keys of every object
// in order and each once, only the escapes json_text writes besides \u, whole numbers of at most 18 digits,
// strict UTF-8), in their order; none for any other text.
std::optional<std::vector<WrittenMember>> written_object_members(std::string_view text);
