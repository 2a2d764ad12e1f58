#pragma once
// UTF-8, written once: checking, walking by code point, and repairing text from outside.
#include <cstddef>
#include <string>
#include <string_view>

// What may follow a lead byte: how many continuation bytes, and the range of the first of them (the others
// are 0x80..0xBF). This range rules out overlong forms, surrogates and anything above U+10FFFF.
struct Utf8Lead {
  int continuation;  // -1: not a lead byte
  unsigned char low, high;
};
Utf8Lead utf8_lead(unsigned char c);

struct CodePoint {
  char32_t value;  // U+FFFD for a byte that does not start a well-formed sequence
  size_t length;   // bytes taken from the text, at least 1
};

// The code point that starts at `pos` (pos < text.size()). Malformed bytes are taken one at a time.
CodePoint decode_at(std::string_view text, size_t pos);

// True when `s` is well-formed UTF-8.
bool is_valid_utf8(std::string_view s);

// Length of the character at `i`; an ill-formed run counts as one replacement character, as long as its
// longest start that could still have become a character.
size_t utf8_char_length(std::string_view s, size_t i);

// `s` with every ill-formed run replaced by U+FFFD.
std::string repair_utf8(std::string_view s);
