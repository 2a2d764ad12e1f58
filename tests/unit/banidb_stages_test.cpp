// The download's BaniDB stages against the stand-in serving the small corpus (G Angs 1-13, D Ang 1, three
// Banis). The data server has no pack list, so every run uses BaniDB.
#include <gtest/gtest.h>

#include <fstream>

#include "banidb_fixture.h"
#include "db/sequences.h"
#include "db/verse_store.h"
#include "download/sync_task.h"

using nlohmann::json;

namespace {

// The name of book G as the progress messages print it, joined below with ": shabad 54" and the
// like.
const char* const kGuruGranth = "Sri Guru Granth Sahib Ji";

// Adds to the BaniDB fixture a download that runs to its end on the test's own thread, a way to
// stop it at a chosen message, and views of the requests made and rows stored.
class StagesTest : public BanidbTest {
 protected:
  // Runs one download on this thread and answers its `sync` events.
  std::vector<json> run(PackCore& pc, std::vector<std::string> sources) {
    // The call returns when the run is over, so the events can be read without waiting.
    sync_task(pc.core, std::move(sources));
    return pc.sync_events();
  }
  // Raises the stop request at the first event whose message holds `message`.
  void cancel_at(PackCore& pc, const std::string& message) {
    // The message is matched as a substring, so ": shabad 1" fits whatever the book is called. The
    // hook keeps a reference to `pc`, which must outlive the run, but its own copy of `message`.
    pc.shell->hook = [&pc, message](const std::string& event, const std::string& payload) {
      if (event == "sync" && json::parse(payload)["message"].get<std::string>().find(message) != std::string::npos)
        pc.core->sync_cancel_flag.store(true);
    };
  }
  size_t count_of(const std::string& name) {
    auto all = names();
    return size_t(std::count(all.begin(), all.end(), name));
  }
  // Joins each row into one string so that whole rows compare with ==. Each cell ends in "|" and
  // NULL is spelled out: the cells 5, NULL and empty text give "5|NULL||". It takes the database
  // lock itself, so the caller must not hold it.
  std::vector<std::string> rows(PackCore& pc, const std::string& sql, int columns) {
    auto db = pc.core->db.lock();
    Query q = (*db)->query(sql);
    std::vector<std::string> out;
    while (q.step()) {
      std::string row;
      for (int i = 0; i < columns; ++i) row += (q.type(i) == SQLITE_NULL ? "NULL" : q.text(i)) + "|";
      out.push_back(row);
    }
    return out;
  }
};

// Keeps the order and length of `events`, so a position found in the result is also the position
// of its event. The tests use this to fetch the full event behind a message.
std::vector<std::string> messages(const std::vector<json>& events) {
  std::vector<std::string> out;
  for (const json& e : events) out.push_back(e["message"]);
  return out;
}

// Collects the events that close a run; tests check the size to see that a run ended exactly once.
std::vector<json> end_events(const std::vector<json>& events) {
  std::vector<json> out;
  for (const json& e : events)
    if (e["phase"] == "done" || e["phase"] == "cancelled" || e["phase"] == "error") out.push_back(e);
  return out;
}

bool has(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

TEST_F(StagesTest, AWholeRunStoresWhatThePacksWould) {
  auto pc = core_with();
  // Six 429 answers are more than the four attempts a failing request gets, yet fewer than the ten
  // at which 429s are given up. Ang 3 must therefore still arrive.
  server->faults({{"/v2/angs/3/G", json::array({{{"status", 429}}, {{"status", 429}}, {{"status", 429}},
                                                {{"status", 429}}, {{"status", 429}}, {{"status", 429}}})}});
  const auto events = run(*pc, {"G", "D"});
  const auto said = messages(events);
  EXPECT_TRUE(has(said, "The Velkoran server did not answer (" + server->base + "/manifest.json: 404 Not Found). Using BaniDB instead."));
  // Pages 14 and 2 lie one past the Angs the corpus holds (13 for G, 1 for D): a book's end is
  // found by asking for an Ang and getting nothing, and that Ang is announced too.
  for (const char* m : {"Getting the list of books", "Banis: jap jee saahib", "Banis: sohilaa saahib",
                        "Sri Guru Granth Sahib Ji: page 1", "Sri Guru Granth Sahib Ji: page 14", "Dasam Bani: page 1",
                        "Dasam Bani: page 2", "Preparing search"})
    EXPECT_TRUE(has(said, m)) << m;
  ASSERT_EQ(end_events(events).size(), 1u);
  EXPECT_EQ(events.back().dump(), R"({"done":1,"message":"Everything is saved on this computer.","phase":"done","total":1})");
  EXPECT_EQ(json(events[std::find(said.begin(), said.end(), "Sri Guru Granth Sahib Ji: page 14") - said.begin()]).dump(),
            R"({"done":14,"message":"Sri Guru Granth Sahib Ji: page 14","phase":"book","total":1430})");
  EXPECT_EQ(count_of("/v2/angs/3/G"), 7u);  // six 429 answers, then the Ang

  // The same rows as an import of the packs gives, for every line of the two book packs.
  PackCore packs(server->endpoints());
  size_t lines = 0;
  {
    // The lock is held for this block only, because rows() below takes it again for the same core.
    auto db = packs.core->db.lock();
    for (const char* book : {"G", "D"}) {
      std::ifstream in(small_corpus() / "packs" / (std::string(book) + ".jsonl"));
      for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        store_verse(**db, json::parse(line), book, true);
        ++lines;
      }
    }
  }
  // Rows with shabad_id 0 are left out on both sides. The ten columns include the stored JSON, so
  // a match covers the whole line.
  const std::string columns =
      "SELECT id, source, page, line_no, shabad_id, ascii, uni, first, en, data FROM verses WHERE id IN "
      "(SELECT id FROM verses WHERE shabad_id != 0) ";
  const auto imported = rows(packs, columns + "ORDER BY id", 10);
  // Fails if a pack line was dropped, or if two lines shared an id and one replaced the other.
  EXPECT_EQ(imported.size(), lines);
  std::vector<std::string> downloaded;
  // Keeps the downloaded rows that equal an imported one in all ten columns. A line that differs
  // in a single column is missing here and makes the count fall short, while extra downloaded rows
  // are ignored.
  for (const std::string& row : rows(*pc, columns + "ORDER BY id", 10))
    if (std::find(imported.begin(), imported.end(), row) != imported.end()) downloaded.push_back(row);
  EXPECT_EQ(downloaded.size(), imported.size());
  EXPECT_EQ(pc->count("SELECT COUNT(*) FROM verses WHERE source='G'"), 587);

  EXPECT_EQ(pc->count("SELECT COUNT(*) FROM sources"), 7);
  EXPECT_EQ(pc->count("SELECT COUNT(*) FROM banis"), 3);
  EXPECT_EQ(pc->count("SELECT COUNT(*) FROM bani_verses"), 482);
  // No Bani line may point at a verse that was not stored.
  EXPECT_EQ(pc->count("SELECT COUNT(*) FROM bani_verses WHERE verse_id NOT IN (SELECT id FROM verses)"), 0);
  {
    auto db = pc->core->db.lock();
    EXPECT_FALSE(load_sequences(**db).empty()) << "the ready-made running orders";
    EXPECT_TRUE(meta_get(**db, "synced_at").has_value());
  }
}

// Three ways an empty Ang plays out: after stored Angs it ends the book, at Ang 1 it starts a
// search and a walk over shabads, and when that search finds nothing the run moves on to the next
// book.
TEST_F(StagesTest, EmptyAngsEndOrWalkABook) {
  {
    SCOPED_TRACE("Ang 5 empty ends G after Ang 4, with no walk");
    auto pc = core_with();
    server->answers({{"/v2/angs/5/G", {{"status", 404}}}});
    const auto events = run(*pc, {"G"});
    EXPECT_EQ(end_events(events).back()["phase"], "done");
    // Banis bring in lines from later pages of G, so lines that belong to a Bani are not counted
    // as a sign that the book went on.
    EXPECT_EQ(pc->count("SELECT COUNT(*) FROM verses WHERE source='G' AND page > 4 AND id NOT IN (SELECT verse_id FROM bani_verses)"), 0);
    EXPECT_GT(pc->count("SELECT COUNT(*) FROM verses WHERE source='G' AND page = 4"), 0);
    EXPECT_EQ(count_of("/v2/angs/6/G"), 0u);
    EXPECT_EQ(count_of("/v2/search/a?searchtype=1&source=G&results=1"), 0u);
  }
  {
    SCOPED_TRACE("an empty Ang 1 walks G back to its first shabad and on until another book");
    // Drops the previous block's answers and request log, so the request counts below start from
    // zero.
    server->reset();
    auto pc = core_with();
    server->answers({{"/v2/angs/1/G", {{"status", 404}}}});
    const auto events = run(*pc, {"G"});
    EXPECT_EQ(end_events(events).back()["phase"], "done");
    const auto said = messages(events);
    // The 54th is the next book's first shabad, which ends the walk.
    EXPECT_TRUE(has(said, std::string(kGuruGranth) + ": shabad 54"));
    EXPECT_FALSE(has(said, std::string(kGuruGranth) + ": shabad 55"));
    EXPECT_EQ(json(events[std::find(said.begin(), said.end(), std::string(kGuruGranth) + ": shabad 54") - said.begin()]).dump(),
              R"({"done":54,"message":"Sri Guru Granth Sahib Ji: shabad 54","phase":"book","total":60})");
    // The same 587 lines as the run by Angs stores: walking the shabads loses nothing.
    EXPECT_EQ(pc->count("SELECT COUNT(*) FROM verses WHERE source='G'"), 587);
    EXPECT_EQ(count_of("/v2/angs/2/G"), 0u);
    EXPECT_EQ(count_of("/v2/shabads/100001"), 1u);  // the next book's first shabad ends the walk
    // The shabad that ended the walk belongs to D, which was not asked for, so it must not have
    // been stored.
    EXPECT_EQ(pc->count("SELECT COUNT(*) FROM verses WHERE source='D' AND shabad_id != 0"), 0);
  }
  {
    SCOPED_TRACE("an Ang whose lines carry another Ang counts as empty; a search that finds nothing stores nothing");
    server->reset();
    auto pc = core_with();
    json ang = json::parse(read_file(small_corpus() / "banidb" / "angs" / "D" / "1.json"));
    // Changing the first line's page number is enough to make the whole Ang count as empty, which
    // sends D to the search.
    ang["page"][0]["pageNo"] = 2;
    server->answers({{"/v2/angs/1/D", {{"body", ang}}}});
    const auto events = run(*pc, {"D", "G"});
    EXPECT_FALSE(has(messages(events), "Dasam Bani: shabad 1"));
    EXPECT_EQ(count_of("/v2/search/a?searchtype=1&source=D&results=1"), 1u);
    EXPECT_EQ(count_of("/v2/angs/2/D"), 0u);
    EXPECT_EQ(pc->count("SELECT COUNT(*) FROM verses WHERE source='D' AND shabad_id != 0"), 0);
    EXPECT_EQ(pc->count("SELECT COUNT(*) FROM verses WHERE source='G'"), 587);  // the run went on
    EXPECT_EQ(end_events(events).back()["phase"], "done");
  }
}

// Covers a Bani without lines, a line without a verse, a paragraph that is no number, a Bani that
// is not found and a verse that is already stored.
TEST_F(StagesTest, BaniAnswersAsTheyCome) {
  auto pc = core_with();
  {
    auto db = pc->core->db.lock();
    (*db)->exec("INSERT INTO bani_verses(bani_id,seq,verse_id) VALUES (2, 900, 1)");
  }
  json jap = json::parse(read_file(small_corpus() / "banidb" / "banis" / "2.json"));
  jap.erase("verses");
  json sohila = json::parse(read_file(small_corpus() / "banidb" / "banis" / "23.json"));
  // The line keeps its place: it is stored at seq 0 with verse_id 0, so later lines do not move up
  // and the row count still equals the answer's.
  sohila["verses"][0].erase("verse");
  sohila["verses"][1]["paragraph"] = "seven";
  server->answers({{"/v2/banis/2", {{"body", jap}}}, {"/v2/banis/23", {{"body", sohila}}}, {"/v2/banis/6", {{"status", 404}}}});
  // A stored line stays as it is: the Bani stage does not replace lines.
  const int64_t sohila_second = sohila["verses"][1]["verse"]["verseId"];
  {
    auto db = pc->core->db.lock();
    store_verse(**db, json{{"id", sohila_second}, {"uni", "kept"}, {"shabadId", 1}}, "G", true);
  }
  // No book is asked for, yet the Bani stage runs.
  const auto events = run(*pc, {});
  EXPECT_EQ(end_events(events).back()["phase"], "done");
  EXPECT_EQ(pc->count("SELECT COUNT(*) FROM banis"), 2);  // 6 answered nothing
  EXPECT_EQ(pc->count("SELECT COUNT(*) FROM bani_verses WHERE bani_id=2"), 0);
  EXPECT_EQ(pc->count("SELECT verse_id FROM bani_verses WHERE bani_id=23 AND seq=0"), 0);
  // The query yields 1 when the column is NULL: "seven" was not taken as a number, and its line
  // was stored all the same.
  EXPECT_EQ(pc->count("SELECT para IS NULL FROM bani_verses WHERE bani_id=23 AND seq=1"), 1);
  EXPECT_EQ(pc->count("SELECT COUNT(*) FROM bani_verses WHERE bani_id=23"), int64_t(sohila["verses"].size()));
  EXPECT_EQ(pc->count("SELECT COUNT(*) FROM verses WHERE id=" + std::to_string(sohila_second) + " AND uni='kept'"), 1);
  EXPECT_EQ(count_of("/v2/banis/6"), 1u);
}

TEST_F(StagesTest, TheWalkBackStopsAfter2000Steps) {
  // The high limit keeps more than 4000 requests from being held up by the pacer.
  auto pc = core_with(100000);
  server->chain("R", 1, 2105);
  // The walk back sends no message that matches, so the stop comes with the first shabad of the
  // forward walk and keeps it from running through the remaining 2000.
  cancel_at(*pc, ": shabad 1");
  const auto events = run(*pc, {"R"});
  EXPECT_EQ(end_events(events).back()["phase"], "cancelled");
  const auto seen = names();
  // 2000 steps of two requests back from 2105, then the first shabad of the forward walk.
  EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const std::string& n) { return n.rfind("/v2/shabads/", 0) == 0; }), 4001);
  EXPECT_EQ(count_of("/v2/search/a?searchtype=1&source=R&results=1"), 1u);
  // 2105 - 2000 = 105, so the walk back ends at shabad 105 and 104 is never asked for.
  EXPECT_EQ(count_of("/v2/shabads/104"), 0u);
  EXPECT_EQ(seen.back(), "/v2/shabads/105");
}

TEST_F(StagesTest, MoreBaniUnderTheBookTheAnswerNames) {
  auto pc = core_with();
  json shabad = json::parse(read_file(small_corpus() / "banidb" / "shabads" / "100002.json"));
  // Shabad 30070, fetched for N, is answered with a shabad of D. Its lines must be stored under D,
  // the book the answer names.
  server->answers({{"/v2/shabads/30070", {{"body", shabad}}}});
  const auto events = run(*pc, {"N"});
  const auto said = messages(events);
  EXPECT_TRUE(has(said, "More bani: shabad 1 of 23"));
  EXPECT_TRUE(has(said, "More bani: shabad 23 of 23"));
  EXPECT_EQ(end_events(events).back()["phase"], "done");
  EXPECT_EQ(pc->count("SELECT COUNT(*) FROM verses WHERE source='D' AND shabad_id=100002"), int64_t(shabad["verses"].size()));
  // The two ranges hold 17 and 6 ids, which make the 23 of the messages. Each is asked for once,
  // found or not.
  for (int id = 30065; id <= 30081; ++id) EXPECT_EQ(count_of("/v2/shabads/" + std::to_string(id)), 1u);
  for (int id = 32520; id <= 32525; ++id) EXPECT_EQ(count_of("/v2/shabads/" + std::to_string(id)), 1u);
  EXPECT_EQ(count_of("/v2/shabads/41028"), 0u);  // B was not asked for

  // Nothing missing: no event and no request.
  server->reset();
  auto none = core_with();
  const auto quiet = run(*none, {"G"});
  // rfind with position 0 looks only at the start of the message, so npos means that it does not
  // begin with "More bani".
  for (const auto& m : messages(quiet)) EXPECT_EQ(m.rfind("More bani", 0), std::string::npos) << m;
}

TEST_F(StagesTest, BooksWithoutAngsAreWalkedAndExtraShabadsFetched) {
  // The small corpus with B, N and R: R has no Angs (search, then the walk); the MORE_BANI ranges of all
  // three are asked for, and those the corpus lacks answer 404.
  const std::filesystem::path books = std::filesystem::path(TEST_CORPUS_DIR) / "books";
  ASSERT_TRUE(std::filesystem::exists(books / "banidb" / "sources.json"))
      << "the corpus with books B, N and R is missing: run the corpus_books test first";
  // The order of these three matters: they are destroyed in reverse, so the core goes before the
  // server it talks to, and the server before its folder.
  TempDir other_root;
  DataServer with_books(other_root.path, books / "banidb");
  PackCore pc(with_books.banidb_endpoints(100000));
  sync_task(pc.core, {"B", "N", "R"});
  const auto events = pc.sync_events();
  const auto said = messages(events);
  EXPECT_EQ(events.back()["phase"], "done") << events.back().dump();
  EXPECT_TRUE(has(said, "More bani: shabad 744 of 744"));
  EXPECT_TRUE(has(said, "Codes of Conduct and Other Panthic Sources: shabad 2"));

  size_t compared = 0;
  for (const char* book : {"B", "N", "R"}) {
    std::ifstream in(books / "packs" / (std::string(book) + ".jsonl"));
    for (std::string line; std::getline(in, line);) {
      if (line.empty()) continue;
      json expected = json::parse(line);
      // Stored data carries the book id in "src", so it is set on the pack's line before the two
      // are compared.
      expected["src"] = book;
      auto db = pc.core->db.lock();
      Query q = (*db)->query("SELECT data FROM verses WHERE id=?1 AND source=?2");
      q.bind(1, expected["id"].get<int64_t>()).bind(2, std::string_view(book));
      ASSERT_TRUE(q.step()) << book << " line " << expected["id"];
      // Compared as parsed JSON, so key order and spacing do not count.
      EXPECT_EQ(json::parse(q.text(0)), expected);
      ++compared;
    }
  }
  // Guards the loop itself: with missing or empty pack files it would compare nothing and still
  // pass.
  EXPECT_EQ(compared, 393u + 12 + 62);
}

// A stop may come in the Banis, in a book, among the extra shabads or while the pack list is being
// read. Each time the run must end with one "cancelled" event and make no request after `last`.
TEST_F(StagesTest, ACancelAtEachCheckPointEndsTheRun) {
  struct Case {
    const char* at;           // the event that raises the stop request
    std::vector<std::string> sources;
    const char* last;         // the last request made
  };
  const std::vector<Case> cases = {
      {"Banis: jap", {"G"}, "/v2/banis/2"},
      {"Sri Guru Granth Sahib Ji: page 2", {"G"}, "/v2/angs/2/G"},
      {"More bani: shabad 1 of", {"N"}, "/v2/shabads/30065"},
      {"Getting Gurbani from the Velkoran server", {"G"}, "/v2/banis"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    server->reset();
    if (std::string(c.at).rfind("Getting", 0) == 0) {
      // 20000 bytes sent 100 at a time, 20 ms apart, take about 4 s, so the stop arrives while the
      // list is still being read.
      write_file(root.path / "manifest.json", std::string(20000, ' '));
      server->faults({{"manifest.json", json::array({{{"chunk", 100}, {"everyMs", 20}}})}});
    }
    auto pc = core_with();
    cancel_at(*pc, c.at);
    const auto events = run(*pc, c.sources);
    ASSERT_EQ(end_events(events).size(), 1u);
    EXPECT_EQ(events.back().dump(), R"({"done":0,"message":"Download stopped. What was saved is kept.","phase":"cancelled","total":1})");
    // In the pack list case the stop is already raised when BaniDB takes over. The request for the
    // list of Banis still goes out, but none for a single Bani.
    EXPECT_EQ(names().back(), c.last);
    auto db = pc->core->db.lock();
    // A stopped run must not be marked as synced; only the finished run above has this entry.
    EXPECT_FALSE(meta_get(**db, "synced_at").has_value());
    if (std::string(c.at).rfind("Getting", 0) == 0) {
      EXPECT_TRUE(has(messages(events), "The Velkoran server did not answer (stopped). Using BaniDB instead."));
      // The cases share `root`, so the file must go or a later case would find a pack list instead
      // of a 404.
      std::filesystem::remove(root.path / "manifest.json");
    }
  }
}

}  // namespace
