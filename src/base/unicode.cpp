/*
 * Sorts code points into classes and cuts UTF-8 text at white space. The text functions step with
 * decode_at, which takes at least one byte even from malformed input, so their loops cannot stall.
 * What they return are views into the caller's text.
 */
#include "base/unicode.h"

#include <algorithm>

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// upper_bound finds the first range that starts after `c`, so only the range before it can hold
// `c`. This needs the table sorted by `first` without overlaps.
bool is_alphanumeric(char32_t c) {
  const UnicodeRange* end = kAlphanumericRanges + kAlphanumericRangeCount;
  const UnicodeRange* it =
      std::upper_bound(kAlphanumericRanges, end, c, [](char32_t v, const UnicodeRange& r) { return v < r.first; });
  return it != kAlphanumericRanges && c <= (it - 1)->last;
}

std::string_view trim_white_space(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    CodePoint cp = decode_at(text, begin);
    if (!is_white_space(cp.value)) break;
    begin += cp.length;
  }
  // `end` moves only past characters that are not white space, so inner spaces survive and
  // trailing ones drop off.
  size_t end = begin;
  for (size_t pos = begin; pos < text.size();) {
    CodePoint cp = decode_at(text, pos);
    pos += cp.length;
    if (!is_white_space(cp.value)) end = pos;
  }
  return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> words;
  size_t start = 0;
  for (size_t pos = 0; pos < text.size();) {
    CodePoint cp = decode_at(text, pos);
    if (is_white_space(cp.value)) {
      if (pos > start) words.push_back(text.substr(start, pos - start));
      start = pos + cp.length;
    }
    pos += cp.length;
  }
  if (text.size() > start) words.push_back(text.substr(start));
  return words;
}
