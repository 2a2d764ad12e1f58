#pragma once
// The Gurmukhi first-letter keys: one ASCII character per letter, shared by the `first` column of the
// verses table and by the first-letter search.
#include <optional>
#include <string>
#include <string_view>

inline constexpr char32_t kNukta = 0x0A3C;

// The key of one letter; `nukta_follows` tells whether U+0A3C comes right after it. None for every
// character that is not a keyed letter (vowel signs, the nukta, digits, signs, other scripts).
std::optional<char> first_letter_key(char32_t letter, bool nukta_follows);

// The key of the first keyed letter of every word of a Gurmukhi line, run together.
std::string first_letters(std::string_view uni);
