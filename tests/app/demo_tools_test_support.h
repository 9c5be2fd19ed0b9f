#pragma once
// The demonstration application over a small scenario written into a scratch directory and
// loaded the way the program loads one: its scene manager, GUI, camera and input mapper are
// the real ones. Input arrives as window messages through the application's MsgProc (the GUI
// first, then the input mapper); a frame is the mapper's update followed by the scene
// manager's frame move and frame render (there is no device: the render only sets the view).
//
// The camera looks straight down on a 32 x 32 grid from 60 units up, so the grid fills the
// middle of the 1024 x 768 window and the window's sides show no terrain.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/demo_action_handler.h"
#include "app/demo_application.h"
#include "app/demo_scene_manager.h"
#include "app/demo_tool_support.h"
#include "app/editable_terrain.h"
#include "app/gui_manager.h"
#include "foundation/clock.h"
#include "foundation/frame_clock.h"
#include "foundation/hi_res_timer.h"
#include "graphics/box_object.h"
#include "graphics/rts_camera_controller.h"
#include "graphics/sg_basic_nodes.h"
#include "graphics/sg_object_node.h"
#include "graphics/sg_switch_node.h"
#include "graphics/texture_device_cache.h"
#include "pathfinding/simulation/agent.h"
#include "pathfinding/simulation/simulation_manager.h"
#include "platform/dxut/dxut.h"
#include "platform/win32/message_box.h"
#include "platform/win32/win_user.h"
#include "tests/app/demo_test_support.h"
#include "tests/app/level_test_support.h"

namespace qv::tools_test {

constexpr int32_t kRows = 32;
constexpr int32_t kColumns = 32;
constexpr int kWindowWidth = 1024;
constexpr int kWindowHeight = 768;

// Library order of the scenario's textures.
enum TextureIndex : uint32_t { kGrass0 = 0, kDirt0 = 1, kRough0 = 2, kRock0 = 3 };

inline uint32_t Cell(uint32_t height, uint32_t texture) { return (height & 0xffu) | texture << 8; }

struct ObjectSpec {
  int32_t size;
  float velocity;
  int32_t row;
  int32_t column;
};

struct Scenario {
  std::string fileName = "Test.QVLM";
  std::vector<std::string> textures = {"grass0", "dirt0", "rough0", "rock0"};
  // Every cell's word; flat grass at height 0 by default.
  std::function<uint32_t(int32_t row, int32_t column)> cell = [](int32_t, int32_t) { return Cell(0, kGrass0); };
  // Three units of size 1 and a building of size 2 (its tall box's bounding sphere reaches
  // about 6 cells around it, so it stands apart).
  std::vector<ObjectSpec> objects = {{1, 1.0f, 10, 10}, {1, 1.0f, 10, 14}, {1, 1.0f, 20, 20}, {2, 0.0f, 28, 28}};
};

// A texture entry with a name and no image: enough for the name lookups of the tools.
inline CountedPtr<TextureEntry> NamedTexture(const std::string& name) {
  return qv::level_test::MakeTexture(name.c_str(), 0xff808080u);
}

inline bool WriteScenario(const Scenario& scenario) {
  DemoLevel level;
  for (const std::string& name : scenario.textures) level.GetTextureData().AddTexture(NamedTexture(name));
  GridData& grid = level.GetGridData();
  grid.NumRow = kRows;
  grid.NumCol = kColumns;
  if (!grid.AllocateCells()) return false;
  for (int32_t r = 0; r < kRows; ++r) {
    for (int32_t c = 0; c < kColumns; ++c) grid.Cells()[r * kColumns + c] = scenario.cell(r, c);
  }
  SimulationManager& simulation = level.GetSimulationManager();
  for (const ObjectSpec& spec : scenario.objects) {
    Agent* agent = simulation.CreateAgent();
    agent->m_nAgentSize = spec.size;
    agent->m_fAgentVelocity = spec.velocity;
    agent->m_nTargetTile = spec.row * kColumns + spec.column;
  }
  level.SetFileName(scenario.fileName.c_str());
  return level.Save();
}

inline LPARAM At(float x, float y) {
  const uint32_t ix = static_cast<uint32_t>(static_cast<int>(std::lround(x)));
  const uint32_t iy = static_cast<uint32_t>(static_cast<int>(std::lround(y)));
  return static_cast<LPARAM>((iy & 0xffff) << 16 | (ix & 0xffff));
}

class DemoSceneTest : public ::testing::Test {
 public:
  void SetUp() override {
    savedAutoStart_ = DemoAutoStart;
    savedPanelSequence_ = EditorPanelSequence;
    savedPanelsHidden_ = EditorPanelsHidden;
    DemoAutoStart = 0;
    EditorPanelSequence = 0;
    EditorPanelsHidden = true;
    qv::ReleaseAllKeys();
    qv::SetMessageBoxCapture([](const std::u16string&, const std::u16string&, UINT, void*) {}, nullptr);
    char pattern[] = "/tmp/qv_tools_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
    previousDirectory_ = std::filesystem::current_path();
    std::filesystem::current_path(directory_);
    Start(MakeScenario());
  }

  void TearDown() override {
    app_.reset();
    qv::SetWebPageOpener(nullptr);
    std::filesystem::current_path(previousDirectory_);
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
    qv::ReleaseAllKeys();
    qv::SetMessageBoxCapture(nullptr, nullptr);
    DemoAutoStart = savedAutoStart_;
    EditorPanelSequence = savedPanelSequence_;
    EditorPanelsHidden = savedPanelsHidden_;
  }

  virtual Scenario MakeScenario() { return Scenario(); }

  // The scenario written, then an application that loads it at construction, as the program
  // does, with its GUI controls made.
  void Start(const Scenario& scenario) {
    app_.reset();
    scenario_ = scenario;
    ASSERT_TRUE(WriteScenario(scenario));
    Launch();
  }

  // An application that loads the first scenario of the working directory, set up as above.
  void Launch() {
    app_.reset();
    app_ = std::make_unique<DemoApplication>();
    ASSERT_TRUE(app_->IsScenarioLoaded());
    app_->Init();
    auto* backBuffer = const_cast<D3DSURFACE_DESC*>(DXUTGetBackBufferSurfaceDesc());
    backBuffer->Width = kWindowWidth;
    backBuffer->Height = kWindowHeight;
    // The name index of the texture library (no device: no textures are made).
    app_->GetTextureDeviceCache()->OnCreateDevice(nullptr, Level().GetTextureData());
    ASSERT_TRUE(Terrain().GetEditGrid().BuildMesh());
    CameraMotion& motion = app_->GetCamera()->Motion();
    motion.X.value = 16.0f;
    motion.Z.value = 16.0f;
    motion.Y.value = 60.0f;
    motion.RotateY.value = 0.0f;
    motion.Tilt.value = kHalfPi;
    Gui().LayoutForSize(kWindowWidth, kWindowHeight);
    // The program's first frame (which mirrors the settings into the GUI once).
    Frame();
  }

  DemoApplication& App() { return *app_; }
  DemoSceneManager& Scene() { return *app_->GetSceneManager(); }
  DemoLevel& Level() { return app_->GetLevel(); }
  SimulationManager& Simulation() { return Level().GetSimulationManager(); }
  CinematicData& Cinematic() { return Level().GetCinematicData(); }
  EditableTerrain& Terrain() { return *Scene().GetTerrain(); }
  GuiManager& Gui() { return *Scene().GetGui(); }
  InputMapper& Mapper() { return *app_->GetInputMapper(); }
  bool* Actions() { return Mapper().m_boActionFlags; }
  CameraMotion& Motion() { return app_->GetCamera()->Motion(); }

  // The loaded objects in scenario order.
  Agent* Object(int index) { return Simulation().Object(index); }
  uint32_t MapCell(int32_t row, int32_t column) { return Simulation().Map()->cells[row * kColumns + column]; }

  SGObjectNode* NodeOf(const Agent* agent) {
    for (int i = 0; i < Scene().m_Boxes.Count(); ++i) {
      SGObjectNode* node = Scene().m_Boxes[i].node;
      if (node && node->id == static_cast<int32_t>(agent->m_uObjectID)) return node;
    }
    return nullptr;
  }
  bool IsSelected(const Agent* agent) {
    const SGObjectNode* node = NodeOf(agent);
    return node && (node->flags & qv::kNodeSelected) != 0;
  }

  // Window pixel of a world point through the scene camera.
  D3DXVECTOR2 ScreenOf(float x, float y, float z) {
    Camera& camera = Scene().GetCamera();
    camera.UpdateMatrices();
    const D3DXMATRIX& m = camera.WorldViewProj();
    const float cx = x * m._11 + y * m._21 + z * m._31 + m._41;
    const float cy = x * m._12 + y * m._22 + z * m._32 + m._42;
    const float cw = x * m._14 + y * m._24 + z * m._34 + m._44;
    return D3DXVECTOR2((cx / cw + 1.0f) * 0.5f * kWindowWidth, (1.0f - cy / cw) * 0.5f * kWindowHeight);
  }
  // The middle of a tile on the ground (height byte 0 unless given).
  D3DXVECTOR2 TileCentre(int32_t row, int32_t column, float groundY = 0.0f) {
    return ScreenOf(static_cast<float>(column) + 0.5f, groundY, static_cast<float>(row) + 0.5f);
  }
  // Left of the grid, right of the demo panel: no terrain there.
  D3DXVECTOR2 OffTerrain() { return D3DXVECTOR2(200.0f, 384.0f); }

  // ---- Input ----
  void Send(UINT message, WPARAM wParam, const D3DXVECTOR2& p) { app_->MsgProc(nullptr, message, wParam, At(p.x, p.y)); }
  void SendKey(UINT message, WPARAM key) { app_->MsgProc(nullptr, message, key, 0); }

  // The application's frame without its shutdown on a remaining escape: mapper update, the
  // scene manager's frame move, then its frame render (no device), ending with the dialogs
  // shown or hidden by the GUI flags as the GUI's drawing does. Every frame, whichever helper
  // runs it, is framed by BeforeFrame and AfterFrame.
  void Frame() {
    BeforeFrame();
    Mapper().Update();
    Scene().OnFrameMove(app_.get());
    Scene().OnFrameRender(app_.get());
    Gui().UpdateVisibility();
    AfterFrame();
  }
  // For tests that look at the simulation around each of its frames (what a frame's searches
  // found, against the map they searched).
  virtual void BeforeFrame() {}
  virtual void AfterFrame() {}
  bool Quits() { return Actions()[qv::kActionEscape]; }

  void Press(const D3DXVECTOR2& p, bool ctrl = false) {
    Send(WM_MOUSEMOVE, 0, p);
    Send(WM_LBUTTONDOWN, MK_LBUTTON | (ctrl ? MK_CONTROL : 0), p);
    Frame();
  }
  void Move(const D3DXVECTOR2& p, bool ctrl = false) {
    Send(WM_MOUSEMOVE, MK_LBUTTON | (ctrl ? MK_CONTROL : 0), p);
    Frame();
  }
  void Release(const D3DXVECTOR2& p, bool ctrl = false) {
    Send(WM_LBUTTONUP, ctrl ? MK_CONTROL : 0, p);
    Frame();
  }
  void Click(const D3DXVECTOR2& p, bool ctrl = false) {
    Press(p, ctrl);
    Release(p, ctrl);
  }
  void Drag(const D3DXVECTOR2& from, const D3DXVECTOR2& to, int steps = 4, bool ctrl = false) {
    Press(from, ctrl);
    for (int i = 1; i <= steps; ++i) {
      const float t = static_cast<float>(i) / static_cast<float>(steps);
      Move(D3DXVECTOR2(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t), ctrl);
    }
    Release(to, ctrl);
  }
  void RightPress(const D3DXVECTOR2& p) {
    Send(WM_MOUSEMOVE, 0, p);
    Send(WM_RBUTTONDOWN, MK_RBUTTON, p);
    Frame();
  }
  void RightMove(const D3DXVECTOR2& p) {
    Send(WM_MOUSEMOVE, MK_RBUTTON, p);
    Frame();
  }
  void RightRelease(const D3DXVECTOR2& p) {
    Send(WM_RBUTTONUP, 0, p);
    Frame();
  }
  void RightClick(const D3DXVECTOR2& p) {
    RightPress(p);
    RightRelease(p);
  }
  // A key pressed in one frame and released in the next; ctrl held with it when asked.
  void Key(WPARAM key, bool ctrl = false) {
    if (ctrl) qv::SetKeyTableState(VK_CONTROL, true);
    SendKey(WM_KEYDOWN, key);
    Frame();
    SendKey(WM_KEYUP, key);
    if (ctrl) qv::SetKeyTableState(VK_CONTROL, false);
    Frame();
  }
  // A GUI control's event, as the dialogs report it.
  void GuiEvent(int id) { Gui().OnGUIEvent(0, id, nullptr); }

  std::unique_ptr<DemoApplication> app_;
  Scenario scenario_;
  std::filesystem::path directory_;
  std::filesystem::path previousDirectory_;

 private:
  uint8_t savedAutoStart_ = 1;
  int savedPanelSequence_ = 0;
  bool savedPanelsHidden_ = true;
};

// The scene on a clock that only the test moves: TimedFrame is a frame 1/30 s after the
// last; the frames of the input helpers take no time.
inline uint64_t g_sceneNow = 0;
inline uint64_t SceneNow() { return g_sceneNow; }

class TimedSceneTest : public DemoSceneTest {
 public:
  static constexpr uint64_t kFrameTicks = 1'000'000'000 / 30;

  void SetUp() override {
    g_sceneNow = 5'000'000'000;
    SetClockSource(SceneNow);
    CalibrateTimers();
    FrameClock::Instance().Reset();
    DemoSceneTest::SetUp();
  }
  void TearDown() override {
    DemoSceneTest::TearDown();
    SetClockSource(nullptr);
    CalibrateTimers();
    FrameClock::Instance().Reset();
  }
  void TimedFrame() {
    g_sceneNow += kFrameTicks;
    Frame();
  }
  // Simulated time passes; the frames of the input helpers take none.
  void Run(double seconds) {
    const int frames = static_cast<int>(seconds * 30.0 + 0.5);
    for (int i = 0; i < frames; ++i) TimedFrame();
  }
  // Ticks or clears a check box as a click would, and lets a frame pass.
  void CheckBox(int id, bool on) {
    Gui().SetCheckBoxChecked(id, on);
    GuiEvent(id);
    Frame();
  }

 protected:
  // Replaces the small scenario by a shipped one and its content, and launches on it.
  void LaunchShipped(const std::string& name) {
    app_.reset();
    std::filesystem::remove(scenario_.fileName);
    std::error_code error;
    std::filesystem::copy(qv::demo_test::AssetsDir() + "/Assets", "Assets", std::filesystem::copy_options::recursive,
                          error);
    ASSERT_FALSE(error) << error.message();
    std::filesystem::copy_file(qv::demo_test::AssetsDir() + "/" + name, name, error);
    ASSERT_FALSE(error) << error.message();
    Launch();
  }
};

}  // namespace qv::tools_test
