// Checking pack files, the base-pack import and the streamed book-pack import.
#include <gtest/gtest.h>

#include "packs/base_pack.h"
#include "packs/pack_download.h"
#include "packs/source_pack.h"
#include "packs_fixture.h"

using nlohmann::json;

namespace {

std::string verse_line(int64_t id, const std::string& english = "light") {
  json v = {{"id", id}, {"shabadId", 7}, {"page", 1}, {"line", 1}, {"ascii", "Awid"}, {"uni", "ਆਦਿ ਸਚੁ"},
            {"tr", {{"en", {{"bdb", english}}}}}, {"tl", json::object()}, {"vis", json::object()},
            {"writer", "w"}, {"raag", "r"}};
  return v.dump();
}

// verify_pack_file returns nothing for a good file and a sentence naming the file otherwise. Size
// and digest must both match: one byte more in the data or in the entry is refused even when the
// other value is right, and an empty file passes if the entry says 0 bytes.
TEST(VerifyPackFile, SizeAndLowerCaseDigest) {
  const std::string bytes = "pack bytes";
  const std::string digest = sha256_hex(bytes);
  // The digest is compared as lower-case text, so the same digest in capitals counts as damage.
  std::string upper = digest;
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  std::string changed = bytes;
  changed[0] = 'P';
  const struct {
    std::string bytes;
    File entry;
    bool ok;
  } cases[] = {
      {bytes, {"p/G.gz", bytes.size(), digest}, true},
      {bytes, {"p/G.gz", bytes.size(), upper}, false},
      {changed, {"p/G.gz", bytes.size(), digest}, false},
      {bytes + "x", {"p/G.gz", bytes.size(), digest}, false},
      {bytes, {"p/G.gz", bytes.size() + 1, digest}, false},
      {"", {"p/G.gz", 0, sha256_hex("")}, true},
  };
  for (const auto& c : cases) {
    auto result = verify_pack_file(c.bytes, c.entry);
    // An empty optional means success, hence the negation before comparing with `ok`.
    EXPECT_EQ(!result, c.ok) << c.entry.sha256;
    if (result) EXPECT_EQ(*result, "p/G.gz arrived damaged");
  }
}

// Each test gets its own PackCore, so its database starts empty and rows seen later come from
// imports of the same test.
class BasePackTest : public testing::Test {
 protected:
  // Returns nothing on success and the error text on failure, as import_base_pack does.
  std::optional<std::string> import(const std::string& text) { return import_base_pack(*pc.core, gzip(text)); }
  PackCore pc;
};

// A field of the wrong type is treated like an absent one and takes its default; it does not fail
// the pack. The bani id 3.0 is a floating number, so it is stored as 0, and the verse id
// 9223372036854775808.0 becomes 0 in the same way. A verse with id 0 is dropped, while a bani with
// id 0 is kept.
TEST_F(BasePackTest, ValueRules) {
  json pack = {
      {"sources", {{{"id", "G"}, {"name_en", "Sri Guru Granth Sahib Ji"}, {"name_pa", "ਸ੍ਰੀ"}}, {{"name_en", 5}}, 7}},
      {"banis", {{{"id", 2}, {"token", "japji"}, {"gurmukhi", "jpu"}, {"uni", "ਜਪੁ"}, {"translit", "Japji"}, {"hindi", "जपु"}},
                 {{"id", 3.0}, {"source", "D"}}}},
      {"verses", {json::parse(verse_line(1)), {{"id", 2}, {"uni", "ਦੂਜੀ"}, {"src", "D"}}, {{"id", 0}}}},
      {"bani_verses", {{{"bani_id", 2}, {"seq", 1}, {"verse_id", 1}, {"para", "3"}, {"sgpc", nullptr}, {"mangal", 5}},
                       {{"bani_id", 2}, {"verse_id", 2}, {"para", 4}, {"header", 1}, {"mangal", "m"}, {"medium", 0}},
                       {{"bani_id", 2}, {"seq", 5}, {"verse_id", 9223372036854775808.0}}}},
  };
  ASSERT_EQ(import(pack.dump()), std::nullopt);
  // This guard lives to the end of the test, so the rows below are read through it and not through
  // pc.count, which takes the lock itself.
  auto db = pc.core->db.lock();
  auto rows = [&](const std::string& sql, int columns) {
    std::vector<std::string> out;
    Query q = (*db)->query(sql);
    while (q.step()) {
      std::string row;
      // NULL is spelled out so that it differs from an empty text; the column rules below depend
      // on that difference.
      for (int i = 0; i < columns; ++i) row += (i ? "|" : "") + (q.is_null(i) ? std::string("NULL") : q.text(i));
      out.push_back(row);
    }
    return out;
  };
  // The record whose name is the number 5 is stored with empty texts, and the bare 7 adds no row
  // of its own.
  EXPECT_EQ(rows("SELECT id, name_en, name_pa FROM sources ORDER BY id", 3),
            (std::vector<std::string>{"||", "G|Sri Guru Granth Sahib Ji|ਸ੍ਰੀ"}));
  // A bani without a source gets G.
  EXPECT_EQ(rows("SELECT id, token, source FROM banis ORDER BY id", 3), (std::vector<std::string>{"0||D", "2|japji|G"}));
  EXPECT_EQ(rows("SELECT id, source FROM verses ORDER BY id", 2), (std::vector<std::string>{"1|G", "2|D"}));
  // The second record has no seq and so gets 0, which sorts it first. The text "3" is no number
  // for para and 5 is no text for mangal, so both are NULL. The flags sgpc, medium, taksal and
  // buddha fall back to 1 when null or absent, but an explicit 0 stays 0.
  EXPECT_EQ(rows("SELECT bani_id, seq, verse_id, para, header, mangal, sgpc, medium, taksal, buddha FROM bani_verses ORDER BY seq", 10),
            (std::vector<std::string>{"2|0|2|4|1|m|1|0|1|1", "2|1|1|NULL|NULL|NULL|1|1|1|1", "2|5|0|NULL|NULL|NULL|1|1|1|1"}));
}

// The second pack names bani 5 twice with bani 8 between. Old rows of bani 5 must go once, at its
// first mention: clearing at each mention would delete seq 7 when seq 9 arrives. Bani 6 is not
// named again and keeps its row, and verse 1 keeps its first text.
TEST_F(BasePackTest, EachNamedBaniIsReplacedOnceAndStoredVersesStay) {
  ASSERT_EQ(import(R"({"verses":[)" + verse_line(1, "old") + R"(],"bani_verses":[
      {"bani_id":5,"seq":0,"verse_id":1},{"bani_id":5,"seq":1,"verse_id":1},{"bani_id":6,"seq":0,"verse_id":1}]})"),
            std::nullopt);
  ASSERT_EQ(import(R"({"verses":[)" + verse_line(1, "new") + R"(],"bani_verses":[
      {"bani_id":5,"seq":7,"verse_id":1},{"bani_id":8,"seq":0,"verse_id":1},{"bani_id":5,"seq":9,"verse_id":1}]})"),
            std::nullopt);
  EXPECT_EQ(pc.count("SELECT COUNT(*) FROM bani_verses WHERE bani_id=5"), 2);
  EXPECT_EQ(pc.count("SELECT COUNT(*) FROM bani_verses WHERE bani_id=5 AND seq IN (7,9)"), 2);
  EXPECT_EQ(pc.count("SELECT COUNT(*) FROM bani_verses WHERE bani_id=6"), 1);
  EXPECT_EQ(pc.count("SELECT COUNT(*) FROM verses WHERE en='old'"), 1);
}

// The whole base pack is one transaction: a failure in the last section also undoes the sections
// written before it.
TEST_F(BasePackTest, AllOrNothing) {
  ASSERT_EQ(import(R"({"sources":[{"id":"G","name_en":"before"}]})"), std::nullopt);
  {
    // The inner block releases the lock before the import. A TEMP trigger belongs to this one
    // database connection, so the import has to write through the same connection for it to fire.
    auto db = pc.core->db.lock();
    (*db)->exec("CREATE TEMP TRIGGER stop_one BEFORE INSERT ON bani_verses WHEN NEW.seq = 2 "
                "BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
  }
  // The trigger lets seq 1 in and aborts on seq 2, so sources, banis, a verse and one bani row
  // have been written by the time the import fails.
  auto failed = import(R"({"sources":[{"id":"G","name_en":"after"},{"id":"D"}],"banis":[{"id":1}],"verses":[)" +
                       verse_line(1) + R"(],"bani_verses":[{"bani_id":1,"seq":1},{"bani_id":1,"seq":2}]})");
  EXPECT_EQ(failed, "disk full");
  // Still one source with its old name: neither the rename of G nor the new D survived.
  EXPECT_EQ(pc.count("SELECT COUNT(*) FROM sources"), 1);
  EXPECT_EQ(pc.count("SELECT COUNT(*) FROM sources WHERE name_en='before'"), 1);
  EXPECT_EQ(pc.count("SELECT COUNT(*) FROM banis") + pc.count("SELECT COUNT(*) FROM verses") +
                pc.count("SELECT COUNT(*) FROM bani_verses"),
            0);
}

// Each case fails at a different stage: unpacking, the UTF-8 check, parsing or the depth limit.
// Several carry a valid source record, which would show up in the count if anything were stored
// before the pack was fully checked.
TEST_F(BasePackTest, DamagedPacksTouchNothing) {
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  std::string corrupt = gzip(R"({"sources":[{"id":"G"}]})");
  // A gzip stream ends with 4 bytes of CRC-32 and 4 bytes of length, so the sixth byte from the
  // end is the third CRC byte. The packed data itself stays intact.
  corrupt[corrupt.size() - 6] ^= 1;  // the CRC-32 of the trailer
  const struct {
    const char* name;
    std::string bytes;
    std::string error;
  } cases[] = {
      {"not gzip", R"({"sources":[{"id":"G"}]})", "invalid gzip header"},
      {"bad checksum", corrupt, "corrupt gzip stream does not have a matching checksum"},
      {"cut short", gzip(R"({"sources":[{"id":"G"}]})").substr(0, 20), "the gzip stream ends too early"},
      {"not UTF-8", gzip("{\"sources\":[{\"id\":\"\xFF\"}]}"), "stream did not contain valid UTF-8"},
      {"not JSON", gzip(R"({"sources":[)"), "parse error"},
      {"two values", gzip("{} {}"), "parse error"},
      {"nested too deep", gzip(R"({"verses":[{"id":1,"tr":)" + deep + "}]}"), "JSON nested deeper than 128 levels"},
  };
  for (const auto& c : cases) {
    auto error = import_base_pack(*pc.core, c.bytes);
    ASSERT_TRUE(error) << c.name;
    // Only a part of the message is compared, since the parser adds its own details.
    EXPECT_NE(error->find(c.error), std::string::npos) << c.name << ": " << *error;
  }
  EXPECT_EQ(pc.count("SELECT COUNT(*) FROM sources"), 0);
  // Valid JSON of an unexpected shape is not an error: a top level that is no object, or a section
  // that is no array, imports nothing.
  EXPECT_EQ(import("{}"), std::nullopt);
  EXPECT_EQ(import("[]"), std::nullopt);
  EXPECT_EQ(import(R"({"sources":{"id":"G"},"verses":"none"})"), std::nullopt);
  EXPECT_EQ(pc.count("SELECT COUNT(*) FROM sources") + pc.count("SELECT COUNT(*) FROM verses"), 0);
}

class SourcePackTest : public testing::Test {
 protected:
  Imported import(const std::string& text, uint32_t verses) {
    // Size and digest are left blank because this import does not check them; that is the work of
    // verify_pack_file. `verses` is the announced count, used for progress.
    File entry{.file = "packs/G.jsonl.gz", .size = 0, .sha256 = "", .verses = verses};
    return import_source_pack(*pc.core, "G", "Sri Guru Granth Sahib Ji", entry, gzip(text));
  }
  PackCore pc;
};

TEST_F(SourcePackTest, LinesAndTheirEnds) {
  // Covers a CRLF end, an empty line, lines of only white space, and a last line without a line
  // break. Blank lines are skipped, so three verses remain.
  const std::string text = verse_line(1) + "\r\n\n   \n" + verse_line(2) + "\n\t\r\n" + verse_line(3, "a\rb");
  Imported done = import(text, 3);
  ASSERT_EQ(done.result, Imported::Result::Finished) << done.error;
  EXPECT_EQ(pc.count("SELECT COUNT(*) FROM verses WHERE source='G'"), 3);
  // The verses carry no `src`, so the importer must have added it to the stored JSON from its
  // source argument.
  EXPECT_EQ(pc.count("SELECT COUNT(*) FROM verses WHERE json_extract(data,'$.src')='G'"), 3);
  auto events = pc.sync_events();
  ASSERT_EQ(events.size(), 1u);
  // The JSON library sorts object keys, so the whole text can be compared.
  EXPECT_EQ(events[0].dump(), R"({"done":3,"message":"Sri Guru Granth Sahib Ji: saving","phase":"book","total":3})");
}

// There is one event per full batch of 4000 and one at the end, even when nothing is left over:
// 8000 lines give 4000, 8000 and 8000 again. The total is the announced 9000, not the number of
// lines read.
TEST_F(SourcePackTest, BatchesOf4000) {
  std::string text;
  for (int i = 1; i <= 8000; ++i) text += verse_line(i) + "\n";
  ASSERT_EQ(import(text, 9000).result, Imported::Result::Finished);
  auto events = pc.sync_events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0]["done"], 4000);
  EXPECT_EQ(events[1]["done"], 8000);
  EXPECT_EQ(events[2]["done"], 8000);
  EXPECT_EQ(events[2]["total"], 9000);
  EXPECT_EQ(pc.count("SELECT COUNT(*) FROM verses"), 8000);

  // With 0 verses announced, two are read but the event says 0 of 1: done stops at the announced
  // count, and total is at least 1.
  ASSERT_EQ(import(verse_line(1) + "\n" + verse_line(2), 0).result, Imported::Result::Finished);
  events = pc.sync_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["done"], 0);
  EXPECT_EQ(events[0]["total"], 1);
}

// Full batches are committed as they go, so a bad line costs only the batch it stands in: verses 1
// to 8000 stay, 8001 is rolled back with the bad line, and 8002 is not reached.
TEST_F(SourcePackTest, AFailingBatchIsRolledBackAlone) {
  std::string text;
  for (int i = 1; i <= 8000; ++i) text += verse_line(i) + "\n";
  // In order: JSON cut short, nesting past the depth limit, a UTF-8 lead byte without its second
  // byte, and a line one byte over the limit. That last one is all spaces, so without the length
  // check it would pass as a blank line.
  const std::string bad_lines[] = {"{\"id\": 9001", "{\"id\":9001,\"tr\":" + std::string(130, '[') + std::string(130, ']') + "}",
                                   "{\"id\":9001,\"uni\":\"\xC3\"}", std::string(kPackLineLimit + 1, ' ')};
  for (const std::string& bad : bad_lines) {
    {
      // Verses from the previous round would otherwise make the count of 8000 prove nothing.
      auto db = pc.core->db.lock();
      (*db)->exec("DELETE FROM verses");
    }
    Imported failed = import(text + verse_line(8001) + "\n" + bad + "\n" + verse_line(8002), 8002);
    EXPECT_EQ(failed.result, Imported::Result::Failed);
    EXPECT_FALSE(failed.error.empty());
    EXPECT_EQ(pc.count("SELECT COUNT(*) FROM verses"), 8000) << failed.error;
    // sync_events also empties the record, so each round counts its own two batch events; a failed
    // import sends no closing one.
    EXPECT_EQ(pc.sync_events().size(), 2u) << failed.error;
  }
}

TEST_F(SourcePackTest, ACancelStopsBeforeTheNextBatch) {
  std::string text;
  for (int i = 1; i <= 5000; ++i) text += verse_line(i) + "\n";
  // The flag is set before the import starts and the import does not clear it. Although 5000 lines
  // contain a full batch, none of it is stored or reported.
  pc.core->sync_cancel_flag = true;
  EXPECT_EQ(import(text, 5000).result, Imported::Result::Cancelled);
  EXPECT_EQ(pc.count("SELECT COUNT(*) FROM verses"), 0);
  EXPECT_TRUE(pc.sync_events().empty());
}

}  // namespace
