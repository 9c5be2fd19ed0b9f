// The scene manager without a device: its scene, the device-event loops, the switches, the
// selection rectangle, the frame move and the profiler bars.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/clock.h"
#include "foundation/frame_clock.h"
#include "foundation/hi_res_timer.h"
#include "foundation/profiler.h"
#include "graphics/cursor_marker.h"
#include "graphics/line_renderer.h"
#include "graphics/scene_manager.h"
#include "graphics/screen_overlay.h"
#include "graphics/sg_basic_nodes.h"
#include "graphics/sg_camera_node.h"
#include "graphics/sg_object_node.h"
#include "graphics/sg_switch_node.h"
#include "graphics/textured_technique.h"
#include "platform/dxut/dxut.h"
#include "tests/graphics/scene_test_support.h"

namespace qv::scene_test {
namespace {

// Gives the drawable of a link's node when it is an object node; a null link or any other node
// kind gives null.
DeviceObject* ObjectOf(const SGLink* link) {
  auto* node = link ? dynamic_cast<SGObjectNode*>(link->Node()) : nullptr;
  return node ? node->Object() : nullptr;
}

// Counts a link and its following siblings; null counts as 0.
int ChainLength(const SGLink* link) {
  int n = 0;
  for (; link; link = link->Next()) ++n;
  return n;
}

class SceneManagerTest : public ::testing::Test {
 protected:
  // With no device, the manager's work runs without touching graphics hardware.
  void SetUp() override { DxutState().device = nullptr; }
  // Releasing the manager ends its scene before the next test, so CurrentScene is not left
  // pointing at it.
  void TearDown() override { manager_ = nullptr; }

  CountedPtr<SceneManager> manager_ = CountedPtr<SceneManager>::Create();
};

// A new manager owns the current scene, shows diagnostics, has wireframe and normals off, and has
// an input mapper and camera controller.
TEST_F(SceneManagerTest, BuildsLineRendererSelectionAndProfilerBranches) {
  SceneManager& sm = *manager_;
  SceneGraph& scene = sm.GetSceneGraph();
  EXPECT_EQ(CurrentScene, &scene);
  EXPECT_EQ(scene.Owner(), &sm);
  EXPECT_TRUE(sm.IsDiagnosticsShown());
  EXPECT_FALSE(sm.IsWireframe());
  EXPECT_FALSE(sm.IsShowingNormals());
  ASSERT_NE(sm.GetInputMapper(), nullptr);
  ASSERT_NE(sm.GetCameraController(), nullptr);

  // Root children: line renderer, selection branch, profiler branch.
  SGLink* first = scene.Root()->FirstChild();
  ASSERT_EQ(ChainLength(first), 3);
  EXPECT_EQ(ObjectOf(first), sm.GetLineRenderer());

  SGLink* selection = first->Next();
  // The selection branch is a hidden toggle over a camera node holding the selection outline.
  EXPECT_EQ(selection->Node(), sm.GetSelectionToggle());
  EXPECT_FALSE(sm.GetSelectionToggle()->IsVisible());
  ASSERT_EQ(ChainLength(selection->FirstChild()), 1);
  EXPECT_NE(dynamic_cast<SGCameraNode*>(selection->FirstChild()->Node()), nullptr);
  EXPECT_EQ(ObjectOf(selection->FirstChild()->FirstChild()), sm.GetSelectionRect());

  SGLink* profiler = selection->Next();
  EXPECT_EQ(profiler->Node(), sm.GetProfilerToggle());
  EXPECT_FALSE(sm.GetProfilerToggle()->IsVisible());  // until the first frame render
  // Under the profiler toggle: a group node, then the screen camera node holding the overlay's
  // drawables.
  ASSERT_EQ(ChainLength(profiler->FirstChild()), 2);
  EXPECT_NE(dynamic_cast<SGGroupNode*>(profiler->FirstChild()->Node()), nullptr);
  SGLink* screen = profiler->FirstChild()->Next();
  EXPECT_NE(dynamic_cast<SGCameraNode*>(screen->Node()), nullptr);

  // Under the screen camera: labels, 13 horizontal and 8 vertical grid lines, 24 bars.
  SGLink* item = screen->FirstChild();
  // 46 links: the label list, 13 + 1 + 7 grid lines and 24 bars.
  ASSERT_EQ(ChainLength(item), 1 + 13 + 1 + 7 + 24);
  TextList* labels = sm.GetProfilerLabels();
  EXPECT_EQ(ObjectOf(item), labels);
  EXPECT_TRUE(labels->FontDescription().face.Equals("Arial"));
  EXPECT_EQ(labels->FontDescription().height, 12);
  EXPECT_EQ(labels->FontDescription().weight, 0);
  // One label per profiler section at x 175, 20 pixels apart from y 51, in opaque yellow with no
  // format flags.
  ASSERT_EQ(labels->Count(), 12);
  for (int i = 0; i < 12; ++i) {
    EXPECT_TRUE(labels->Item(i).text.Equals(Profiler::Label(i))) << i;
    EXPECT_EQ(labels->Item(i).x, 175.0f);
    EXPECT_EQ(labels->Item(i).y, 51.0f + 20.0f * i);
    EXPECT_EQ(labels->Item(i).colour, 0xFFFFFF00u);
    EXPECT_EQ(labels->Item(i).format, 0u);
  }

  // Lines are degenerate filled rects: horizontals have y0 equal to y1, verticals x0 equal to x1.
  struct Rect {
    float x0, y0, x1, y1;
    uint32_t colour;
  };
  std::vector<Rect> expected;
  // Thirteen horizontals from x 170 to 490 at y 50, 70, ..., 290, in half-transparent yellow.
  for (int i = 0; i <= 12; ++i) expected.push_back({170, 50.0f + 20 * i, 490, 50.0f + 20 * i, 0x80FFFF00});
  expected.push_back({170, 50, 170, 290, 0x80FFFF00});
  // Seven verticals at x 370, 390, ..., 490 mark the scale from the bars' left edge.
  for (int i = 0; i <= 6; ++i) expected.push_back({370.0f + 20 * i, 50, 370.0f + 20 * i, 290, 0x80FFFF00});
  // Section i has a 2-pixel red peak bar at y 58+20i and a green current bar just below, both of
  // zero width at x 370.
  for (int i = 0; i < 12; ++i) {
    expected.push_back({370, 58.0f + 20 * i, 370, 60.0f + 20 * i, 0x80FF0000});
    expected.push_back({370, 60.0f + 20 * i, 370, 62.0f + 20 * i, 0x8000FF00});
  }
  item = item->Next();
  for (size_t k = 0; k < expected.size(); ++k, item = item->Next()) {
    SCOPED_TRACE(k);
    auto* rect = dynamic_cast<FilledRect*>(ObjectOf(item));
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->X0(), expected[k].x0);
    EXPECT_EQ(rect->Y0(), expected[k].y0);
    EXPECT_EQ(rect->X1(), expected[k].x1);
    EXPECT_EQ(rect->Y1(), expected[k].y1);
    EXPECT_EQ(rect->Colour(), expected[k].colour);
    // From index 21 the rects come in pairs per section: k 24 gives (24-21)/2 = section 1, and 3
    // is odd, so it is that section's current bar.
    if (k >= 21) {
      const int section = static_cast<int>(k - 21) / 2;
      EXPECT_EQ(rect, (k - 21) % 2 == 0 ? sm.GetPeakBar(section) : sm.GetCurrentBar(section));
    }
  }

  // Device objects in registration order: marker, line renderer, outline, labels, 45 rects.
  DeviceObjectList& list = sm.GetDeviceObjects();
  ASSERT_EQ(list.Count(), 4 + 45);
  EXPECT_EQ(list.At(0).Get(), sm.GetCursorMarker());
  EXPECT_EQ(list.At(1).Get(), sm.GetLineRenderer());
  EXPECT_EQ(list.At(2).Get(), sm.GetSelectionRect());
  EXPECT_EQ(list.At(3).Get(), labels);
  EXPECT_EQ(sm.GetCursorMarker()->ReferenceCount(), 1u);  // the list's only: never drawn
  EXPECT_EQ(sm.GetLineRenderer()->ReferenceCount(), 2u);  // list and node
}

TEST_F(SceneManagerTest, DeviceEventsReachEveryObjectInListOrderDespiteFailures) {
  SceneManager& sm = *manager_;
  Log log;
  auto* a = new SphereObject(sm.GetDeviceObjects(), &log, "a");
  auto* b = new SphereObject(sm.GetDeviceObjects(), &log, "b");
  auto* c = new SphereObject(sm.GetDeviceObjects(), &log, "c");
  b->eventResult = false;  // a failing object does not stop the others
  (void)a;
  (void)c;

  using Event = bool (SceneManager::*)(GraphicsHost*);
  struct Case {
    Event event;
    const char* call;
  } cases[] = {{&SceneManager::OnInit, "init"},         {&SceneManager::OnCreateDevice, "create"},
               {&SceneManager::OnResetDevice, "reset"}, {&SceneManager::OnLostDevice, "lost"},
               {&SceneManager::OnDestroyDevice, "destroy"}, {&SceneManager::OnExit, "exit"}};
  // Each event is called through a member-function pointer; the manager answers true despite b,
  // and the spheres hear it in registration order.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.call);
    log.clear();
    EXPECT_TRUE((sm.*k.event)(nullptr));
    const std::string call = k.call;
    EXPECT_EQ(log, (Log{"a." + call, "b." + call, "c." + call}));
  }
}

TEST_F(SceneManagerTest, LostAndDestroyedEmptyTheOverlaySwitchFirst) {
  SceneManager& sm = *manager_;
  Log log;
  for (auto event : {&SceneManager::OnLostDevice, &SceneManager::OnDestroyDevice}) {
    log.clear();
    auto* overlay = new SphereObject(sm.GetDeviceObjects(), &log, "overlay");
    auto* other = new SphereObject(sm.GetDeviceObjects(), &log, "other");
    SGSwitchNode* overlays = sm.GetSceneGraph().OverlaySwitch();
    overlays->AddChild(CountedPtr<SGNode>(new SGObjectNode(CountedPtr<DeviceObject>(overlay))));
    // Selected so the switch holds a live child when the event arrives.
    overlays->SelectNext();
    const int count = sm.GetDeviceObjects().Count();
    (sm.*event)(nullptr);
    EXPECT_EQ(overlays->ChildCount(), 0);
    EXPECT_EQ(overlays->Selected(), -1);
    // Only the overlay leaves the list; other moves from the last index, count - 1, to count - 2.
    EXPECT_EQ(sm.GetDeviceObjects().Count(), count - 1);
    EXPECT_EQ(sm.GetDeviceObjects().IndexOf(other), count - 2);
    // The overlay was gone before the others were told.
    for (const std::string& entry : log) EXPECT_EQ(entry.rfind("other.", 0), 0u) << entry;
    EXPECT_FALSE(log.empty());
  }
}

TEST_F(SceneManagerTest, ResetTakesProjectionAndViewFromTheControllerAndSetsTheContext) {
  class Controller : public CameraController {
   public:
    void SetupProjection(Camera& camera, AppBase*) override {
      calls += "P";
      camera.SetNearFar(2.0f, 500.0f);
      camera.SetPerspective(1.0f);
    }
    void SetupView(Camera& camera) override {
      calls += "V";
      D3DXMATRIX view;
      D3DXMatrixTranslation(&view, 1, 2, 3);
      camera.SetView(view);
    }
    std::string calls;
  };
  SceneManager& sm = *manager_;
  auto* controller = new Controller;
  sm.SetCameraController(controller);
  TechniqueCameraMatrices matrices;
  NullHost nullHost;
  GraphicsHost* host = &nullHost;
  // The reset asks for projection then view, hands host and camera to the scene, and leaves the
  // camera's matrices and frustum up to date.
  sm.OnResetDevice(host);
  EXPECT_EQ(controller->calls, "PV");
  EXPECT_EQ(sm.GetSceneGraph().Application(), host);
  EXPECT_EQ(sm.GetSceneGraph().GetCamera(), &sm.GetCamera());
  EXPECT_FALSE(sm.GetCamera().MatricesDirty());
  EXPECT_FALSE(sm.GetCamera().FrustumDirty());
  EXPECT_EQ(sm.GetCamera().Far(), 500.0f);
  // _43 is the z translation of a D3DX row-vector matrix, the 3 of the controller's translation.
  EXPECT_EQ(sm.GetCamera().View()._43, 3.0f);

  // The textured technique reads the current scene's camera.
  ASSERT_TRUE(CurrentSceneCameraMatrices(nullptr, &matrices));
  // Compared bit for bit: the technique gets exact copies of the camera's matrices.
  EXPECT_EQ(0, std::memcmp(&matrices.worldViewProj, &sm.GetCamera().WorldViewProj(), sizeof(D3DXMATRIX)));
  EXPECT_EQ(0, std::memcmp(&matrices.inverseView, &sm.GetCamera().InverseView(), sizeof(D3DXMATRIX)));
  manager_ = nullptr;
  EXPECT_EQ(CurrentScene, nullptr);
  EXPECT_FALSE(CurrentSceneCameraMatrices(nullptr, &matrices));
}

TEST_F(SceneManagerTest, SwitchesGoThroughTheVirtualOperations) {
  class Counting : public SceneManager {
   public:
    bool IsDiagnosticsShown() override { return shown; }
    void ToggleDiagnostics() override {
      ++toggles;
      shown = !shown;
    }
    bool shown = true;
    int toggles = 0;
  };
  auto counting = CountedPtr<Counting>::Create();
  // ShowDiagnostics toggles only when the requested state differs from what IsDiagnosticsShown
  // answers.
  counting->ShowDiagnostics(true);  // already shown: nothing
  EXPECT_EQ(counting->toggles, 0);
  counting->ShowDiagnostics(false);
  EXPECT_EQ(counting->toggles, 1);
  counting->ShowDiagnostics(false);
  EXPECT_EQ(counting->toggles, 1);
  // The frame render shows the overlay through the query's virtual slot.
  counting->OnFrameRender(nullptr);
  EXPECT_FALSE(counting->GetProfilerToggle()->IsVisible());
  counting->shown = true;
  counting->OnFrameRender(nullptr);
  EXPECT_TRUE(counting->GetProfilerToggle()->IsVisible());

  SceneManager& sm = *manager_;
  sm.ShowDiagnostics(true);
  EXPECT_TRUE(sm.IsDiagnosticsShown());
  sm.ToggleDiagnostics();
  EXPECT_FALSE(sm.IsDiagnosticsShown());
  sm.ToggleWireframe();
  EXPECT_TRUE(sm.IsWireframe());
  sm.ToggleNormals();
  EXPECT_TRUE(sm.IsShowingNormals());
  sm.ToggleNormals();
  EXPECT_FALSE(sm.IsShowingNormals());
}

TEST_F(SceneManagerTest, MapperAndControllerHandles) {
  class Controller : public CameraController {
   public:
    void HandleInput(CountedPtr<InputMapper> mapper) override { seen = mapper.Get(); }
    void Update() override { ++updates; }
    InputMapper* seen = nullptr;
    int updates = 0;
  };
  SceneManager& sm = *manager_;
  // Assigning the held mapper keeps it alive.
  InputMapper* held = sm.GetInputMapper().Get();
  // Handing the manager its own mapper keeps it alive with its count unchanged.
  sm.SetInputMapper(sm.GetInputMapper());
  EXPECT_EQ(sm.GetInputMapper().Get(), held);
  EXPECT_EQ(held->ReferenceCount(), 1u);
  auto mapper = CountedPtr<InputMapper>::Create();
  sm.SetInputMapper(mapper);
  EXPECT_EQ(mapper->ReferenceCount(), 2u);

  CountedPtr<CameraController> old(sm.GetCameraController());
  EXPECT_EQ(old->ReferenceCount(), 2u);
  auto controller = CountedPtr<Controller>::Create();
  // Replacing the controller moves the manager's reference from the old one to the new.
  sm.SetCameraController(controller.Get());
  EXPECT_EQ(old->ReferenceCount(), 1u);
  EXPECT_EQ(controller->ReferenceCount(), 2u);

  // The controller receives the manager's current mapper.
  sm.HandleCameraInput(nullptr);
  EXPECT_EQ(controller->seen, mapper.Get());
  EXPECT_EQ(mapper->ReferenceCount(), 2u);  // the controller's copy is gone again

  sm.SetCameraController(nullptr);
  EXPECT_EQ(controller->ReferenceCount(), 1u);
  sm.OnFrameMove(nullptr);  // without a controller the camera simply stays
  sm.OnResetDevice(nullptr);
}

TEST_F(SceneManagerTest, FrameMoveRunsInputClockMotionAndController) {
  class Controller : public CameraController {
   public:
    void HandleInput(CountedPtr<InputMapper>) override { order += "I"; }
    void Update() override { order += "U"; }
    std::string order;
  };
  class Derived : public SceneManager {
   public:
    void HandleCameraInput(GraphicsHost* application) override {
      ++inputs;
      SceneManager::HandleCameraInput(application);
    }
    int inputs = 0;
  };
  auto sm = CountedPtr<Derived>::Create();
  auto controller = CountedPtr<Controller>::Create();
  sm->SetCameraController(controller.Get());
  FrameClock::Instance().Reset();
  sm->OnFrameMove(nullptr);
  EXPECT_EQ(sm->inputs, 1);
  // Camera input is handled once, and the controller's Update runs after its HandleInput.
  EXPECT_EQ(controller->order, "IU");
  EXPECT_DOUBLE_EQ(FrameClock::Instance().LastDelta(), 0.2);  // the clock's first tick
}

TEST_F(SceneManagerTest, SelectionRectangleShowsOrderedCornersAndHides) {
  SceneManager& sm = *manager_;
  sm.GetSelectionRect()->SetThickness(4.0f);
  // Corners are given as (300,200) then (100,50); the outline stores the smaller x and y first.
  sm.ShowSelectionRect(300, 200, 100, 50);
  EXPECT_TRUE(sm.GetSelectionToggle()->IsVisible());
  RectOutline* rect = sm.GetSelectionRect();
  EXPECT_EQ(rect->X0(), 100.0f);
  EXPECT_EQ(rect->Y0(), 50.0f);
  EXPECT_EQ(rect->X1(), 300.0f);
  EXPECT_EQ(rect->Y1(), 200.0f);
  // Showing the rectangle sets its thickness to 1, overriding the 4 set above.
  EXPECT_EQ(rect->Thickness(), 1.0f);
  sm.HideSelectionRect();
  EXPECT_FALSE(sm.GetSelectionToggle()->IsVisible());
}

// A clock the test moves by hand, so the profiler's sections hold exact times.
uint64_t g_fakeNow = 0;
// Hands the profiler and frame clock the hand-moved time in nanoseconds.
uint64_t FakeNow() { return g_fakeNow; }

class ProfilerBarTest : public SceneManagerTest {
 protected:
  void SetUp() override {
    SceneManagerTest::SetUp();
    g_fakeNow = 1'000'000'000;
    SetClockSource(FakeNow);
    CalibrateTimers();  // a still clock: no read overhead
    // Both singletons restart from the fake time, so each test sees only its own sections and game
    // time.
    FrameClock::Instance().Reset();
    Profiler::Instance().Reset();
  }
  void TearDown() override {
    // The default clock is restored and the singletons reset, so later tests do not run on fake
    // time.
    SetClockSource(nullptr);
    CalibrateTimers();
    FrameClock::Instance().Reset();
    Profiler::Instance().Reset();
    SceneManagerTest::TearDown();
  }
  // Charges exactly the given time to one section.
  static void Charge(int section, uint64_t nanoseconds) {
    Profiler::Instance().PushSection(section);
    g_fakeNow += nanoseconds;
    Profiler::Instance().PopSection();
  }
  static void AdvanceFrameClock(int updates) {
    for (int i = 0; i < updates; ++i) {
      g_fakeNow += 1'000'000'000;  // clamped to 0.2 s each
      FrameClock::Instance().Update();
    }
  }
  // Bars start at x 370, so width is X1 - 370 in whole pixels.
  int PeakWidth(int section) const { return static_cast<int>(manager_->GetPeakBar(section)->X1() - 370.0f); }
  int CurrentWidth(int section) const {
    return static_cast<int>(manager_->GetCurrentBar(section)->X1() - 370.0f);
  }
};

TEST_F(ProfilerBarTest, TenMillisecondsIsTwelvePixels) {
  Charge(Profiler::kPathFinder, 10'000'000);
  g_fakeNow += 90'000'000;  // a 0.1 s frame in all
  manager_->OnFrameRender(nullptr);
  // Bars are 1.2 pixels a millisecond: 10 ms gives 12, and the whole 0.1 s frame gives 120 for the
  // total.
  EXPECT_EQ(CurrentWidth(Profiler::kPathFinder), 12);
  EXPECT_EQ(PeakWidth(Profiler::kPathFinder), 12);
  EXPECT_EQ(CurrentWidth(Profiler::kTotal), 120);
  EXPECT_EQ(CurrentWidth(Profiler::kMovementMachine), 0);
  // The bars keep changing while the overlay is hidden.
  manager_->ShowDiagnostics(false);
  Charge(Profiler::kPathFinder, 5'000'000);
  manager_->OnFrameRender(nullptr);
  EXPECT_FALSE(manager_->GetProfilerToggle()->IsVisible());
  // 5 ms gives 6; the peak keeps the larger 12.
  EXPECT_EQ(CurrentWidth(Profiler::kPathFinder), 6);
  EXPECT_EQ(PeakWidth(Profiler::kPathFinder), 12);
}

TEST_F(ProfilerBarTest, PeakDropsToZeroOnceOlderThanThreeSeconds) {
  const int s = Profiler::kPathFinder;
  Charge(s, 10'000'000);
  manager_->OnFrameRender(nullptr);  // peak stamped at game time 0
  ASSERT_EQ(PeakWidth(s), 12);

  // Fifteen 0.2 s ticks make 3000 ms, exactly the hold, which does not yet clear the peak.
  AdvanceFrameClock(15);  // 3000 ms: not older than the hold
  Charge(s, 5'000'000);
  manager_->OnFrameRender(nullptr);
  EXPECT_EQ(PeakWidth(s), 12);
  EXPECT_EQ(CurrentWidth(s), 6);

  AdvanceFrameClock(1);  // 3200 ms
  Charge(s, 5'000'000);
  manager_->OnFrameRender(nullptr);
  // At 3200 ms the old peak is past the hold and drops to 0; this frame's 5 ms does not become the
  // peak in the same render.
  EXPECT_EQ(PeakWidth(s), 0);
  EXPECT_EQ(CurrentWidth(s), 6);

  Charge(s, 4'000'000);  // the next reading above 0 is the new peak
  manager_->OnFrameRender(nullptr);
  // 4 ms × 1.2 = 4.8, shown as 4, stamped with game time 3200 ms.
  EXPECT_EQ(PeakWidth(s), 4);
  EXPECT_EQ(Profiler::Instance().Section(s).peakTime, 3200u);
}

}  // namespace
}  // namespace qv::scene_test
