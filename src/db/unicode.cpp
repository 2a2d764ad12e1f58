/*
 * Decodes UTF-8 one code point at a time and builds white-space trimming and splitting on that.
 * Each decoded length is at least 1, so the loops get past malformed bytes too. The returned views
 * point into the caller's text, which must outlive them.
 */
#include "db/unicode.h"

#include <algorithm>

// `pos` must lie inside the text. Bytes E0 A8 85 give 0, then 0x28, then 0xA05.
CodePoint decode_at(std::string_view text, size_t pos) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char c = byte(pos);
  if (c < 0x80) return {c, 1};
  size_t len;
  char32_t cp;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2, cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3, cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4, cp = c & 0x07;
  } else {
    return {0xFFFD, 1};
  }
  if (pos + len > text.size()) return {0xFFFD, 1};
  for (size_t k = 1; k < len; ++k) {
    unsigned char cc = byte(pos + k);
    if ((cc & 0xC0) != 0x80) return {0xFFFD, 1};
    cp = (cp << 6) | (cc & 0x3F);
  }
  // E0 80 80 would decode to 0, which has a shorter form, so it is refused like surrogates.
  bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
  if (overlong || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return {0xFFFD, 1};
  return {cp, len};
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_alphanumeric(char32_t c) {
  const UnicodeRange* end = kAlphanumericRanges + kAlphanumericRangeCount;
  // Finds the first range starting after `c`; the one before it is the only candidate, provided
  // the ranges are sorted and do not overlap.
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
  // `end` follows the last character that is not white space, so inner spaces stay.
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
      // For two spaces in a row `pos` equals `start`, so no empty word is added.
      if (pos > start) words.push_back(text.substr(start, pos - start));
      start = pos + cp.length;
    }
    pos += cp.length;
  }
  if (text.size() > start) words.push_back(text.substr(start));
  return words;
}
