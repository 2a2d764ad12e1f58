// First-letter keys, typed first letters and the words of English queries.
#include <gtest/gtest.h>

#include "base/unicode.h"
#include "db/first_letters.h"
#include "db/search.h"

namespace {

struct KeyCase {
  char32_t letter;
  bool nukta_follows;
  std::optional<char> key;
};

TEST(FirstLetterKey, Table) {
  const KeyCase cases[] = {
      {0x0A05, false, 'A'}, {0x0A14, false, 'A'}, {0x0A72, false, 'e'}, {0x0A0F, false, 'e'},
      {0x0A73, false, 'a'}, {0x0A13, false, 'a'}, {0x0A74, false, '<'},
      // The seven letters that a nukta changes.
      {0x0A15, false, 'k'}, {0x0A15, true, std::nullopt}, {0x0A16, false, 'K'}, {0x0A16, true, '^'},
      {0x0A17, false, 'g'}, {0x0A17, true, 'Z'}, {0x0A1C, false, 'j'}, {0x0A1C, true, 'z'},
      {0x0A2B, false, 'P'}, {0x0A2B, true, '&'}, {0x0A32, false, 'l'}, {0x0A32, true, 'L'},
      {0x0A38, false, 's'}, {0x0A38, true, 'S'},
      // Every other letter ignores a following nukta.
      {0x0A18, true, 'G'}, {0x0A19, false, '|'}, {0x0A1E, false, '\\'}, {0x0A23, false, 'x'},
      {0x0A24, false, 'q'}, {0x0A25, true, 'Q'}, {0x0A2F, false, 'X'}, {0x0A30, false, 'r'},
      {0x0A35, false, 'v'}, {0x0A39, false, 'h'}, {0x0A5C, false, 'V'},
      // Precomposed nukta letters give the key of base + nukta, whatever follows.
      {0x0A33, false, 'L'}, {0x0A36, false, 'S'}, {0x0A59, false, '^'}, {0x0A5A, false, 'Z'},
      {0x0A5B, false, 'z'}, {0x0A5E, false, '&'}, {0x0A59, true, '^'},
      // No key: signs, digits, unassigned code points, other scripts.
      {0x0A3C, false, std::nullopt}, {0x0A3E, false, std::nullopt}, {0x0A4C, false, std::nullopt},
      {0x0A4D, false, std::nullopt}, {0x0A70, false, std::nullopt}, {0x0A71, false, std::nullopt},
      {0x0A02, false, std::nullopt}, {0x0A03, false, std::nullopt}, {0x0A51, false, std::nullopt},
      {0x0A67, false, std::nullopt}, {0x0A29, false, std::nullopt}, {0x0A31, false, std::nullopt},
      {0x0A5D, false, std::nullopt}, {0x0A75, false, std::nullopt}, {0x0A76, false, std::nullopt},
      {U'k', false, std::nullopt}, {0x0915, false, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(first_letter_key(c.letter, c.nukta_follows), c.key)
        << std::hex << "U+" << uint32_t(c.letter) << " nukta " << c.nukta_follows;
}

TEST(FirstLetters, OfLines) {
  const std::pair<const char*, const char*> cases[] = {
      {"ਸਤਿ ਨਾਮੁ ਕਰਤਾ ਪੁਰਖੁ", "snkp"},
      {"ੴ ਸਤਿ ਨਾਮੁ", "<sn"},
      {"\u0A59ਾਲਸਾ", "^"},              // precomposed U+0A59
      {"ਖ\u0A3Cਾਲਸਾ", "^"},              // ਖ + nukta
      {"ਕ\u0A3Cਰ", "r"},                 // ਕ with nukta has no key, nor has the nukta
      {"ਾਸ", "s"},                       // a leading vowel sign is passed over
      {"੧ ॥ ਸਤਿ", "s"},                  // digits and signs add nothing
      {"", ""},
      {"  \t ", ""},
      {"ਸਤਿ\u00A0ਨਾਮੁ\u3000ਕਰਤਾ\u2028ਪੁਰਖੁ", "snkp"},  // Unicode white space separates words
      {"ਸਤਿ\u200Cਨਾਮੁ", "s"},            // a zero-width non-joiner is not white space
      {"\xFF\xFEਸਤਿ \xE0\xA8", "s"},     // malformed UTF-8 is passed over
  };
  for (const auto& [uni, keys] : cases) EXPECT_EQ(first_letters(uni), keys) << uni;
}

TEST(TypedFirstLetters, Conversion) {
  const std::pair<const char*, const char*> cases[] = {
      {"ਸਨਕਪ", "snkp"},  {"ਸ ਨ, ਕ੧ਪ", "snkp"}, {"g*s", "g?s"},   {"Kk", "Kk"},
      {"&<\\^|", "&<\\^|"}, {"ਖ\u0A3C", "^"},      {"ਕ\u0A3Cਰ", "r"}, {"ਸn", "sn"},
      {"ਾ", ""},          {"123 .,!?%", ""},     {"ñé ab", "ab"},
  };
  for (const auto& [typed, keys] : cases) EXPECT_EQ(typed_first_letters(typed), keys) << typed;
}

TEST(EnglishWords, CutAtEveryNonLetterOrDigit) {
  using W = std::vector<std::string>;
  const std::pair<const char*, W> cases[] = {
      {"love god", {"love", "god"}},
      {"  love,god!! ", {"love", "god"}},
      {"don't", {"don", "t"}},
      {"naïve café", {"naïve", "café"}},
      {"ਨਾਮੁ ਜਪੁ", {"ਨਾਮੁ", "ਜਪੁ"}},  // vowel signs are alphabetic
      {"x² Ⅻ 42", {"x²", "Ⅻ", "42"}},   // every kind of number counts
      {"a—b_c", {"a", "b", "c"}},
      {"\"AND\" OR", {"AND", "OR"}},
      {"***", {}},
      {"", {}},
  };
  for (const auto& [text, words] : cases) EXPECT_EQ(english_words(text), words) << text;
}

TEST(EnglishWords, FtsTermsQuoteEveryWordAndPrefixTheLast) {
  EXPECT_EQ(fts_terms({"love", "god"}), "\"love\" \"god\"*");
  EXPECT_EQ(fts_terms({"NEAR"}), "\"NEAR\"*");
}

TEST(UnicodeText, TrimAndSplit) {
  EXPECT_EQ(trim_white_space("\u3000\t ਸਤਿ ਨਾਮੁ\u00A0\n"), "ਸਤਿ ਨਾਮੁ");
  EXPECT_EQ(trim_white_space(" \u2029 "), "");
  EXPECT_EQ(split_white_space("a  b\u2003c "), (std::vector<std::string_view>{"a", "b", "c"}));
}

}  // namespace
