#pragma once
// Chosen top-level members of a JSON text, read without building the rest of the value.
//
// The text is checked by the rules of nlohmann::json::parse, so exactly the texts it accepts are accepted;
// each chosen member's value is then parsed by it alone, and a key given twice keeps its last value, as in
// a parsed object. Checking is several times faster than parsing a stored verse whole.
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

// None when the text is not valid JSON; null when it is JSON but not an object; otherwise an object with
// those of `keys` that the text has, each with its whole value.
std::optional<nlohmann::json> read_members(std::string_view text, std::initializer_list<std::string_view> keys);
