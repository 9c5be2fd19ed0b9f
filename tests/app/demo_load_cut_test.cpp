// The application when the end is asked for (a signal) while a scenario loads: a switch cut
// short at any step ends the program at once with status 0, and nothing is saved, neither by
// the switch nor by the end of the session; a level is saved at the end of the session only
// once a frame has shown it.
#include <gtest/gtest.h>

#include <string>

#include "app/demo_application.h"
#include "app/scenario/map_memory.h"
#include "foundation/quit_request.h"
#include "platform/d3d9/fault_injection.h"
#include "platform/dxut/dxut.h"
#include "tests/app/demo_test_support.h"
#include "tests/app/level_test_support.h"
#include "tests/platform/d3d9/device_test_fixture.h"

namespace qv::demo_test {
namespace {

// The end is asked for once this many checks have been answered (-1: never); g_asked tells
// whether a check found it asked for.
int g_checksLeft = -1;
bool g_asked = false;
bool QuitAfterChecks() {
  if (g_checksLeft < 0) return false;
  if (g_checksLeft == 0) return g_asked = true;
  --g_checksLeft;
  return false;
}
bool Always() { return true; }

class DemoLoadCutTest : public DemoWorkDirTest {
 protected:
  void TearDown() override {
    qv::SetQuitCheck(nullptr);
    DemoWorkDirTest::TearDown();
  }
};

TEST_F(DemoLoadCutTest, AnEndAskedForDuringASwitchEndsTheProgramWithStatusZeroAndSavesNothing) {
  ASSERT_TRUE(level_test::WriteSampleScenario("A.QVLM"));
  ASSERT_TRUE(level_test::WriteSampleScenario("UserScenario.qvlm"));
  const std::string user = ReadWhole("UserScenario.qvlm");
  qv::SetQuitCheck(QuitAfterChecks);
  int cuts = 0;
  for (int k = 0;; ++k) {
    SCOPED_TRACE(k);
    g_checksLeft = -1;
    DemoApplication app;
    ASSERT_STREQ(app.GetScenarioFiles().CurrentFileName().CStr(), "A.QVLM");
    DXUTShutdown(7);  // an exit code no end of this test gives
    g_checksLeft = k;
    g_asked = false;
    app.RequestSwitch(true);
    EXPECT_EQ(app.OnFrameMove(), S_OK);
    if (!g_asked) {
      EXPECT_TRUE(app.IsUserScenario());
      EXPECT_EQ(DXUTGetExitCode(), 7);
      break;
    }
    ++cuts;
    EXPECT_EQ(DXUTGetExitCode(), 0);
    // The framework's end of the session comes after it: nothing to save either.
    app.MsgProc(nullptr, WM_ENDSESSION, TRUE, 0);
    EXPECT_EQ(ReadWhole("UserScenario.qvlm"), user);
    ASSERT_LT(k, 100);
  }
  EXPECT_GE(cuts, 6);
  DXUTShutdown(0);
}

TEST_F(DemoLoadCutTest, TheEndOfTheSessionSavesALevelOnlyOnceAFrameHasShownIt) {
  ASSERT_TRUE(level_test::WriteSampleScenario("UserScenario.qvlm"));
  const std::string loaded = ReadWhole("UserScenario.qvlm");
  DemoApplication app;
  ASSERT_TRUE(app.IsUserScenario());
  app.GetLevel().GetCinematicData().m_fScenarioInterval = 55.0f;

  qv::SetQuitCheck(Always);
  EXPECT_EQ(app.MsgProc(nullptr, WM_ENDSESSION, TRUE, 0), 0);
  EXPECT_EQ(ReadWhole("UserScenario.qvlm"), loaded);
  // A frame drawn with the end already asked for did not show the level whole.
  EXPECT_EQ(app.OnFrameRender(), S_OK);
  app.MsgProc(nullptr, WM_ENDSESSION, TRUE, 0);
  EXPECT_EQ(ReadWhole("UserScenario.qvlm"), loaded);

  qv::SetQuitCheck(nullptr);
  EXPECT_EQ(app.OnFrameRender(), S_OK);
  qv::SetQuitCheck(Always);
  app.MsgProc(nullptr, WM_ENDSESSION, TRUE, 0);
  EXPECT_NE(ReadWhole("UserScenario.qvlm"), loaded);
}

// On a device: a terrain the first frame cannot build for lack of memory is told as a map that
// ran out of memory while it was made; the scenario is not saved over and the next one is asked
// for.
class DemoTerrainMemoryTest : public test::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    ASSERT_TRUE(work_.entered());
    DemoAutoStart = 0;
    DxutState().device = device_;
    // The caps the framework would have read from the device.
    caps_ = const_cast<D3DCAPS9*>(DXUTGetDeviceCaps());
    savedCaps_ = *caps_;
    ASSERT_EQ(device_->GetDeviceCaps(caps_), D3D_OK);
    std::error_code error;
    std::filesystem::copy(AssetsDir() + "/Assets", "Assets", std::filesystem::copy_options::recursive, error);
    ASSERT_FALSE(error) << error.message();
    ASSERT_TRUE(work_.dir().WriteFile("UserScenario.qvlm", ReadWhole(AssetsDir() + "/UserScenario.qvlm")));
    ASSERT_TRUE(work_.dir().WriteFile("Z.QVLM", ReadWhole(AssetsDir() + "/QuorvelinDemo.QVLM")));
  }
  void TearDown() override {
    if (caps_) *caps_ = savedCaps_;
    DxutState().device = nullptr;
    DemoAutoStart = 1;
    DeviceTest::TearDown();
  }
  D3DCAPS9* caps_ = nullptr;
  D3DCAPS9 savedCaps_{};
  test::BoxCapture boxes_;
  test::ScratchWorkDir work_;
};

TEST_F(DemoTerrainMemoryTest, ATerrainTheFirstFrameCannotBuildIsToldAndItsScenarioLeft) {
  const std::string user = ReadWhole("UserScenario.qvlm");
  {
    DemoApplication app;
    ASSERT_TRUE(app.IsUserScenario());
    app.Init();
    ASSERT_EQ(app.OnCreateDevice(), S_OK);
    ASSERT_EQ(app.OnResetDevice(), S_OK);
    ASSERT_TRUE(boxes_.boxes().empty());
    // The level's grid marked the terrain to be built again for the first frame.
    InjectFault(FaultPoint::Create);
    app.OnFrameRender();
    ASSERT_EQ(boxes_.boxes().size(), 1u);
    EXPECT_EQ(boxes_.boxes()[0].caption, qv::kSkippedCaption);
    EXPECT_EQ(boxes_.boxes()[0].text, std::string(qv::kUnableToLoadText) + "UserScenario.qvlm\n" +
                                          qv::MapRanOutText(256, 256, qv::MapMemoryBytes(256, 256)) + "\n" +
                                          qv::kSkippedText);
    EXPECT_TRUE(app.m_boSwitchRequested);
    EXPECT_TRUE(app.GetScenarioFiles().IsDamaged());
    // Told once: the frames after it do not tell it again.
    ClearFaults();
    app.OnFrameRender();
    EXPECT_EQ(boxes_.boxes().size(), 1u);
    EXPECT_TRUE(app.SaveForQuit(true));
    app.OnLostDevice();
    app.OnDestroyDevice();
    app.Exit();
  }
  EXPECT_EQ(ReadWhole("UserScenario.qvlm"), user);
}

}  // namespace
}  // namespace qv::demo_test
