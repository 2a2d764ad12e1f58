/*
 * Turns Gurmukhi text into a run of ASCII keys, one per word, through a table built at compile
 * time. first_letters walks each word code point by code point and asks first_letter_key about
 * each, leaving the word at the first key it gets. A word with no keyed letter adds nothing, so
 * the result can be shorter than the number of words.
 */
#include "db/first_letters.h"

#include "base/unicode.h"

namespace {

struct LetterKey {
  char plain;  // 0: no key
  // Zero means no key here too: U+0A15 gives 'k' alone but nothing before a nukta, so
  // first_letters goes on to the next keyed letter of the word.
  char with_nukta;
};

// Keys of U+0A00..U+0A7F by offset; a letter that ignores a following nukta has the same key twice.
constexpr LetterKey same(char k) { return {k, k}; }

struct Table {
  // Offsets that are not set below stay 0. U+0A3C is one of them, so the nukta itself is passed
  // over.
  LetterKey keys[0x80] = {};
  constexpr Table() {
    auto set = [this](char32_t c, LetterKey k) { keys[c - 0x0A00] = k; };
    for (char32_t c : {0x0A05, 0x0A06, 0x0A10, 0x0A14}) set(c, same('A'));
    for (char32_t c : {0x0A07, 0x0A08, 0x0A0F, 0x0A72}) set(c, same('e'));
    for (char32_t c : {0x0A09, 0x0A0A, 0x0A13, 0x0A73}) set(c, same('a'));
    set(0x0A74, same('<'));
    set(0x0A15, {'k', 0});
    set(0x0A16, {'K', '^'});
    set(0x0A17, {'g', 'Z'});
    set(0x0A18, same('G'));
    set(0x0A19, same('|'));
    set(0x0A1A, same('c'));
    set(0x0A1B, same('C'));
    set(0x0A1C, {'j', 'z'});
    set(0x0A1D, same('J'));
    set(0x0A1E, same('\\'));
    set(0x0A1F, same('t'));
    set(0x0A20, same('T'));
    set(0x0A21, same('f'));
    set(0x0A22, same('F'));
    set(0x0A23, same('x'));
    set(0x0A24, same('q'));
    set(0x0A25, same('Q'));
    set(0x0A26, same('d'));
    set(0x0A27, same('D'));
    set(0x0A28, same('n'));
    set(0x0A2A, same('p'));
    set(0x0A2B, {'P', '&'});
    set(0x0A2C, same('b'));
    set(0x0A2D, same('B'));
    set(0x0A2E, same('m'));
    set(0x0A2F, same('X'));
    set(0x0A30, same('r'));
    set(0x0A32, {'l', 'L'});
    set(0x0A33, same('L'));
    set(0x0A35, same('v'));
    set(0x0A36, same('S'));
    set(0x0A38, {'s', 'S'});
    set(0x0A39, same('h'));
    set(0x0A59, same('^'));
    set(0x0A5A, same('Z'));
    set(0x0A5B, same('z'));
    set(0x0A5C, same('V'));
    set(0x0A5E, same('&'));
  }
};

constexpr Table kTable;

}  // namespace

std::optional<char> first_letter_key(char32_t letter, bool nukta_follows) {
  if (letter < 0x0A00 || letter > 0x0A7F) return std::nullopt;
  const LetterKey& k = kTable.keys[letter - 0x0A00];
  char key = nukta_follows ? k.with_nukta : k.plain;
  if (key == 0) return std::nullopt;
  return key;
}

std::string first_letters(std::string_view uni) {
  std::string keys;
  for (std::string_view word : split_white_space(uni)) {
    for (size_t pos = 0; pos < word.size();) {
      CodePoint cp = decode_at(word, pos);
      pos += cp.length;
      // Only peeks, pos stays put; the last letter of a word has nothing after it and takes its
      // plain key.
      bool nukta_follows = pos < word.size() && decode_at(word, pos).value == kNukta;
      if (auto key = first_letter_key(cp.value, nukta_follows)) {
        keys += *key;
        break;
      }
    }
  }
  return keys;
}
