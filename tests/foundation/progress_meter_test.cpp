#include <gtest/gtest.h>

#include "foundation/progress_meter.h"

namespace {

TEST(ProgressMeter, NestedStepsSubdivideTheirPart) {
  ProgressMeter m;
  m.Begin(4, false);
  m.Step(1);
  EXPECT_FLOAT_EQ(m.Value(), 250.0f);
  m.Begin(2, true);
  m.Step(1);
  EXPECT_FLOAT_EQ(m.Value(), 375.0f);
  m.End(true);
  EXPECT_FLOAT_EQ(m.Value(), 0.0f);  // where level 1 began
  m.Step(2);
  EXPECT_FLOAT_EQ(m.Value(), 500.0f);
  m.End(false);
  EXPECT_FLOAT_EQ(m.Value(), 0.0f);
  EXPECT_EQ(m.Level(), 0);
}

TEST(ProgressMeter, ThreeLevelsDeep) {
  ProgressMeter m;
  m.Begin(2, false);     // 500 per step
  m.Step(1);             // 500
  m.Begin(5, true);      // 100 per step from 500
  m.Step(3);             // 800
  m.Begin(4, true);      // 25 per step from 800
  m.Step(2);
  EXPECT_FLOAT_EQ(m.Value(), 850.0f);
  EXPECT_EQ(m.Level(), 3);
  m.End(true);
  EXPECT_FLOAT_EQ(m.Value(), 500.0f);  // where level 2 began
  m.Step(5);
  EXPECT_FLOAT_EQ(m.Value(), 1000.0f);
}

TEST(ProgressMeter, NewTaskRestartsFromZero) {
  ProgressMeter m;
  m.Begin(3, false);
  m.Step(2);
  m.Begin(2, true);
  m.Begin(10, false);  // not nested: a new task at level 1
  EXPECT_EQ(m.Level(), 1);
  m.Step(1);
  EXPECT_FLOAT_EQ(m.Value(), 100.0f);
}

TEST(ProgressMeter, EndAtLevelZeroStaysThere) {
  ProgressMeter m;
  m.End(true);
  m.End(true);
  EXPECT_EQ(m.Level(), 0);
  EXPECT_FLOAT_EQ(m.Value(), 0.0f);
  m.Begin(4, true);  // nested on nothing: still a valid level 1
  EXPECT_EQ(m.Level(), 1);
  m.Step(3);
  EXPECT_FLOAT_EQ(m.Value(), 750.0f);
}

TEST(ProgressMeter, RangeOfNoStepsStaysAtItsStart) {
  for (int count : {0, -3}) {
    ProgressMeter m;
    m.Begin(4, false);
    m.Step(2);
    m.Begin(count, true);
    m.Step(5);
    EXPECT_FLOAT_EQ(m.Value(), 500.0f) << count;
    m.Begin(2, true);  // nested below it: still finite
    m.Step(1);
    EXPECT_FLOAT_EQ(m.Value(), 500.0f) << count;
    m.End(true);
    m.End(true);
    m.Step(3);
    EXPECT_FLOAT_EQ(m.Value(), 750.0f) << count;
  }
}

TEST(ProgressMeter, ResetRestoresTheWholeTask) {
  ProgressMeter m;
  m.Begin(2, false);
  m.Begin(3, true);
  m.Step(1);
  m.Reset();
  EXPECT_EQ(m.Level(), 0);
  EXPECT_FLOAT_EQ(m.Value(), 0.0f);
  m.Step(1);  // level 0 is the whole task: 1000 per step
  EXPECT_FLOAT_EQ(m.Value(), 1000.0f);
}

// The step is virtual so that a display can follow the loading.
TEST(ProgressMeter, StepCanBeObserved) {
  struct Observed : ProgressMeter {
    int steps = 0;
    bool Step(int k) override {
      ++steps;
      return ProgressMeter::Step(k);
    }
  } m;
  ProgressMeter& base = m;
  base.Begin(10, false);
  EXPECT_TRUE(base.Step(4));
  EXPECT_EQ(m.steps, 1);
  EXPECT_FLOAT_EQ(base.Value(), 400.0f);
}

TEST(ProgressMeter, ProcessWideInstance) {
  ProgressMeter& m = ProgressMeter::Instance();
  m.Reset();
  m.Begin(8, false);
  m.Step(2);
  EXPECT_FLOAT_EQ(ProgressMeter::Instance().Value(), 250.0f);
  m.Reset();
}

}  // namespace
