// Timed messages against a clock the test sets: when they fire, how often, and how they are taken down.
#include <thread>

#include "display_fixture.h"
#include "ops/live_ops.h"
#include "schedule/schedule.h"

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Runs the schedule against a settable clock with shortened pauses. Tests set the list and the
// time, let the task make some passes, and then look at the snapshots published meanwhile.
class Timed : public DisplayTest {
 protected:
  // A wall clock that stands still until the test moves it; counts how often the task read it.
  struct FakeTime {
    // The task reads the time while the test changes it, so both `now` and `reads` are touched
    // only under this mutex.
    std::mutex mutex;
    LocalTime now;
    int reads = 0;
  };

  void SetUp() override {
    DisplayTest::SetUp();
    // The lambda holds its own shared pointer, so the fake time stays alive for a task that
    // outlasts the fixture.
    clock.now = [t = time] {
      std::lock_guard l(t->mutex);
      ++t->reads;
      return t->now;
    };
    clock.pass_pause = 2ms;
    // A message second lasts 20 ms here, so one set for 3 seconds is due to go after about 60 ms.
    clock.one_second = 20ms;
  }

  void set_time(const char* date, int day, const char* hhmm) {
    std::lock_guard l(time->mutex);
    time->now = {hhmm, date, day};
  }
  // Waits until the task has made `n` more passes.
  void wait_passes(int n) {
    int start = reads();
    while (reads() < start + n) std::this_thread::sleep_for(1ms);
  }
  int reads() {
    std::lock_guard l(time->mutex);
    return time->reads;
  }
  // The announcement of each snapshot published since the last look.
  std::vector<json> announcements() {
    std::vector<json> out;
    for (const auto& s : states()) out.push_back(json::parse(s)["live"]["announcement"]);
    return out;
  }
  // Stops at `n` snapshots or after five seconds, so it can return fewer, and callers must check
  // the size before indexing.
  std::vector<json> wait_states(size_t n) {
    std::vector<json> got;
    for (auto end = std::chrono::steady_clock::now() + 5s; got.size() < n && std::chrono::steady_clock::now() < end;) {
      for (const auto& s : states()) got.push_back(json::parse(s));
      std::this_thread::sleep_for(1ms);
    }
    return got;
  }
  void set_schedule(ScheduleList list) { core->settings.lock()->schedule = std::move(list); }

  std::shared_ptr<FakeTime> time = std::make_shared<FakeTime>();
  ScheduleClock clock;
};

Scheduled entry(const char* id, const char* time, std::vector<uint8_t> days, const char* text, bool on = true) {
  return Scheduled{.id = id, .on = on, .time = time, .days = std::move(days), .text = text, .secs = 0};
}

TEST_F(Timed, EachMessageFiresOncePerMinuteOnItsDays) {
  // Only "a" and "b" can fire. Times are compared as written, so "9:05" never equals "09:05", and
  // days run from 0 for Sunday, so 7 and 255 match none. The second "a" shares its id and time
  // with the first and counts as already fired.
  set_schedule({
      entry("a", "09:05", {}, "Every day"),
      entry("b", "09:05", {0}, "Sundays"),
      entry("c", "9:05", {}, "One-digit hour"),
      entry("d", "09:05", {}, "   "),
      entry("e", "09:05", {}, "Switched off", false),
      entry("a", "09:05", {}, "Same id and time as the first"),
      entry("f", "09:05", {7, 255}, "No such day"),
  });
  set_time("2024-01-15", 1, "09:05");  // a Monday
  schedule_task(core, clock);
  wait_passes(20);
  EXPECT_EQ(announcements(), std::vector<json>{"Every day"});

  // The hour is the same but the date is new, so "a" may fire again.
  set_time("2024-01-21", 0, "09:05");  // the next Sunday
  wait_passes(20);
  EXPECT_EQ(announcements(), (std::vector<json>{"Every day", "Sundays"})) << "in list order; the later one stays";
  EXPECT_EQ(live().announcement, "Sundays");

  set_time("2024-01-21", 0, "09:06");
  wait_passes(5);
  EXPECT_TRUE(announcements().empty());
}

TEST_F(Timed, AMessageWithADurationIsTakenDown) {
  Scheduled tea = entry("t", "18:00", {}, "Tea in the langar hall");
  tea.secs = 3;
  set_schedule({tea});
  set_time("2024-01-15", 1, "18:00");
  schedule_task(core, clock);
  auto got = wait_states(3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0]["live"]["announcement"], "Tea in the langar hall");
  EXPECT_EQ(got[0]["live"]["visible"], true);
  // Taking the message down publishes two snapshots, and both already show it gone and the screen
  // hidden.
  for (size_t i : {1, 2}) {
    EXPECT_EQ(got[i]["live"]["announcement"], nullptr);
    EXPECT_EQ(got[i]["live"]["visible"], false);
  }
  wait_passes(5);
  EXPECT_TRUE(states().empty()) << "fired once, taken down once";
}

TEST_F(Timed, AnotherMessageShownMeanwhileStays) {
  live_announce(*core, "Tea");
  // The timer is bound to the text "Tea". When its 100 ms are over, "Welcome" is on screen, so
  // nothing is taken down or published. The sleep below adds 200 ms of margin.
  announcement_timer(core, "Tea", 5, clock);
  live_announce(*core, "Welcome");
  states();
  std::this_thread::sleep_for(clock.one_second * 5 + 200ms);
  EXPECT_TRUE(states().empty());
  EXPECT_EQ(live().announcement, "Welcome");
  EXPECT_TRUE(live().visible);
  EXPECT_FALSE(live_take_down(*core, "Tea"));
}

TEST_F(Timed, AFullSetOfKeysIsEmptiedAfterThePass) {
  set_schedule({entry("a", "09:05", {}, "Hello")});
  LocalTime now{"09:05", "2024-01-15", 1};
  FiredSet fired;
  // With 500 old keys in the set, the first pass fires the message, adds its key and then empties
  // everything, that key included. The second pass therefore fires again, and the third finds the
  // key and stays quiet.
  for (int i = 0; i < 500; ++i) fired.insert("old|" + std::to_string(i));
  schedule_pass(core, fired, now, clock);
  EXPECT_TRUE(fired.empty());
  schedule_pass(core, fired, now, clock);
  EXPECT_EQ(announcements(), (std::vector<json>{"Hello", "Hello"})) << "fires once more in the same minute";
  schedule_pass(core, fired, now, clock);
  EXPECT_TRUE(announcements().empty());
}

}  // namespace
