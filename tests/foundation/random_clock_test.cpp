/*
 * Checks that Rand15 stays within 0 to kRand15Max and replays the same sequence after the same
 * seed. It also checks that a source installed with SetClockSource replaces MonotonicNanoseconds
 * until nullptr restores the real clock.
 */
#include <gtest/gtest.h>

#include "foundation/clock.h"
#include "foundation/random.h"

namespace {

TEST(Rand15, StaysInFifteenBitsAndRepeatsAfterReseed) {
  qv::SeedRand15(1234);
  int first[64];
  bool sawHigh = false;
  for (int& v : first) {
    v = qv::Rand15();
    ASSERT_GE(v, 0);
    ASSERT_LE(v, qv::kRand15Max);
    // A value above 16383 has the top of the fifteen bits set, which shows the full range is used.
    sawHigh |= v > 16383;
  }
  EXPECT_TRUE(sawHigh);
  qv::SeedRand15(1234);
  for (int v : first) EXPECT_EQ(qv::Rand15(), v);
}

uint64_t g_fake = 0;
uint64_t FakeClock() { return g_fake; }

TEST(MonotonicClock, FakeSourceReplacesAndRestores) {
  qv::SetClockSource(FakeClock);
  g_fake = 42;
  EXPECT_EQ(qv::MonotonicNanoseconds(), 42u);
  qv::SetClockSource(nullptr);
  uint64_t a = qv::MonotonicNanoseconds();
  uint64_t b = qv::MonotonicNanoseconds();
  EXPECT_GT(a, 1000u);
  EXPECT_GE(b, a);
}

}  // namespace
