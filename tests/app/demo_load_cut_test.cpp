// The application when the end is asked for (a signal) while a scenario loads: a switch cut
// short at any step ends the program at once with status 0, and nothing is saved, neither by
// the switch nor by the end of the session; a level is saved at the end of the session only
// once a frame has shown it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/demo_application.h"
#include "app/editable_terrain.h"
#include "app/scenario/map_memory.h"
#include "foundation/container_alloc.h"
#include "graphics/terrain_renderer.h"
#include "foundation/quit_request.h"
#include "platform/d3d9/fault_injection.h"
#include "platform/dxut/dxut.h"
#include "platform/dxut/dxut_gui.h"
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

// On a device: memory that runs out at any step of a terrain's build (a mesh array, the key
// slots, the batches or the index scratch refused by the allocator; an index or vertex buffer
// refused by the device) gives back what was half made, is told as a map that ran out of memory
// while it was made, and leaves no scenario: the next frame loads the next one, or, with none
// other, ends the program as a switch that loads nothing does. The file is never written.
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
  }
  void TearDown() override {
    qv::SetContainerAllocationGateForTesting(nullptr);
    ClearFaults();
    if (caps_) *caps_ = savedCaps_;
    DxutState().device = nullptr;
    DemoAutoStart = 1;
    DeviceTest::TearDown();
  }
  D3DCAPS9* caps_ = nullptr;
  D3DCAPS9 savedCaps_{};
  test::ScratchWorkDir work_;
};

// The container allocations let through before the one refused (-1: none refused), and
// whether one was.
int g_allocationsLeft = -1;
bool g_refused = false;
bool RefuseOneAllocation() {
  if (g_allocationsLeft < 0) return true;
  if (g_allocationsLeft-- > 0) return true;
  g_refused = true;
  return false;
}

TEST_F(DemoTerrainMemoryTest, MemoryThatRunsOutAtAnyStepOfTheBuildIsGivenBackToldAndLeavesNoScenario) {
  const std::string user = ReadWhole("UserScenario.qvlm");
  const uint64_t need = qv::MapMemoryBytes(256, 256) + user.size();
  // The device buffers the build makes: an index buffer per batch, then five vertex buffers;
  // `first` device resources are made before them.
  int buffers = 0;
  int first = 0;
  for (;; ++first) {
    ASSERT_LT(first, 100);
    DemoApplication app;
    app.Init();
    ASSERT_EQ(app.OnCreateDevice(), S_OK);
    InjectFault(FaultPoint::Create, 1, first);
    app.OnResetDevice();
    ClearFaults();
    const EditableTerrain* terrain = app.GetSceneManager()->GetTerrain();
    const bool out = terrain->LastBuild() == TerrainRenderer::BuildEnd::kOutOfMemory;
    if (out) {
      app.OnLostDevice();
      ASSERT_EQ(app.OnResetDevice(), S_OK);
      buffers = terrain->BatchCount() + 5;
    }
    app.OnLostDevice();
    app.OnDestroyDevice();
    app.Exit();
    if (out) break;
  }
  ASSERT_GT(buffers, 6);
  for (const bool second : {true, false}) {
    if (second) {
      ASSERT_TRUE(work_.dir().WriteFile("Z.QVLM", ReadWhole(AssetsDir() + "/QuorvelinDemo.QVLM")));
    } else {
      std::remove("Z.QVLM");
    }
    for (const bool buffer : {false, true}) {
      int ranOut = 0;
      // Every allocation until the frame makes no more; the first, second and last index
      // buffers and every vertex buffer.
      std::vector<int> spares;
      for (int k : {0, 1, buffers - 6, buffers - 5, buffers - 4, buffers - 3, buffers - 2, buffers - 1, buffers}) {
        spares.push_back(first + k);
      }
      for (int step = 0;; ++step) {
        if (buffer && step >= static_cast<int>(spares.size())) break;
        const int k = buffer ? spares[static_cast<size_t>(step)] : step;
        SCOPED_TRACE(std::string(second ? "with" : "without") + " a second scenario, " +
                     (buffer ? "buffer " : "allocation ") + std::to_string(k));
        ASSERT_LT(k, 400);
        test::BoxCapture boxes;
        DemoApplication app;
        ASSERT_TRUE(app.IsUserScenario());
        app.Init();
        ASSERT_EQ(app.OnCreateDevice(), S_OK);
        // The device's reset builds the terrain, as when the window is made.
        g_refused = false;
        if (buffer) {
          InjectFault(FaultPoint::Create, 1, k);
        } else {
          g_allocationsLeft = k;
          qv::SetContainerAllocationGateForTesting(RefuseOneAllocation);
        }
        app.OnResetDevice();
        const bool faulted = buffer ? ArmedFaults(FaultPoint::Create) == 0 : g_refused;
        qv::SetContainerAllocationGateForTesting(nullptr);
        ClearFaults();
        const EditableTerrain* terrain = app.GetSceneManager()->GetTerrain();
        const bool out = terrain->LastBuild() == TerrainRenderer::BuildEnd::kOutOfMemory;
        if (out) {
          ++ranOut;
          // Nothing of the half-made terrain is kept.
          EXPECT_FALSE(terrain->GetEditGrid().HasMesh());
          EXPECT_EQ(terrain->BatchCount(), 0);
          EXPECT_EQ(terrain->VertexBufferCount(), 0);
          EXPECT_EQ(terrain->SurfaceEffect(), nullptr);
          ASSERT_EQ(boxes.boxes().size(), 1u);
          EXPECT_EQ(boxes.boxes()[0].caption, qv::kSkippedCaption);
          EXPECT_EQ(boxes.boxes()[0].text,
                    std::string(qv::kUnableToLoadText) + "UserScenario.qvlm\n" +
                        qv::MapRanOutText(256, 256, need) + "\n" +
                        qv::kSkippedText);
          EXPECT_FALSE(app.IsScenarioLoaded());
          EXPECT_TRUE(app.m_boSwitchRequested);
          // A frame drawn before the switch draws nothing of it, and tells nothing again.
          app.OnFrameRender();
          EXPECT_EQ(boxes.boxes().size(), 1u);
          if (second) {
            EXPECT_EQ(app.OnFrameMove(), S_OK);
            EXPECT_TRUE(app.IsScenarioLoaded());
            EXPECT_STREQ(app.GetScenarioFiles().CurrentFileName().CStr(), "Z.QVLM");
            app.OnFrameRender();
            EXPECT_EQ(app.GetSceneManager()->GetTerrain()->LastBuild(), TerrainRenderer::BuildEnd::kBuilt);
          } else {
            // No level to go to: the frame's switch ends the program (DemoApplicationTest shows
            // the end; here it would take the test's device with it).
            EXPECT_FALSE(app.GetScenarioFiles().NextLevel(false));
          }
          EXPECT_EQ(boxes.boxes().size(), 1u);
          // Nothing saves the file it could not show.
          EXPECT_TRUE(app.SaveForQuit(true));
          EXPECT_TRUE(ReadWhole("UserScenario.qvlm") == user);
        }
        app.OnLostDevice();
        app.OnDestroyDevice();
        app.Exit();
        // A switch made the framework's own device objects again; its end would release them.
        DXUTReleaseFrameworkDeviceObjects();
        if (!faulted && !buffer) break;  // every allocation of the frame went through
        EXPECT_EQ(out, buffer ? k < first + buffers : out);
      }
      // Mesh arrays (4), key slots, batches and index scratch; the index and vertex buffers.
      EXPECT_GE(ranOut, buffer ? 8 : 7);
    }
  }
}

}  // namespace
}  // namespace qv::demo_test
