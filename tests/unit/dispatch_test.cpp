// The command dispatcher: matching, argument rules and the settings commands, through dispatch_command.
#include <gtest/gtest.h>

#include <future>

#include "commands/dispatch.h"
#include "state/core.h"
#include "support.h"

namespace {

// Starts a real core on a temporary folder and sends it commands by name, as a page would, then
// checks the reply text, the settings in memory, the settings file and the published events. Each
// test gets a fresh core, and the events of its start are dropped in SetUp, so whatever
// take_events returns later was caused by the test. The runtime is stopped in TearDown while the
// shell and the folder still exist.
class Dispatch : public testing::Test {
 protected:
  void SetUp() override {
    shell = std::make_shared<TestShell>(home.path);
    core = init_state(shell, StartOptions{});
    shell->take_events();
  }
  void TearDown() override { core->runtime->stop(); }

  // Answers {ok, text}; a name that is not a command answers the shell's own rejection.
  Reply call(const std::string& name, std::variant<nlohmann::json, Bytes> payload = nlohmann::json::object()) {
    // The callback holds a reference to this local promise, so the function must not return before
    // the reply arrives; get() blocks until then. When the dispatcher returns false there is no
    // reply to wait for, and waiting would hang.
    std::promise<Reply> done;
    Call c{name, std::move(payload), {}, [&](Reply r) { done.set_value(std::move(r)); }};
    if (!dispatch_command(core, std::move(c))) return Reply{false, command_not_found(name), std::nullopt};
    return done.get_future().get();
  }

  // Members are destroyed in reverse order, so the folder is declared first to outlive the core
  // that uses it.
  TempDir home;
  std::shared_ptr<TestShell> shell;
  std::shared_ptr<Core> core;
};

TEST_F(Dispatch, ArgumentRules) {
  struct Case {
    const char* name;
    const char* args;
    const char* error;
  };
  // Names match exactly, including case and trailing blanks, and argument keys are camelCase.
  // Numbers are checked for type and range: 1.0 is no i64 although it is whole, 65536 is one above
  // the largest u16, and 1e39 exceeds the largest f32, about 3.4e38.
  const Case cases[] = {
      {"Get_settings", "{}", "Command Get_settings not found"},
      {"get_settings ", "{}", "Command get_settings  not found"},
      {"show_line", R"({"kind":"shabad","key":"1","verse_id":1})", "command show_line missing required key verseId"},
      {"step_live", R"({"delta":1.0})",
       "invalid args `delta` for command `step_live`: invalid type: floating point `1.0`, expected i64"},
      {"set_visible", R"({"visible":"yes"})",
       "invalid args `visible` for command `set_visible`: invalid type: string \"yes\", expected a boolean"},
      {"open_viewer", R"({"monitor":-1})",
       "invalid args `monitor` for command `open_viewer`: invalid value: integer `-1`, expected u64"},
      {"sync_start", R"({"sources":["G",1]})",
       "invalid args `sources` for command `sync_start`: invalid type: integer `1`, expected a string"},
      {"save_settings", R"({"settings":{"ui_scale":"big"}})",
       "invalid args `settings` for command `save_settings`: invalid type: string \"big\", expected f32"},
      {"save_settings", R"({"settings":{"port":65536}})",
       "invalid args `settings` for command `save_settings`: invalid value: integer `65536`, expected u16"},
      {"save_settings", R"({"settings":{"ui_scale":1e39}})",
       "invalid args `settings` for command `save_settings`: invalid value: floating point `1e+39`, expected a "
       "finite f32"},
      {"save_settings", "{}", "command save_settings missing required key settings"},
      {"media_save", "{}", "No file was sent."},
      {"auto_decode", R"({"samples":[0.5]})", "No audio was sent."},
      {"live_push", "{}", "No video was sent."},
  };
  for (const auto& c : cases) {
    Reply r = call(c.name, nlohmann::json::parse(c.args));
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.text, c.error) << c.name << " " << c.args;
  }
  // A bytes payload has no keys, so the error names the first one the command needs.
  Reply bytes = call("get_section", Bytes{1, 2, 3});
  EXPECT_EQ(bytes.text, "command get_section expected a value for key kind but the IPC call used a bytes payload");
  EXPECT_TRUE(shell->take_events().empty()) << "a refused call changes and publishes nothing";
}

TEST_F(Dispatch, GetSettingsIsTheCompactFileText) {
  // An argument the command does not know is ignored, not refused.
  Reply r = call("get_settings", nlohmann::json{{"extra", 1}});
  ASSERT_TRUE(r.ok) << r.text;
  Settings stored = read_settings(read_file(home.path / "settings.json"));
  EXPECT_EQ(r.text, settings_text(stored, false));
}

TEST_F(Dispatch, SaveSettingsStoresWritesAndPublishes) {
  // The lock is a temporary that ends with this statement, so it is not held while the command
  // below runs.
  std::string pin = core->settings.lock()->remote_pin;
  // The keys map replaces the old one whole, and the unknown entry does not make the save fail.
  // The PIN sent here differs on purpose, to show that the stored one stays.
  nlohmann::json s = {{"theme", "dark"}, {"keys", {{"toggle", "b"}, {"next", "n"}}}, {"unknown", 5}, {"remote_pin", "999999"}};
  Reply r = call("save_settings", nlohmann::json{{"settings", s}});
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.text, "null");
  Settings now = *core->settings.lock();
  EXPECT_EQ(now.theme, "dark");
  EXPECT_EQ(now.keys, (KeyMap{{"next", "n"}, {"toggle", "b"}})) << "no default bindings are added back";
  EXPECT_EQ(now.remote_pin, pin) << "the page only echoes the PIN";
  EXPECT_EQ(read_settings(read_file(home.path / "settings.json")), now);
  auto events = shell->take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "state");
}

TEST_F(Dispatch, SaveSettingsThatCannotBeWrittenKeepsTheChangeAndSaysSo) {
  // The change is applied in memory and published even though the reply is an error, so one event
  // is still expected.
  std::filesystem::remove_all(home.path);  // the folder is gone, so the file cannot be written
  Reply r = call("save_settings", nlohmann::json{{"settings", {{"theme", "dark"}}}});
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.text.find("could not be saved"), std::string::npos) << r.text;
  EXPECT_EQ(core->settings.lock()->theme, "dark");
  EXPECT_EQ(shell->take_events().size(), 1u);
}

TEST_F(Dispatch, SyncStartRefusesWhatIsNotABookIdAndStartsNothing) {
  // The valid "G" comes first in every list, so one bad id must refuse the whole call before any
  // book is started. The last id is a single Gurmukhi letter written as its three UTF-8 bytes.
  for (const char* id : {"G/../x", "", "ABCD", "G&x=1", "G ", "\xe0\xa8\x97"}) {
    Reply r = call("sync_start", nlohmann::json{{"sources", {"G", id}}});
    EXPECT_FALSE(r.ok) << id;
    EXPECT_EQ(r.text, "\"" + std::string(id) + "\" is not a book id.");
  }
  EXPECT_TRUE(shell->take_events().empty());
  EXPECT_FALSE(core->sync_busy.load());
}

}  // namespace
