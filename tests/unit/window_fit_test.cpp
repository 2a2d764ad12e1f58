/*
 * Checks that needs_maximise asks for maximising when a window is wider or taller than the work
 * area.
 */
#include "shell/window_fit.h"

#include <gtest/gtest.h>

// Only sizes count: the area's offset of 10, 20 does not move the limit, so 1280 fits and 1281
// does not.
TEST(WindowFit, MaximisesOnlyWhenLargerThanWorkArea) {
  const Rect area{10, 20, 1280, 800};
  struct Case {
    PixelSize outer;
    bool maximise;
  } cases[] = {
      {{1280, 800}, false},  // exactly the work area
      {{1281, 800}, true},   // one pixel wider
      {{1280, 801}, true},   // one pixel taller
      {{1300, 600}, true},   // wider only
      {{1000, 600}, false}, {{0, 0}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(needs_maximise(area, c.outer), c.maximise) << c.outer.width << "x" << c.outer.height;
}

TEST(WindowFit, UnknownMonitorOrSizeChangesNothing) {
  EXPECT_FALSE(needs_maximise(std::nullopt, PixelSize{5000, 5000}));
  EXPECT_FALSE(needs_maximise(Rect{0, 0, 100, 100}, std::nullopt));
}
