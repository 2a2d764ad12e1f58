// settings.json's written form and the float rule.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "state/settings_file.h"
#include "support.h"

namespace {

// The text has the fewest digits that still give the same float back: 1.6f is not exactly 1.6 but
// is written so. Whole numbers get ".0". Large values are written out up to 1e12 and take an
// exponent at 1e13, with a plus sign. Small ones stay decimal at 0.000001 and take an exponent at
// 1e-7. The sign of a negative zero is kept.
TEST(FloatText, ShortestDigitsWithTheLayoutRule) {
  struct Case {
    float value;
    const char* text;
  };
  const Case cases[] = {
      {1.0f, "1.0"},       {1.6f, "1.6"},           {0.4f, "0.4"},     {100.0f, "100.0"},
      {123456.0f, "123456.0"}, {0.0f, "0.0"},       {-0.0f, "-0.0"},   {1e12f, "1000000000000.0"},
      {1e13f, "1e+13"},    {0.000001f, "0.000001"}, {1e-7f, "1e-7"},   {1.5e-7f, "1.5e-7"},
      {-2.5f, "-2.5"},     {1.45f, "1.45"},         {3.4f, "3.4"},     {16777216.0f, "16777216.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(json_write::f32_text(c.value), c.text) << c.value;
  // JSON has no way to write infinity or NaN, so both become null.
  EXPECT_EQ(json_write::f32_text(std::numeric_limits<float>::infinity()), "null");
  EXPECT_EQ(json_write::f32_text(std::numeric_limits<float>::quiet_NaN()), "null");
}

// The comparison is byte for byte, so a new, renamed or moved field or a changed default needs the
// same change in default_settings.json. The PIN set here must be the one in that file.
TEST(SettingsWrite, DefaultsMatchTheGoldenFile) {
  Settings s;
  s.remote_pin = "123456";
  EXPECT_EQ(settings_text(s, true), read_file(std::filesystem::path(SOURCE_DIR) / "tests/unit/data/default_settings.json"));
}

TEST(SettingsWrite, CompactFormIsThePrettyFormWithoutWhiteSpace) {
  Settings s;
  s.theme = "a \"quoted\" name";
  s.presets.push_back({"Evening", Display{}});
  s.schedule.push_back({"x", true, "18:00", {0, 6}, "Rehraas Sahib", 0});
  std::string pretty = settings_text(s, true), stripped;
  bool in_string = false;
  for (size_t i = 0; i < pretty.size(); ++i) {
    char c = pretty[i];
    // A quote that follows a backslash belongs to the text and must not end the string, or the
    // blanks in the sample names would be stripped too. The test looks back one character only, so
    // the sample texts hold quotes but no backslashes.
    if (c == '"' && (i == 0 || pretty[i - 1] != '\\')) in_string = !in_string;
    if (in_string || (c != ' ' && c != '\n')) stripped += c;
  }
  EXPECT_EQ(settings_text(s, false), stripped);
}

TEST(SettingsWrite, Escapes) {
  Settings s;
  s.theme = "q\"b\\t\tn\nx\x1f/ਸ\x7f";
  std::string text = settings_text(s, false);
  EXPECT_NE(text.find(R"("theme":"q\"b\\t\tn\nx\u001f/ਸ)" "\x7f\""), std::string::npos) << text;
}

TEST(SettingsWrite, KeysSortedAndNestedRecordsComplete) {
  Settings s;
  // "toggle" is put in first but "next" must be written first, since the keys are sorted.
  s.keys = {{"toggle", "b"}, {"next", "n"}};
  s.presets.push_back({"Evening", Display{}});
  s.schedule.push_back({"id1", false, "07:30", {}, "t", 5});
  std::string text = settings_text(s, true);
  EXPECT_NE(text.find("\"keys\": {\n    \"next\": \"n\",\n    \"toggle\": \"b\"\n  }"), std::string::npos);
  EXPECT_NE(text.find("  \"presets\": [\n    {\n      \"name\": \"Evening\",\n      \"display\": {\n        \"larivaar\": false,"),
            std::string::npos);
  EXPECT_NE(text.find("\"schedule\": [\n    {\n      \"id\": \"id1\",\n      \"on\": false,\n      \"time\": \"07:30\",\n      "
                      "\"days\": [],\n      \"text\": \"t\",\n      \"secs\": 5\n    }\n  ]"),
            std::string::npos);
  // An empty map stays on one line even in the pretty form.
  s.keys.clear();
  EXPECT_NE(settings_text(s, true).find("\"keys\": {},"), std::string::npos);
}

// Values such as 5.3, 1.15 and 0.1 have no exact float, so this holds only if the written digits
// lead back to the very same float. The second write shows that saving again without a change
// leaves the text as it was.
TEST(SettingsWrite, ReadWriteReadIsStable) {
  Settings s;
  s.display.size = 5.3f;
  s.display.padding = {1.5f, 0, 2, 0.1f};
  s.display.muted = {"en", "pu"};
  s.ui_scale = 1.15f;
  s.keys["custom_action"] = "x|y";
  s.presets.push_back({"Bar", Display{}});
  s.schedule.push_back({"a", true, "06:00", {1, 2, 3}, "ਵਾਹਿਗੁਰੂ", 120});
  std::string once = settings_text(s, true);
  Settings back = read_settings(once);
  EXPECT_EQ(back, s);
  EXPECT_EQ(settings_text(back, true), once);
}

TEST(SettingsFile, WritesThroughTmpWithOwnerOnlyMode) {
  TempDir dir;
  Settings s;
  // The result is empty on success and holds the error otherwise, so false is the good outcome.
  ASSERT_FALSE(write_settings(s, dir.path));
  EXPECT_FALSE(std::filesystem::exists(dir.path / "settings.json.tmp"));
  EXPECT_EQ(read_file(dir.path / "settings.json"), settings_text(s, true));
  struct stat st {};
  ASSERT_EQ(stat((dir.path / "settings.json").c_str(), &st), 0);
  // The mask drops the file type bits. The file holds the remote PIN, so only its owner may read
  // or write it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(SettingsFile, FailedWriteReportsAndKeepsTheOldFile) {
  TempDir dir;
  Settings s;
  ASSERT_FALSE(write_settings(s, dir.path));
  std::string before = read_file(dir.path / "settings.json");
  if (geteuid() == 0) {
    // root ignores folder modes; a missing folder fails for everyone
    s.theme = "dark";
    EXPECT_TRUE(write_settings(s, dir.path / "missing"));
  } else {
    // Without write permission no new file can be made in the folder, so the write fails. The
    // execute permission stays so that the old file can still be opened for the check at the end.
    std::filesystem::permissions(dir.path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    s.theme = "dark";
    EXPECT_TRUE(write_settings(s, dir.path));
  }
  EXPECT_EQ(read_file(dir.path / "settings.json"), before);
}

// One bad value discards the whole file: in the wrong type row the valid theme "dark" is not taken
// over either. The old text is kept byte for byte in settings.json.bad, so nothing the user had is
// lost.
TEST(SettingsFile, UnreadableFileIsKeptAsBad) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {{"empty", ""},
                        {"byte-order mark", "\xEF\xBB\xBF{}"},
                        {"wrong type", R"({"port":"4300","theme":"dark"})"},
                        {"text after the object", "{} x"},
                        {"not UTF-8", "{\"theme\":\"\xff\"}"}};
  for (const auto& c : cases) {
    // A new folder for each case, so that a .bad file left by an earlier one cannot make a later
    // one pass.
    TempDir dir;
    write_file(dir.path / "settings.json", c.text);
    EXPECT_EQ(load_settings(dir.path), Settings{}) << c.name;
    EXPECT_EQ(read_file(dir.path / "settings.json.bad"), c.text) << c.name;
  }
  // A missing file is the normal first start, not an error: it gives the defaults and leaves no
  // .bad file behind.
  TempDir none;
  EXPECT_EQ(load_settings(none.path), Settings{});
  EXPECT_FALSE(std::filesystem::exists(none.path / "settings.json.bad"));
}

}  // namespace
