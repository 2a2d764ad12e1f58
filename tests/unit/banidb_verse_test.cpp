// BaniDB's verse object turned into the stored line.
#include <gtest/gtest.h>

#include "banidb/verse.h"

using nlohmann::json;

namespace {

// A row is one call of `verse_from_banidb`: `verse` and `keep_teeka` are its arguments. Keys
// missing from `expected` are not compared by value, so a row says nothing about them.
struct Case {
  const char* name;
  json verse;
  // True keeps the "ft" entry of each language and false drops it: with the shared translation,
  // "pu" becomes {"ft":"Y","ss":"X"} or only {"ss":"X"}.
  bool keep_teeka;
  json expected;  // the keys of the result that the case is about
};

TEST(VerseFromBanidb, Cases) {
  // Holds both shapes a language can take. "pu" is an object of sources, where "ss" is reduced to
  // its unicode text "X" and its gurmukhi is dropped; "es" is a bare string and passes through as
  // "Z".
  const json translation = {{"pu", {{"ss", {{"gurmukhi", "a"}, {"unicode", "X"}}}, {"ft", "Y"}}}, {"es", "Z"}};
  // An expected empty object has to be written json::object(), because empty braces would make a
  // null.
  const std::vector<Case> cases = {
      {"commentary left out", {{"translation", translation}}, false,
       {{"tr", {{"es", "Z"}, {"pu", {{"ss", "X"}}}}}}},
      {"commentary kept", {{"translation", translation}}, true,
       {{"tr", {{"es", "Z"}, {"pu", {{"ft", "Y"}, {"ss", "X"}}}}}}},
      {"commentary left out in every language", {{"translation", {{"en", {{"ft", "Y"}, {"ms", "M"}}}}}}, false,
       {{"tr", {{"en", {{"ms", "M"}}}}}}},
      {"a source object without unicode, a null source, other values copied",
       {{"translation", {{"en", {{"bdb", {{"gurmukhi", "g"}}}, {"ms", nullptr}, {"n", 3}, {"u", {{"unicode", nullptr}}},
                                  {"l", json::array({1})}}}}}},
       false, {{"tr", {{"en", {{"l", json::array({1})}, {"n", 3}}}}}}},
      {"a unicode value of another type is copied", {{"translation", {{"en", {{"x", {{"unicode", 5}}}}}}}}, false,
       {{"tr", {{"en", {{"x", 5}}}}}}},
      {"a null language stays null", {{"translation", {{"hi", nullptr}, {"es", 7}}}}, false,
       {{"tr", {{"es", 7}, {"hi", nullptr}}}}},
      {"translation not an object", {{"translation", "text"}}, false, {{"tr", json::object()}}},
      {"no translation", json::object(), false, {{"tr", json::object()}, {"tl", json::object()}}},
      {"transliterations: only strings of the four", {{"transliteration", {{"en", "e"}, {"hi", 4}, {"es", "s"}, {"english", "x"}}}},
       false, {{"tl", {{"en", "e"}}}}},
      {"all four transliterations", {{"transliteration", {{"ipa", "i"}, {"ur", "u"}, {"hi", "h"}, {"en", "e"}}}}, false,
       {{"tl", {{"en", "e"}, {"hi", "h"}, {"ipa", "i"}, {"ur", "u"}}}}},
      {"no verse", {{"verseId", 5}}, false, {{"ascii", nullptr}, {"uni", nullptr}, {"id", 5}}},
      {"plain keys copied whatever their type",
       {{"verseId", "7"}, {"shabadId", 2}, {"pageNo", 1.5}, {"lineNo", 3}, {"verse", {{"gurmukhi", "a"}, {"unicode", "b"}}},
        {"visraam", {{"sttm", json::array()}}}, {"writer", {{"english", "W"}}}, {"raag", "not an object"}},
       false,
       {{"id", "7"}, {"shabadId", 2}, {"page", 1.5}, {"line", 3}, {"ascii", "a"}, {"uni", "b"},
        {"vis", {{"sttm", json::array()}}}, {"writer", "W"}, {"raag", nullptr}}},
      {"not an object at all", json::array({1, 2}), false, {{"id", nullptr}, {"tr", json::object()}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const json got = verse_from_banidb(c.verse, c.keep_teeka);
    // The exact count and the eleven names below together rule out both extra and missing keys. A
    // wrong count ends the test, so later rows do not run.
    ASSERT_EQ(got.size(), 11u) << got.dump();
    for (const char* key : {"ascii", "id", "line", "page", "raag", "shabadId", "tl", "tr", "uni", "vis", "writer"})
      EXPECT_TRUE(got.contains(key)) << key;
    // `got` is const, and operator[] on a const json requires the key to exist, so `expected` may
    // name only keys of the result.
    for (const auto& [key, value] : c.expected.items()) EXPECT_EQ(got[key], value) << key << " in " << got.dump();
  }
}

TEST(VerseFromBanidb, KeysInSortedOrder) {
  // The whole text is compared, which fixes the order and also the empty values: "tl" and "tr"
  // fall back to {}, the other nine keys to null.
  EXPECT_EQ(verse_from_banidb(json::object(), false).dump(),
            R"({"ascii":null,"id":null,"line":null,"page":null,"raag":null,"shabadId":null,"tl":{},"tr":{},"uni":null,"vis":null,"writer":null})");
}

}  // namespace
