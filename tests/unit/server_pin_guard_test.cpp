// The PIN guard of the phone-remote API: its answers, the count of wrong PINs and the one-minute lock,
// driven with a clock of the test's own.
#include <gtest/gtest.h>

#include "server/pin_guard.h"
#include "state/core.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// GoogleTest builds a new fixture object for each test, so every test starts with its own Core and
// no wrong PINs or lock carry over from another.
class PinGuard : public ::testing::Test {
 protected:
  // s keeps the settings locked until SetUp returns, so both fields change under one lock, which
  // is free again before the test body starts.
  void SetUp() override {
    auto s = core.settings.lock();
    s->remote_on = true;
    s->remote_pin = "042917";
  }
  // Status of one request carrying `pin` (none: no x-pin header) at `at` seconds.
  unsigned ask(std::optional<std::string> pin, Clock::duration at = 0s) {
    HeaderList headers;
    // A missing header and an empty one are different requests, so the optional keeps them apart.
    if (pin) headers.emplace_back("x-pin", *pin);
    auto answer = check_remote_pin(core, headers, t0 + at);
    // An empty answer means the request is let through, shown here as 200. last_body is not
    // touched then and still holds the text of the latest refusal.
    if (!answer) return 200;
    last_body = answer->body;
    return answer->status;
  }
  uint32_t failures() { return core.pin_lock.lock()->failures; }

  Core core;
  Clock::time_point t0 = Clock::now();
  std::string last_body;
};

// The switch is looked at before the PIN: while the remote is off even the right PIN gets 403.
TEST_F(PinGuard, AnswersOffLockedWrongAndRightWithTheirTexts) {
  core.settings.lock()->remote_on = false;
  EXPECT_EQ(ask("042917"), 403u);
  EXPECT_EQ(last_body, R"({"error":"The phone remote is switched off in the app."})");
  EXPECT_EQ(failures(), 0u);

  core.settings.lock()->remote_on = true;
  EXPECT_EQ(ask("042917"), 200u);
  // The eighth wrong PIN still gets the ordinary 401. The lock shows only from the next request
  // on, which is refused even with the right PIN.
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(ask("000000", 1s), 401u) << "attempt " << i + 1;
    EXPECT_EQ(last_body, R"({"error":"Wrong PIN."})");
  }
  EXPECT_EQ(ask("042917", 2s), 429u);
  EXPECT_EQ(last_body, R"({"error":"Too many wrong PINs. Wait a minute and try again."})");
}

// The lock counts from the eighth miss, not the first: 10 s + 60 s = 70 s, so 69 s is still
// refused and 70 s is let in. Starting the lock also sets the count back to 0, so the miss at 71 s
// is number 1 and does not lock again at once.
TEST_F(PinGuard, LockLastsSixtySecondsFromTheEighthWrongPin) {
  for (int i = 0; i < 7; ++i) ask("1");
  EXPECT_EQ(ask("1", 10s), 401u);  // the 8th starts the lock at 10 s
  EXPECT_EQ(failures(), 0u);
  EXPECT_EQ(ask("042917", 69s), 429u);
  EXPECT_EQ(ask("042917", 70s), 200u);
  EXPECT_EQ(ask("1", 71s), 401u);
  EXPECT_EQ(failures(), 1u);
}

// If the right PIN left the count at 7, the first miss of the second round would be the eighth and
// the requests after it would get 429.
TEST_F(PinGuard, RightPinClearsTheCount) {
  for (int i = 0; i < 7; ++i) EXPECT_EQ(ask("1"), 401u);
  EXPECT_EQ(ask("042917"), 200u);
  EXPECT_EQ(failures(), 0u);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(ask("1"), 401u);
  EXPECT_EQ(ask("042917"), 200u);
}

// The lock set at 0 s runs to 60 s. Switching off hides it behind 403 but does not lift it, so the
// right PIN is still refused at 30 s.
TEST_F(PinGuard, SwitchingOffNeitherCountsNorEndsALock) {
  for (int i = 0; i < 8; ++i) ask("1");
  core.settings.lock()->remote_on = false;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ask("1", 5s), 403u);
  core.settings.lock()->remote_on = true;
  EXPECT_EQ(ask("042917", 30s), 429u);
  EXPECT_EQ(failures(), 0u);
}

TEST_F(PinGuard, OnlyTheExactBytesMatchAndEveryMissCounts) {
  const std::optional<std::string> misses[] = {
      std::nullopt, "", " 042917", "042917 ", "04291", "0429170", "042918", "04291\xC3\xA9", "\t042917",
  };
  uint32_t expected = 0;
  for (const auto& pin : misses) {
    // An eighth miss in a row would start the lock and zero the count, so after seven both the
    // guard's count and the expected one go back to 0. The last two of the nine cases then count
    // as 1 and 2.
    if (expected == 7) core.pin_lock.lock()->failures = expected = 0;  // stay clear of the lock
    EXPECT_EQ(ask(pin), 401u) << (pin ? *pin : "(no header)");
    EXPECT_EQ(failures(), ++expected);
  }
}

// A missing header is offered as an empty PIN, so a plain comparison would let anyone in while no
// PIN is stored. Both requests must be refused and counted.
TEST_F(PinGuard, EmptyStoredPinMatchesNothing) {
  core.settings.lock()->remote_pin = "";
  EXPECT_EQ(ask(std::nullopt), 401u);
  EXPECT_EQ(ask(""), 401u);
  EXPECT_EQ(failures(), 2u);
}

// A second x-pin header is ignored. Spaces and tabs are kept as sent, while a DEL or non-ASCII
// byte turns the whole value into an empty PIN, which never matches.
TEST(OfferedPin, TakesTheFirstHeaderOnlyWhenItIsPlainText) {
  EXPECT_EQ(offered_pin({{"x-pin", "12 34\t"}, {"x-pin", "9"}}), "12 34\t");
  EXPECT_EQ(offered_pin({{"x-pin", "12\x7f"}}), "");
  EXPECT_EQ(offered_pin({{"x-pin", "\xE0\xA8\x95"}}), "");
  EXPECT_EQ(offered_pin({{"x-other", "1"}}), "");
}

// The optional carries the error: empty means the operation worked, and a text becomes the error
// field of a 400.
TEST(ApiReply, OkOrTheOperationsMessage) {
  auto ok = api_reply(std::nullopt);
  EXPECT_EQ(ok.status, 200u);
  EXPECT_EQ(ok.body, R"({"ok":true})");
  auto refused = api_reply(std::string("Nothing is open yet."));
  EXPECT_EQ(refused.status, 400u);
  EXPECT_EQ(refused.body, R"({"error":"Nothing is open yet."})");
  EXPECT_EQ(refused.headers, (HeaderList{{"content-type", "application/json"}}));
}

}  // namespace
