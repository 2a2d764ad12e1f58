#pragma once
// Timed messages: each entry of the `schedule` setting goes on screen once at its minute on its days, and
// one with a duration is taken down again when its time is up and it is still on screen.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

#include "state/settings.h"

struct Core;

// One reading of the local wall clock (time zone and daylight saving included).
struct LocalTime {
  std::string time;  // "09:05"
  std::string date;  // "2024-01-15"
  int day = 0;       // 0 = Sunday .. 6
};

LocalTime read_local_time();

// Where the task reads the time and how long it waits; tests replace all three.
struct ScheduleClock {
  std::function<LocalTime()> now = read_local_time;
  std::chrono::milliseconds pass_pause{15000};
  std::chrono::milliseconds one_second{1000};  // the length of a second of a message's stay
};

// Keys ("id|date|time") of the messages already shown, so each fires once in its minute.
using FiredSet = std::unordered_set<std::string>;

// The first entry in [from, end) that is on, at `time`, not blank and set for `day`; `end` when none is.
ScheduleList::const_iterator next_due_entry(ScheduleList::const_iterator from, ScheduleList::const_iterator end,
                                            std::string_view time, int day);

// One look at the list: shows each due entry not yet in `fired` and starts its take-down timer.
void schedule_pass(const std::shared_ptr<Core>& core, FiredSet& fired, const LocalTime& now,
                   const ScheduleClock& clock);

// After `secs` seconds, removes the message and hides the outputs when `text` is still the message shown.
void announcement_timer(const std::shared_ptr<Core>& core, std::string text, uint32_t secs, const ScheduleClock& clock);

// Starts the timed-message task on the runtime's workers and returns at once; it runs until the process ends.
void schedule_task(std::shared_ptr<Core> core);
void schedule_task(std::shared_ptr<Core> core, ScheduleClock clock);
