// History, saved lines and running orders: what the commands store and list, and how they report failures.
#include "display_fixture.h"

using nlohmann::json;

namespace {

// Runs the saved, history and sequence commands against a real database and compares what they
// store, list and answer. Commands go through the dispatcher by way of ok and call, while exec,
// store and store_bani put rows in directly to set up states the commands would not produce. Code
// that takes the database lock itself does so in a short block or helper, so the lock is free
// again before the next command. seed_sequences is called directly where a test needs its seeding
// or label repair.
class Lists : public DisplayTest {
 protected:
  // Makes every statement of `what` on `table` fail with the database's own message.
  void refuse(const char* what, const char* table) {
    // RAISE(ABORT) undoes the statement and makes the given text its error message. The trigger
    // fires per row, so a DELETE on an empty table would still succeed; a test must put a row in
    // first. The name holds both the action and the table, which lets several triggers exist side
    // by side.
    exec(std::string("CREATE TRIGGER refuse_") + what + "_" + table + " BEFORE " + what + " ON " + table +
         " BEGIN SELECT RAISE(ABORT, '" + table + " is read-only here'); END");
  }
  json saved(const char* kind, const char* key, int64_t verse, const char* label) {
    return ok("saved_toggle", {{"kind", kind}, {"key", key}, {"verseId", verse}, {"label", label}});
  }
  // A Bani row as the data download stores it.
  void store_bani(int64_t id, const std::string& uni) {
    auto db = core->db.lock();
    (*db)->query("INSERT INTO banis(id, uni, translit) VALUES (?1, ?2, 'x')").bind(1, id).bind(2, uni).run();
  }
  // The order of the answer is kept, so callers also check how the list is sorted.
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& s : ok("sequences_list")) out.push_back(s["name"]);
    return out;
  }
};

TEST_F(Lists, SavedToggleSavesThenRemoves) {
  EXPECT_EQ(ok("saved_list"), json::array());
  // The answer is the new state: true when the line is now saved, false when the call removed it.
  EXPECT_EQ(saved("shabad", "1", 5, "ਸਤਿ ਨਾਮੁ"), true);
  EXPECT_EQ(saved("bani", "2", 5, "ਸਤਿ ਨਾਮੁ"), true) << "the same line from another section is its own row";
  json rows = ok("saved_list");
  ASSERT_EQ(rows.size(), 2u);
  for (const auto& r : rows) {
    EXPECT_EQ(r["verseId"], 5);
    EXPECT_EQ(r["label"], "ਸਤਿ ਨਾਮੁ");
    EXPECT_TRUE(r["ts"].is_number_integer());
  }
  // The label plays no part in finding the row: kind, key and verse id match the first save, so it
  // is removed despite the different text.
  EXPECT_EQ(saved("shabad", "1", 5, "ignored"), false);
  rows = ok("saved_list");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["kind"], "bani");
  EXPECT_TRUE(states().empty()) << "lists never publish";
}

TEST_F(Lists, RowsThatCannotBeReadAreLeftOut) {
  // Each table gets one row with a NULL label and one good row; the bad one is skipped without
  // failing the whole list.
  exec("INSERT INTO saved(kind,key,verse_id,label,ts) VALUES ('shabad','1',1,NULL,1), ('shabad','1',2,'ok',2)");
  exec("INSERT INTO history(ts,kind,key,verse_id,label) VALUES (1,'shabad','1',1,NULL), (2,'shabad','1',2,'ok')");
  ASSERT_EQ(ok("saved_list").size(), 1u);
  ASSERT_EQ(ok("history_list").size(), 1u);
  EXPECT_EQ(ok("history_list")[0]["verseId"], 2);
}

TEST_F(Lists, DatabaseFailuresAreReportedNotHidden) {
  exec("INSERT INTO history(ts,kind,key,verse_id,label) VALUES (1,'shabad','1',1,'x')");
  exec("INSERT INTO sequences(name, items, ts) VALUES ('Mine', '[]', 1)");
  // sequences_restore deletes this mark, and without the row its DELETE trigger would have nothing
  // to fire on.
  exec("INSERT INTO meta(k, v) VALUES ('seeded_sequences', '1')");
  refuse("INSERT", "saved");
  refuse("DELETE", "history");
  refuse("DELETE", "sequences");
  refuse("DELETE", "meta");
  struct Case {
    const char* command;
    json args;
    const char* error;
  };
  const Case cases[] = {
      {"saved_toggle", {{"kind", "shabad"}, {"key", "1"}, {"verseId", 1}, {"label", "x"}}, "saved is read-only here"},
      {"history_clear", json::object(), "history is read-only here"},
      {"sequence_delete", {{"id", 1}}, "sequences is read-only here"},
      {"sequences_restore", json::object(), "meta is read-only here"},
  };
  for (const auto& c : cases) {
    Reply r = call(c.command, c.args);
    EXPECT_FALSE(r.ok) << c.command << " answered " << r.text;
    EXPECT_EQ(r.text, c.error) << c.command;
  }
  // The refused commands left everything as it was: nothing saved, the history row still there,
  // and no ready-made lists added by the failed restore.
  EXPECT_EQ(ok("saved_list"), json::array());
  EXPECT_EQ(ok("history_list").size(), 1u);
  EXPECT_EQ(names(), std::vector<std::string>{"Mine"});
}

TEST_F(Lists, SequenceSaveStoresAnyItemsUnderATrimmedName) {
  // The message has no verse and the keys are out of order; items are stored as sent, apart from
  // the sorted keys of the JSON text.
  json items = json::parse(R"([{"type":"message","label":"ਵਾਹਿਗੁਰੂ","key":""},{"type":"shabad","key":"1","label":"x"}])");
  int64_t id = ok("sequence_save", {{"id", nullptr}, {"name", "  Evening  "}, {"items", items}});
  {
    auto db = core->db.lock();
    auto q = (*db)->query("SELECT name, items FROM sequences WHERE id=?1");
    q.bind(1, id);
    ASSERT_TRUE(q.step());
    EXPECT_EQ(q.text(0), "Evening");
    EXPECT_EQ(q.text(1), R"([{"key":"","label":"ਵਾਹਿਗੁਰੂ","type":"message"},{"key":"1","label":"x","type":"shabad"}])");
  }
  // Items need not be an array: an object, a number and null all come back unchanged. The id is
  // left out here, which creates a new list just as a null id does.
  for (json odd : {json::object({{"b", 1}}), json(7), json(nullptr)}) {
    int64_t odd_id = ok("sequence_save", {{"name", "Odd"}, {"items", odd}});
    for (const auto& s : ok("sequences_list")) {
      if (s["id"] == odd_id) {
        EXPECT_EQ(s["items"], odd);
      }
    }
  }
  Reply blank = call("sequence_save", {{"name", " \t "}, {"items", json::array()}});
  EXPECT_FALSE(blank.ok);
  EXPECT_EQ(blank.text, "Give the list a name.");
  // One evening list and three odd ones make four; the blank name wrote no row.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sequences"), 4);

  EXPECT_EQ(ok("sequence_save", {{"id", id}, {"name", "Evening 2"}, {"items", json::array()}}), id);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sequences"), 4) << "an existing id is updated in place";
}

TEST_F(Lists, SequenceSaveWithAnUnknownIdKeepsTheList) {
  // The running order was deleted elsewhere while the operator was still editing it.
  int64_t id = ok("sequence_save", {{"name", "Kirtan"}, {"items", json::array({1})}});
  ok("sequence_delete", {{"id", id}});
  // The old id no longer has a row, so the save inserts a new one instead of updating nothing and
  // losing the edit.
  int64_t again = ok("sequence_save", {{"id", id}, {"name", "Kirtan"}, {"items", json::array({2})}});
  EXPECT_NE(again, id) << "ids are never reused";
  json list = ok("sequences_list");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["id"], again);
  EXPECT_EQ(list[0]["items"], json::array({2}));
}

TEST_F(Lists, DamagedItemsListAsEmpty) {
  // The text is cut off in the middle of an object, so it cannot be parsed; the list itself must
  // still show, so that it can be opened or deleted.
  exec("INSERT INTO sequences(name, items, ts) VALUES ('Broken', '[{\"type\":', 1)");
  json list = ok("sequences_list");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["items"], json::array());
}

TEST_F(Lists, ReadyMadeOnesAppearOnceBanisAreStored) {
  // A restore without Banis must not count as seeded, or the call further down would add nothing.
  ok("sequences_restore");
  EXPECT_EQ(ok("sequences_list"), json::array()) << "no Banis, nothing to seed";

  store_bani(2, "ਜਪੁਜੀ ਸਾਹਿਬ");
  store_bani(23, "ਸੋਹਿਲਾ ਸਾਹਿਬ");
  store(1, "G", 1, 1, 1752, "ਰਾਗੁ ਗਉੜੀ ਮਹਲਾ ੫");  // a heading
  store(2, "G", 1, 2, 1752, "ਜਿਸ ਨੋ ਕਿਰਪਾ ਕਰਹਿ ਤਿਨਿ ਨਾਮੁ ਰਤਨੁ ਪਾਇਆ");
  {
    auto db = core->db.lock();
    seed_sequences(**db);
  }
  EXPECT_EQ(names(), (std::vector<std::string>{"Anand Karaj", "Antim Ardaas", "Nitnem: evening and night", "Nitnem: morning"}));
  json list = ok("sequences_list");
  json antim = list[1]["items"];
  // The three parts are the message, Bani 23 and shabad 1752; parts that point to sections not
  // stored here are dropped.
  ASSERT_EQ(antim.size(), 3u) << antim.dump() << ": only what is stored stays";
  EXPECT_EQ(antim[0], json::parse(R"({"key":"","label":"ਅੰਤਿਮ ਅਰਦਾਸ\nAntim Ardaas","type":"message"})"));
  // The size is in bytes: ten Gurmukhi code points of three bytes each, two spaces and a newline,
  // and eleven Latin letters make 44.
  EXPECT_EQ(antim[0]["label"].get<std::string>().size(), 44u);
  EXPECT_EQ(antim[1], json::parse(R"({"key":"23","label":"ਸੋਹਿਲਾ ਸਾਹਿਬ","type":"bani"})"));
  EXPECT_EQ(antim[2]["label"], "ਜਿਸ ਨੋ ਕਿਰਪਾ ਕਰਹਿ ਤਿਨਿ ਨਾਮੁ ਰਤਨੁ ਪਾਇਆ") << "a shabad is labelled by its first real line";
  EXPECT_EQ(list[0]["items"].size(), 2u) << "Anand Karaj keeps its two messages";
  EXPECT_EQ(list[3]["items"], json::parse(R"([{"key":"2","label":"ਜਪੁਜੀ ਸਾਹਿਬ","type":"bani"}])"));

  {
    auto db = core->db.lock();
    seed_sequences(**db);
  }
  EXPECT_EQ(ok("sequences_list").size(), 4u) << "seeded once";

  // The operator deletes one and renames another; restoring brings back both names, and only those.
  ok("sequence_delete", {{"id", list[1]["id"]}});
  ok("sequence_save", {{"id", list[3]["id"]}, {"name", "My morning"}, {"items", list[3]["items"]}});
  // This name differs from a ready-made one only in case, and it must neither replace that list
  // nor be replaced by it.
  ok("sequence_save", {{"name", "anand karaj"}, {"items", json::array()}});
  EXPECT_EQ(ok("sequences_restore"), nullptr);
  // Four lists less one deleted plus the lower-case one make four, and the restore adds the two
  // missing names for six. Sorting ignores case, otherwise "anand karaj" would come after every
  // capitalised name.
  EXPECT_EQ(names(), (std::vector<std::string>{"Anand Karaj", "anand karaj", "Antim Ardaas", "My morning",
                                               "Nitnem: evening and night", "Nitnem: morning"}));
}

TEST_F(Lists, ShabadLabelsSavedAsHeadingsAreRepaired) {
  store(1, "G", 1, 1, 7, "ਸਲੋਕੁ ਮਃ ੧");
  store(2, "G", 1, 2, 7, "ਸੋਚੈ ਸੋਚਿ ਨ ਹੋਵਈ ਜੇ ਸੋਚੀ ਲਖ ਵਾਰ ॥");
  // Only the first two parts change: one is labelled with the heading, the other has no label. The
  // third has a label that is no heading, shabad 8 has no stored lines to take one from, and the
  // last is not a shabad.
  json items = json::parse(R"([
    {"type":"shabad","key":"7","label":"ਸਲੋਕੁ ਮਃ ੧","extra":1},
    {"type":"shabad","key":"7"},
    {"type":"shabad","key":"7","label":"ਕਿਵ ਸਚਿਆਰਾ ਹੋਈਐ ਕਿਵ ਕੂੜੈ"},
    {"type":"shabad","key":"8","label":"ਮਹਲਾ ੧"},
    {"type":"ang","key":"G:1","label":"Ang 1"}])");
  int64_t id = ok("sequence_save", {{"name", "Mixed"}, {"items", items}});
  {
    // Repair is part of seeding and runs here although no Banis are stored.
    auto db = core->db.lock();
    seed_sequences(**db);
  }
  json repaired = ok("sequences_list")[0];
  EXPECT_EQ(repaired["id"], id);
  // Starting from a copy of the sent items also checks that the unrelated "extra" key survives the
  // rewrite.
  json want = items;
  want[0]["label"] = "ਸੋਚੈ ਸੋਚਿ ਨ ਹੋਵਈ ਜੇ ਸੋਚੀ ਲਖ ਵਾਰ ॥";
  want[1]["label"] = "ਸੋਚੈ ਸੋਚਿ ਨ ਹੋਵਈ ਜੇ ਸੋਚੀ ਲਖ ਵਾਰ ॥";
  EXPECT_EQ(repaired["items"], want) << "a real line, an unknown shabad and other parts stay as they were";
}

}  // namespace
