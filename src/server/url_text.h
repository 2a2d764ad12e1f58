#pragma once
// Texts taken from addresses and headers: percent escapes, form-encoded queries, and UTF-8 read leniently.
#include <map>
#include <optional>
#include <string>
#include <string_view>

// Length of the character at `i`; an ill-formed run counts as one replacement character, as long as its
// longest start that could still have become a character.
size_t utf8_char_length(std::string_view s, size_t i);
// Every ill-formed run replaced by U+FFFD.
std::string utf8_lossy(std::string_view s);
// "%" and two hexadecimal digits become that byte; any other "%" and every "+" stay as they are.
std::string percent_decode(std::string_view s);
// Pairs joined by "&", "+" read as a space, escapes decoded; the last of a repeated key wins.
std::map<std::string, std::string> parse_form(std::string_view query);
// One path segment percent-decoded; none when the result is not UTF-8 text.
std::optional<std::string> decode_path_segment(std::string_view segment);
