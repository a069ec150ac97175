/*
 * Checks that query 0 with an eight-byte buffer returns 4.
 */
#include <gtest/gtest.h>
#include "host/morvu.h"
TEST(Smoke, Info) { char b[8]; EXPECT_EQ(GetPluginInfo(0, b, 8), 4); }
