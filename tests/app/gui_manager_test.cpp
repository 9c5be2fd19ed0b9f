// The GUI manager: layout, visibility, message routing, the event queue and control access.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/gui_contents.h"
#include "pathfinding/simulation/statistics_panel.h"
#include "tests/app/gui_test_support.h"

namespace {

using qv::gui_test::At;
using qv::gui_test::GuiTest;

// Pops until PopEvent reports an empty queue. Ids come back in pop order, and the queue is left
// empty for the next check.
std::vector<int> DrainEvents(GuiManager& gui) {
  std::vector<int> out;
  int32_t id = 0;
  while (gui.PopEvent(&id)) out.push_back(id);
  return out;
}

TEST_F(GuiTest, CreateListsTheDialogsInDrawingOrderVisibleWithTheGuiShown) {
  // The dialogs in drawing order; GetDialogListEntry must return the same objects Dialog()
  // reaches.
  const GuiManager::Dialog order[] = {GuiManager::kDemoPanel, GuiManager::kToolBar,   GuiManager::kEditorPanel,
                                      GuiManager::kTextEditor, GuiManager::kCaption, GuiManager::kHelp,
                                      GuiManager::kTitle,     GuiManager::kStatistics};
  ASSERT_EQ(gui_->GetDialogListCount(), 8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(gui_->GetDialogListEntry(i), &Dialog(order[i])) << i;
    // Right after creation every dialog is visible; the flags take effect only when RenderGui next
    // runs, as the visibility test shows.
    EXPECT_TRUE(gui_->IsDialogVisible(&Dialog(order[i])));
  }
  EXPECT_TRUE(gui_->m_boGuiVisible);
  EXPECT_FALSE(gui_->m_boHelpShown);
  EXPECT_FALSE(gui_->m_boStatisticsShown);
  EXPECT_FALSE(gui_->m_boTextEditing);
  // Current() answers the most recently constructed manager, here the fixture's.
  EXPECT_EQ(GuiManager::Current(), gui_);
  EXPECT_EQ(GuiManager::s_nStatisticsWidth, 680);
  EXPECT_EQ(GuiManager::s_nHelpHeight, 502);
}

TEST_F(GuiTest, LayoutAt1024x768) {
  // Returns x, y, width and height of a dialog.
  auto place = [&](GuiManager::Dialog d) {
    POINT pt{};
    Dialog(d).GetLocation(pt);
    return std::vector<int>{pt.x, pt.y, Dialog(d).GetWidth(), Dialog(d).GetHeight()};
  };
  // The layout reads this global, so it is set before each LayoutForSize.
  EditorPanelsHidden = true;
  gui_->LayoutForSize(1024, 768);
  // Centred dialogs use a 700 base width: (1024 - 700) / 2 = 162, even though the title is 720
  // wide. The caption sits right under the title at 5 + 68 = 73, and the text editor shares its
  // place. Help is placed at (1024 - 705) / 2 = 159 and bottom-aligned at 768 - 522 = 246.
  EXPECT_EQ(place(GuiManager::kTitle), (std::vector<int>{162, 5, 720, 68}));
  EXPECT_EQ(place(GuiManager::kCaption), (std::vector<int>{162, 73, 720, 68}));
  EXPECT_EQ(place(GuiManager::kTextEditor), (std::vector<int>{162, 73, 720, 198}));
  // Statistics sit in the bottom right corner: 1024 - 680 = 344 and 768 - 209 = 559.
  EXPECT_EQ(place(GuiManager::kStatistics), (std::vector<int>{344, 559, 680, 209}));
  EXPECT_EQ(place(GuiManager::kHelp), (std::vector<int>{159, 246, 725, 522}));
  // The tool bar takes the right 150 columns (1024 - 150 = 874); the other two panels take the
  // left 150.
  EXPECT_EQ(place(GuiManager::kToolBar), (std::vector<int>{874, 0, 150, 768}));
  EXPECT_EQ(place(GuiManager::kEditorPanel), (std::vector<int>{0, 0, 150, 768}));
  EXPECT_EQ(place(GuiManager::kDemoPanel), (std::vector<int>{0, 0, 150, 768}));

  EditorPanelsHidden = false;
  gui_->LayoutForSize(1024, 768);
  // With the editor panels shown, the statistics move left of the tool bar: 874 - 680 = 194.
  EXPECT_EQ(place(GuiManager::kStatistics), (std::vector<int>{194, 559, 680, 209}));
  EXPECT_EQ(place(GuiManager::kToolBar), (std::vector<int>{874, 0, 150, 768}));

  // Narrower than the centred dialogs: the halved difference is truncated toward zero.
  gui_->LayoutForSize(601, 400);
  // (601 - 700) / 2 is -99 / 2, which C++ truncates to -49.
  EXPECT_EQ(place(GuiManager::kTitle)[0], -49);
  // Help stays bottom-aligned even when it is taller than the window, leaving y negative.
  EXPECT_EQ(place(GuiManager::kHelp)[1], 400 - 522);
}

TEST_F(GuiTest, VisibilityFollowsTheFlags) {
  struct Case {
    bool gui, hidden, help, stats, editing;
    // title, tool bar, editor panel, help, demo panel, text editor, caption, statistics
    bool shown[8];
  };
  const GuiManager::Dialog dialogs[8] = {GuiManager::kTitle,      GuiManager::kToolBar,    GuiManager::kEditorPanel,
                                         GuiManager::kHelp,       GuiManager::kDemoPanel,  GuiManager::kTextEditor,
                                         GuiManager::kCaption,    GuiManager::kStatistics};
  // In these cases the title is always shown and the caption only while the GUI is hidden. The
  // demo panel shows only with the GUI shown and the editor panels hidden, and the tool bar and
  // editor panel only with the GUI shown and the panels not hidden. Help needs both the GUI and
  // the help flag. The text editor shows only in the last case.
  const Case cases[] = {
      // The opening state: the demonstration runs with the GUI hidden.
      {false, true, false, false, false, {true, false, false, false, false, false, true, true}},
      {false, false, true, true, true, {true, false, false, false, false, false, true, true}},
      {false, false, false, false, false, {true, false, false, false, false, false, true, false}},
      {true, true, false, false, false, {true, false, false, false, true, false, false, false}},
      {true, true, true, true, true, {true, false, false, true, true, false, false, true}},
      {true, false, false, false, false, {true, true, true, false, false, false, false, false}},
      {true, false, true, false, true, {true, true, true, true, false, true, false, false}},
  };
  // Every pass overwrites all the flags, so no case leaks into the next.
  for (const Case& c : cases) {
    gui_->m_boGuiVisible = c.gui;
    EditorPanelsHidden = c.hidden;
    gui_->m_boHelpShown = c.help;
    gui_->m_boStatisticsShown = c.stats;
    gui_->m_boTextEditing = c.editing;
    EXPECT_TRUE(gui_->RenderGui(nullptr));  // no device: visibility only
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(gui_->IsDialogVisible(&Dialog(dialogs[i])), c.shown[i])
          << "dialog " << i << " gui " << c.gui << " hidden " << c.hidden << " help " << c.help << " stats "
          << c.stats << " editing " << c.editing;
    }
  }
}

TEST_F(GuiTest, ClicksReachOnlyVisibleDialogsAndQueueTheirIds) {
  gui_->LayoutForSize(1024, 768);
  gui_->RenderGui(nullptr);  // GUI shown, editor panels hidden: the demo panel stands left

  // "Start Demo" (138) of the demo panel at (10, 77).
  EXPECT_TRUE(gui_->MsgProc(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, At(20, 85)));
  EXPECT_TRUE(gui_->MsgProc(nullptr, WM_LBUTTONUP, 0, At(20, 85)));
  // The tool bar's "Fractal" (95) is hidden: the click goes on to the program.
  EXPECT_FALSE(gui_->MsgProc(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, At(874 + 20, 455)));
  EXPECT_FALSE(gui_->MsgProc(nullptr, WM_LBUTTONUP, 0, At(874 + 20, 455)));
  // Empty ground.
  EXPECT_FALSE(gui_->MsgProc(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, At(500, 300)));
  // The press and release of "Start Demo" queue one id; the hidden button and the empty ground add
  // nothing.
  EXPECT_EQ(DrainEvents(*gui_), std::vector<int>{138});

  // With the editor panels shown the tool bar takes it.
  EditorPanelsHidden = false;
  // Layout and RenderGui both rerun, so the tool bar is placed and made visible before the click.
  gui_->LayoutForSize(1024, 768);
  gui_->RenderGui(nullptr);
  EXPECT_TRUE(gui_->MsgProc(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, At(874 + 20, 455)));
  EXPECT_TRUE(gui_->MsgProc(nullptr, WM_LBUTTONUP, 0, At(874 + 20, 455)));
  EXPECT_EQ(DrainEvents(*gui_), std::vector<int>{95});
}

TEST_F(GuiTest, OnlyTheProgramsEventIdsAreQueuedInArrivalOrder) {
  struct Case {
    int id;
    bool queued;
  };
  // In these samples the queued ids fall in 50 to 60, 94 to 148, 150 and 153 to 163. The ids 61,
  // 62, 75, 93, 149, 151 and 152, and those below 50 or above 163, are dropped.
  const Case cases[] = {{50, true},   {55, true},   {60, true},   {61, false},  {62, false},  {75, false},
                        {93, false},  {94, true},   {106, true},  {148, true},  {149, false}, {150, true},
                        {151, false}, {152, false}, {153, true},  {160, true},  {163, true},  {164, false},
                        {10, false},  {0, false},   {49, false},  {-1, false}};
  std::vector<int> expected;
  for (const Case& c : cases) {
    gui_->OnGUIEvent(EVENT_BUTTON_CLICKED, c.id, nullptr);
    if (c.queued) expected.push_back(c.id);
    // IsGuiEventId must agree with what OnGUIEvent queued for each id.
    EXPECT_EQ(qv::IsGuiEventId(c.id), c.queued) << c.id;
  }
  EXPECT_EQ(gui_->GetEventCount(), static_cast<int>(expected.size()));
  EXPECT_EQ(DrainEvents(*gui_), expected);
  // A failed PopEvent leaves its output untouched, so the 7 survives.
  int32_t id = 7;
  EXPECT_FALSE(gui_->PopEvent(&id));
  EXPECT_EQ(id, 7);
}

// The settings button toggles the DXUT settings dialog instead of queueing an event; two clicks
// restore the starting state.
TEST_F(GuiTest, GraphicsSettingsButtonTogglesTheSettingsDialog) {
  const bool before = DXUTGetShowSettingsDialog();
  gui_->OnGUIEvent(EVENT_BUTTON_CLICKED, qv::kGuiGraphicsSettingsId, nullptr);
  EXPECT_NE(DXUTGetShowSettingsDialog(), before);
  gui_->OnGUIEvent(EVENT_BUTTON_CLICKED, qv::kGuiGraphicsSettingsId, nullptr);
  EXPECT_EQ(DXUTGetShowSettingsDialog(), before);
  EXPECT_EQ(gui_->GetEventCount(), 0);
}

TEST_F(GuiTest, SlidersAndTheCaptionEditorQueueOncePerChange) {
  // The editor panels and the caption editor are shown so that both the tool bar slider and the
  // text editor take input.
  EditorPanelsHidden = false;
  gui_->m_boTextEditing = true;
  gui_->LayoutForSize(1024, 768);
  gui_->RenderGui(nullptr);

  // Slider 114 (1 .. 512, at 50) of the tool bar at (10, 497), dragged from its thumb.
  CDXUTSlider* slider = Dialog(GuiManager::kToolBar).GetSlider(114);
  const RECT& box = slider->GetBoundingBox();
  // Row centre: the slider's top at 497 plus half of its 24-pixel height.
  const int y = 497 + 12;
  // Start x of the thumb: 874 + 12 + 49 * 104 / 511 = 886 + 9 = 895 in integer arithmetic.
  const int thumb = 874 + 12 + (50 - 1) * 104 / 511;
  EXPECT_TRUE(gui_->MsgProc(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, At(thumb, y)));
  EXPECT_TRUE(gui_->MsgProc(nullptr, WM_MOUSEMOVE, MK_LBUTTON, At(thumb + 20, y)));
  EXPECT_TRUE(gui_->MsgProc(nullptr, WM_MOUSEMOVE, MK_LBUTTON, At(thumb + 40, y)));
  EXPECT_TRUE(gui_->MsgProc(nullptr, WM_LBUTTONUP, 0, At(thumb + 40, y)));
  EXPECT_GT(slider->GetValue(), 50);
  // The bounding box is in dialog coordinates: x 10, not screen x 884.
  EXPECT_EQ(box.left, 10);
  // The two mouse moves give two 114 events; the press and release add none.
  EXPECT_EQ(DrainEvents(*gui_), (std::vector<int>{114, 114}));

  // Typing into the caption editor (150) queues per character; the time boxes queue nothing.
  const int editorX = (1024 - 700) / 2, editorY = 73;
  // (212, 88) lies inside box 150, which spans dialog y 5 to 37, that is screen y 78 to 110.
  EXPECT_TRUE(gui_->MsgProc(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, At(editorX + 50, editorY + 15)));
  gui_->MsgProc(nullptr, WM_LBUTTONUP, 0, At(editorX + 50, editorY + 15));
  EXPECT_TRUE(gui_->MsgProc(nullptr, WM_CHAR, u'a', 0));
  EXPECT_TRUE(gui_->MsgProc(nullptr, WM_CHAR, u'b', 0));
  // Screen y 183 is dialog y 110, inside time box 151 (101 to 133).
  EXPECT_TRUE(gui_->MsgProc(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, At(editorX + 20, editorY + 110)));
  gui_->MsgProc(nullptr, WM_LBUTTONUP, 0, At(editorX + 20, editorY + 110));
  EXPECT_TRUE(gui_->MsgProc(nullptr, WM_CHAR, u'5', 0));
  // Only the two characters typed into 150 are queued; the '5' typed into 151 adds nothing.
  EXPECT_EQ(DrainEvents(*gui_), (std::vector<int>{150, 150}));
  // 12 original characters plus the two typed ones.
  EXPECT_EQ(gui_->GetControlText(150).Length(), 14);  // "Text Captionab"
  EXPECT_TRUE(gui_->GetControlText(151).Equals("Display Time5"));
}

TEST_F(GuiTest, ControlTextsByIdReachEveryDialogThatHasTheId) {
  gui_->SetControlText(93, SharedString("C:/maps/Demo.qvlm"));
  EXPECT_EQ(std::u16string(Dialog(GuiManager::kTitle).GetStatic(93)->GetText()), u"C:/maps/Demo.qvlm");
  EXPECT_TRUE(gui_->GetControlText(93).Equals("C:/maps/Demo.qvlm"));

  // Id 61 exists in both the title and the statistics, and both take the text.
  gui_->SetControlText(61, SharedString("Heading"));
  EXPECT_EQ(std::u16string(Dialog(GuiManager::kTitle).GetStatic(61)->GetText()), u"Heading");
  EXPECT_EQ(std::u16string(Dialog(GuiManager::kStatistics).GetStatic(61)->GetText()), u"Heading");

  // Edit boxes take the text too; UTF-8 arrives as UTF-16.
  gui_->SetControlText(150, SharedString("Caf\xc3\xa9"));
  EXPECT_EQ(std::u16string(Dialog(GuiManager::kTextEditor).GetEditBox(150)->GetText()), u"Caf\u00e9");

  // Statics keep 519 characters.
  gui_->SetControlText(149, SharedString(std::string(700, 'x').c_str()));
  EXPECT_EQ(gui_->GetControlText(149).Length(), 519);

  // Unknown ids: nothing set, empty text.
  gui_->SetControlText(999, SharedString("nothing"));
  EXPECT_TRUE(gui_->GetControlText(999).IsEmpty());
}

TEST_F(GuiTest, RadioButtonsByIdAreSelectedInEveryDialog) {
  // Id 50 is in both the demo panel and the tool bar, and it is checked in each.
  gui_->SetRadioButtonChecked(50);
  EXPECT_TRUE(Dialog(GuiManager::kDemoPanel).GetRadioButton(50)->GetChecked());  // "Test Movement"
  EXPECT_TRUE(Dialog(GuiManager::kToolBar).GetRadioButton(50)->GetChecked());    // "Select"
  // Group 3 exclusivity clears 50 in both dialogs once 53 is checked.
  gui_->SetRadioButtonChecked(53);
  EXPECT_FALSE(Dialog(GuiManager::kDemoPanel).GetRadioButton(50)->GetChecked());
  EXPECT_FALSE(Dialog(GuiManager::kToolBar).GetRadioButton(50)->GetChecked());
  EXPECT_TRUE(Dialog(GuiManager::kDemoPanel).GetRadioButton(53)->GetChecked());
  EXPECT_TRUE(Dialog(GuiManager::kToolBar).GetRadioButton(53)->GetChecked());
  EXPECT_EQ(gui_->GetEventCount(), 0);  // non-user changes
}

TEST_F(GuiTest, SlidersAndCheckBoxesById) {
  // Values outside slider 117's range of -32 to 32 end at the nearer limit.
  gui_->SetSliderValue(117, 100);
  EXPECT_EQ(gui_->GetSliderValue(117), 32);
  gui_->SetSliderValue(117, -100);
  EXPECT_EQ(gui_->GetSliderValue(117), -32);
  gui_->SetSliderValue(161, 40);
  EXPECT_EQ(gui_->GetSliderValue(161), 40);
  // An unknown slider reads 0, and setting it changes nothing observable here.
  EXPECT_EQ(gui_->GetSliderValue(999), 0);
  gui_->SetSliderValue(999, 5);

  // The first check box found only: 125 is in the demo panel, 124 in the editor panel.
  gui_->SetCheckBoxChecked(125, true);
  EXPECT_TRUE(gui_->GetCheckBoxChecked(125));
  // Setting 125 touches only that box, so 124 stays clear.
  EXPECT_FALSE(gui_->GetCheckBoxChecked(124));
  gui_->SetCheckBoxChecked(124, true);
  EXPECT_TRUE(Dialog(GuiManager::kEditorPanel).GetCheckBox(124)->GetChecked());
  // An unknown check box reads false, and none of these calls queues an event.
  EXPECT_FALSE(gui_->GetCheckBoxChecked(999));
  gui_->SetCheckBoxChecked(999, true);
  EXPECT_EQ(gui_->GetEventCount(), 0);
}

TEST(GuiManagerBeforeCreate, ControlAccessFindsNothing) {
  DeviceObjectList list;
  GuiManager* gui = new GuiManager(list, false);
  // With no dialogs yet, every accessor falls back to 0, false or empty text, and MsgProc consumes
  // nothing.
  EXPECT_EQ(gui->GetDialogListCount(), 0);
  EXPECT_EQ(gui->GetSliderValue(117), 0);
  EXPECT_FALSE(gui->GetCheckBoxChecked(124));
  EXPECT_TRUE(gui->GetControlText(93).IsEmpty());
  gui->SetControlText(93, SharedString("x"));
  EXPECT_FALSE(gui->MsgProc(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, At(20, 85)));
  // The visibility flag stays false before Create.
  EXPECT_FALSE(gui->m_boGuiVisible);
}

TEST(GuiManagerCurrent, TheNewestWins) {
  DeviceObjectList list;
  GuiManager* first = new GuiManager(list, false);
  EXPECT_EQ(GuiManager::Current(), first);
  // Each construction takes over Current() and adds the manager to the list, as the count of 2
  // shows.
  GuiManager* second = new GuiManager(list, false);
  EXPECT_EQ(GuiManager::Current(), second);
  EXPECT_EQ(list.Count(), 2);
}

TEST_F(GuiTest, StatisticsTextsReachTheirControls) {
  PathStatistics statistics;
  statistics.agentCount = 17;
  // 10 nodes fall in the short band (up to 15) and 120 in the extra long band (over 100); the
  // failed search fills the obstructed row.
  statistics.AddSearch(10, 0.00123456, 40);
  statistics.AddSearch(120, 0.0125, 900);
  statistics.AddFailedSearch(3, 0.0, 5000);
  // Each formatted text carries its own control id and goes through SetControlText.
  for (const qv::StatisticsPanelText& t : qv::FormatPathStatistics(statistics)) gui_->SetControlText(t.controlId, t.text);

  CDXUTDialog& dialog = Dialog(GuiManager::kStatistics);
  auto text = [&](int id) { return std::u16string(dialog.GetStatic(id)->GetText()); };
  EXPECT_EQ(text(62), u"Agent Count: 17");
  // Cell id is 63 + 6r + c: 63 to 65 are row 0's average columns, and 68 (column 5) is its most
  // recent time.
  EXPECT_EQ(text(63), u"10");      // short band: nodes in path, average
  EXPECT_EQ(text(64), u"40");      // nodes visited
  EXPECT_EQ(text(65), u"1.2345");  // time in ms
  EXPECT_EQ(text(68), u"1.2345");  // most recent time
  // 81 and 83 are row 3, columns 0 and 2; 87 to 90 are row 4, columns 0 to 3.
  EXPECT_EQ(text(81), u"120");     // extra long band
  EXPECT_EQ(text(83), u"012.5");
  EXPECT_EQ(text(87), u"N/A");     // failed searches: no path length
  EXPECT_EQ(text(88), u"5000");
  EXPECT_EQ(text(89), u"00000");
  EXPECT_EQ(text(90), u"N/A");
  // Labels stay as they were.
  EXPECT_EQ(text(61), u"Pathfinder Statistics");
}

TEST_F(GuiTest, TheCaptionFlagShowsOrHidesTheCaptionText) {
  qv::CinematicGui* cinematic = gui_->GetCinematicGui();
  CDXUTStatic* caption = Dialog(GuiManager::kCaption).GetStatic(149);
  // The flag starts on and the caption is visible.
  EXPECT_TRUE(gui_->GetCaptionFlag());
  EXPECT_TRUE(caption->GetVisible());
  cinematic->SetControlText(149, SharedString("Watch the agents"));
  // Clearing the flag hides the static but keeps its text.
  cinematic->SetCaptionFlag(false);
  EXPECT_FALSE(caption->GetVisible());
  EXPECT_TRUE(cinematic->GetControlText(149).Equals("Watch the agents"));
  cinematic->SetCaptionFlag(true);
  EXPECT_TRUE(caption->GetVisible());
}

}  // namespace
