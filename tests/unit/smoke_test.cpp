/*
 * Checks that a default-constructed Settings has port 4300.
 */
#include <gtest/gtest.h>
#include "state/settings.h"
TEST(Smoke, Defaults) { EXPECT_EQ(Settings{}.port, 4300); }
