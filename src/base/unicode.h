#pragma once
// Just enough Unicode for Gurmukhi lines and typed queries: the White_Space set that separates words, and
// the letter-or-digit test that cuts English queries.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/utf8.h"

// The Unicode White_Space property.
bool is_white_space(char32_t c);
// Alphabetic, or a number (General_Category Nd, Nl, No).
bool is_alphanumeric(char32_t c);

std::string_view trim_white_space(std::string_view text);
// The pieces between runs of white space; empty pieces are dropped.
std::vector<std::string_view> split_white_space(std::string_view text);

struct UnicodeRange {
  char32_t first;
  char32_t last;
};
extern const UnicodeRange kAlphanumericRanges[];
extern const size_t kAlphanumericRangeCount;
