#pragma once
// A sleep that a stop request cuts short: the flag is looked at every 50 ms, so a Stop acts at once even
// during a wait of minutes.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

// How often a wait looks at its stop request.
inline constexpr std::chrono::milliseconds kStopLook{50};

// Answers false when `stop` (may be null: never) was raised before the time was up.
inline bool sleep_unless_stopped(std::chrono::milliseconds length, const std::atomic<bool>* stop) {
  const auto until = std::chrono::steady_clock::now() + length;
  for (;;) {
    if (stop && stop->load()) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return true;
    std::this_thread::sleep_until(stop ? std::min(until, now + kStopLook) : until);
  }
}
