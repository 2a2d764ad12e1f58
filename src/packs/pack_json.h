#pragma once
// JSON values read from packs. Stored values are later written out by a recursive writer, so nesting is
// bounded here.
#include <nlohmann/json.hpp>
#include <string_view>

inline constexpr int kPackDepthLimit = 128;

// One JSON value with nothing but white space around it. Throws PackError with the reader's text, or for
// nesting deeper than kPackDepthLimit.
nlohmann::json parse_pack_json(std::string_view text);
