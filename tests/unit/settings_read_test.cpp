// Reading Settings (and the records inside it) from settings.json text and from parsed command arguments.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "state/settings.h"

namespace {

// Returns the error message, or an empty string when the text was read without error. Only
// ReadError is caught, so an exception of another type fails the test that calls this.
std::string text_error(const std::string& text) {
  try {
    read_settings(text);
  } catch (const json_read::ReadError& e) {
    return e.what();
  }
  return "";
}

// The same for an already parsed value. Such a value has no place in a text, so its messages carry
// no line and column.
std::string value_error(const nlohmann::json& value) {
  try {
    read_settings_value(value);
  } catch (const json_read::ReadError& e) {
    return e.what();
  }
  return "";
}

// Each field is optional in both forms, so an empty container leaves all defaults in place. White
// space around and inside the text is allowed.
TEST(SettingsRead, EmptyObjectAndArrayGiveDefaults) {
  EXPECT_EQ(read_settings("{}"), Settings{});
  EXPECT_EQ(read_settings(" [ ] \n"), Settings{});
  EXPECT_EQ(read_settings_value(nlohmann::json::object()), Settings{});
  EXPECT_EQ(read_settings_value(nlohmann::json::array()), Settings{});
}

TEST(SettingsRead, GivenFieldsOverrideDefaults) {
  // The values sit at the edges of what is accepted: an integer is good enough for a float field,
  // port may be 0, and 4294967295 is the largest unsigned 32-bit number. One more is refused in
  // the error cases below.
  Settings s = read_settings(R"({"theme":"dark","ui_scale":1,"port":0,"autoplay_secs":4294967295})");
  EXPECT_EQ(s.theme, "dark");
  EXPECT_EQ(s.ui_scale, 1.0f);
  EXPECT_EQ(s.port, 0);
  EXPECT_EQ(s.autoplay_secs, 4294967295u);
  EXPECT_EQ(s.keys, default_keys());
  EXPECT_EQ(s.display, Display{});

  EXPECT_EQ(read_settings(R"({"ui_scale":-2.5})").ui_scale, -2.5f);
  EXPECT_EQ(read_settings(R"({"reader_size":1.6})").reader_size, 1.6f);
  // escapes that decode to a field name count as that field; a different case is an extra key
  EXPECT_EQ(read_settings(R"({"th\u0065me":"light","Theme":"x"})").theme, "light");
}

// Elements fill the fields in declaration order, here display, presets and theme. Fields after the
// last element keep their defaults, as accent shows. Moving a field in Settings therefore changes
// what the array form means.
TEST(SettingsRead, ArrayFormFillsByPosition) {
  Settings s = read_settings(R"([{}, [], "dark"])");
  EXPECT_EQ(s.display, Display{});
  EXPECT_TRUE(s.presets.empty());
  EXPECT_EQ(s.theme, "dark");
  EXPECT_EQ(s.accent, "kesri");

  std::string thirty = "[{}";
  for (int i = 1; i < 30; ++i) thirty += ",null";
  EXPECT_NE(text_error(thirty + "]"), "");
}

TEST(SettingsRead, ExtraKeysAreSkippedButMustBeWellFormed) {
  // The unknown key x appears twice without an error, whereas a repeated known field is refused as
  // a duplicate.
  EXPECT_EQ(read_settings(R"({"x":[[{"a":[1,{"b":null}]}]],"x":true,"theme":"dark"})").theme, "dark");
  // The array is never closed, so the colon after "theme" is a syntax error even though the value
  // of x would be thrown away.
  EXPECT_NE(text_error(R"({"x":[1,2,"theme":"dark"})"), "");
  // skipped values do not count against the nesting limit
  std::string deep(500, '[');
  deep += std::string(500, ']');
  // 500 levels are far beyond the 127 that a reader may enter, yet the text is accepted because a
  // skipped value is never entered.
  EXPECT_EQ(read_settings("{\"x\":" + deep + "}"), Settings{});
}

// Inside the key map a repeated action is not an error and the later value wins, unlike a repeated
// field of a record. A given map replaces the default keys as a whole: "zzz" is kept though it is
// no default, and an empty map leaves no keys at all.
TEST(SettingsRead, KeyMapKeepsLaterValueAndOnlyListedActions) {
  Settings s = read_settings(R"({"keys":{"next":"a","next":"b","zzz":"q"}})");
  EXPECT_EQ(s.keys, (KeyMap{{"next", "b"}, {"zzz", "q"}}));
  EXPECT_TRUE(read_settings(R"({"keys":{}})").keys.empty());
}

// A preset may be an object or an array, and either may stop early: the missing display takes its
// defaults, and an empty array gives a wholly default preset.
TEST(SettingsRead, PresetForms) {
  Settings a = read_settings(R"({"presets":[{"name":"Evening"}]})");
  // Stops the test before the element is indexed, since reading from an empty list would be
  // undefined.
  ASSERT_EQ(a.presets.size(), 1u);
  EXPECT_EQ(a.presets[0].name, "Evening");
  EXPECT_EQ(a.presets[0].display, Display{});
  Settings b = read_settings(R"({"presets":[["Evening"]]})");
  EXPECT_EQ(b.presets, a.presets);
  Settings c = read_settings(R"({"presets":[[]]})");
  ASSERT_EQ(c.presets.size(), 1u);
  EXPECT_EQ(c.presets[0], Preset{});
}

TEST(SettingsRead, DisplayForms) {
  // Two elements fill the first two fields of the display, and the others keep their defaults.
  Display d = read_settings(R"({"display":[true,"colour"]})").display;
  EXPECT_TRUE(d.larivaar);
  EXPECT_EQ(d.vishraam, "colour");
  EXPECT_EQ(d.size, Display{}.size);

  // The reader checks types, not sense: 65535 passes as the largest 16-bit value, an opacity of
  // 500 is taken as it is, and the repeated translation is kept twice.
  d = read_settings(R"({"display":{"size":4,"gur_weight":65535,"padding":[1,2,3,4],"translations":["en.bdb","en.bdb"],"bar_opacity":500}})").display;
  EXPECT_EQ(d.size, 4.0f);
  EXPECT_EQ(d.gur_weight, 65535);
  EXPECT_EQ(d.padding, (Padding{1, 2, 3, 4}));
  EXPECT_EQ(d.translations, (TextList{"en.bdb", "en.bdb"}));
  EXPECT_EQ(d.bar_opacity, 500.0f);
}

TEST(SettingsRead, DisplayArrayOf63RoundTripsAnd64Fails) {
  Display d;
  d.larivaar = true;
  d.size = 5.5f;
  d.padding = {1, 2, 3, 4};
  d.muted = {"en"};
  // the array form, built from the record's own object text in declaration order
  json_write::Out out(false);
  write_record(out, d);
  // ordered_json keeps the keys in the order they were written. The plain json type sorts them,
  // which would put the values at the wrong positions in the array.
  nlohmann::ordered_json obj = nlohmann::ordered_json::parse(out.text());
  nlohmann::ordered_json arr = nlohmann::ordered_json::array();
  for (auto& [k, v] : obj.items()) arr.push_back(v);
  // This is the number of fields in Display, so adding or removing one means changing it here.
  ASSERT_EQ(arr.size(), 63u);
  EXPECT_EQ(read_settings("{\"display\":" + arr.dump() + "}").display, d);
  arr.push_back(true);
  // rfind with position 0 asks whether the message starts with this text. The column is left open
  // because it depends on the length of the dumped array.
  EXPECT_EQ(text_error("{\"display\":" + arr.dump() + "}").rfind("trailing characters at line 1", 0), 0u);
}

// Shared by the text and the value suites. The pointers refer to string literals, which live as
// long as the program, so the copies that GoogleTest makes stay valid.
struct ErrorCase {
  const char* name;  // names the case in test names, so a failure can be run again by name
  const char* text;
  const char* message;
};

// GoogleTest allows only letters, digits and underscores here and needs each name to be unique
// within its suite.
std::string case_name(const testing::TestParamInfo<ErrorCase>& info) { return info.param.name; }
// GoogleTest finds this function by the argument's type. Without it a failing parameter would be
// printed as the raw bytes of the struct.
void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.name; }

class SettingsTextErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(SettingsTextErrors, ExactMessage) { EXPECT_EQ(text_error(GetParam().text), GetParam().message); }

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsTextErrors,
    testing::Values(
        ErrorCase{"duplicate_field", R"({"port":1,"port":1})", "duplicate field `port` at line 1 column 16"},
        ErrorCase{"port_above_u16", R"({"port":65536})",
                  "invalid value: integer `65536`, expected u16 at line 1 column 13"},
        ErrorCase{"port_negative", R"({"port":-1})", "invalid value: integer `-1`, expected u16 at line 1 column 10"},
        ErrorCase{"port_with_fraction", R"({"port":4300.0})",
                  "invalid type: floating point `4300.0`, expected u16 at line 1 column 14"},
        ErrorCase{"port_with_exponent", R"({"port":4.3e3})",
                  "invalid type: floating point `4300.0`, expected u16 at line 1 column 13"},
        ErrorCase{"autoplay_secs_above_u32", R"({"autoplay_secs":4294967296})",
                  "invalid value: integer `4294967296`, expected u32 at line 1 column 27"},
        ErrorCase{"lan_integer", R"({"lan":1})", "invalid type: integer `1`, expected a boolean at line 1 column 8"},
        ErrorCase{"lan_string", R"({"lan":"true"})",
                  "invalid type: string \"true\", expected a boolean at line 1 column 13"},
        ErrorCase{"theme_null", R"({"theme":null})", "invalid type: null, expected a string at line 1 column 13"},
        ErrorCase{"ui_scale_string", R"({"ui_scale":"1"})",
                  "invalid type: string \"1\", expected f32 at line 1 column 15"},
        ErrorCase{"keys_array", R"({"keys":[]})", "invalid type: sequence, expected a map at line 1 column 10"},
        ErrorCase{"key_null", R"({"keys":{"next":null}})", "invalid type: null, expected a string at line 1 column 20"},
        ErrorCase{"presets_map", R"({"presets":{}})", "invalid type: map, expected a sequence at line 1 column 13"},
        ErrorCase{"gur_weight_with_fraction", R"({"display":{"gur_weight":600.0}})",
                  "invalid type: floating point `600.0`, expected u16 at line 1 column 30"},
        ErrorCase{"padding_of_three", R"({"display":{"padding":[1,2,3]}})",
                  "invalid length 3, expected an array of length 4 at line 1 column 29"},
        ErrorCase{"padding_of_five", R"({"display":{"padding":[1,2,3,4,5]}})",
                  "trailing characters at line 1 column 32"},
        ErrorCase{"padding_with_null", R"({"display":{"padding":[1,2,3,null]}})",
                  "invalid type: null, expected f32 at line 1 column 33"},
        ErrorCase{"muted_with_integer", R"({"display":{"muted":["en",1]}})",
                  "invalid type: integer `1`, expected a string at line 1 column 27"},
        ErrorCase{"display_integer", R"({"display":5})",
                  "invalid type: integer `5`, expected struct Display at line 1 column 12"},
        ErrorCase{"schedule_day_above_u8", R"({"schedule":[{"days":[256]}]})",
                  "invalid value: integer `256`, expected u8 at line 1 column 25"},
        ErrorCase{"schedule_array_too_long", R"({"schedule":[[ "a", true, "1", [], "t", 1, 2 ]]})",
                  "trailing characters at line 1 column 44"},
        ErrorCase{"raw_tab_in_string", "{\"theme\":\"a\tb\"}",
                  "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 12"},
        ErrorCase{"lone_surrogate_escape", R"({"theme":"\ud800"})", "unexpected end of hex escape at line 1 column 17"},
        ErrorCase{"trailing_word", "{} x", "trailing characters at line 1 column 4"},
        ErrorCase{"second_object", "{}{}", "trailing characters at line 1 column 3"},
        ErrorCase{"trailing_comma", R"({"theme":"a",})", "trailing comma at line 1 column 14"},
        ErrorCase{"empty", "", "EOF while parsing a value at line 1 column 0"},
        ErrorCase{"only_white_space", "  \n ", "EOF while parsing a value at line 2 column 1"},
        ErrorCase{"byte_order_mark", "\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        ErrorCase{"top_level_string", "\"x\"",
                  "invalid type: string \"x\", expected struct Settings at line 1 column 3"}),
    case_name);

// The raw string holds a backslash and a t, which is a valid escape. The same character put
// unescaped into the text is refused in the cases above.
TEST(SettingsRead, TabEscapeIsRead) { EXPECT_EQ(read_settings(R"({"theme":"a\tb"})").theme, "a\tb"); }

TEST(JsonCursor, NestingLimitCountsEnteredContainers) {
  // Enter arrays recursively, as a record reader does: the 128th level fails, the 127th does not.
  auto nested = [](int levels) {
    std::string text = std::string(size_t(levels), '[') + std::string(size_t(levels), ']');
    json_read::Cursor in(text, json_read::Mode::Text);
    // A lambda held by auto cannot call itself by name, so std::function is used to let enter
    // recurse.
    std::function<void()> enter = [&] {
      in.enter_array();
      while (in.next_element()) enter();
    };
    enter();
    in.finish();
  };
  EXPECT_NO_THROW(nested(127));
  try {
    nested(128);
    // FAIL records the failure and returns; it does not throw, so the handler below cannot swallow
    // it.
    FAIL();
  } catch (const json_read::ReadError& e) {
    // The column is that of the 128th opening bracket, so the error comes on entering that level.
    // Converting to std::string makes the comparison one of texts, not of pointers.
    EXPECT_EQ(std::string(e.what()), "recursion limit exceeded at line 1 column 128");
  }
}

class SettingsValueErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(SettingsValueErrors, ExactMessage) {
  // The text is parsed by nlohmann first, so only errors of type, range and length can be tested
  // here, not syntax.
  EXPECT_EQ(value_error(nlohmann::json::parse(GetParam().text)), GetParam().message);
}

// The length of a parsed array is known, so a padding of five is reported as "invalid length 5"
// and not as trailing characters. 1e39 fits a double but is above the largest float, about 3.4e38,
// and is refused instead of becoming infinity.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsValueErrors,
    testing::Values(ErrorCase{"top_level_string", R"("x")", "invalid type: string \"x\", expected struct Settings"},
                    ErrorCase{"top_level_integer", R"(5)", "invalid type: integer `5`, expected struct Settings"},
                    ErrorCase{"ui_scale_string", R"({"ui_scale":"big"})", "invalid type: string \"big\", expected f32"},
                    ErrorCase{"port_above_u16", R"({"port":70000})", "invalid value: integer `70000`, expected u16"},
                    ErrorCase{"padding_of_five", R"({"display":{"padding":[1,2,3,4,5]}})",
                              "invalid length 5, expected fewer elements in array"},
                    ErrorCase{"ui_scale_beyond_f32", R"({"ui_scale":1e39})",
                              "invalid value: floating point `1e+39`, expected a finite f32"},
                    // members are taken in ascending key order, so the first wrong one in that order is reported
                    ErrorCase{"first_wrong_in_key_order", R"({"theme":1,"accent":2})",
                              "invalid type: integer `2`, expected a string"}),
    case_name);

TEST(SettingsRead, ValueArrayTooLong) {
  Settings defaults;
  nlohmann::json arr = nlohmann::json::array();
  // The order of the written fields must be kept, because the array form goes by position.
  nlohmann::ordered_json fields = nlohmann::ordered_json::parse(settings_text(defaults, false));
  // Dumping and parsing again turns each ordered value into the plain json type that
  // read_settings_value takes.
  for (auto& [k, v] : fields.items()) arr.push_back(nlohmann::json::parse(v.dump()));
  EXPECT_EQ(read_settings_value(arr), defaults);
  arr.push_back(true);
  // Settings has 29 fields, so the extra element makes 30. Adding a field changes this number.
  EXPECT_EQ(value_error(arr), "invalid length 30, expected fewer elements in array");
}

}  // namespace
