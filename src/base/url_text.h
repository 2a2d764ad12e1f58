#pragma once
// Texts of addresses and headers: percent escapes and form-encoded queries.
#include <map>
#include <optional>
#include <string>
#include <string_view>

// Everything but the unreserved characters (letters, digits, "-", ".", "_", "~") percent-encoded.
std::string percent_encode(std::string_view text);
// "%" and two hexadecimal digits become that byte; any other "%" and every "+" stay as they are.
std::string percent_decode(std::string_view s);
// Pairs joined by "&", "+" read as a space, escapes decoded; the last of a repeated key wins.
std::map<std::string, std::string> parse_form(std::string_view query);
// One path segment percent-decoded; none when the result is not UTF-8 text.
std::optional<std::string> decode_path_segment(std::string_view segment);
