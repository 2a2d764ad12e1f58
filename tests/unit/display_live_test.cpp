// The line on screen: its commands, what each one publishes, and the snapshot built from it.
#include <limits>

#include "db/sections.h"
#include "display_fixture.h"
#include "qr/qr_svg.h"

using nlohmann::json;

namespace {

// Being first in shabad 10 and counting as a heading, this line lets the overview test show the
// title being taken from a later line, while the history test still uses it as a label.
constexpr const char* kHeader = "ਸਲੋਕੁ ਮਃ ੧";  // names a Mahalla: a heading line
constexpr const char* kLine2 = "ਸੋਚੈ ਸੋਚਿ ਨ ਹੋਵਈ ਜੇ ਸੋਚੀ ਲਖ ਵਾਰ ॥";

// Book G: Ang 1 holds shabads 10 (101-103) and 11 (111-112); Ang 2 holds shabad 12 (121-122).
class Live : public DisplayTest {
 protected:
  // In each call the numbers after the book are the Ang, a position that restarts on every Ang,
  // and the shabad id. Shabads 10 and 11 share Ang 1, so a step by Ang and a step by shabad lead
  // to different places from the same line.
  void SetUp() override {
    DisplayTest::SetUp();
    store(101, "G", 1, 1, 10, kHeader);
    store(102, "G", 1, 2, 10, kLine2);
    store(103, "G", 1, 3, 10, "ਚੁਪੈ ਚੁਪ ਨ ਹੋਵਈ ਜੇ ਲਾਇ ਰਹਾ ਲਿਵ ਤਾਰ ॥");
    store(111, "G", 1, 4, 11, "ਭੁਖਿਆ ਭੁਖ ਨ ਉਤਰੀ ਜੇ ਬੰਨਾ ਪੁਰੀਆ ਭਾਰ ॥");
    store(112, "G", 1, 5, 11, "ਸਹਸ ਸਿਆਣਪਾ ਲਖ ਹੋਹਿ ਤ ਇਕ ਨ ਚਲੈ ਨਾਲਿ ॥");
    store(121, "G", 2, 1, 12, "ਕਿਵ ਸਚਿਆਰਾ ਹੋਈਐ ਕਿਵ ਕੂੜੈ ਤੁਟੈ ਪਾਲਿ ॥");
    store(122, "G", 2, 2, 12, "ਹੁਕਮਿ ਰਜਾਈ ਚਲਣਾ ਨਾਨਕ ਲਿਖਿਆ ਨਾਲਿ ॥੧॥");
  }

  // Puts a line on screen as a starting state. The events it causes are drained, so the next look
  // at the published snapshots sees only what the command under test sends.
  void show(const std::string& kind, const std::string& key, int64_t verse) {
    ok("show_line", {{"kind", kind}, {"key", key}, {"verseId", verse}});
    shell->take_events();
  }
  // Writes straight into the locked settings without running a command, so the new value is seen
  // in the next snapshot that gets built. A field name other than these two changes nothing.
  void set_display(const char* field, json value) {
    auto s = core->settings.lock();
    if (std::string(field) == "show_next") s->display.show_next = value.get<bool>();
    if (std::string(field) == "qr_base") s->qr_base = value.get<std::string>();
  }
};

// Every object of the text has its keys in ascending byte order.
void expect_sorted_keys(const nlohmann::ordered_json& v, const std::string& where = "$") {
  // The argument must be an ordered_json, which keeps keys in the order of the text. A plain json
  // object sorts its keys while parsing and would hide a wrong order.
  if (v.is_object()) {
    std::string last;
    // Without this flag an object whose first key is the empty string would fail, because `last`
    // starts out empty and an empty string is not less than itself.
    bool first = true;
    for (auto& [k, child] : v.items()) {
      EXPECT_TRUE(first || last < k) << where << ": " << last << " before " << k;
      first = false;
      last = k;
      expect_sorted_keys(child, where + "." + k);
    }
  } else if (v.is_array()) {
    for (const auto& child : v) expect_sorted_keys(child, where + "[]");
  }
}

TEST_F(Live, ShowLinePublishesOneSortedSnapshot) {
  EXPECT_EQ(ok("show_line", {{"kind", "shabad"}, {"key", "10"}, {"verseId", 102}}), nullptr);
  auto texts = states();
  ASSERT_EQ(texts.size(), 1u);
  const std::string& text = texts[0];
  expect_sorted_keys(nlohmann::ordered_json::parse(text));
  // Parsing and writing the text again must give the same bytes, so stray spaces or another way of
  // writing numbers would fail here.
  EXPECT_EQ(text, json_text(json::parse(text))) << "compact";
  // These are single-precision values widened to double before printing: 1.45 becomes
  // 1.4500000476837158 and 3.4 becomes 3.4000000953674316. Rounding them for looks would change
  // the published text.
  EXPECT_NE(text.find("\"line_height\":1.4500000476837158"), std::string::npos);
  EXPECT_NE(text.find("\"size\":3.4000000953674316"), std::string::npos);
  EXPECT_NE(text.find("\"full_scale\":135.0"), std::string::npos) << "a whole value keeps its decimal point";
  EXPECT_NE(text.find("\"padding\":[0.0,0.0,0.0,0.0]"), std::string::npos);

  json s = json::parse(text);
  std::vector<std::string> keys;
  for (auto& [k, v] : s.items()) keys.push_back(k);
  // This proves which keys exist but not their order, since `s` is a sorted json object. The order
  // was checked on the text above.
  EXPECT_EQ(keys, (std::vector<std::string>{"build", "display", "live", "next", "overview", "verse"}));
  EXPECT_EQ(s["live"], json::parse(R"({"announcement":null,"key":"10","kind":"shabad","overview":false,"visible":true})"));
  EXPECT_EQ(s["verse"]["id"], 102);
  EXPECT_EQ(s["verse"]["uni"], kLine2);
  EXPECT_EQ(s["next"], nullptr);
  EXPECT_EQ(s["overview"], nullptr);
  // Pins the number of display fields, so adding or removing one has to be matched here.
  EXPECT_EQ(s["display"].size(), 63u);
  ASSERT_TRUE(s["build"].is_string());
  EXPECT_EQ(s["build"].get<std::string>().find_first_not_of("0123456789"), std::string::npos);

  // Compared as parsed objects, so this covers the content and not the spelling of the text. The
  // check after it shows that pulling a snapshot does not also publish one.
  EXPECT_EQ(ok("get_snapshot"), s) << "the pull path gives the same object";
  EXPECT_TRUE(states().empty());
}

TEST_F(Live, SnapshotBeforeAnythingIsShown) {
  json s = ok("get_snapshot");
  EXPECT_EQ(s["live"], json::parse(R"({"announcement":null,"key":"","kind":"","overview":false,"visible":false})"));
  EXPECT_EQ(s["verse"], nullptr);
  EXPECT_EQ(s["next"], nullptr);
  EXPECT_EQ(s["overview"], nullptr);
}

// Each case records the state, runs a command that must fail, and compares the line, the
// visibility and the number of history rows with what was recorded.
TEST_F(Live, RefusalsChangeAndPublishNothing) {
  struct Case {
    std::optional<std::tuple<const char*, const char*, int64_t>> shown;  // kind, key, verse shown first
    const char* command;
    json args;
    const char* error;
  };
  // The order matters: all cases share one fixture, and a line shown by one case stays on screen
  // for the next. Cases that need nothing open must therefore stand before the first one that
  // shows a line. Key 99 has no section, yet show_line takes it because verse 101 is stored;
  // step_live and jump_live then refuse with different messages.
  const Case cases[] = {
      {std::nullopt, "show_line", {{"kind", "shabad"}, {"key", "10"}, {"verseId", 999}}, "That line is not saved on this computer."},
      {std::nullopt, "step_live", {{"delta", 1}}, "Nothing is open yet."},
      {std::nullopt, "step_section_live", {{"dir", 1}}, "Nothing is open yet."},
      {std::nullopt, "jump_live", {{"end", true}}, "Nothing is open yet."},
      {std::tuple("shabad", "10", 101), "step_section_live", {{"dir", -1}}, "There is no previous shabad."},
      {std::tuple("shabad", "10", 101), "step_live", {{"delta", -1}}, "There is no previous shabad."},
      {std::tuple("shabad", "12", 122), "step_live", {{"delta", 1}}, "There is no next shabad."},
      {std::tuple("ang", "G:2", 122), "step_section_live", {{"dir", 1}}, "There is no next shabad."},
      {std::tuple("shabad", "99", 101), "step_live", {{"delta", 1}}, "That is no longer saved on this computer."},
      {std::tuple("shabad", "99", 101), "jump_live", {{"end", false}}, "Nothing is open yet."},
      {std::tuple("shabad", "11", 111), "show_line", {{"kind", "shabad"}, {"key", "11"}, {"verseId", 12.5}},
       "invalid args `verseId` for command `show_line`: invalid type: floating point `12.5`, expected i64"},
      {std::tuple("shabad", "11", 111), "set_visible", {{"visible", "false"}},
       "invalid args `visible` for command `set_visible`: invalid type: string \"false\", expected a boolean"},
  };
  for (const auto& c : cases) {
    if (c.shown) show(std::get<0>(*c.shown), std::get<1>(*c.shown), std::get<2>(*c.shown));
    // Taken after the starting line is shown, because showing a line can itself add a history row.
    LiveLine before = live();
    int64_t rows = count("SELECT COUNT(*) FROM history");
    Reply r = call(c.command, c.args);
    EXPECT_FALSE(r.ok) << c.command;
    EXPECT_EQ(r.text, c.error) << c.command;
    EXPECT_TRUE(states().empty()) << c.command << " published after refusing";
    LiveLine after = live();
    EXPECT_TRUE(after.verse == before.verse && after.key == before.key && after.visible == before.visible) << c.command;
    EXPECT_EQ(count("SELECT COUNT(*) FROM history"), rows) << c.command;
  }
}

TEST_F(Live, SteppingWithinAndAcrossSections) {
  // The extreme deltas would overflow if simply added to a line index. From 102, the largest delta
  // must still land on 111, the first line of the next shabad, and from 112 the smallest must land
  // on 103, the last line of the previous one.
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  struct Case {
    const char* kind;
    const char* key;
    int64_t from;
    const char* command;
    json args;
    const char* to_kind;
    const char* to_key;
    int64_t to;
  };
  const Case cases[] = {
      {"shabad", "10", 102, "step_live", {{"delta", 1}}, "shabad", "10", 103},
      {"shabad", "10", 103, "step_live", {{"delta", 1}}, "shabad", "11", 111},   // past the last line
      {"shabad", "11", 111, "step_live", {{"delta", -1}}, "shabad", "10", 103},  // back onto the last line
      {"shabad", "10", 102, "step_live", {{"delta", 0}}, "shabad", "10", 102},
      {"shabad", "10", 102, "step_live", {{"delta", kMax}}, "shabad", "11", 111},  // no wrap-around
      {"shabad", "11", 112, "step_live", {{"delta", kMin}}, "shabad", "10", 103},
      {"shabad", "11", 101, "step_live", {{"delta", 1}}, "shabad", "11", 112},  // not in the section: counts as first
      {"shabad", "11", 112, "step_section_live", {{"dir", -1}}, "shabad", "10", 101},  // first line, not last
      {"shabad", "11", 112, "step_section_live", {{"dir", 0}}, "shabad", "10", 101},
      {"shabad", "10", 101, "step_section_live", {{"dir", 1}}, "shabad", "11", 111},
      {"ang", "G:1", 112, "step_live", {{"delta", 1}}, "ang", "G:2", 121},
      {"ang", "G:2", 121, "step_live", {{"delta", -1}}, "ang", "G:1", 112},
      {"shabad", "+10", 101, "step_section_live", {{"dir", 1}}, "shabad", "11", 111},  // the neighbour's own key
      {"shabad", "10", 102, "jump_live", {{"end", true}}, "shabad", "10", 103},
      {"shabad", "10", 102, "jump_live", {{"end", false}}, "shabad", "10", 101},
  };
  for (const auto& c : cases) {
    std::string name = std::string(c.command) + " " + c.args.dump() + " from " + c.key + "@" + std::to_string(c.from);
    // Every case sets its own starting line, so unlike the refusals these can be reordered freely.
    show(c.kind, c.key, c.from);
    Reply r = call(c.command, c.args);
    ASSERT_TRUE(r.ok) << name << ": " << r.text;
    json s = only_state();
    EXPECT_EQ(s["live"]["kind"], c.to_kind) << name;
    EXPECT_EQ(s["live"]["key"], c.to_key) << name;
    EXPECT_EQ(s["verse"]["id"], c.to) << name;
  }
}

TEST_F(Live, MessageOverviewAndVisibility) {
  ok("set_overview", {{"on", true}});
  json s = only_state();
  EXPECT_EQ(s["live"]["overview"], false) << "nothing open: no overview";
  EXPECT_EQ(s["live"]["visible"], false);

  ok("show_announcement", {{"text", " Rehras at 6 "}});
  s = only_state();
  EXPECT_EQ(s["live"]["announcement"], " Rehras at 6 ") << "stored untrimmed";
  EXPECT_EQ(s["live"]["visible"], true);

  ok("set_visible", {{"visible", false}});
  s = only_state();
  EXPECT_EQ(s["live"]["announcement"], " Rehras at 6 ") << "hiding keeps the message";

  // Text made only of white space counts as no message, although the spaces around a real message
  // are kept.
  ok("show_announcement", {{"text", " \t\n "}});
  s = only_state();
  EXPECT_EQ(s["live"]["announcement"], nullptr);
  EXPECT_EQ(s["live"]["visible"], false) << "clearing leaves the switch as it was";

  ok("show_announcement", {{"text", "again"}});
  // Drops the snapshot of "again", so that the one read below comes from the call without text.
  states();
  ok("show_announcement");  // no key at all clears too
  EXPECT_EQ(only_state()["live"]["announcement"], nullptr);

  ok("show_announcement", {{"text", "up"}});
  ok("show_line", {{"kind", "shabad"}, {"key", "10"}, {"verseId", 101}});
  states();
  EXPECT_FALSE(live().announcement) << "a new line clears the message";

  // The same command had no effect at the start of the test; now that a line is open it turns the
  // overview on.
  ok("set_overview", {{"on", true}});
  s = only_state();
  EXPECT_EQ(s["live"]["overview"], true);
  ok("show_announcement", {{"text", "up"}});
  s = only_state();
  EXPECT_EQ(s["live"]["overview"], false) << "a message leaves the whole-shabad view";
}

TEST_F(Live, NextLineOnlyWithinTheOpenSection) {
  set_display("show_next", true);
  struct Case {
    const char* key;
    int64_t verse;
    json next_id;
  };
  const Case cases[] = {{"10", 102, 103}, {"10", 103, nullptr}, {"11", 101, nullptr}};
  for (const auto& c : cases) {
    ok("show_line", {{"kind", "shabad"}, {"key", c.key}, {"verseId", c.verse}});
    json s = only_state();
    EXPECT_EQ(s["next"].is_null() ? json(nullptr) : s["next"]["id"], c.next_id) << c.key << "@" << c.verse;
  }
  set_display("show_next", false);
  ok("show_line", {{"kind", "shabad"}, {"key", "10"}, {"verseId", 101}});
  EXPECT_EQ(only_state()["next"], nullptr);
}

TEST_F(Live, OverviewOfTheOpenSection) {
  // The placeholder stands here twice to show that each occurrence is replaced.
  set_display("qr_base", "https://example.org/s?id={id}&also={id}");
  show("shabad", "+10", 102);
  // show() has already drained its own snapshot, so this command supplies the one that is read
  // next.
  ok("set_overview", {{"on", true}});
  json o = only_state()["overview"];
  EXPECT_EQ(o["title"], kLine2) << "the first line that is not a heading";
  EXPECT_EQ(o["lines"].size(), 3u);
  EXPECT_EQ(o["lines"][0], kHeader);
  EXPECT_EQ(o["current"], 102);
  EXPECT_EQ(o["meta"], "Ang 1");
  EXPECT_EQ(o["link"], "https://example.org/s?id=%2B10&also=%2B10") << "the key is percent-encoded";
  EXPECT_EQ(o["qr"], *make_qr_svg(o["link"].get<std::string>()));

  show("shabad", "10", 103);
  ok("set_overview", {{"on", true}});
  EXPECT_EQ(only_state()["overview"]["link"], "https://example.org/s?id=10&also=10") << "digits stay as they are";

  // Ang 3 gets a single line that counts as a heading, which leaves no ordinary line to take the
  // title from.
  store(131, "G", 3, 1, 13, "ਮਹਲਾ ੧");
  show("ang", "G:3", 131);
  ok("set_overview", {{"on", true}});
  o = only_state()["overview"];
  EXPECT_EQ(o["title"], "Ang 3") << "only heading lines: the section's own title";
  EXPECT_EQ(o["link"], "");
  EXPECT_EQ(o["qr"], nullptr);

  set_display("qr_base", "");
  show("shabad", "10", 101);
  ok("set_overview", {{"on", true}});
  o = only_state()["overview"];
  EXPECT_EQ(o["link"], "");
  EXPECT_EQ(o["qr"], nullptr);

  exec("DELETE FROM verses WHERE id=101");
  o = ok("get_snapshot")["overview"];
  EXPECT_EQ(o["current"], nullptr) << "the line on screen is no longer stored";
  EXPECT_EQ(o["lines"].size(), 2u);
}

// With both on, the next line and the overview come from the one open section, Bani keys included.
TEST_F(Live, NextLineAndOverviewOfABani) {
  // By `seq` the Bani runs 101, 121, 102, which is neither id order nor the order of one shabad. A
  // next line of 121 after 101 therefore proves that the Bani's own order is used.
  exec(R"(INSERT INTO banis(id, uni, translit) VALUES (5, 'ਬਾਣੀ', 'Bani');
          INSERT INTO bani_verses(bani_id, seq, verse_id, para, header, mangal, taksal) VALUES
            (5, 0, 101, NULL, 1, 'ੴ', 1), (5, 1, 121, 3, 0, NULL, 1), (5, 2, 102, 3, 0, 'x', 1);)");
  json section;
  {
    // The lock is held for this block only, so it is free again before the commands below run.
    auto db = core->db.lock();
    section = *build_section(**db, "bani", "5", "long");
  }
  set_display("show_next", true);
  show("bani", "5", 101);
  ok("set_overview", {{"on", true}});
  json s = only_state();
  EXPECT_EQ(s["next"], section["items"][1]);
  EXPECT_EQ(s["next"]["para"], 3);
  json lines = json::array();
  for (const auto& item : section["items"]) lines.push_back(item["uni"]);
  EXPECT_EQ(s["overview"]["lines"], lines);
  EXPECT_EQ(s["overview"]["title"], section["items"][1]["uni"]) << "the first line that is not a heading";
  EXPECT_EQ(s["overview"]["meta"], "Bani");
  show("bani", "5", 102);
  EXPECT_EQ(ok("get_snapshot")["next"], nullptr) << "the last line";
}

TEST_F(Live, HistoryKeepsOneRowPerVisit) {
  show("shabad", "10", 101);
  show("shabad", "10", 102);
  show("shabad", "10", 103);
  json rows = ok("history_list");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["label"], kHeader) << "the first line of the visit";
  EXPECT_EQ(rows[0]["verseId"], 103) << "the latest line of the visit";
  EXPECT_EQ(rows[0]["kind"], "shabad");

  // Coming back to shabad 10 after 11 is a new visit, not a return to the old row. The list then
  // reads 10, 11, 10 with the newest first.
  show("shabad", "11", 111);
  show("shabad", "10", 101);
  rows = ok("history_list");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]["key"], "10");
  EXPECT_EQ(rows[1]["key"], "11");

  store(140, "G", 4, 1, 14, "");
  {
    auto db = core->db.lock();
    store_verse(**db, {{"id", 141}, {"page", 4}, {"shabadId", 14}}, "G", true);  // no `uni` at all
  }
  show("shabad", "14", 141);
  EXPECT_EQ(ok("history_list")[0]["label"], "");

  // Read before the clearing, so that the next id can be compared with it; numbering must not
  // start again from an emptied table.
  int64_t last_id = ok("history_list")[0]["id"];
  EXPECT_EQ(ok("history_clear"), nullptr);
  EXPECT_EQ(ok("history_list"), json::array());
  show("shabad", "10", 101);
  EXPECT_GT(ok("history_list")[0]["id"].get<int64_t>(), last_id) << "ids are never reused";
}

TEST_F(Live, HistoryKeepsTheNewest300) {
  // Alternating between two shabads makes every call a new visit; repeating one shabad would leave
  // a single row. The 301 visits get ids 1 to 301, and dropping the oldest leaves 2 to 301.
  for (int i = 0; i < 301; ++i) show("shabad", i % 2 ? "10" : "11", i % 2 ? 101 : 111);
  json rows = ok("history_list");
  ASSERT_EQ(rows.size(), 300u);
  EXPECT_EQ(rows.front()["id"], 301);
  EXPECT_EQ(rows.back()["id"], 2) << "the oldest row is gone";
}

}  // namespace
