// Writing verses and their derived columns, and the meta table.
#include <gtest/gtest.h>

#include "base/utf8.h"
#include "db/verse_store.h"
#include "db_fixture.h"

using nlohmann::json;

namespace {

// Each test opens its own empty TempDb, writes through store_verse, meta_set or
// rebuild_english_index, and checks the result with plain SQL or meta_get. row_count shows whether
// anything was written at all, while read_row brings one verse back as a Row for column checks.
// Rows stay for the length of a test, so later expectations build on earlier writes.
int64_t row_count(Db& db) {
  Query q = db.query("SELECT COUNT(*) FROM verses");
  q.step();
  return q.int64(0);
}

struct Row {
  std::string source, first, en, data;
  int64_t page, line, shabad;
};

// The braces fill Row by position, so the SELECT list and the fields of Row must keep the same
// order. The step is checked with EXPECT because ASSERT cannot be used in a function that returns
// a value.
Row read_row(Db& db, int64_t id) {
  Query q = db.query("SELECT source, first, en, data, page, line_no, shabad_id FROM verses WHERE id=?1");
  q.bind(1, id);
  EXPECT_TRUE(q.step()) << "no row " << id;
  return {q.text(0), q.text(1), q.text(2), q.text(3), q.int64(4), q.int64(5), q.int64(6)};
}

TEST(StoreVerse, UnusableIdsWriteNothing) {
  TempDb t;
  // 18446744073709551615 is 2^64-1, which parses as an integer but does not fit int64_t. The last
  // two inputs are not objects, so they have no id to look up.
  for (const char* verse : {R"({"uni":"ਸ"})", R"({"id":0})", R"({"id":1.5})", R"({"id":18446744073709551615})",
                            R"({"id":"5"})", R"({"id":null})", R"([1,2])", R"("text")"}) {
    EXPECT_NO_THROW(store_verse(*t.db, json::parse(verse), "G", true)) << verse;
    EXPECT_EQ(row_count(*t.db), 0) << verse;
  }
  // Negative ids and the largest int64_t are usable; only zero is refused among the whole numbers
  // that fit.
  store_verse(*t.db, json::parse(R"({"id":-3})"), "G", false);
  EXPECT_EQ(read_row(*t.db, -3).source, "G");
  store_verse(*t.db, json::parse(R"({"id":9223372036854775807})"), "G", false);
  EXPECT_EQ(row_count(*t.db), 2);
}

TEST(StoreVerse, ReplaceDecidesWhichRowWins) {
  TempDb t;
  store_verse(*t.db, json::parse(R"({"id":5,"uni":"ਸਤਿ","page":1})"), "G", false);
  // With false as the last argument the stored row wins whole: neither the data nor the derived
  // columns take anything from the second verse.
  store_verse(*t.db, json::parse(R"({"id":5,"uni":"ਨਾਮੁ","page":2})"), "D", false);
  Row kept = read_row(*t.db, 5);
  EXPECT_EQ(kept.data, R"({"id":5,"page":1,"src":"G","uni":"ਸਤਿ"})");
  EXPECT_EQ(kept.first, "s");
  store_verse(*t.db, json::parse(R"({"id":5,"uni":"ਨਾਮੁ","page":2})"), "D", true);
  Row replaced = read_row(*t.db, 5);
  EXPECT_EQ(replaced.data, R"({"id":5,"page":2,"src":"D","uni":"ਨਾਮੁ"})");
  EXPECT_EQ(replaced.source, "D");
  EXPECT_EQ(replaced.first, "n");
  EXPECT_EQ(replaced.page, 2);
}

TEST(StoreVerse, ColumnsAndCompactSortedData) {
  TempDb t;
  // The source argument overrides the verse's own src, so "D" is stored as "G". The first column
  // takes one Latin letter per word: four words give "snkp".
  store_verse(*t.db,
              json::parse(R"({"writer":null,"src":"D","uni":"ਸਤਿ ਨਾਮੁ ਕਰਤਾ ਪੁਰਖੁ","shabadId":12,"line":3,
                              "page":"3","id":7,"zz":[1, {"b":2,"a":1}],"ascii":"siq nwmu"})"),
              "G", true);
  Row r = read_row(*t.db, 7);
  EXPECT_EQ(r.source, "G");
  EXPECT_EQ(r.first, "snkp");
  EXPECT_EQ(r.page, 0);  // a text page is no integer
  EXPECT_EQ(r.line, 3);
  EXPECT_EQ(r.shabad, 12);
  EXPECT_EQ(r.data,
            R"({"ascii":"siq nwmu","id":7,"line":3,"page":"3","shabadId":12,"src":"G","uni":"ਸਤਿ ਨਾਮੁ ਕਰਤਾ ਪੁਰਖੁ",)"
            R"("writer":null,"zz":[1,{"a":1,"b":2}]})");
}

TEST(StoreVerse, EnglishColumn) {
  // Values join in key order with one space, and repeats and non-texts are skipped. In the third
  // case the empty a and then X give " X"; 5 is no text, and d repeats a, so no trailing space
  // follows.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"bdb":"A","ms":"A","ssk":"B"})", "A B"},
      {R"({"ssk":"B","bdb":"A"})", "A B"},
      {R"({"a":"","b":"X","c":5,"d":""})", " X"},
      {R"("text")", ""},
      {R"({})", ""},
  };
  TempDb t;
  int64_t id = 1;
  for (const auto& [en, expected] : cases) {
    store_verse(*t.db, json{{"id", id}, {"tr", {{"en", json::parse(en)}, {"pu", {{"x", "Y"}}}}}}, "G", true);
    EXPECT_EQ(read_row(*t.db, id).en, expected) << en;
    ++id;
  }
  store_verse(*t.db, json{{"id", id}, {"tr", "A"}}, "G", true);
  EXPECT_EQ(read_row(*t.db, id).en, "");
}

TEST(StoreVerse, TextThatIsNotUtf8IsStoredReadable) {
  TempDb t;
  // 0xFF never occurs in UTF-8, and 0xC3 opens a two-byte character that is cut short. The JSON
  // library throws on such text when dumping with its default settings.
  json verse = {{"id", 1}, {"uni", std::string("ਸ\xFF")}, {"tr", {{"en", {{"x", std::string("a\xC3")}}}}}};
  EXPECT_NO_THROW(store_verse(*t.db, verse, "G", true));
  Row r = read_row(*t.db, 1);
  EXPECT_TRUE(is_valid_utf8(r.data));
  EXPECT_EQ(json::parse(r.data)["uni"], "ਸ\uFFFD");
  EXPECT_EQ(r.first, "s");
}

TEST(StoreVerse, DatabaseErrorIsReported) {
  TempDb t;
  t.db->exec("DROP TABLE verses");
  EXPECT_THROW(store_verse(*t.db, json{{"id", 1}}, "G", true), DbError);
}

TEST(Meta, GetAndSet) {
  TempDb t;
  EXPECT_EQ(meta_get(*t.db, "synced_at"), std::nullopt);
  meta_set(*t.db, "synced_at", "1");
  meta_set(*t.db, "synced_at", "2");
  EXPECT_EQ(meta_get(*t.db, "synced_at"), "2");
  // X'35' is a blob holding the byte of the character 5; a value that is not text reads as absent,
  // like NULL.
  t.db->exec("INSERT INTO meta(k,v) VALUES ('n', X'35'), ('z', NULL)");
  EXPECT_EQ(meta_get(*t.db, "n"), std::nullopt);
  EXPECT_EQ(meta_get(*t.db, "z"), std::nullopt);
  // Without the table both meta calls stay quiet, whereas store_verse throws DbError.
  t.db->exec("DROP TABLE meta");
  EXPECT_EQ(meta_get(*t.db, "synced_at"), std::nullopt);
  EXPECT_NO_THROW(meta_set(*t.db, "synced_at", "3"));
}

TEST(EnglishIndex, RebuiltFromTheEnColumn) {
  TempDb t;
  t.add(1, "G", 1, 1, 1, "ਸ", {{"tr", {{"en", {{"bdb", "True Name"}}}}}});
  t.add(2, "G", 1, 2, 1, "ਨ");
  rebuild_english_index(*t.db);
  rebuild_english_index(*t.db);  // a second rebuild replaces, never doubles
  Query q = t.db->query("SELECT rowid FROM en_fts");
  ASSERT_TRUE(q.step());
  EXPECT_EQ(q.int64(0), 1);
  EXPECT_FALSE(q.step());
}

}  // namespace
