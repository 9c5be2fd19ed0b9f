// Input handling: GUI events into tools, settings and actions; the first frame's start of the
// demonstration; screen-edge scrolling; the escape rules; the editor-panel key sequence; the
// demonstration's speed wheel; view switches; the camera kept above the ground.
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/demo_tools_test_support.h"

namespace qv::tools_test {
namespace {

using InputTest = DemoSceneTest;

// The actions set after the GUI events of one pass (flags cleared before it).
std::vector<int> RaisedBy(DemoSceneTest& t, int id) {
  bool* actions = t.Actions();
  for (int i = 0; i < InputMapper::kActionCount; ++i) actions[i] = false;
  t.GuiEvent(id);
  t.Scene().ProcessGuiEvents();
  std::vector<int> raised;
  for (int i = 0; i < InputMapper::kActionCount; ++i) {
    if (actions[i]) raised.push_back(i);
  }
  return raised;
}

struct RaiseCase {
  int id;
  std::vector<int> actions;
};

class GuiEventActionTest : public DemoSceneTest, public ::testing::WithParamInterface<RaiseCase> {};

TEST_P(GuiEventActionTest, ButtonRaisesItsActions) {
  EXPECT_EQ(RaisedBy(*this, GetParam().id), GetParam().actions) << "control " << GetParam().id;
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, GuiEventActionTest,
    ::testing::Values(RaiseCase{94, {54}}, RaiseCase{95, {49}}, RaiseCase{96, {50}}, RaiseCase{97, {51}},
                      RaiseCase{98, {51, 54}}, RaiseCase{99, {53, 54}}, RaiseCase{100, {52, 54}}, RaiseCase{101, {53}},
                      RaiseCase{102, {16}}, RaiseCase{103, {17}}, RaiseCase{104, {45}}, RaiseCase{105, {2}},
                      RaiseCase{107, {43}}, RaiseCase{119, {13}}, RaiseCase{120, {14}}, RaiseCase{123, {18}},
                      RaiseCase{130, {19}}, RaiseCase{131, {21}}, RaiseCase{132, {23}}, RaiseCase{133, {42}},
                      RaiseCase{135, {44}}, RaiseCase{136, {1}}, RaiseCase{137, {39}}, RaiseCase{138, {39, 41}},
                      RaiseCase{139, {40}}, RaiseCase{140, {41}}, RaiseCase{141, {57}}, RaiseCase{142, {55}},
                      RaiseCase{144, {66}}, RaiseCase{145, {67}}, RaiseCase{146, {68}}, RaiseCase{147, {69}},
                      RaiseCase{148, {70}}, RaiseCase{153, {59}}, RaiseCase{154, {61}}, RaiseCase{155, {60}},
                      RaiseCase{156, {63}}, RaiseCase{157, {64}}, RaiseCase{159, {71}}, RaiseCase{162, {62}},
                      RaiseCase{163, {65}},
                      // Ids the queue carries without a meaning here.
                      RaiseCase{60, {}}, RaiseCase{150, {}}));

TEST_F(InputTest, ToolButtonsChooseTheTool) {
  for (int id : {51, 52, 53, 54, 55, 56, 57, 58, 59, 110, 111, 112, 50}) {
    GuiEvent(id);
    Scene().ProcessGuiEvents();
    EXPECT_EQ(Scene().m_nTool, id);
  }
  Scene().m_nTool = 110;
  RaisedBy(*this, 107);  // "Experiment" also goes back to "Test Movement"
  EXPECT_EQ(Scene().m_nTool, 50);
}

TEST_F(InputTest, SlidersAndCheckBoxesSetTheSettings) {
  struct SliderCase {
    int id;
    int value;
    float DemoSceneManager::*field;
    float expected;
  };
  const SliderCase sliders[] = {
      {109, 3, &DemoSceneManager::m_fBrushSize, 3.0f},          {114, 128, &DemoSceneManager::m_fFractalRange, 128.0f},
      {115, 75, &DemoSceneManager::m_fFractalRoughness, 0.75f}, {116, 40, &DemoSceneManager::m_fFractalDecay, 0.4f},
      {117, -8, &DemoSceneManager::m_fHeightAdjust, -8.0f},     {118, 6, &DemoSceneManager::m_fScale, 6.0f},
  };
  for (const SliderCase& c : sliders) {
    Gui().SetSliderValue(c.id, c.value);
    EXPECT_EQ(RaisedBy(*this, c.id), std::vector<int>{}) << c.id;
    EXPECT_FLOAT_EQ(Scene().*c.field, c.expected) << c.id;
  }
  Gui().SetSliderValue(113, 3);
  EXPECT_EQ(RaisedBy(*this, 113), std::vector<int>{58});
  EXPECT_FLOAT_EQ(Scene().m_fNewAgentVelocity, 3.0f);

  Gui().SetCheckBoxChecked(108, true);
  RaisedBy(*this, 108);
  EXPECT_TRUE(Scene().m_boFractalAdd);
  Gui().SetCheckBoxChecked(121, true);
  RaisedBy(*this, 121);
  EXPECT_EQ(Simulation().TargetGroupType, 1);
  Gui().SetCheckBoxChecked(122, true);
  RaisedBy(*this, 122);
  EXPECT_TRUE(Simulation().InternalPathMode);
  Gui().SetSliderValue(134, 45);
  RaisedBy(*this, 134);
  EXPECT_FLOAT_EQ(Cinematic().m_fScenarioInterval, 45.0f);
  Gui().m_boHelpShown = true;
  RaisedBy(*this, 106);
  EXPECT_FALSE(Gui().m_boHelpShown);
}

TEST_F(InputTest, CheckBoxPairsShowOneSetting) {
  Gui().SetCheckBoxChecked(124, true);
  RaisedBy(*this, 124);
  EXPECT_TRUE(Simulation().CollisionDetect());
  EXPECT_TRUE(Gui().GetCheckBoxChecked(125));
  Gui().SetCheckBoxChecked(125, false);
  RaisedBy(*this, 125);
  EXPECT_FALSE(Simulation().CollisionDetect());
  EXPECT_FALSE(Gui().GetCheckBoxChecked(124));

  Gui().SetCheckBoxChecked(127, true);
  RaisedBy(*this, 127);
  EXPECT_TRUE(Gui().m_boStatisticsShown);
  EXPECT_TRUE(Gui().GetCheckBoxChecked(126));
  Gui().SetCheckBoxChecked(126, false);
  RaisedBy(*this, 126);
  EXPECT_FALSE(Gui().m_boStatisticsShown);
  EXPECT_FALSE(Gui().GetCheckBoxChecked(127));
}

TEST_F(InputTest, EitherDiagnosticsFlagShowsTheTileOverlays) {
  SGToggleNode* overlays = Scene().GetSceneGraph().OverlayToggle();
  ASSERT_NE(overlays, nullptr);
  EXPECT_FALSE(overlays->IsVisible());
  Gui().SetCheckBoxChecked(128, true);
  RaisedBy(*this, 128);
  EXPECT_TRUE(Simulation().Diagnostics);
  EXPECT_TRUE(overlays->IsVisible());
  Gui().SetCheckBoxChecked(129, true);
  RaisedBy(*this, 129);
  Gui().SetCheckBoxChecked(128, false);
  RaisedBy(*this, 128);
  EXPECT_TRUE(Simulation().RealTimeDiagnostics);
  EXPECT_TRUE(overlays->IsVisible());
  Gui().SetCheckBoxChecked(129, false);
  RaisedBy(*this, 129);
  EXPECT_FALSE(overlays->IsVisible());
}

TEST_F(InputTest, SpeedSlidersIgnoreValuesOfZeroOrLess) {
  Gui().SetSliderValue(158, 7);
  RaisedBy(*this, 158);
  EXPECT_FLOAT_EQ(Cinematic().m_Path.m_fCameraSpeed, 7.0f);
  EXPECT_FLOAT_EQ(Simulation().SimulationSpeed, 7.0f);
  Gui().SetSliderValue(161, 5);
  RaisedBy(*this, 161);
  EXPECT_FLOAT_EQ(Motion().Speed, 5.0f);

  Gui().SetSliderValue(158, 0);
  Gui().SetSliderValue(161, 0);
  if (Gui().GetSliderValue(158) <= 0) {
    RaisedBy(*this, 158);
    EXPECT_FLOAT_EQ(Cinematic().m_Path.m_fCameraSpeed, 7.0f);
    EXPECT_FLOAT_EQ(Simulation().SimulationSpeed, 7.0f);
  }
  if (Gui().GetSliderValue(161) <= 0) {
    RaisedBy(*this, 161);
    EXPECT_FLOAT_EQ(Motion().Speed, 5.0f);
  }
}

TEST_F(InputTest, NonePassableKeepsItsHeightAdjustmentForLater) {
  RaisedBy(*this, 99);
  EXPECT_FLOAT_EQ(Scene().m_fHeightAdjust, 32.0f);
  Scene().SyncControls();
  EXPECT_EQ(Gui().GetSliderValue(117), 32);
}

TEST_F(InputTest, DemoTextEditFollowsItsCheckBox) {
  Gui().SetCheckBoxChecked(143, true);
  RaisedBy(*this, 143);
  EXPECT_TRUE(Gui().m_boTextEditing);
  Gui().SetCheckBoxChecked(143, false);
  RaisedBy(*this, 143);
  EXPECT_FALSE(Gui().m_boTextEditing);
}

TEST_F(InputTest, FirstFrameOfTheProcessStartsTheDemonstrationWithTheGuiHidden) {
  DemoAutoStart = 1;
  GuiEvent(52);
  ASSERT_TRUE(Gui().m_boGuiVisible);
  Frame();
  EXPECT_EQ(DemoAutoStart, 0);
  EXPECT_TRUE(Scene().m_boDemoRunning);
  EXPECT_FALSE(Gui().m_boGuiVisible);
  EXPECT_EQ(Scene().m_nTool, 52);  // the queued event is applied after the start

  // A later scene manager does not start by itself.
  Start(scenario_);
  Frame();
  EXPECT_FALSE(Scene().m_boDemoRunning);
  EXPECT_TRUE(Gui().m_boGuiVisible);
}

struct EdgeCase {
  float x, y;
  std::vector<int> actions;  // of 3, 4, 5, 6
};

class EdgeScrollTest : public DemoSceneTest, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(EdgeScrollTest, MouseAtTheWindowEdgeScrolls) {
  const EdgeCase c = GetParam();
  Send(WM_MOUSEMOVE, 0, D3DXVECTOR2(c.x, c.y));
  Mapper().Update();
  Scene().HandleInput(&App());
  std::vector<int> raised;
  for (int a = 3; a <= 6; ++a) {
    if (Actions()[a]) raised.push_back(a);
  }
  EXPECT_EQ(raised, c.actions) << c.x << ", " << c.y;
}

INSTANTIATE_TEST_SUITE_P(Edges, EdgeScrollTest,
                         ::testing::Values(EdgeCase{9, 300, {3}}, EdgeCase{10, 300, {}}, EdgeCase{1015, 300, {4}},
                                           EdgeCase{1014, 300, {}}, EdgeCase{500, 9, {5}}, EdgeCase{500, 10, {}},
                                           EdgeCase{500, 759, {6}}, EdgeCase{500, 758, {}}, EdgeCase{0, 0, {3, 5}}));

TEST_F(InputTest, NoScrollingBeforeTheFirstMouseMoveOrAfterTheMouseLeft) {
  Mapper().Update();
  Scene().HandleInput(&App());
  for (int a = 3; a <= 6; ++a) EXPECT_FALSE(Actions()[a]) << a;
  Send(WM_MOUSEMOVE, 0, D3DXVECTOR2(2, 2));
  app_->MsgProc(nullptr, WM_MOUSELEAVE, 0, 0);
  Mapper().Update();
  Scene().HandleInput(&App());
  for (int a = 3; a <= 6; ++a) EXPECT_FALSE(Actions()[a]) << a;
}

TEST_F(InputTest, EscapeInTheOpeningStateStopsAndShowsThenTheNextOneQuits) {
  Scene().m_boDemoRunning = true;
  Gui().m_boGuiVisible = false;
  Key(VK_ESCAPE);
  EXPECT_FALSE(Quits());
  EXPECT_FALSE(Scene().m_boDemoRunning);
  EXPECT_TRUE(Gui().m_boGuiVisible);
  Key(VK_ESCAPE);
  EXPECT_TRUE(Quits());
}

// Both taps arrive before one frame: the first release stops the demonstration a frame
// later, the second quits two frames after that.
TEST_F(InputTest, TwoEscapeTapsBetweenTwoFramesStopTheDemonstrationThenQuit) {
  Scene().m_boDemoRunning = true;
  Gui().m_boGuiVisible = false;
  for (int tap = 0; tap < 2; ++tap) {
    SendKey(WM_KEYDOWN, VK_ESCAPE);
    SendKey(WM_KEYUP, VK_ESCAPE);
  }
  const bool demoAfter[] = {true, false, false, false};
  const bool quitsAfter[] = {false, false, false, true};
  for (int frame = 0; frame < 4; ++frame) {
    Frame();
    EXPECT_EQ(Scene().m_boDemoRunning, demoAfter[frame]) << frame;
    EXPECT_EQ(Quits(), quitsAfter[frame]) << frame;
  }
  EXPECT_TRUE(Gui().m_boGuiVisible);
}

TEST_F(InputTest, EscapeWithHiddenGuiOnlyShowsIt) {
  Gui().m_boGuiVisible = false;
  Key(VK_ESCAPE);
  EXPECT_FALSE(Quits());
  EXPECT_TRUE(Gui().m_boGuiVisible);
}

TEST_F(InputTest, QuitButtonQuitsLikeEscape) {
  GuiEvent(136);
  Frame();
  EXPECT_TRUE(Quits());
}

TEST_F(InputTest, LeftClickDuringTheDemonstrationStopsItWithoutQuitting) {
  Scene().m_boDemoRunning = true;
  Gui().m_boGuiVisible = false;
  Click(TileCentre(10, 10));
  EXPECT_FALSE(Scene().m_boDemoRunning);
  EXPECT_TRUE(Gui().m_boGuiVisible);
  EXPECT_FALSE(Quits());
  // No tool ran: the unit under the click was not selected.
  EXPECT_EQ(Scene().m_Command.m_sources.Count(), 0);
}

TEST_F(InputTest, RightClickDuringTheDemonstrationAsksForTheNextScenario) {
  Scene().m_boDemoRunning = true;
  RightClick(TileCentre(25, 5));
  EXPECT_TRUE(App().m_boSwitchRequested);
  EXPECT_FALSE(App().m_boSwitchToUserScenario);
}

class UserScenarioInputTest : public DemoSceneTest {
 protected:
  Scenario MakeScenario() override {
    Scenario s;
    s.fileName = "UserScenario.qvlm";
    return s;
  }
  // The file's contents change with every save (the cinematic interval is stored).
  float SavedInterval() {
    DemoLevel level;
    DataTreeReaderRef reader;
    if (!OpenScenarioFile(reader, "UserScenario.qvlm")) return -1.0f;
    level.Load(*reader, "UserScenario.qvlm");
    return level.GetCinematicData().m_fScenarioInterval;
  }
};

TEST_F(UserScenarioInputTest, EscapeSavesTheUserScenarioBeforeQuitting) {
  ASSERT_TRUE(App().IsUserScenario());
  Cinematic().m_fScenarioInterval = 17.0f;
  Key(VK_ESCAPE);
  EXPECT_TRUE(Quits());
  EXPECT_FLOAT_EQ(SavedInterval(), 17.0f);
}

// Escape with the left button still down in a terrain stroke: the stroke is committed before
// the save, so the file holds the raised cell.
TEST_F(UserScenarioInputTest, EscapeDuringATerrainStrokeSavesTheStroke) {
  GuiEvent(112);
  Frame();
  Press(TileCentre(16, 16));
  ASSERT_TRUE(Scene().m_boStrokeActive);
  Key(VK_ESCAPE);
  EXPECT_TRUE(Quits());
  EXPECT_FALSE(Scene().m_boStrokeActive);
  EXPECT_EQ(Terrain().GetUndoStack().UndoCount(), 1);
  DemoLevel level;
  DataTreeReaderRef reader;
  ASSERT_TRUE(OpenScenarioFile(reader, "UserScenario.qvlm"));
  ASSERT_TRUE(level.Load(*reader, "UserScenario.qvlm"));
  EXPECT_GT(level.GetGridData().Cells()[16 * kColumns + 16] & 0xffu, 0u);
}

TEST_F(UserScenarioInputTest, LeftClickStoppingTheDemonstrationSavesTheUserScenario) {
  Scene().m_boDemoRunning = true;
  Cinematic().m_fScenarioInterval = 23.0f;
  Click(TileCentre(10, 10));
  EXPECT_FALSE(Scene().m_boDemoRunning);
  EXPECT_FALSE(Quits());
  EXPECT_FLOAT_EQ(SavedInterval(), 23.0f);
}

TEST_F(InputTest, EscapeOutsideTheUserScenarioSavesNothing) {
  const auto before = std::filesystem::last_write_time("Test.QVLM");
  Cinematic().m_fScenarioInterval = 17.0f;
  Key(VK_ESCAPE);
  EXPECT_TRUE(Quits());
  EXPECT_EQ(std::filesystem::last_write_time("Test.QVLM"), before);
}

TEST_F(InputTest, EditorPanelSequenceTogglesOnceAndIgnoresOtherKeys) {
  ASSERT_TRUE(EditorPanelsHidden);
  Key('G', true);  // ignored in state 0
  Key('X', true);
  Key('S', true);
  EXPECT_TRUE(EditorPanelsHidden);
  Key('G', true);
  EXPECT_FALSE(EditorPanelsHidden);
  EXPECT_EQ(EditorPanelSequence, 0);

  Key('X', true);
  Key('Z', true);  // other keys do not reset the sequence
  Key('S', true);
  Key('G', true);
  EXPECT_TRUE(EditorPanelsHidden);
}

TEST_F(InputTest, EditorPanelSequenceSurvivesAScenarioSwitch) {
  Key('X', true);
  Key('S', true);
  Start(scenario_);
  Key('G', true);
  EXPECT_FALSE(EditorPanelsHidden);
}

struct WindowSize {
  int width, height;
};

void PrintTo(const WindowSize& s, std::ostream* os) { *os << s.width << " x " << s.height; }

// The window at a size, laid out as the device reset after a resize does, with the GUI shown
// and the path statistics ticked on the demo panel.
class PanelPlacesTest : public DemoSceneTest, public ::testing::WithParamInterface<WindowSize> {
 public:
  struct Box {
    int left, top, right, bottom;  // right and bottom exclusive
    bool Overlaps(const Box& o) const { return left < o.right && o.left < right && top < o.bottom && o.top < bottom; }
  };

  void SetUp() override {
    DemoSceneTest::SetUp();
    if (HasFatalFailure()) return;
    auto* backBuffer = const_cast<D3DSURFACE_DESC*>(DXUTGetBackBufferSurfaceDesc());
    backBuffer->Width = static_cast<UINT>(GetParam().width);
    backBuffer->Height = static_cast<UINT>(GetParam().height);
    ASSERT_TRUE(Gui().OnResetDevice(app_.get()));
    Frame();
    Click(D3DXVECTOR2(74.0f, 593.0f));  // "Pathfinder Statistics", left, 581-605
    ASSERT_TRUE(Gui().m_boStatisticsShown);
  }
  void TearDown() override {
    auto* backBuffer = const_cast<D3DSURFACE_DESC*>(DXUTGetBackBufferSurfaceDesc());
    backBuffer->Width = kWindowWidth;
    backBuffer->Height = kWindowHeight;
    DemoSceneTest::TearDown();
  }

  static Box DialogBox(CDXUTDialog& dialog) {
    POINT at{};
    dialog.GetLocation(at);
    return Box{at.x, at.y, at.x + dialog.GetWidth(), at.y + dialog.GetHeight()};
  }
  static Box ControlBox(CDXUTDialog& dialog, const CDXUTControl& control) {
    const Box d = DialogBox(dialog);
    return Box{d.left + control.m_x, d.top + control.m_y, d.left + control.m_x + control.m_width,
               d.top + control.m_y + control.m_height};
  }

  // What the user would see wrong: a control of a shown dialog, in the window, under a shown
  // dialog drawn after it (the list order is the drawing order); a column of the statistics
  // table not wholly in the window.
  std::string Faults() {
    const Box window{0, 0, GetParam().width, GetParam().height};
    std::vector<CDXUTDialog*> shown;
    for (int i = 0; i < Gui().GetDialogListCount(); ++i) {
      CDXUTDialog* dialog = Gui().GetDialogListEntry(i);
      if (Gui().IsDialogVisible(dialog)) shown.push_back(dialog);
    }
    std::string faults;
    auto name = [&](CDXUTDialog* dialog) {
      for (int d = 0; d < GuiManager::kDialogCount; ++d) {
        if (&Gui().GetDialog(static_cast<GuiManager::Dialog>(d)) == dialog) return std::to_string(d);
      }
      return std::string("?");
    };
    for (size_t i = 0; i < shown.size(); ++i) {
      CDXUTDialog* dialog = shown[i];
      for (int k = 0; k < dialog->GetControlCount(); ++k) {
        const CDXUTControl& control = *dialog->GetControlByIndex(k);
        const Box box = ControlBox(*dialog, control);
        if (!box.Overlaps(window)) continue;
        for (size_t j = i + 1; j < shown.size(); ++j) {
          if (DialogBox(*shown[j]).Overlaps(box)) {
            faults += "control " + std::to_string(control.GetID()) + " at (" + std::to_string(box.left) + ", " +
                      std::to_string(box.top) + ") of dialog " + name(dialog) + " is under dialog " + name(shown[j]) +
                      "; ";
          }
        }
      }
    }
    // The table's column labels and cells (the heading and agent count lines are wider than
    // the dialog and carry short texts).
    CDXUTDialog& statistics = Gui().GetDialog(GuiManager::kStatistics);
    for (int k = 0; k < statistics.GetControlCount(); ++k) {
      const CDXUTControl& control = *statistics.GetControlByIndex(k);
      if (control.GetID() == 61 || control.GetID() == 62) continue;
      const Box box = ControlBox(statistics, control);
      if (box.left < 0 || box.right > window.right || box.top < 0 || box.bottom > window.bottom) {
        faults += "statistics control " + std::to_string(control.GetID()) + " at (" + std::to_string(box.left) +
                  ", " + std::to_string(box.top) + ") is cut at the window's edge; ";
      }
    }
    return faults;
  }
};

// Right after ctrl+X, ctrl+S, ctrl+G the editor panels stand where they belong, with the path
// statistics beside the tool bar, not over it (nor over its command and camera-key buttons
// where the window is tall enough to show them); the sequence again brings the demo panel
// back with the statistics at the right edge.
TEST_P(PanelPlacesTest, PanelsStandClearOfEachOtherRightAfterTheKeySequence) {
  EXPECT_EQ(Faults(), "") << "with the demo panel";
  Key('X', true);
  Key('S', true);
  Key('G', true);
  ASSERT_FALSE(EditorPanelsHidden);
  EXPECT_TRUE(Gui().IsDialogVisible(&Gui().GetDialog(GuiManager::kToolBar)));
  EXPECT_TRUE(Gui().IsDialogVisible(&Gui().GetDialog(GuiManager::kStatistics)));
  EXPECT_EQ(Faults(), "") << "with the editor panels";

  Key('X', true);
  Key('S', true);
  Key('G', true);
  ASSERT_TRUE(EditorPanelsHidden);
  EXPECT_TRUE(Gui().IsDialogVisible(&Gui().GetDialog(GuiManager::kDemoPanel)));
  EXPECT_EQ(Faults(), "") << "with the demo panel again";
  const Box statistics = DialogBox(Gui().GetDialog(GuiManager::kStatistics));
  EXPECT_EQ(statistics.right, GetParam().width);
  EXPECT_EQ(statistics.bottom, GetParam().height);
}

// The program's window, and maximised ones: tall enough for the tool bar's command and
// camera-key buttons (the whole screen of the program tests' X server, and a larger one).
INSTANTIATE_TEST_SUITE_P(Sizes, PanelPlacesTest,
                         ::testing::Values(WindowSize{1024, 768}, WindowSize{1280, 1024}, WindowSize{1920, 1200}),
                         [](const ::testing::TestParamInfo<WindowSize>& info) {
                           return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

struct WheelCase {
  int speed;
  int wheel;  // +1 up, -1 down
  float expected;
};

class DemoSpeedWheelTest : public DemoSceneTest, public ::testing::WithParamInterface<WheelCase> {};

TEST_P(DemoSpeedWheelTest, WheelStepsTheDemonstrationSpeedWithinOneToHundred) {
  const WheelCase c = GetParam();
  Scene().m_boDemoRunning = true;
  Gui().SetSliderValue(158, c.speed);
  Cinematic().m_Path.m_fCameraSpeed = static_cast<float>(c.speed);
  const float height = Motion().Y.value;
  app_->MsgProc(nullptr, WM_MOUSEWHEEL, MAKEWPARAM(0, 120 * c.wheel), At(500, 300));
  Frame();
  EXPECT_FLOAT_EQ(Cinematic().m_Path.m_fCameraSpeed, c.expected);
  EXPECT_EQ(Gui().GetSliderValue(158), static_cast<int>(c.expected));
  // The wheel went to the demonstration, not to the camera's height.
  EXPECT_FLOAT_EQ(Motion().Y.value, height);
}

INSTANTIATE_TEST_SUITE_P(Steps, DemoSpeedWheelTest,
                         ::testing::Values(WheelCase{100, 1, 100.0f}, WheelCase{3, -1, 3.0f}, WheelCase{6, -1, 1.0f},
                                           WheelCase{50, 1, 55.0f}, WheelCase{50, -1, 45.0f}));

TEST_F(InputTest, F1TogglesTheHelpPanel) {
  Key(VK_F1);
  EXPECT_TRUE(Gui().m_boHelpShown);
  Key(VK_F1);
  EXPECT_FALSE(Gui().m_boHelpShown);
}

TEST_F(InputTest, ViewSwitches) {
  const bool diagnostics = Scene().IsDiagnosticsShown();
  const bool text = App().m_boStatisticsText;
  GuiEvent(123);  // "Metrics"
  Frame();
  EXPECT_NE(Scene().IsDiagnosticsShown(), diagnostics);
  EXPECT_NE(App().m_boStatisticsText, text);

  GuiEvent(130);  // "Wireframe"
  Frame();
  EXPECT_TRUE(Terrain().IsWireframe());

  GuiEvent(131);  // "Normals"
  Frame();
  EXPECT_TRUE(Scene().IsShowingNormals());

  SGSwitchNode* overlays = Scene().GetSceneGraph().OverlaySwitch();
  overlays->AddChild(CountedPtr<SGNode>(new SGGroupNode));
  GuiEvent(132);  // "Next Diagnostic"
  Frame();
  EXPECT_EQ(overlays->Selected(), 0);
}

TEST_F(InputTest, CameraTouchingTheGroundIsPutJustAboveIt) {
  // Ground at height byte 0 is y = 0.
  Motion().Y.value = 0.05f;
  Motion().Y.velocity = -2.0f;
  Motion().Y.acceleration = -1.0f;
  Mapper().Update();
  Scene().HandleInput(&App());
  EXPECT_NEAR(Motion().Y.value, 0.11f, 1e-5f);
  EXPECT_EQ(Motion().Y.velocity, 0.0f);
  EXPECT_EQ(Motion().Y.acceleration, 0.0f);

  // (The camera controller then stops an axis without input by itself.)
  Motion().Y.value = 0.2f;
  Mapper().Update();
  Scene().HandleInput(&App());
  EXPECT_FLOAT_EQ(Motion().Y.value, 0.2f);
}

}  // namespace
}  // namespace qv::tools_test
