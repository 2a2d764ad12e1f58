/*
 * Runs a repeating pass over the schedule setting, on the runtime's workers. Each pass reads the
 * clock, collects the due entries, announces those whose key is new and starts a take-down timer
 * where a duration is set. The next wait is armed only after a pass has finished, so passes of one
 * loop do not overlap and `fired` needs no lock.
 */
#include "schedule/schedule.h"

#include <algorithm>
#include <boost/asio/steady_timer.hpp>
#include <ctime>

#include "base/unicode.h"
#include "ops/live_ops.h"
#include "state/core.h"

namespace {

// A key set this large is emptied: a few entries may then fire once more within their minute.
constexpr size_t kMaxFired = 500;

// Times are compared as text, so an entry has to use the clock's zero-padded form: "09:05"
// matches, "9:05" does not. An empty list of days means every day.
bool is_due(const Scheduled& s, std::string_view time, int day) {
  return s.on && s.time == time && !trim_white_space(s.text).empty() &&
         (s.days.empty() || std::find(s.days.begin(), s.days.end(), day) != s.days.end());
}

// The task's own state, kept alive by the pending wait.
struct ScheduleLoop {
  // Must stay declared before `timer`, whose initialiser takes the executor from it.
  std::shared_ptr<Core> core;
  ScheduleClock clock;
  FiredSet fired;
  boost::asio::steady_timer timer;

  ScheduleLoop(std::shared_ptr<Core> c, ScheduleClock k)
      : core(std::move(c)), clock(std::move(k)), timer(core->runtime->workers.get_executor()) {}
};

void run_pass(std::shared_ptr<ScheduleLoop> loop) {
  schedule_pass(loop->core, loop->fired, loop->clock.now(), loop->clock);
  // The pause starts after the pass's work.
  loop->timer.expires_after(loop->clock.pass_pause);
  loop->timer.async_wait([loop](const boost::system::error_code& ec) {
    if (!ec) run_pass(loop);
  });
}

}  // namespace

LocalTime read_local_time() {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char time_text[8], date_text[16];
  std::strftime(time_text, sizeof time_text, "%H:%M", &local);
  std::strftime(date_text, sizeof date_text, "%Y-%m-%d", &local);
  return {time_text, date_text, local.tm_wday};
}

ScheduleList::const_iterator next_due_entry(ScheduleList::const_iterator from, ScheduleList::const_iterator end,
                                            std::string_view time, int day) {
  return std::find_if(from, end, [&](const Scheduled& s) { return is_due(s, time, day); });
}

void schedule_pass(const std::shared_ptr<Core>& core, FiredSet& fired, const LocalTime& now,
                   const ScheduleClock& clock) {
  // Copied out so that the settings lock is released before anything is announced.
  ScheduleList due;
  {
    auto settings = core->settings.lock();
    const ScheduleList& all = settings->schedule;
    for (auto it = next_due_entry(all.begin(), all.end(), now.time, now.day); it != all.end();
         it = next_due_entry(it + 1, all.end(), now.time, now.day))
      due.push_back(*it);
  }
  for (const Scheduled& entry : due) {
    // With the default 15 s pause, several passes fall within one minute, and the failed insert
    // stops the repeats. Moving an entry to a later time makes a new key, so it can fire again
    // that day.
    if (!fired.insert(entry.id + "|" + now.date + "|" + entry.time).second) continue;
    live_announce(*core, entry.text);
    if (entry.secs != 0) announcement_timer(core, entry.text, entry.secs, clock);
  }
  if (fired.size() > kMaxFired) fired.clear();
}

void announcement_timer(const std::shared_ptr<Core>& core, std::string text, uint32_t secs, const ScheduleClock& clock) {
  auto timer = std::make_shared<boost::asio::steady_timer>(core->runtime->workers.get_executor());
  timer->expires_after(clock.one_second * int64_t(secs));
  // The handler holds the timer itself; without that, the timer would be destroyed on return and
  // its wait cancelled.
  timer->async_wait([core, timer, text = std::move(text)](const boost::system::error_code& ec) {
    if (!ec) live_take_down(*core, text);
  });
}

void schedule_task(std::shared_ptr<Core> core) { schedule_task(std::move(core), ScheduleClock{}); }

void schedule_task(std::shared_ptr<Core> core, ScheduleClock clock) {
  auto loop = std::make_shared<ScheduleLoop>(std::move(core), std::move(clock));
  // The first pass runs at once, on a worker.
  boost::asio::post(loop->core->runtime->workers, [loop] { run_pass(loop); });
}
