// Sections and search on real Gurbani, built by the corpus fixture of the test run. Search totals are
// checked against counts that the sqlite3 program makes over the same file with plain SQL of its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "base/json_text.h"
#include "base/json_written.h"
#include "db/search.h"
#include "db/sections.h"
#include "db_fixture.h"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

fs::path corpus(const char* size) { return fs::path(TEST_CORPUS_DIR) / size / "packs"; }

// What the base data pack holds besides lines: books, Banis and their line lists.
void import_base(Db& db, const fs::path& file) {
  std::ifstream in(file);
  json base = json::parse(in);
  Transaction tx(db);
  for (const auto& s : base["sources"])
    db.query("INSERT INTO sources(id, name_en, name_pa) VALUES (?1, ?2, ?3)")
        .bind(1, s["id"].get<std::string>())
        .bind(2, s["name_en"].get<std::string>())
        .bind(3, s["name_pa"].get<std::string>())
        .run();
  for (const auto& b : base["banis"]) {
    Query q = db.query("INSERT INTO banis(id, token, gurmukhi, uni, translit, hindi, source) VALUES (?1,?2,?3,?4,?5,?6,?7)");
    q.bind(1, b["id"].get<int64_t>());
    int col = 2;
    for (const char* key : {"token", "gurmukhi", "uni", "translit", "hindi", "source"})
      q.bind(col++, b[key].get<std::string>());
    q.run();
  }
  for (const auto& r : base["bani_verses"]) {
    Query q = db.query(
        "INSERT INTO bani_verses(bani_id, seq, verse_id, para, header, sgpc, medium, taksal, buddha) "
        "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9)");
    int col = 1;
    for (const char* key : {"bani_id", "seq", "verse_id", "para", "header", "sgpc", "medium", "taksal", "buddha"})
      q.bind(col++, r[key].get<int64_t>());
    q.run();
  }
  for (const auto& v : base["verses"]) store_verse(db, v, v["src"].get<std::string>(), false);
  tx.commit();
}

// One number from the sqlite3 program.
int64_t cli_count(const fs::path& db, const std::string& sql) {
  std::string command = "sqlite3 -batch -noheader '" + db.string() + "' \"" + sql + "\"";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return -1;
  char buf[64] = {};
  size_t n = fread(buf, 1, sizeof buf - 1, p);
  int rc = pclose(p);
  EXPECT_EQ(rc, 0) << command;
  return n ? std::stoll(buf) : -1;
}

class SmallCorpus : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!fs::exists(corpus("small") / "verses.jsonl")) return;
    t = new TempDb;
    t->load_jsonl(corpus("small") / "verses.jsonl");
    import_base(*t->db, corpus("small") / "base.json");
    rebuild_english_index(*t->db);  // as a download does once every line is stored
  }
  static void TearDownTestSuite() {
    delete t;
    t = nullptr;
  }
  void SetUp() override {
    if (!t) GTEST_FAIL() << "no test corpus in " << corpus("small") << ": ctest builds it (fixture corpus_small)";
  }
  json section(const char* kind, const char* key) {
    auto s = build_section(*t->db, kind, key, "long");
    return s ? *s : json(nullptr);
  }
  static TempDb* t;
};
TempDb* SmallCorpus::t = nullptr;

TEST_F(SmallCorpus, KnownSections) {
  json ang1 = section("ang", "G:1");
  EXPECT_EQ(ang1["items"].size(), 23u);
  EXPECT_EQ(ang1["items"][0]["uni"], "ੴ ਸਤਿ ਨਾਮੁ ਕਰਤਾ ਪੁਰਖੁ ਨਿਰਭਉ ਨਿਰਵੈਰੁ ਅਕਾਲ ਮੂਰਤਿ ਅਜੂਨੀ ਸੈਭੰ ਗੁਰ ਪ੍ਰਸਾਦਿ ॥");
  EXPECT_EQ(ang1["items"][0]["id"], 1);
  EXPECT_EQ(ang1["prev"], nullptr);
  EXPECT_EQ(ang1["next"], "G:2");
  json shabad1 = section("shabad", "1");
  EXPECT_EQ(shabad1["items"].size(), 10u);
  EXPECT_EQ(shabad1["items"][2]["uni"], "ਆਦਿ ਸਚੁ ਜੁਗਾਦਿ ਸਚੁ ॥");
  EXPECT_EQ(shabad1["title"], ang1["items"][0]["uni"]);
  EXPECT_EQ(shabad1["prev"], nullptr);
  EXPECT_EQ(shabad1["next"], "2");
  json jap = section("bani", "2");
  EXPECT_EQ(jap["title"], "ਜਪੁ ਜੀ ਸਾਹਿਬ");
  EXPECT_EQ(int64_t(jap["items"].size()), cli_count(t->file(), "SELECT COUNT(*) FROM bani_verses WHERE bani_id=2"));
  EXPECT_EQ(jap["items"][0]["id"], 1);
}

TEST_F(SmallCorpus, NeighboursStopAtTheEndOfABook) {
  EXPECT_EQ(section("ang", "G:13")["next"], nullptr);  // the last Ang of G in this subset
  EXPECT_EQ(section("ang", "G:13")["prev"], "G:12");
  EXPECT_EQ(section("ang", "D:1")["prev"], nullptr);
  EXPECT_EQ(section("shabad", "53")["next"], nullptr);  // D's shabads 100001 and up are another book
  EXPECT_EQ(section("shabad", "100001")["prev"], nullptr);
  EXPECT_EQ(section("shabad", "100001")["next"], "100002");
}

TEST_F(SmallCorpus, SearchTotalsMatchAnIndependentCount) {
  struct Case {
    const char* q;
    const char* kind;
    std::optional<std::string> source;
    std::string count_sql;
  };
  const Case cases[] = {
      {"sss", "first_start", {}, "SELECT COUNT(*) FROM verses WHERE substr(first, 1, 3) = 'sss'"},
      {"<snkp", "first_start", {}, "SELECT COUNT(*) FROM verses WHERE substr(first, 1, 5) = '<snkp'"},
      {"ਨਕ", "first_any", {}, "SELECT COUNT(*) FROM verses WHERE instr(first, 'nk') > 0"},
      {"h", "first_start", "G", "SELECT COUNT(*) FROM verses WHERE substr(first, 1, 1) = 'h' AND source = 'G'"},
      {"ਨਾਨਕ", "word", {}, "SELECT COUNT(*) FROM verses WHERE instr(uni, 'ਨਾਨਕ') > 0"},
      {"ਹੁਕਮਿ ਨਾਨਕ", "word", {},
       "SELECT COUNT(*) FROM verses WHERE instr(uni, 'ਨਾਨਕ') > 0 AND instr(uni, 'ਹੁਕਮਿ') > 0"},
      {"nwnk", "word", {}, "SELECT COUNT(*) FROM verses WHERE instr(ascii, 'nwnk') > 0"},
      {"ਅਰੁ", "word", "D", "SELECT COUNT(*) FROM verses WHERE instr(uni, 'ਅਰੁ') > 0 AND source = 'D'"},
      {"Lord", "english", {}, "SELECT COUNT(*) FROM verses WHERE (' ' || lower(en)) GLOB '*[^a-z0-9]lord*'"},
      {"true name", "english", {},
       "SELECT COUNT(*) FROM verses WHERE (' ' || lower(en) || ' ') GLOB '*[^a-z0-9]true[^a-z0-9]*' "
       "AND (' ' || lower(en)) GLOB '*[^a-z0-9]name*'"},
  };
  for (const auto& c : cases) {
    int64_t expected = cli_count(t->file(), c.count_sql);
    json r = search_verses(*t->db, c.q, c.kind, c.source, 0);
    EXPECT_GT(expected, 0) << c.q;
    EXPECT_EQ(r["total"], expected) << c.q << " " << c.kind;
    EXPECT_EQ(r["items"].size(), size_t(std::min<int64_t>(expected, 40))) << c.q;
  }
}

TEST_F(SmallCorpus, PagesWalkTheWholeOrder) {
  json first = search_verses(*t->db, "n", "first_any", std::nullopt, 0);
  int64_t total = first["total"];
  ASSERT_GT(total, 80);
  std::vector<int64_t> ids;
  for (uint64_t page = 0; int64_t(page) * 40 < total; ++page) {
    json result = search_verses(*t->db, "n", "first_any", std::nullopt, page);
    for (const auto& item : result["items"]) ids.push_back(item["id"]);
  }
  ASSERT_EQ(int64_t(ids.size()), total);
  // Lines of G (with Angs) come first, then D, by id within each.
  auto g_end = std::find_if(ids.begin(), ids.end(), [](int64_t id) { return id > 60555; });
  EXPECT_TRUE(std::is_sorted(ids.begin(), g_end));
  EXPECT_TRUE(std::is_sorted(g_end, ids.end()));
}

// The snapshot's light reading of a section gives the same lines as the section, on every Bani at every
// length and on every Ang and shabad of the subset.
// Calls `check` with each section of the subset, every Bani at every length and every Ang and shabad, built
// whole and as its outline; fails where only one of the two is found.
template <class Check>
void for_each_section(Db& db, Check check) {
  std::vector<std::pair<std::string, std::string>> keys;
  for (Query q = db.query("SELECT DISTINCT 'ang', source || ':' || page FROM verses UNION ALL "
                          "SELECT DISTINCT 'shabad', shabad_id FROM verses UNION ALL SELECT 'bani', id FROM banis");
       q.step();)
    keys.emplace_back(q.text(0), q.text(1));
  ASSERT_GT(keys.size(), 50u);
  for (const auto& [kind, key] : keys) {
    for (const char* length : {"short", "medium", "long", "extra"}) {
      if (kind != "bani" && std::string(length) != "long") continue;
      auto section = build_section(db, kind, key, length);
      auto outline = outline_section(db, kind, key, length);
      ASSERT_EQ(outline.has_value(), section.has_value()) << kind << " " << key << " " << length;
      if (section) check(kind, key, length, *section, *outline);
    }
  }
}

TEST_F(SmallCorpus, OutlinesMatchTheSections) {
  size_t lines = 0;
  for_each_section(*t->db, [&](const std::string&, const std::string& key, const char*, const json& section,
                               const SectionOutline& outline) {
    EXPECT_EQ(outline.title, section["title"]) << key;
    EXPECT_EQ(outline.meta, section["meta"]) << key;
    const json& items = section["items"];
    ASSERT_EQ(outline.items.size(), items.size()) << key;
    for (size_t i = 0; i < items.size(); ++i, ++lines) {
      const SectionLine& line = outline.items[i];
      EXPECT_EQ(section_item(line), items[i]) << key;
      EXPECT_EQ(line.head, (json{{"id", items[i]["id"]}, {"uni", items[i]["uni"]}})) << key;
      EXPECT_EQ(line.head["id"].type(), items[i]["id"].type()) << key;
    }
  });
  EXPECT_GT(lines, 1000u);
}

// The answers written from the stored texts as they stand are the sections written whole, byte for byte, on
// every Bani at every length and every Ang and shabad of the subset; and every stored line is taken as it
// stands, so no real line goes the slow way.
TEST_F(SmallCorpus, SectionTextsAreTheSectionsWritten) {
  size_t lines = 0;
  for_each_section(*t->db, [&](const std::string& kind, const std::string& key, const char* length,
                               const json& section, const SectionOutline& outline) {
    EXPECT_EQ(section_text(kind, key, outline), json_text(section)) << kind << " " << key << " " << length;
    for (const SectionLine& line : outline.items) {
      EXPECT_TRUE(written_object_members(line.data)) << line.data;
      ++lines;
    }
  });
  EXPECT_GT(lines, 1000u);
}

class FullCorpus : public SmallCorpus {
 protected:
  static void SetUpTestSuite() {
    if (!fs::exists(corpus("full") / "verses.jsonl")) return;
    t = new TempDb;
    t->load_jsonl(corpus("full") / "verses.jsonl");
  }
  static void TearDownTestSuite() {
    delete t;
    t = nullptr;
  }
  void SetUp() override {
    if (!t) GTEST_FAIL() << "no test corpus in " << corpus("full") << ": ctest builds it (fixture corpus_full)";
  }
  json section(const char* kind, const char* key) {
    auto s = build_section(*t->db, kind, key, "long");
    return s ? *s : json(nullptr);
  }
  static TempDb* t;
};
TempDb* FullCorpus::t = nullptr;

TEST_F(FullCorpus, KnownSectionsAndBookEnds) {
  json ang = section("ang", "G:917");
  EXPECT_EQ(ang["items"].size(), 38u);
  EXPECT_EQ(ang["prev"], "G:916");
  EXPECT_EQ(ang["next"], "G:918");
  EXPECT_EQ(section("ang", "G:1430")["next"], nullptr);  // D:1 is another book
  EXPECT_EQ(section("ang", "D:1")["prev"], nullptr);
  EXPECT_EQ(section("ang", "D:1428")["next"], nullptr);
  int64_t last_g = cli_count(t->file(), "SELECT MAX(shabad_id) FROM verses WHERE source = 'G'");
  EXPECT_EQ(section("shabad", std::to_string(last_g).c_str())["next"], nullptr);
  EXPECT_EQ(section("shabad", "5541")["prev"], nullptr);  // the first shabad of B, after G's ids
}

}  // namespace
