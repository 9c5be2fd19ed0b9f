// The demonstration application without a window: the command-line split, the bindings and
// start-up load of the constructor, the device acceptance rules, the level hand-over to the
// scene manager and the scenario switch served at the start of a frame.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "app/demo_application.h"
#include "app/demo_scene_manager.h"
#include "app/gui_contents.h"
#include "app/gui_manager.h"
#include "graphics/input_mapper.h"
#include "graphics/rts_camera_controller.h"
#include "graphics/texture_device_cache.h"
#include "tests/app/demo_test_support.h"

namespace qv::demo_test {
namespace {

std::vector<std::string> Texts(const ChunkedArray<SharedString>& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.Count(); ++i) out.emplace_back(list.At(i).CStr());
  return out;
}

struct CommandLineCase {
  const char* text;
  std::vector<std::string> switches;
  std::vector<std::string> words;
};

TEST(DemoCommandLineTest, SplitsIntoSwitchesAndWords) {
  const CommandLineCase cases[] = {
      {"-fast \"two words\" /x plain", {"fast", "x"}, {"two words", "plain"}},
      {"", {}, {}},
      {"   \t  ", {}, {}},
      {"a\"b -c", {"c"}, {"a\"b"}},           // a quote inside a plain token is kept
      {"\"-quoted\" -", {""}, {"-quoted"}},   // quoted tokens are words whatever they begin with
      {"\"open quote", {}, {"open quote"}},  // finished at the end of the text
      {"\"\" x", {}, {"", "x"}},             // an empty quoted token
      {"a\x80" "b", {}, {"a", "b"}},          // bytes from 0x80 up are blanks
      {"/s\x01-t", {"s", "t"}, {}},
  };
  for (const CommandLineCase& c : cases) {
    SCOPED_TRACE(c.text);
    ChunkedArray<SharedString> switches(32);
    ChunkedArray<SharedString> words(32);
    ParseCommandLine(SharedString(c.text), switches, words);
    EXPECT_EQ(Texts(switches), c.switches);
    EXPECT_EQ(Texts(words), c.words);
  }
}

using DemoApplicationTest = DemoWorkDirTest;

TEST_F(DemoApplicationTest, WithoutScenarioFilesNothingIsLoaded) {
  DemoApplication app;
  EXPECT_FALSE(app.IsScenarioLoaded());
  EXPECT_EQ(app.GetScenarioFiles().ScenarioList().Count(), 0);
  ASSERT_NE(app.GetSceneManager(), nullptr);
  EXPECT_EQ(app.GetSceneManager()->m_pLevel, nullptr);
  EXPECT_EQ(AppBase::Current(), &app);
  EXPECT_EQ(DemoApplication::Current(), &app);
}

TEST_F(DemoApplicationTest, ConstructorBindsTheProgramsKeysAndButtonsInOrder) {
  DemoApplication app;
  const InputMapper& mapper = *app.GetInputMapper();
  ASSERT_EQ(mapper.BindingCount(), 33);
  struct Row {
    uint32_t action, mode, key, mask;
    float scale;
  };
  // Spot checks across the table: keys, modifiers, mouse bindings and the wheel's scale.
  const std::pair<int, Row> rows[] = {
      {0, {1, 1, VK_ESCAPE, 0, 1.0f}},  {1, {2, 0, VK_F1, 0, 1.0f}},    {2, {3, 2, VK_LEFT, 0, 1.0f}},
      {10, {11, 2, VK_LEFT, 1, 1.0f}},  {12, {5, 2, 'W', 0, 1.0f}},     {15, {12, 2, 'D', 0, 1.0f}},
      {16, {25, 5, 0, 1 | 16, 1.0f}},   {17, {25, 6, 0, 0, 4.0f}},      {18, {16, 0, 'Z', 4, 1.0f}},
      {20, {30, 3, 0, 8, 1.0f}},        {25, {35, 4, 0, 4 | 8, 1.0f}},  {28, {38, 4, 0, 16, 1.0f}},
      {29, {56, 0, VK_DELETE, 0, 1.0f}}, {32, {48, 0, 'G', 4, 1.0f}},
  };
  for (const auto& [index, row] : rows) {
    SCOPED_TRACE(index);
    const InputBinding& b = mapper.Binding(index);
    EXPECT_EQ(b.action, row.action);
    EXPECT_EQ(b.mode, row.mode);
    EXPECT_EQ(b.key, row.key);
    EXPECT_EQ(b.mask, row.mask);
    EXPECT_EQ(b.scale, row.scale);
  }
  // The scene manager reads the application's mapper.
  EXPECT_EQ(app.GetSceneManager()->GetInputMapper().Get(), app.GetInputMapper());
}

// How the Help panel writes a binding: "[Esc]", "[Shift-left]", "[Ctrl-X]", "<right-click>";
// a plain letter as itself. Empty for a binding it has no name for.
std::u16string HelpName(const InputBinding& b) {
  constexpr uint32_t kShift = InputMapper::kShift, kCtrl = InputMapper::kCtrl;
  constexpr uint32_t kLeft = InputMapper::kLeft, kRight = InputMapper::kRight;
  if (b.mode == 6) return u"<Scroll-Wheel>";
  if (b.mode >= 3) {  // buttons and drags
    if (b.mask == kLeft) return u"<left-click>";
    if (b.mask == kRight) return u"<right-click>";
    if (b.mask == (kCtrl | kLeft)) return u"<Ctrl-left-drag>";
    if (b.mask == (kShift | kRight)) return u"<Shift-right-drag>";
    return u"";
  }
  // Keys: pressed, released or held.
  if (b.key >= 'A' && b.key <= 'Z') {
    const std::u16string letter(1, static_cast<char16_t>(b.key));
    if (b.mask == kCtrl) return u"[Ctrl-" + letter + u"]";
    return b.mask == 0 ? letter : u"";
  }
  if (b.mask == kShift && b.key == VK_LEFT) return u"[Shift-left]";
  if (b.mask == kShift && b.key == VK_RIGHT) return u"[Shift-right]";
  if (b.mask != 0) return u"";
  switch (b.key) {
    case VK_ESCAPE: return u"[Esc]";
    case VK_F1: return u"[F1]";
    case VK_DELETE: return u"[Del]";
    case VK_HOME: return u"[Home]";
    case VK_END: return u"[End]";
    case VK_PRIOR: return u"[PgUp]";
    case VK_NEXT: return u"[PgDn]";
    case VK_UP: return u"[Up]";
    case VK_DOWN: return u"[Down]";
    case VK_LEFT: return u"[Left]";
    case VK_RIGHT: return u"[Right]";
    default: return u"";
  }
}

TEST_F(DemoApplicationTest, HelpNamesEveryKeyAndButtonTheProgramBinds) {
  DemoApplication app;
  CDXUTDialog help;
  AddHelpControls(help);
  // Every word of the Help's texts, and each letter of a key list such as "ASDW".
  std::set<std::u16string> words;
  for (int i = 0; i < help.GetControlCount(); ++i) {
    CDXUTControl* control = help.GetControlByIndex(i);
    if (control->GetType() != DXUT_CONTROL_STATIC) continue;
    const std::u16string text = static_cast<CDXUTStatic*>(control)->GetText();
    bool letters = !text.empty();
    for (char16_t c : text) letters = letters && c >= u'A' && c <= u'Z';
    if (letters) {
      for (char16_t c : text) words.insert(std::u16string(1, c));
    }
    size_t start = 0;
    while (start <= text.size()) {
      const size_t end = std::min(text.find(u' ', start), text.size());
      words.insert(text.substr(start, end - start));
      start = end + 1;
    }
  }
  const InputMapper& mapper = *app.GetInputMapper();
  ASSERT_EQ(mapper.BindingCount(), DemoApplication::kBindingCount);
  for (int i = 0; i < mapper.BindingCount(); ++i) {
    const InputBinding& b = mapper.Binding(i);
    SCOPED_TRACE(testing::Message() << "binding " << i << ": action " << b.action << ", key " << b.key << ", mask "
                                    << b.mask);
    const std::u16string name = HelpName(b);
    ASSERT_FALSE(name.empty()) << "a binding the Help has no way to name";
    EXPECT_EQ(words.count(name), 1u) << "the Help does not list it";
  }
}

TEST_F(DemoApplicationTest, StartUpLoadsTheFirstScenarioAndHandsItToTheScene) {
  AddScenario("B.QVLM");
  AddScenario("A.qvlm");
  DemoApplication app;
  ASSERT_TRUE(app.IsScenarioLoaded());
  EXPECT_STREQ(app.GetScenarioFiles().CurrentFileName().CStr(), "A.qvlm");
  DemoSceneManager& scene = *app.GetSceneManager();
  EXPECT_EQ(scene.m_pLevel, &app.GetLevel());
  EXPECT_EQ(scene.m_pCamera.Get(), app.GetCamera());
  EXPECT_EQ(scene.GetCameraController(), app.GetCamera());
  EXPECT_EQ(scene.GetInputMapper().Get(), app.GetInputMapper());
  EXPECT_FALSE(app.m_boStatisticsText);
  // The shipped scenario's objects stand on the bound map, each with a box.
  SimulationManager& simulation = app.GetLevel().GetSimulationManager();
  ASSERT_NE(simulation.Map(), nullptr);
  EXPECT_GT(scene.m_Boxes.Count(), 0);
  EXPECT_EQ(scene.m_Models.Count(), app.GetLevel().GetModelData().Count());
  EXPECT_EQ(app.GetEffectData(), &app.GetLevel().GetEffectData());
  EXPECT_EQ(app.GetTextureDeviceCache(), TextureDeviceCache::GetCurrent());
}

struct FormatCase {
  D3DFORMAT adapter;
  D3DFORMAT backBuffer;
  bool fogVertex;
};

TEST_F(DemoApplicationTest, DeviceRefusedWithoutFogVertexOrWithOtherFormats) {
  DemoApplication app;
  const FormatCase refused[] = {
      {D3DFMT_R5G6B5, D3DFMT_A8R8G8B8, true},
      {D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, true},
      {D3DFMT_A8R8G8B8, D3DFMT_R5G6B5, true},
      {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, false},
  };
  for (const FormatCase& c : refused) {
    SCOPED_TRACE(static_cast<int>(c.adapter) * 1000 + static_cast<int>(c.backBuffer));
    D3DCAPS9 caps{};
    caps.RasterCaps = c.fogVertex ? D3DPRASTERCAPS_FOGVERTEX : 0;
    EXPECT_EQ(app.IsDeviceAcceptable(&caps, true, c.adapter, c.backBuffer), E_FAIL);
  }
}

TEST_F(DemoApplicationTest, RunningDemonstrationCarriesOverASwitchWithItsGuiVisibility) {
  AddScenario("A.QVLM");
  AddScenario("B.QVLM");
  DemoApplication app;
  ASSERT_TRUE(app.IsScenarioLoaded());
  for (const bool running : {true, false}) {
    SCOPED_TRACE(running);
    DemoSceneManager* old = app.GetSceneManager();
    old->m_boDemoRunning = running;
    old->GetGui()->m_boGuiVisible = false;
    // Marks the old scene's GUI: a freshly built scene cannot carry it, even when the new
    // scene manager happens to reuse the old one's address.
    old->GetGui()->SetControlText(150, SharedString("old scene"));
    const int before = app.GetScenarioFiles().CurrentScenario();
    app.RequestSwitch(false);
    EXPECT_EQ(app.OnFrameMove(), S_OK);

    EXPECT_FALSE(app.m_boSwitchRequested);
    EXPECT_EQ(app.GetScenarioFiles().CurrentScenario(), 1 - before);
    DemoSceneManager* scene = app.GetSceneManager();
    ASSERT_NE(scene, nullptr);
    EXPECT_FALSE(scene->GetGui()->GetControlText(150).Equals("old scene"));
    EXPECT_EQ(scene->m_boDemoRunning, running);
    // A stopped demonstration leaves the new GUI as its creation made it.
    EXPECT_EQ(scene->GetGui()->m_boGuiVisible, !running);
    EXPECT_EQ(scene->m_pLevel, &app.GetLevel());
    EXPECT_GT(scene->m_Boxes.Count(), 0);
  }
}

// A scenario that cannot be loaded at run time is passed over: the program goes on with the
// next one that loads, or stays where it was, and never ends for it.
TEST_F(DemoApplicationTest, AScenarioThatCannotBeLoadedAtRunTimeIsPassedOverAndTheProgramGoesOn) {
  AddScenario("A.QVLM");
  ASSERT_TRUE(work_.dir().WriteFile("B.QVLM", ""));
  AddScenario("C.QVLM");
  DemoApplication app;
  ASSERT_TRUE(app.IsScenarioLoaded());
  DXUTShutdown(0);  // a clean exit code to look at
  app.RequestSwitch(false);
  EXPECT_EQ(app.OnFrameMove(), S_OK);
  EXPECT_EQ(app.GetScenarioFiles().CurrentScenario(), 2);
  EXPECT_EQ(DXUTGetExitCode(), 0);
  int skipped = 0;
  for (const test::CapturedBox& box : boxes_.boxes()) skipped += box.caption == qv::kSkippedCaption;
  EXPECT_EQ(skipped, 1);

  // With the demonstration running and nothing else that loads, the interval starts again
  // on the level in hand instead of asking for a switch every frame.
  ASSERT_EQ(unlink("A.QVLM"), 0);
  ASSERT_EQ(unlink("C.QVLM"), 0);
  DemoSceneManager* scene = app.GetSceneManager();
  scene->m_boDemoRunning = true;
  app.GetLevel().GetCinematicData().m_fScenarioInterval = 60.0f;
  app.GetLevel().GetCinematicData().m_uIntervalStart -= 61000;
  ASSERT_TRUE(app.GetLevel().GetCinematicData().IsScenarioIntervalOver());
  EXPECT_EQ(app.OnFrameMove(), S_OK);
  EXPECT_EQ(app.GetSceneManager(), scene);  // nothing torn down
  EXPECT_EQ(app.GetScenarioFiles().CurrentScenario(), 2);
  EXPECT_TRUE(scene->m_boDemoRunning);
  EXPECT_FALSE(app.GetLevel().GetCinematicData().IsScenarioIntervalOver());
  EXPECT_EQ(DXUTGetExitCode(), 0);
}

// A scenario whose terrain could not be made for lack of memory is no scenario: the next
// frame switches to the next one that loads, and with none other the program ends as when
// a switch loads nothing.
TEST_F(DemoApplicationTest, AScenarioWhoseTerrainRanOutOfMemoryIsLeftOrTheProgramEnds) {
  for (const bool second : {true, false}) {
    SCOPED_TRACE(second ? "with a second scenario" : "alone");
    AddScenario("A.QVLM");
    if (second) {
      AddScenario("B.QVLM");
    } else {
      std::remove("B.QVLM");
    }
    DemoApplication app;
    ASSERT_STREQ(app.GetScenarioFiles().CurrentFileName().CStr(), "A.QVLM");
    DXUTShutdown(0);  // a clean exit code to look at
    app.GetScenarioFiles().RefuseCurrentMap();
    EXPECT_FALSE(app.IsScenarioLoaded());
    app.RequestSwitch(false);
    if (second) {
      EXPECT_EQ(app.OnFrameMove(), S_OK);
      EXPECT_STREQ(app.GetScenarioFiles().CurrentFileName().CStr(), "B.QVLM");
      EXPECT_TRUE(app.IsScenarioLoaded());
      EXPECT_EQ(DXUTGetExitCode(), 0);
    } else {
      EXPECT_EQ(app.OnFrameMove(), E_FAIL);
      EXPECT_EQ(DXUTGetExitCode(), DemoApplication::kExitSwitchFailed);
    }
    ASSERT_EQ(unlink("A.QVLM"), 0);
  }
  DXUTShutdown(0);
}

}  // namespace
}  // namespace qv::demo_test
