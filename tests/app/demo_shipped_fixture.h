#pragma once
// The shipped scenario loaded into the demonstration application in a scratch directory,
// driven frame by frame through the scene manager's frame move on a clock of 30 frames
// per second.
#include <gtest/gtest.h>

#include <memory>

#include "app/demo_application.h"
#include "app/demo_scene_manager.h"
#include "foundation/clock.h"
#include "foundation/frame_clock.h"
#include "foundation/hi_res_timer.h"
#include "tests/app/demo_test_support.h"

namespace qv::demo_test {

inline constexpr uint64_t kFrameTicks = 1'000'000'000 / 30;

inline uint64_t g_shippedNow = 0;
inline uint64_t ShippedNow() { return g_shippedNow; }

class ShippedPlaybackTest : public DemoWorkDirTest {
 protected:
  void SetUp() override {
    DemoWorkDirTest::SetUp();
    g_shippedNow = 5'000'000'000;
    SetClockSource(ShippedNow);
    CalibrateTimers();
    FrameClock::Instance().Reset();
    AddScenario("QuorvelinDemo.QVLM");
    app_ = std::make_unique<DemoApplication>();
    ASSERT_TRUE(app_->IsScenarioLoaded());
    app_->Init();
    scene_ = app_->GetSceneManager();
    ASSERT_NE(scene_->GetGui(), nullptr);
  }
  void TearDown() override {
    app_.reset();
    SetClockSource(nullptr);
    CalibrateTimers();
    FrameClock::Instance().Reset();
    DemoWorkDirTest::TearDown();
  }

  void Frame() {
    g_shippedNow += kFrameTicks;
    scene_->OnFrameMove(app_.get());
  }

  std::unique_ptr<DemoApplication> app_;
  DemoSceneManager* scene_ = nullptr;
};

}  // namespace qv::demo_test
