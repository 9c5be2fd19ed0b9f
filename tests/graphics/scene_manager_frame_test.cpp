// Whole frames on the offscreen device: the scene manager's device events, then frame render
// through its camera, the render traversal, the selection rectangle and the profiler overlay.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/clock.h"
#include "foundation/frame_clock.h"
#include "foundation/hi_res_timer.h"
#include "foundation/profiler.h"
#include "graphics/line_renderer.h"
#include "graphics/scene_manager.h"
#include "graphics/scene_traversal.h"
#include "graphics/sg_basic_nodes.h"
#include "tests/graphics/technique_test_support.h"

namespace qv::scene_test {
namespace {

using namespace qv::engine_test;

uint64_t g_frameNow = 0;
uint64_t FrameNow() { return g_frameNow; }

class SceneFrameTest : public EngineDeviceTest {
 protected:
  void SetUp() override {
    EngineDeviceTest::SetUp();
    g_frameNow = 5'000'000'000;
    SetClockSource(FrameNow);
    CalibrateTimers();
    FrameClock::Instance().Reset();
    Profiler::Instance().Reset();
    manager_ = CountedPtr<SceneManager>::Create();
    // The application's order: the caches before the scene manager.
    manager_->OnInit(&host_);
    host_.techniques->OnCreateDevice(&host_);
    host_.fonts->OnCreateDevice(&host_);
    manager_->OnCreateDevice(&host_);
    host_.techniques->OnResetDevice(&host_);
    host_.fonts->OnResetDevice(&host_);
    manager_->OnResetDevice(&host_);
  }
  void TearDown() override {
    if (manager_) {
      manager_->OnLostDevice(&host_);
      host_.techniques->OnLostDevice(&host_);
      host_.fonts->OnLostDevice(&host_);
      manager_->OnDestroyDevice(&host_);
      host_.techniques->OnDestroyDevice(&host_);
      host_.fonts->OnDestroyDevice(&host_);
      manager_->OnExit(&host_);
      manager_ = nullptr;
    }
    SetSceneGuiRender(nullptr);
    SetClockSource(nullptr);
    CalibrateTimers();
    FrameClock::Instance().Reset();
    Profiler::Instance().Reset();
    EngineDeviceTest::TearDown();
  }

  uint32_t Rgb(int x, int y) const { return Pixel(x, y) & 0xFFFFFFu; }
  static bool Reddish(uint32_t rgb) { return ((rgb >> 16) & 0xFF) > 0x60 && (rgb & 0xFFFF) < 0x2020; }
  static bool Greenish(uint32_t rgb) {
    return ((rgb >> 8) & 0xFF) > 0x60 && (rgb & 0xFF0000) < 0x200000 && (rgb & 0xFF) < 0x20;
  }

  CountedPtr<SceneManager> manager_;
};

TEST_F(SceneFrameTest, ClearsToHalfAlphaBlackAndDrawsWorldLinesThroughTheSceneCamera) {
  // The base controller looks along +z from the origin: a line 20 units ahead crosses the
  // middle of the screen.
  manager_->GetLineRenderer()->AddLine(D3DXVECTOR3(-5, 0, 20), D3DXVECTOR3(5, 0, 20), 0xFFFF0000);
  manager_->ShowDiagnostics(false);
  manager_->OnFrameRender(&host_);
  EXPECT_EQ(Pixel(900, 700), 0x80000000u) << Hex(Pixel(900, 700));
  bool lineFound = false;
  for (int y = 381; y <= 387; ++y) lineFound = lineFound || Reddish(Rgb(512, y));
  EXPECT_TRUE(lineFound) << Hex(Pixel(512, 384));
  EXPECT_EQ(Rgb(512, 300), 0u);
  EXPECT_EQ(Rgb(200, 384), 0u);  // the line ends near x = 280
  EXPECT_EQ(CurrentScene, &manager_->GetSceneGraph());
  EXPECT_TRUE(MessageRing::Instance().JoinAndClear().IsEmpty());
}

TEST_F(SceneFrameTest, SelectionRectangleIsAOnePixelOutline) {
  manager_->ShowDiagnostics(false);
  manager_->ShowSelectionRect(300, 200, 100, 100);
  manager_->OnFrameRender(&host_);
  EXPECT_TRUE(Reddish(Rgb(100, 150))) << Hex(Pixel(100, 150));
  EXPECT_TRUE(Reddish(Rgb(299, 150))) << Hex(Pixel(299, 150));
  EXPECT_TRUE(Reddish(Rgb(200, 100))) << Hex(Pixel(200, 100));
  EXPECT_TRUE(Reddish(Rgb(200, 199))) << Hex(Pixel(200, 199));
  EXPECT_EQ(Rgb(101, 150), 0u);
  EXPECT_EQ(Rgb(200, 150), 0u);
  EXPECT_EQ(Rgb(99, 150), 0u);

  manager_->HideSelectionRect();
  manager_->OnFrameRender(&host_);
  EXPECT_EQ(Rgb(100, 150), 0u);
}

TEST_F(SceneFrameTest, ProfilerOverlayShowsBarsAndLabels) {
  // Frame 1 takes 0.1 s: "Total" reads 0.1 s at the next frame render, 120 pixels.
  g_frameNow += 100'000'000;
  manager_->OnFrameRender(&host_);
  ASSERT_TRUE(manager_->GetProfilerToggle()->IsVisible());
  // Row 0: peak bar (red) at y 58-59, current bar (green) at y 60-61, from x = 370.
  EXPECT_TRUE(Reddish(Rgb(400, 58))) << Hex(Pixel(400, 58));
  EXPECT_TRUE(Greenish(Rgb(400, 61))) << Hex(Pixel(400, 61));
  EXPECT_TRUE(Greenish(Rgb(489, 61))) << Hex(Pixel(489, 61));
  EXPECT_EQ(Rgb(491, 61), 0u);
  EXPECT_EQ(Rgb(400, 81), 0u);  // "Overhead" charged nothing under the still clock

  // The labels: yellow text in the first row's label box.
  int yellow = 0;
  for (int y = 50; y < 70; ++y) {
    for (int x = 175; x < 230; ++x) {
      const uint32_t rgb = Rgb(x, y);
      if (((rgb >> 16) & 0xFF) > 0x80 && ((rgb >> 8) & 0xFF) > 0x80 && (rgb & 0xFF) < 0x40) ++yellow;
    }
  }
  EXPECT_GT(yellow, 10);

  // Hidden diagnostics: nothing of the overlay is drawn.
  manager_->ShowDiagnostics(false);
  g_frameNow += 100'000'000;
  manager_->OnFrameRender(&host_);
  EXPECT_EQ(Rgb(400, 61), 0u);
  EXPECT_EQ(Rgb(400, 58), 0u);
}

// The terrain's wireframe switch leaves its fill mode set: the screen overlays under the
// screen camera still draw filled (the same pixels as in solid), and the mode is left as found.
TEST_F(SceneFrameTest, ScreenOverlaysDrawFilledWhateverFillModeWasLeftSet) {
  manager_->ShowSelectionRect(600, 400, 700, 300);
  auto frame = [&](DWORD fill) {
    device_->SetRenderState(D3DRS_FILLMODE, fill);
    g_frameNow += 100'000'000;
    manager_->OnFrameRender(&host_);
    DWORD after = 0;
    device_->GetRenderState(D3DRS_FILLMODE, &after);
    EXPECT_EQ(after, fill);
    return context_->ReadPixels();
  };
  frame(D3DFILL_SOLID);  // the peaks settle at one frame's time
  const std::vector<uint32_t> solid = frame(D3DFILL_SOLID);
  ASSERT_TRUE(Greenish(Rgb(400, 61))) << Hex(Pixel(400, 61));
  const std::vector<uint32_t> wireframe = frame(D3DFILL_WIREFRAME);
  ASSERT_EQ(wireframe.size(), solid.size());
  int differing = 0;
  for (size_t i = 0; i < solid.size(); ++i) differing += wireframe[i] != solid[i] ? 1 : 0;
  EXPECT_EQ(differing, 0);
}

TEST_F(SceneFrameTest, GuiIsDrawnLastAndAFailingBeginSceneSkipsTheDrawing) {
  static int guiCalls = 0;
  guiCalls = 0;
  SetSceneGuiRender([](GraphicsHost* application) {
    ++guiCalls;
    return application != nullptr;
  });
  manager_->ShowDiagnostics(false);
  manager_->OnFrameRender(&host_);
  EXPECT_EQ(guiCalls, 1);

  // A scene already begun makes the frame's BeginScene fail: the update still ran, nothing
  // was drawn and EndScene is left to the one who began.
  manager_->ShowSelectionRect(100, 100, 300, 200);
  manager_->ShowDiagnostics(true);
  ASSERT_EQ(device_->BeginScene(), D3D_OK);
  manager_->OnFrameRender(&host_);
  EXPECT_EQ(device_->EndScene(), D3D_OK);
  EXPECT_EQ(guiCalls, 1);
  EXPECT_TRUE(manager_->GetSelectionToggle()->flags & SGNode::kFlagVisible);
  EXPECT_TRUE(manager_->GetProfilerToggle()->IsVisible());
  EXPECT_EQ(Rgb(100, 150), 0u);  // cleared, not drawn
}

TEST_F(SceneFrameTest, ResetAfterLossDrawsAgain) {
  manager_->GetLineRenderer()->AddLine(D3DXVECTOR3(-5, 0, 20), D3DXVECTOR3(5, 0, 20), 0xFFFF0000);
  manager_->ShowDiagnostics(false);
  manager_->OnFrameRender(&host_);
  manager_->OnLostDevice(&host_);
  host_.techniques->OnLostDevice(&host_);
  host_.fonts->OnLostDevice(&host_);
  host_.techniques->OnResetDevice(&host_);
  host_.fonts->OnResetDevice(&host_);
  manager_->OnResetDevice(&host_);
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0), D3D_OK);
  manager_->ShowSelectionRect(100, 100, 300, 200);
  manager_->OnFrameRender(&host_);
  EXPECT_TRUE(Reddish(Rgb(100, 150))) << Hex(Pixel(100, 150));
  bool lineFound = false;
  for (int y = 381; y <= 387; ++y) lineFound = lineFound || Reddish(Rgb(512, y));
  EXPECT_TRUE(lineFound);
}

}  // namespace
}  // namespace qv::scene_test
