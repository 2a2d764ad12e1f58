// The answer to get_section written from the stored texts as they stand: the same bytes as the section
// parsed whole and written again, whatever the stored rows hold.
#include <gtest/gtest.h>

#include "base/json_text.h"
#include "base/json_written.h"
#include "db/sections.h"
#include "db_fixture.h"
#include "support.h"

using nlohmann::json;

namespace {

// A text taken as written must be exactly what json_text writes of it, and its members must make it up.
void expect_taken_as_written(const std::string& text) {
  auto members = written_object_members(text);
  ASSERT_TRUE(members) << text;
  json value = json::parse(text);
  EXPECT_EQ(json_text(value), text);
  std::string joined = "{";
  for (const auto& m : *members) {
    if (joined.size() > 1) joined += ',';
    joined += m.text;
    EXPECT_TRUE(value.contains(std::string(m.key))) << m.key;
  }
  EXPECT_EQ(joined + "}", text);
  EXPECT_EQ(members->size(), value.size()) << text;
}

TEST(JsonWritten, TakesWhatJsonTextWritesAndRefusesTheRest) {
  const std::string written[] = {
      "{}",
      R"({"a":1,"b":[true,false,null,{"c":"d"},[]],"e":-12,"f":{}})",
      R"({"id":9,"uni":"ਸੋਚੈ ਸੋਚਿ ਨ ਹੋਵਈ","x":"a\"b\\c\n\t\r\b\f"})",
      "{\"\":0,\"A\":1,\"a\":\"\x7f\",\"\xc3\xa9\":\"\xf0\x9f\x99\x8f\"}",  // byte order: "" < A < a < é
      R"({"n":999999999999999999,"z":-999999999999999999,"zero":0})",
  };
  for (const auto& text : written) expect_taken_as_written(text);

  const std::string refused[] = {
      " {\"a\":1}", "{\"a\": 1}", "{\"a\":1}\n", "\xEF\xBB\xBF{\"a\":1}",                // white space, a byte-order mark
      R"({"b":1,"a":2})", R"({"a":1,"a":2})", R"({"a":{"d":1,"c":2}})", R"({"a":[{"y":1,"x":2}]})",  // key order
      R"({"a":"\/"})", R"({"a":"\u0041"})", R"({"a":"\u001f"})", R"({"a\n":1})",       // escapes
      R"({"a":1.0})", R"({"a":1e2})", R"({"a":-0})", R"({"a":1234567890123456789})",   // numbers written otherwise
      R"({"a":01})", R"({"a":-})", R"({"a":tru})", "{\"a\":\"\xff\"}", "{\"a\":\"\xed\xa0\x80\"}",  // not JSON
      R"({"a":1,})", R"({"a"})", "{", "", R"([{"a":1}])", R"("a")", R"({"a":1}x)", R"({"a":"b)",
      std::string(100, '[') + std::string(100, ']'),
      "{\"a\":" + std::string(100, '[') + std::string(100, ']') + "}",  // deeper than it looks
  };
  for (const auto& text : refused) EXPECT_FALSE(written_object_members(text)) << text;
}

// Every one-byte change of a written text: whatever is taken is still exactly as json_text writes it.
TEST(JsonWritten, NeverTakesATextWrittenOtherwise) {
  const std::string seed = R"({"a":[1,-20,{"b":"x\"y","c":null}],"bb":"ਜਪੁ","c":true,"d":{"e":false}})";
  const std::string bytes = " \"\\,:{}[]-0.1e/abcu\x7f\xa0\xe0";
  size_t taken = 0, cases = 0;
  auto check = [&](const std::string& text) {
    ++cases;
    if (!written_object_members(text)) return;
    ++taken;
    expect_taken_as_written(text);
  };
  each_one_byte_edit(seed, bytes, check);
  EXPECT_GT(taken, 0u);
  EXPECT_LT(taken, cases);
}

// Stored rows of every shape: as store_verse writes them, and written by hand in forms it never writes.
TEST(SectionText, SameBytesAsTheSectionWrittenWhole) {
  TempDb t;
  t.add(1, "G", 1, 1, 1, "ਇਕ", {{"writer", "W"}, {"raag", "R"}, {"tr", {{"en", {{"a", "One \"quoted\""}}}}}});
  for (int64_t id = 2; id <= 12; ++id) t.add(id, "G", 1, id, 1, "ਲਾਈਨ");
  t.add(13, "G", 2, 1, 2, "ਛੇ");
  t.db->exec(R"(
    UPDATE verses SET data = '{"id":2, "uni":"ਦੋ"}' WHERE id = 2;
    UPDATE verses SET data = '{"uni":"ਤਿੰਨ","id":3}' WHERE id = 3;
    UPDATE verses SET data = '{"id":4,"para":5,"uni":"ਚਾਰ","zz":1.5}' WHERE id = 4;
    UPDATE verses SET data = '{"header":1,"id":5,"mangal":"x","para":9,"uni":"ਪੰਜ"}' WHERE id = 5;
    UPDATE verses SET data = '{"id":6,"uni":"a\/b\u0041"}' WHERE id = 6;
    UPDATE verses SET data = '[7]' WHERE id = 7;
    UPDATE verses SET data = '{"id":8,' WHERE id = 8;
    UPDATE verses SET data = '{"a":{"c":1,"b":2},"id":9}' WHERE id = 9;
    UPDATE verses SET data = '{"id":10,"x":-0,"y":12345678901234567890}' WHERE id = 10;
    UPDATE verses SET data = '{"id":"11","id":11,"zzz":[]}' WHERE id = 11;
    UPDATE verses SET data = '{}' WHERE id = 12;
    INSERT INTO banis(id, uni, translit) VALUES (8, 'ਬਾਣੀ', 'Bani "B"');
    INSERT INTO bani_verses(bani_id, seq, verse_id, para, header, mangal, sgpc, taksal) VALUES
      (8, 0, 1, NULL, 1, 'ੴ "x"', 1, 1), (8, 1, 2, 1, 0, NULL, 1, 1), (8, 2, 3, 1, 0, CAST(X'41FF' AS TEXT), 0, 1),
      (8, 3, 4, 2, 0, NULL, 1, 1), (8, 4, 5, 2, 1, NULL, 1, 1), (8, 5, 6, 2, 0, NULL, 1, 1),
      (8, 6, 7, 2, 0, NULL, 1, 1), (8, 7, 8, 2, 0, NULL, 1, 1), (8, 8, 9, 3, 0, NULL, 1, 1),
      (8, 9, 10, 3, 0, NULL, 1, 1), (8, 10, 11, 3, 0, NULL, 1, 1), (8, 11, 12, 3, 0, NULL, 1, 1),
      (8, 12, 13, 4, 0, 'ੴ', 1, 1);)");
  const std::pair<const char*, const char*> sections[] = {
      {"ang", "G:1"}, {"ang", "G:2"}, {"shabad", "1"}, {"shabad", "+2"}, {"bani", "8"}, {"bani", "+8"},
      {"ang", "G:3"}, {"bani", "9"}, {"verse", "1"},
  };
  for (const char* length : {"long", "short"}) {
    for (const auto& [kind, key] : sections) {
      auto section = build_section(*t.db, kind, key, length);
      auto outline = outline_section(*t.db, kind, key, length);
      ASSERT_EQ(outline.has_value(), section.has_value()) << kind << " " << key;
      if (section) {
        EXPECT_EQ(section_text(kind, key, *outline), json_text(*section)) << kind << " " << key;
      }
    }
  }
  // The rows above did reach the answer: every line but the unreadable one, and the array only in the Ang.
  EXPECT_EQ((*build_section(*t.db, "ang", "G:1", "long"))["items"].size(), 11u);
  EXPECT_EQ((*build_section(*t.db, "bani", "8", "long"))["items"].size(), 11u);
}

}  // namespace
