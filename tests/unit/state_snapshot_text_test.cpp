// The snapshot text that /state, /api/state and a new feed connection are given: the text published last
// while nothing it was built from has changed, and always the bytes a fresh build gives.
#include <functional>

#include "base/json_text.h"
#include "display_fixture.h"
#include "ops/live_ops.h"
#include "state/snapshot.h"

namespace {

class SnapshotText : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    store(101, "G", 1, 1, 10, "ਸਲੋਕੁ ਮਃ ੧");
    store(102, "G", 1, 2, 10, "ਸੋਚੈ ਸੋਚਿ ਨ ਹੋਵਈ ਜੇ ਸੋਚੀ ਲਖ ਵਾਰ ॥");
    store(103, "G", 1, 3, 10, "ਚੁਪੈ ਚੁਪ ਨ ਹੋਵਈ ਜੇ ਲਾਇ ਰਹਾ ਲਿਵ ਤਾਰ ॥");
    store(121, "G", 2, 1, 12, "ਕਿਵ ਸਚਿਆਰਾ ਹੋਈਐ ਕਿਵ ਕੂੜੈ ਤੁਟੈ ਪਾਲਿ ॥");
  }
  std::string fresh() { return json_text(build_snapshot(*core)); }
};

struct Change {
  const char* what;
  bool publishes;  // whether the change itself publishes
  std::function<void()> apply;
};

// The text published last since the previous look, or null.
SharedText last_published(Broadcast::Receiver& receiver) {
  SharedText last;
  for (auto item = receiver.try_recv(); !std::holds_alternative<Broadcast::Empty>(item); item = receiver.try_recv())
    if (auto* text = std::get_if<SharedText>(&item)) last = *text;
  return last;
}

TEST_F(SnapshotText, SameBytesAsAFreshBuildAfterEveryKindOfChange) {
  auto receiver = core->snapshot_tx.subscribe([] {});
  const Change changes[] = {
      {"a line shown", true, [this] { live_show(*core, "shabad", "10", 101); }},
      {"the next line", true, [this] { live_step(*core, 1); }},
      {"outputs hidden", true, [this] { live_set_visible(*core, false); }},
      {"a message", true, [this] { live_announce(*core, "ਵਾਹਿਗੁਰੂ"); }},
      {"the overview", true, [this] { live_set_overview(*core, true); }},
      // With the overview on and line 102 on screen: changes that publish nothing of their own must still be seen.
      {"show_next switched on in the settings", false,
       [this] { core->settings.lock()->display.show_next = true; }},
      {"the look changed", false, [this] { core->settings.lock()->display.size = 5.5f; }},
      {"the QR link changed", false, [this] { core->settings.lock()->qr_base = "https://x/{id}"; }},
      {"the line on screen stored anew", false,
       [this] { store(102, "G", 1, 2, 10, "ਇਕ ਨਵੀ ਤੁਕ ॥"); }},
      {"the next line removed", false,
       [this] { exec("DELETE FROM verses WHERE id = 103"); }},
      {"the same line again", true, [this] { live_show(*core, "shabad", "10", 102); }},
      {"another shabad", true, [this] { live_show(*core, "shabad", "12", 121); }},
  };
  std::string previous = fresh();
  for (const Change& change : changes) {
    change.apply();
    std::string expected = fresh();
    EXPECT_NE(expected, previous) << change.what << " changes what is shown";
    previous = expected;
    SharedText current = current_snapshot_text(*core);
    EXPECT_EQ(*current, expected) << change.what;
    if (change.publishes) {
      // Nothing changed since the publish: its own text is answered, not a new build.
      SharedText published = last_published(*receiver);
      ASSERT_TRUE(published) << change.what;
      EXPECT_EQ(current, published) << change.what;
    } else {
      // Built once for the change, then the same text until the next one.
      EXPECT_EQ(current_snapshot_text(*core), current) << change.what;
    }
    last_published(*receiver);

    // The open section the phone remote is given with the state follows the same changes.
    LiveLine on_screen = live();
    auto section = live_open_section(*core, on_screen.kind, on_screen.key);
    SharedText section_text = open_section_text(*core, on_screen.kind, on_screen.key);
    EXPECT_EQ(*section_text, section ? json_text(*section) : "null") << change.what;
    EXPECT_EQ(open_section_text(*core, on_screen.kind, on_screen.key), section_text) << change.what;
  }
}

TEST_F(SnapshotText, ReadingTheDatabaseKeepsThePublishedText) {
  auto receiver = core->snapshot_tx.subscribe([] {});
  live_show(*core, "shabad", "10", 102);
  auto published = std::get<SharedText>(receiver->try_recv());
  // Holds that only read, as the snapshot and a section build are, change nothing.
  ASSERT_TRUE(live_open_section(*core, "shabad", "10"));
  build_snapshot(*core);
  EXPECT_EQ(current_snapshot_text(*core), published);
  // Any other hold may have written: the text is built again, to the same bytes.
  count("SELECT COUNT(*) FROM verses");
  SharedText rebuilt = current_snapshot_text(*core);
  EXPECT_NE(rebuilt, published);
  EXPECT_EQ(*rebuilt, *published);
}

}  // namespace
