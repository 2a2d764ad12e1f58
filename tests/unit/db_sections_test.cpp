// Sections (Ang, shabad, Bani) with their neighbours, and the small readers they share.
#include <gtest/gtest.h>

#include <limits>

#include "base/json_members.h"
#include "db/sections.h"
#include "db_fixture.h"
#include "support.h"

using nlohmann::json;

namespace {

// The ends of the int64_t range, used both for keys that just fit and for Angs that have no number
// beyond them.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// One optional sign, then ASCII digits to the end of the text; leading zeros are fine, while white
// space or a second sign is not. A number out of range gives no value instead of the nearest
// limit. The lowest value needs care, as its digits without the sign exceed kMax by one.
TEST(KeyInteger, Forms) {
  const std::pair<const char*, std::optional<int64_t>> cases[] = {
      {"7", 7},   {"+7", 7}, {"007", 7}, {"-12", -12}, {"-0", 0},
      {"9223372036854775807", kMax}, {"-9223372036854775808", kMin},
      {"9223372036854775808", std::nullopt}, {"-9223372036854775809", std::nullopt},
      {"", std::nullopt}, {"+", std::nullopt}, {"-", std::nullopt}, {" 7", std::nullopt}, {"7 ", std::nullopt},
      {"7a", std::nullopt}, {"1.0", std::nullopt}, {"+-7", std::nullopt}, {"--7", std::nullopt},
      {"++7", std::nullopt}, {"١", std::nullopt},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(parse_key_integer(text), value) << text;
}

// Keeps the order of the items, so comparing the result checks sorting as well as content.
std::vector<int64_t> item_ids(const json& section) {
  std::vector<int64_t> ids;
  for (const auto& item : section["items"]) ids.push_back(item["id"].get<int64_t>());
  return ids;
}

// Book G Angs 1, 2, 6, 8; book D Ang 1; book B lines without Angs.
struct AngFixture : ::testing::Test {
  TempDb t;
  void SetUp() override {
    // After the id come book, Ang, line number, shabad and text. Ids 1 and 2 have their line
    // numbers swapped, so sorting by id would give a different order from sorting by line.
    t.add(1, "G", 1, 2, 1, "ਦੂਜੀ", {{"writer", "Guru Nanak Dev Ji"}, {"raag", "Jap"}});
    t.add(2, "G", 1, 1, 1, "ਪਹਿਲੀ", {{"writer", "Guru Nanak Dev Ji"}, {"raag", "Jap"}});
    t.add(3, "G", 2, 1, 2, "ਅੰਗ ਦੋ");
    // Angs 3 to 5 and 7 are left out, so a neighbour has to be the nearest stored Ang and not
    // simply the number plus or minus one.
    t.add(4, "G", 6, 1, 3, "ਛੇ");
    t.add(5, "G", 8, 1, 4, "ਅੱਠ");
    t.add(6, "D", 1, 1, 100001, "ਦਸਮ");
    t.add(7, "B", 0, 1, 41028, "ਕਬਿਤ");
    t.add(8, "B", 0, 2, 41029, "ਸਵੈਯੇ");
  }
  std::optional<json> ang(const char* key) { return build_section(*t.db, "ang", key, "long"); }
};

TEST_F(AngFixture, TitleMetaItemsAndNeighbours) {
  auto s = ang("G:1");
  ASSERT_TRUE(s);
  EXPECT_EQ((*s)["kind"], "ang");
  EXPECT_EQ((*s)["title"], "Ang 1");
  EXPECT_EQ((*s)["meta"], "Ang 1, Guru Nanak Dev Ji, Jap");
  EXPECT_EQ(item_ids(*s), (std::vector<int64_t>{2, 1}));  // by line number
  EXPECT_EQ((*s)["prev"], nullptr);
  EXPECT_EQ((*s)["next"], "G:2");
  // Writing the section and reading it back changes nothing, so it holds no value that JSON text
  // would alter.
  EXPECT_EQ(s->dump(), json::parse(s->dump()).dump());
  // The seven members are kind, key, title, meta, prev, next and items; a new one has to be
  // counted here.
  EXPECT_EQ(s->size(), 7u);
}

// The section repeats its own key as typed, zeros included, but builds the neighbours' keys from
// the numbers: G:007 leads to G:6 and G:8. Ang 7 is added halfway through, so the same key is
// tried both without and with stored lines.
TEST_F(AngFixture, NeighbourKeysAreMadeNotCopied) {
  auto s = ang("G:007");
  ASSERT_FALSE(s);  // no Ang 7
  t.add(9, "G", 7, 1, 5, "ਸੱਤ");
  s = ang("G:007");
  ASSERT_TRUE(s);
  EXPECT_EQ((*s)["key"], "G:007");
  EXPECT_EQ((*s)["title"], "Ang 7");
  EXPECT_EQ((*s)["prev"], "G:6");
  EXPECT_EQ((*s)["next"], "G:8");
  EXPECT_EQ((*ang("G:8"))["next"], nullptr);  // the last stored Ang
  EXPECT_EQ((*ang("G:+2"))["prev"], "G:1");
}

TEST_F(AngFixture, NeighboursStayInTheBook) {
  auto d = ang("D:1");
  ASSERT_TRUE(d);
  EXPECT_EQ((*d)["prev"], nullptr);
  EXPECT_EQ((*d)["next"], nullptr);  // G:2 exists, D:2 does not
}

// Book names keep their case, and what follows the first colon must be an integer as a whole,
// which 1:2 and the empty text are not. The last check shows that the kind is matched with case
// too.
TEST_F(AngFixture, KeysThatDoNotFit) {
  for (const char* key : {"g:1", ":1", "G:1:2", "G", "G:", "G: 1", "G:x", "1"}) EXPECT_FALSE(ang(key)) << key;
  EXPECT_FALSE(build_section(*t.db, "Ang", "G:1", "long"));
}

// Ang 0 collects the lines stored without an Ang, here from two different shabads. The meta line
// stays empty because page 0 is not named as an Ang.
TEST_F(AngFixture, PageZeroReadsTheBookWithoutAngs) {
  auto s = ang("B:0");
  ASSERT_TRUE(s);
  EXPECT_EQ(item_ids(*s), (std::vector<int64_t>{7, 8}));
  EXPECT_EQ((*s)["prev"], nullptr);
  EXPECT_EQ((*s)["meta"], "");
}

// No integer lies above kMax or below kMin, so adding or subtracting one to look for a neighbour
// would overflow a signed value. The end must read as no neighbour, while the other side of kMax
// still finds the Ang just below it.
TEST_F(AngFixture, AngsAtTheEndsOfTheIntegerRange) {
  t.add(10, "X", kMax, 1, 0, "ਅੰਤ");
  t.add(11, "X", kMax - 1, 1, 0, "ਅੰਤ");
  auto last = ang("X:9223372036854775807");
  ASSERT_TRUE(last);
  EXPECT_EQ((*last)["next"], nullptr);
  EXPECT_EQ((*last)["prev"], "X:9223372036854775806");
  t.add(12, "Y", kMin, 1, 0, "ਅੰਤ");
  auto first = ang("Y:-9223372036854775808");
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)["prev"], nullptr);
  EXPECT_EQ((*first)["next"], nullptr);
}

// Shabads of G: 1 (Ang 1), 5 (Angs 1-2), 9; a shabad of D whose id lies between; lines without a shabad.
struct ShabadFixture : ::testing::Test {
  TempDb t;
  void SetUp() override {
    t.add(1, "G", 1, 1, 1, "ਇਕ");
    // Shabad 5 spans two Angs and its later line has the lower id, so sorting by id alone would
    // put the second Ang first.
    t.add(2, "G", 2, 1, 5, "ਦੂਜੀ ਅੰਗ ਦੀ");
    t.add(3, "G", 1, 9, 5, "ਪਹਿਲੀ", {{"raag", "Raag Sri"}});
    t.add(4, "G", 3, 1, 9, "ਨੌਂ");
    t.add(5, "D", 1, 1, 7, "ਦਸਮ");
    // Shabad 0 marks a line that belongs to no shabad.
    t.add(6, "G", 4, 1, 0, "ਬਿਨਾ");
    // The extra member replaces the text with null, which gives a shabad whose first line has no
    // title to offer.
    t.add(7, "G", 4, 2, 12, "", {{"uni", nullptr}});
  }
  std::optional<json> shabad(const char* key) { return build_section(*t.db, "shabad", key, "long"); }
};

// Title and meta come from the first line in reading order, id 3, and not from the lowest id.
// Neighbours are searched by shabad id within the same book: 5 goes to 9 past D's 7, and 7, alone
// in D, has none on either side.
TEST_F(ShabadFixture, OrderTitleAndNeighboursInTheBook) {
  auto s = shabad("5");
  ASSERT_TRUE(s);
  EXPECT_EQ(item_ids(*s), (std::vector<int64_t>{3, 2}));  // by Ang, then line
  EXPECT_EQ((*s)["title"], "ਪਹਿਲੀ");
  EXPECT_EQ((*s)["meta"], "Ang 1, Raag Sri");
  EXPECT_EQ((*s)["prev"], "1");
  EXPECT_EQ((*s)["next"], "9");  // D's shabad 7 is passed over
  EXPECT_EQ((*shabad("1"))["prev"], nullptr);
  EXPECT_EQ((*shabad("12"))["next"], nullptr);
  auto d = shabad("7");
  EXPECT_EQ((*d)["prev"], nullptr);
  EXPECT_EQ((*d)["next"], nullptr);
}

TEST_F(ShabadFixture, KeyFormsAndShabadZero) {
  auto s = shabad("+12");
  ASSERT_TRUE(s);
  EXPECT_EQ((*s)["key"], "+12");
  EXPECT_EQ((*s)["title"], nullptr);  // the first line has no uni
  EXPECT_EQ((*s)["prev"], "9");
  // Key 0 opens the lines without a shabad and leads on to 1, but not the other way: shabad 1 has
  // no previous one above, although a line with shabad 0 is stored.
  auto zero = shabad("0");
  ASSERT_TRUE(zero);
  EXPECT_EQ((*zero)["prev"], nullptr);
  EXPECT_EQ((*zero)["next"], "1");
  // The last key is a proper integer with no lines; it fails just like the malformed ones.
  for (const char* key : {"abc", "", "1.0", "99"}) EXPECT_FALSE(shabad(key)) << key;
}

// Bani 2 reads verses 1, 4, 2, 3 by seq, so neither verse id nor para gives its order. Each row's
// four flags say which lengths include it; only verse 1 is in all of them. Bani 3 has a line but
// no translit.
struct BaniFixture : ::testing::Test {
  TempDb t;
  void SetUp() override {
    t.add(1, "G", 1, 1, 1, "ਜਪੁ", {{"header", 7}});
    t.add(2, "G", 1, 2, 1, "ਸੋਚੈ");
    t.add(3, "G", 1, 3, 1, "ਚੁਪੈ");
    t.add(4, "G", 1, 4, 1, "ਭੁਖਿਆ");
    t.db->exec(R"(
      INSERT INTO banis(id, token, gurmukhi, uni, translit, hindi) VALUES
        (2, 'japji', 'jpu', 'ਜਪੁ ਜੀ ਸਾਹਿਬ', 'Jap Ji Sahib', 'जपु'), (3, 't', 'g', 'ਨਾਮ', NULL, 'h');
      INSERT INTO bani_verses(bani_id, seq, verse_id, para, header, mangal, sgpc, medium, taksal, buddha) VALUES
        (2, 0, 1, NULL, 1, 'ੴ', 1, 1, 1, 1),
        (2, 1, 4, 2, 0, NULL, 0, 1, 1, 1),
        (2, 2, 2, 1, 0, NULL, 1, 0, 1, 1),
        (2, 3, 3, 1, 0, NULL, 0, 0, 0, 1),
        (3, 0, 1, 1, 0, NULL, 1, 1, 1, 1);)");
  }
  // A missing section comes back as an empty list, so a test that must tell the two apart calls
  // build_section itself.
  std::vector<int64_t> ids(const char* length) {
    auto s = build_section(*t.db, "bani", "2", length);
    return s ? item_ids(*s) : std::vector<int64_t>{};
  }
};

// short reads the sgpc flag, medium the medium flag, long taksal and extra buddha. Verse 2 has
// medium 0 and the other three 1, so it appears in all but medium. Any other text, including a
// different case or a trailing space, falls back to long.
TEST_F(BaniFixture, LengthChoosesTheLines) {
  using V = std::vector<int64_t>;
  const std::pair<const char*, V> cases[] = {
      {"short", {1, 2}}, {"medium", {1, 4}}, {"long", {1, 4, 2}}, {"extra", {1, 4, 2, 3}},
      {"Long", {1, 4, 2}}, {"", {1, 4, 2}},   {"SHORT", {1, 4, 2}}, {"short ", {1, 4, 2}},
  };
  for (const auto& [length, expected] : cases) EXPECT_EQ(ids(length), expected) << length;
}

// para, header and mangal come from the Bani's row and override what the stored verse says, and
// NULL becomes a JSON null. A Bani has no neighbours, even with another one stored.
TEST_F(BaniFixture, ItemsCarryTheRowsKeys) {
  auto s = build_section(*t.db, "bani", "2", "long");
  ASSERT_TRUE(s);
  EXPECT_EQ((*s)["title"], "ਜਪੁ ਜੀ ਸਾਹਿਬ");
  EXPECT_EQ((*s)["meta"], "Jap Ji Sahib");
  EXPECT_EQ((*s)["prev"], nullptr);
  EXPECT_EQ((*s)["next"], nullptr);
  // Being const, this reference cannot add a missing key on reading, unlike the non-const accesses
  // further down.
  const json& first = (*s)["items"][0];
  EXPECT_EQ(first["header"], 1);  // the stored 7 gives way to the row's value
  EXPECT_EQ(first["para"], nullptr);
  EXPECT_EQ(first["mangal"], "ੴ");
  EXPECT_EQ(first["uni"], "ਜਪੁ");
  EXPECT_EQ((*s)["items"][1]["para"], 2);
  EXPECT_EQ((*s)["items"][1]["mangal"], nullptr);
}

// A Bani needs both names and at least one line of the chosen length. Clearing buddha empties only
// extra; the rows remain and still belong to other lengths.
TEST_F(BaniFixture, NoSectionWithoutNameOrLines) {
  EXPECT_FALSE(build_section(*t.db, "bani", "3", "long"));  // translit NULL
  t.db->exec("UPDATE bani_verses SET buddha = 0 WHERE bani_id = 2");
  EXPECT_FALSE(build_section(*t.db, "bani", "2", "extra"));
  EXPECT_FALSE(build_section(*t.db, "bani", "9", "long"));
}

// Three kinds of damage: a para that is not an integer, a mangal stored as a blob, and a verse
// that is an array. Each costs the whole line, not just the bad value, so only verse 1 is left.
TEST_F(BaniFixture, UnreadableRowsAreLeftOut) {
  t.db->exec(R"(
    UPDATE bani_verses SET para = 1.5 WHERE seq = 1;
    UPDATE bani_verses SET mangal = X'35' WHERE seq = 2;
    UPDATE verses SET data = '[1]' WHERE id = 3;)");
  EXPECT_EQ(ids("extra"), (std::vector<int64_t>{1}));
}

TEST(SectionReaders, DamagedStoredLinesAreSkipped) {
  TempDb t;
  t.add(1, "G", 1, 1, 1, "ਇਕ");
  t.add(2, "G", 1, 2, 1, "ਦੋ");
  t.add(3, "G", 1, 3, 1, "ਤਿੰਨ");
  t.add(4, "G", 1, 4, 1, "ਚਾਰ");
  t.db->exec(R"(
    UPDATE verses SET data = '{"id":' WHERE id = 2;
    UPDATE verses SET data = X'7B7D' WHERE id = 3;
    UPDATE verses SET data = CAST(X'7B22756E69223A2280FF227D' AS TEXT) WHERE id = 4;)");
  auto s = build_section(*t.db, "ang", "G:1", "long");
  ASSERT_TRUE(s);
  EXPECT_EQ(item_ids(*s), (std::vector<int64_t>{1}));
  EXPECT_TRUE(load_verse(*t.db, 1));
  // Id 5 was never stored; to the caller a damaged line and a missing one look the same.
  for (int64_t id : {2, 3, 4, 5}) EXPECT_FALSE(load_verse(*t.db, id)) << id;
  // A statement that fails gives no rows and throws nothing.
  EXPECT_TRUE(query_data_rows(*t.db, "SELECT data FROM no_such_table", {}).empty());
}

// What read_members must give: the chosen members of the value json::parse makes of the text.
std::optional<json> chosen_members(const json& value, std::initializer_list<const char*> keys) {
  // Keeps two cases apart: text that is not JSON gives no value, while JSON that is not an object
  // gives a JSON null.
  if (value.is_discarded()) return std::nullopt;
  if (!value.is_object()) return json(nullptr);
  json chosen = json::object();
  for (const char* key : keys)
    if (value.contains(key)) chosen[key] = value[key];
  // A key absent from the value is absent here too, while a key stored as null stays as null.
  return chosen;
}

// The library's own parse sets the expected result. It keeps the last of a repeated key, so
// {"id":1,"id":2} gives 2, and it turns an integer beyond 64 bits into a floating-point number. It
// refuses 1e400 as out of range yet accepts 1e-400.
TEST(JsonMembers, SameAsTheParsedValue) {
  const std::string cases[] = {
      R"({"id":7,"uni":"ਇਕ","page":1,"writer":"W","raag":"R","tr":{"en":{"a":"x"}},"vis":[{"p":0,"t":"y"}]})",
      R"({"id":1,"id":2,"uni":"a","uni":"b"})",                           // the last of a repeated key
      R"({"uni":{"a":[1,{"b":2}],"a":3,"c":{}},"x":{"id":9,"uni":[]}})",  // nested keys are not members
      R"({"uni":[1,[2,[]],{"k":null}],"uni":"late"})",
      R"({"uni":"early","uni":[1,{"x":[true,false]}]})",
      R"({"\u0069d":4,"uni":"a\u00e9\"\\\/\b\f\n\r\t\ud83d\ude00"})",     // escapes in a key and a text
      R"({"id":-0,"page":-123,"writer":123456789012345678,"raag":1234567890123456789})",
      R"({"id":18446744073709551615,"page":18446744073709551616,"writer":-9223372036854775809,"raag":1.0})",
      R"({"id":1e-400,"page":2E+3,"writer":1.5e3,"raag":null})",
      R"({"id":[],"uni":{},"page":true,"writer":false,"raag":" "})",
      R"({})", R"([{"id":1}])", R"(5)", R"("text")", R"(null)", " \n{\"id\" : 4 ,\r\"uni\":\t\"x\" }\t",
      "\xEF\xBB\xBF{\"id\":3}",                                           // a byte-order mark
      "{\"uni\":\"\xE0\xA8\x87\xF0\x9F\x98\x80\xC2\x80\xED\x9F\xBF\xF4\x8F\xBF\xBF\x7F\"}",  // UTF-8 at the edges
      // Not JSON:
      R"({"id":)", R"({"id":1} x)", R"({"id":1e400})", R"({"id":-1e400})", R"({"id":01})", R"({"id":-})",
      R"({"id":1.})", R"({"id":.5})", R"({"id":+1})", R"({"id":1e})", R"({"id":1,})", R"([1,])", R"({"id" 1})",
      R"({"id":tru})", R"({"id":nul})", R"({id:1})", R"({"id":"\x"})", R"({"id":"\u12"})", R"({"id":"\ud800"})",
      R"({"id":"\udc00"})", R"({"id":"\ud800\u0041"})", "{\"uni\":\"\x80\xFF\"}", "{\"uni\":\"\xC0\xAF\"}",
      "{\"uni\":\"\xE0\x80\x80\"}", "{\"uni\":\"\xED\xA0\x80\"}", "{\"uni\":\"\xF4\x90\x80\x80\"}",
      "{\"uni\":\"\xE0\xA8\"}", "{\"uni\":\"a\tb\"}", std::string("{\"uni\":\"a\0b\"}", 12), "", " ", "{",
      "\xEF\xBB{}", "\xEF\xBB\xBE{}", "\xEF\xBF\xBB{}", " \xEF\xBB\xBF{}", "{}\xEF\xBB\xBF", R"({"a":1}{"b":2})", R"([[[[[]]]]]])",
  };
  for (const auto& text : cases) {
    // The shorter list leaves page, writer and raag unasked for. A fault in such a member must
    // still make the whole text unreadable, so skipping a value includes checking it.
    for (auto keys : {std::initializer_list<const char*>{"id", "uni", "page", "writer", "raag"},
                      std::initializer_list<const char*>{"id", "uni"}}) {
      std::optional<json> read;
      if (keys.size() == 2) read = read_members(text, {"id", "uni"});
      else read = read_members(text, {"id", "uni", "page", "writer", "raag"});
      EXPECT_EQ(read, chosen_members(json::parse(text, nullptr, false), keys)) << text;
    }
  }
}

// Every text one edit away from a few stored lines: dropped bytes, cuts and bytes that matter to JSON put
// in their place. The reader must accept exactly what the library accepts.
TEST(JsonMembers, AcceptsWhatTheLibraryAccepts) {
  const std::string seeds[] = {
      R"({"id":12,"uni":"ਸਤਿ ਨਾਮੁ","tr":{"en":{"bdb":"True \"Name\""}},"vis":[{"p":0,"t":"x"}],"page":-1.5e2})",
      R"([true,false,null,{"a":[]},"\u0041\ud83d\ude00",0,-0.5E-3])",
  };
  // The NUL is added as a single character because a string made from a plain literal would end
  // there and lose the bytes after it.
  const std::string bytes = std::string("\"\\{}[],:0-+.eEu/ tfn1\t") + '\0' + "\x1F\x7F\x80\xBF\xC2\xE0\xED\xEF\xF0\xF4\xF5";
  size_t accepted = 0, cases = 0;
  auto check = [&](const std::string& text) {
    ++cases;
    bool library = json::accept(text);
    // Counts one for each text the library accepts.
    accepted += library;
    EXPECT_EQ(read_members(text, {"id", "uni"}).has_value(), library) << text;
  };
  for (const auto& seed : seeds) {
    // Runs from the empty text to the whole seed; the uncut seed makes sure that something is
    // accepted.
    for (size_t at = 0; at <= seed.size(); ++at) check(seed.substr(0, at));
    each_one_byte_edit(seed, bytes, check);
  }
  // Guards the test itself: if every text were accepted, or none, agreement between the two
  // readers would show little.
  EXPECT_GT(accepted, 0u);
  EXPECT_LT(accepted, cases);
}

// The outline that the snapshot reads holds the same lines as the section, line for line.
TEST(SectionReaders, OutlineMatchesTheSection) {
  TempDb t;
  t.add(1, "G", 1, 1, 1, "ਇਕ", {{"writer", "W"}, {"raag", "R"}});
  t.add(2, "G", 1, 2, 1, "ਦੋ");
  t.add(3, "G", 1, 3, 1, "ਤਿੰਨ");
  t.add(4, "G", 1, 4, 1, "ਚਾਰ");
  t.add(5, "G", 1, 5, 1, "ਪੰਜ");
  t.add(6, "G", 2, 1, 2, "ਛੇ");
  t.db->exec(R"(
    UPDATE verses SET data = '[4,{"id":4}]' WHERE id = 4;
    UPDATE verses SET data = '{"id":"2","uni":{"a":1},"id":2,"header":9}' WHERE id = 2;
    UPDATE verses SET data = '{"id":3,' WHERE id = 3;
    INSERT INTO banis(id, uni, translit) VALUES (8, 'ਬਾਣੀ', 'Bani');
    INSERT INTO bani_verses(bani_id, seq, verse_id, para, header, mangal, taksal) VALUES
      (8, 0, 2, 1, 1, 'ੴ', 1), (8, 1, 4, 1, 0, NULL, 1), (8, 2, 3, 1, 0, NULL, 1), (8, 3, 1, NULL, 0, NULL, 1),
      (8, 4, 5, 2, 0, NULL, 0);)");
  const std::pair<const char*, const char*> sections[] = {
      {"ang", "G:1"}, {"ang", "G:2"}, {"shabad", "1"}, {"shabad", "+2"}, {"bani", "8"},
      {"ang", "G:3"}, {"bani", "9"}, {"verse", "1"},
  };
  for (const auto& [kind, key] : sections) {
    auto section = build_section(*t.db, kind, key, "long");
    auto outline = outline_section(*t.db, kind, key, "long");
    // Both must agree on whether there is a section at all. It stops the test on a mismatch, since
    // the outline is read below without another check.
    ASSERT_EQ(outline.has_value(), section.has_value()) << kind << " " << key;
    if (!section) continue;
    EXPECT_EQ(outline->title, (*section)["title"]) << key;
    EXPECT_EQ(outline->meta, (*section)["meta"]) << key;
    EXPECT_EQ(outline->prev, (*section)["prev"]) << key;
    EXPECT_EQ(outline->next, (*section)["next"]) << key;
    const json& items = (*section)["items"];
    // Stops here when the counts differ, because the loop indexes both lists with the same number.
    ASSERT_EQ(outline->items.size(), items.size()) << key;
    for (size_t i = 0; i < items.size(); ++i) {
      // The full line must be obtainable from the outline's item, while its head holds just id and
      // uni, or null for the line that is an array.
      EXPECT_EQ(section_item(outline->items[i]), items[i]) << key << " line " << i;
      EXPECT_EQ(outline->items[i].head, chosen_members(items[i], {"id", "uni"})) << key << " line " << i;
    }
  }
  EXPECT_EQ((*build_section(*t.db, "ang", "G:1", "long"))["items"].size(), 4u);  // the damaged line 3 is out
  EXPECT_EQ((*build_section(*t.db, "bani", "8", "long"))["items"].size(), 2u);  // so is the array on line 4
}

// Joins Ang, writer and raag with commas. The page counts only as an integer above zero, the other
// two only as text. An empty writer is still a text and keeps its place, hence the two commas in a
// row, while null or a number is left out.
TEST(SectionReaders, MetaLine) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"page":12,"writer":"","raag":"Raag Sri"})", "Ang 12, , Raag Sri"},
      {R"({"page":0})", ""},
      {R"({"page":-3,"writer":"W","raag":null})", "W"},
      {R"({"page":"12","raag":"R"})", "R"},
      {R"({"page":5,"writer":3})", "Ang 5"},
      {R"([1])", ""},
  };
  for (const auto& [verse, line] : cases) EXPECT_EQ(meta_line(json::parse(verse)), line) << verse;
}

// A line is a heading when it has fewer than four Gurmukhi words that count, or contains a marker
// such as ਮਃ anywhere. The empty line and the Latin one have none, so they pass as headings. The
// no-break and ideographic spaces must split words: taken as letters, they would leave fewer than
// four and turn that verse into a heading.
TEST(SectionReaders, HeaderLines) {
  const std::pair<const char*, bool> cases[] = {
      {"", true},
      {"ਸਿਰੀਰਾਗੁ ਮਹਲਾ ੧ ॥", true},
      {"ਇਕ ਦੋ ਤਿੰਨ ੧੨੩", true},                  // three Gurmukhi words and a number
      {"ਇਕ ਦੋ ਤਿੰਨ ਮਃ", true},                  // four words, one of them ਮਃ
      {"ਇਕ ਦੋ ਤਿੰਨ ਸਲੋਕੁਮਹਲਾ", true},           // the marker inside a longer word
      {"ਸਤਿ ਨਾਮੁ ਕਰਤਾ ਪੁਰਖੁ", false},
      {"ੴ ੧ ॥ ਸਤਿ ਨਾਮੁ ਕਰਤਾ", true},            // ੴ, digits and dandas do not count
      {"ੲ ੳ ਸਤਿ ਨਾਮੁ ਕਰਤਾ", true},
      {"ਸਤਿ\u00A0ਨਾਮੁ\u3000ਕਰਤਾ\tਪੁਰਖੁ", false},
      {"sat naam karataa purakh", true},
  };
  for (const auto& [text, header] : cases) EXPECT_EQ(is_header_line(text), header) << text;
}

// The label is the first line that is not a heading among the first six, or else the very first
// line. Shabad 1 skips its heading and takes the second line.
TEST(SectionReaders, ShabadLabel) {
  TempDb t;
  t.add(1, "G", 1, 1, 1, "ਸਲੋਕੁ ਮਃ ੧ ॥");
  t.add(2, "G", 1, 2, 1, "ਸੋਚੈ ਸੋਚਿ ਨ ਹੋਵਈ ਜੇ");
  t.add(3, "G", 1, 3, 1, "ਚੁਪੈ ਚੁਪ ਨ ਹੋਵਈ ਜੇ");
  // The loop counter is also the line number, so the one real verse comes seventh, behind six
  // headings.
  for (int i = 0; i < 7; ++i) t.add(10 + i, "G", 2, i, 2, i == 6 ? "ਸੋਚੈ ਸੋਚਿ ਨ ਹੋਵਈ" : "ਰਾਗੁ ਗਉੜੀ");
  t.add(20, "G", 3, 1, 3, "ਪਉੜੀ ॥");
  // Same Ang and line number as the line before, so the expected label also shows that the lower
  // id goes first in a tie.
  t.add(21, "G", 3, 1, 3, "ਦੂਜੀ ॥");
  EXPECT_EQ(shabad_label(*t.db, "1"), "ਸੋਚੈ ਸੋਚਿ ਨ ਹੋਵਈ ਜੇ");
  EXPECT_EQ(shabad_label(*t.db, "2"), "ਰਾਗੁ ਗਉੜੀ");  // the seventh line is not looked at
  EXPECT_EQ(shabad_label(*t.db, "+3"), "ਪਉੜੀ ॥");
  EXPECT_EQ(shabad_label(*t.db, "4"), std::nullopt);
  EXPECT_EQ(shabad_label(*t.db, "x"), std::nullopt);
}

}  // namespace
