/*
 * Decides what counts as well-formed UTF-8 and builds decoding, checking and repair on that
 * decision. utf8_lead gives the limits for a lead byte, and well_formed_length applies them to the
 * bytes that follow without reading past the end. The functions that take a position need it to be
 * inside the text.
 */
#include "base/utf8.h"

namespace {

// Length of the well-formed sequence at `i`, or 0 when there is none.
size_t well_formed_length(std::string_view s, size_t i) {
  auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return 1;
  Utf8Lead lead = utf8_lead(c);
  if (lead.continuation < 0 || s.size() - i <= size_t(lead.continuation)) return 0;
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  if (byte(1) < lead.low || byte(1) > lead.high) return 0;
  for (int k = 2; k <= lead.continuation; ++k)
    if ((byte(k) & 0xC0) != 0x80) return 0;
  return size_t(lead.continuation) + 1;
}

}  // namespace

// ASCII also gets -1, as do stray continuation bytes, 0xC0, 0xC1 and everything above 0xF4;
// callers must deal with ASCII themselves.
Utf8Lead utf8_lead(unsigned char c) {
  if (c >= 0xC2 && c <= 0xDF) return {1, 0x80, 0xBF};
  if (c == 0xE0) return {2, 0xA0, 0xBF};
  if (c == 0xED) return {2, 0x80, 0x9F};
  if (c >= 0xE1 && c <= 0xEF) return {2, 0x80, 0xBF};
  if (c == 0xF0) return {3, 0x90, 0xBF};
  if (c >= 0xF1 && c <= 0xF3) return {3, 0x80, 0xBF};
  if (c == 0xF4) return {3, 0x80, 0x8F};
  return {-1, 0, 0};
}

CodePoint decode_at(std::string_view text, size_t pos) {
  size_t len = well_formed_length(text, pos);
  if (len == 0) return {0xFFFD, 1};
  auto c = static_cast<unsigned char>(text[pos]);
  if (len == 1) return {c, 1};
  // The shift leaves just the lead's payload bits: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes. E0 A8
  // 95 gives 0, then 0x28, then 0x28 * 64 + 0x15 = U+0A15.
  char32_t cp = c & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[pos + k]) & 0x3F);
  return {cp, len};
}

bool is_valid_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t len = well_formed_length(s, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

// For E2 82 followed by "A" the answer is 2: the two bytes could have begun a character, and the
// "A" is left to be read on its own.
size_t utf8_char_length(std::string_view s, size_t i) {
  Utf8Lead lead = utf8_lead(static_cast<unsigned char>(s[i]));
  if (lead.continuation < 0) return 1;
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  if (i + 1 >= s.size() || byte(1) < lead.low || byte(1) > lead.high) return 1;
  size_t k = 2;
  while (k <= size_t(lead.continuation) && i + k < s.size() && (byte(k) & 0xC0) == 0x80) ++k;
  return k;
}

std::string repair_utf8(std::string_view s) {
  if (is_valid_utf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  for (size_t i = 0; i < s.size();) {
    size_t len = well_formed_length(s, i);
    if (len > 0) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      i += utf8_char_length(s, i);
    }
  }
  return out;
}
