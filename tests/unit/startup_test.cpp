// The state initialiser against a shell without windows, in a fresh data folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "state/core.h"
#include "support.h"

namespace {

// Stops the runtime before handing back the core, so the tests look at what the start itself left
// behind.
std::shared_ptr<Core> start(const std::filesystem::path& dir) {
  auto core = init_state(std::make_shared<TestShell>(dir), StartOptions{});
  core->runtime->stop();
  return core;
}

// Every table and index with its columns, as the database itself reports them.
std::string schema_of(Core& core) {
  // The lock is held until the function returns, so a caller must not be holding it already.
  auto db = core.db.lock();
  std::string out;
  // Names that begin with sqlite_ are SQLite's own and are left out. Ordering by name makes the
  // texts of two starts comparable.
  auto q = (*db)->query("SELECT type, name, tbl_name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name");
  std::vector<std::string> tables;
  while (q.step()) {
    out += q.text(0) + " " + q.text(1) + "\n";
    if (q.text(0) == "table") tables.push_back(q.text(1));
  }
  for (const auto& t : tables) {
    auto cols = (*db)->query("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1)");
    cols.bind(1, t);
    while (cols.step())
      out += "  " + t + "." + cols.text(0) + " " + cols.text(1) + " nn=" + cols.text(2) + " d=" + cols.text(3) +
             " pk=" + cols.text(4) + "\n";
  }
  return out;
}

TEST(Startup, FirstStartWritesCompleteSettingsAndSchema) {
  TempDir home;
  // Neither folder exists yet, so the start has to create the parent as well.
  auto dir = home.path / "data" / "org.mirevalt.app";
  auto core = start(dir);

  struct stat st {};
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  // The mask keeps the permission bits only: the owner has full access, group and others none.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  auto settings = nlohmann::ordered_json::parse(read_file(dir / "settings.json"));
  EXPECT_EQ(settings.size(), 29u);
  EXPECT_EQ(settings["display"].size(), 63u);
  EXPECT_EQ(settings["keys"].size(), 11u);
  std::string pin = settings["remote_pin"];
  EXPECT_EQ(pin.size(), 6u);
  EXPECT_EQ(pin.find_first_not_of("0123456789"), std::string::npos);

  std::string schema = schema_of(*core);
  // A column without a default reads as "d=" with nothing after it, while an empty-string default
  // shows its SQL quotes, "d=''". saved.verse_id with pk=3 is the third column of its key.
  for (const char* expect :
       {"table verses", "table sources", "table banis", "table bani_verses", "table meta", "table history",
        "table saved", "table sequences", "table en_fts", "index verses_shabad", "index verses_page",
        "index verses_first", "index verses_uni", "index verses_ascii", "verses.en TEXT nn=1 d='' pk=0",
        "verses.id INTEGER nn=0 d= pk=1", "bani_verses.seq INTEGER nn=1 d= pk=2", "saved.verse_id INTEGER nn=1 d= pk=3",
        "history.id INTEGER nn=0 d= pk=1", "verses.page INTEGER nn=1 d=0 pk=0"})
    EXPECT_NE(schema.find(expect), std::string::npos) << expect << "\n" << schema;
  // Taken only after schema_of has returned, since that function locks the database itself.
  auto db = core->db.lock();
  auto mode = (*db)->query("PRAGMA journal_mode");
  ASSERT_TRUE(mode.step());
  EXPECT_EQ(mode.text(0), "wal");
}

TEST(Startup, SecondStartChangesNothing) {
  TempDir home;
  std::string schema, settings;
  {
    // The inner scope drops this core before the second start opens the same folder.
    auto core = start(home.path);
    schema = schema_of(*core);
    settings = read_file(home.path / "settings.json");
  }
  auto core = start(home.path);
  EXPECT_EQ(schema_of(*core), schema);
  EXPECT_EQ(read_file(home.path / "settings.json"), settings);
}

TEST(Startup, StoredSettingsAreRepaired) {
  struct Case {
    const char* name;
    std::string file;
    bool pin_replaced;
  };
  // The cases fit a PIN length counted in UTF-8 bytes, with four enough: "123" has 3 bytes and is
  // replaced, "0042" has 4 and stays. One Gurmukhi letter takes 3 bytes and is replaced, two take
  // 6 and stay.
  const Case cases[] = {
      {"only a key binding", R"({"keys":{"next":"j"},"remote_pin":"0042"})", false},
      {"three-digit PIN", R"({"remote_pin":"123"})", true},
      {"one Gurmukhi letter", R"({"remote_pin":"ਸ"})", true},
      {"two Gurmukhi letters", R"({"remote_pin":"ਸਸ"})", false},
  };
  for (const auto& c : cases) {
    TempDir home;
    write_file(home.path / "settings.json", c.file);
    auto stored = nlohmann::json::parse(c.file);
    auto core = start(home.path);
    Settings s = *core->settings.lock();
    // A file with one binding, or none, must still give the full set of keys, and the stored "j"
    // must survive the filling in.
    EXPECT_EQ(s.keys.size(), 11u) << c.name;
    if (stored.contains("keys")) {
      EXPECT_EQ(s.keys["next"], "j");
    }
    EXPECT_EQ(s.remote_pin != stored["remote_pin"].get<std::string>(), c.pin_replaced) << c.name;
    // The repaired settings must also be on disk, or a PIN made at this start would differ from
    // the one in the file.
    EXPECT_EQ(read_settings(read_file(home.path / "settings.json")), s) << c.name;
  }
}

TEST(Startup, DatabaseThatIsNotADatabaseFailsAndLeavesSettingsAlone) {
  TempDir home;
  // A file of 4096 x characters lacks the SQLite header, so it cannot be used as a database.
  write_file(home.path / "gurbani.db", std::string(4096, 'x'));
  write_file(home.path / "settings.json", R"({"theme":"dark"})");
  EXPECT_THROW(start(home.path), std::runtime_error);
  // The short file would be filled in by a successful start, so finding it unchanged shows that a
  // failed one wrote no settings.
  EXPECT_EQ(read_file(home.path / "settings.json"), R"({"theme":"dark"})");
}

TEST(Startup, IdsOfHistoryAreNeverReused) {
  TempDir home;
  auto core = start(home.path);
  auto db = core->db.lock();
  (*db)->exec("INSERT INTO history(ts,kind,key,verse_id,label) VALUES (1,'shabad','1',1,'a')");
  (*db)->exec("DELETE FROM history");
  (*db)->exec("INSERT INTO history(ts,kind,key,verse_id,label) VALUES (1,'shabad','1',1,'a')");
  // A plain SQLite rowid would begin at 1 again once the table is empty. Getting 2 needs
  // AUTOINCREMENT, which remembers the highest id ever given.
  EXPECT_EQ((*db)->last_insert_rowid(), 2);
}

}  // namespace
