// Every control of the eight dialogs: id, kind, caption, place and size, initial state, fonts,
// colours and text formats.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/gui_contents.h"
#include "tests/app/gui_test_support.h"

namespace {

using qv::gui_test::ControlInfo;
using qv::gui_test::DescribeAll;
using qv::gui_test::GuiTest;

constexpr UINT S = DXUT_CONTROL_STATIC;
constexpr UINT B = DXUT_CONTROL_BUTTON;
constexpr UINT C = DXUT_CONTROL_CHECKBOX;
constexpr UINT R = DXUT_CONTROL_RADIOBUTTON;
constexpr UINT L = DXUT_CONTROL_SLIDER;
constexpr UINT E = DXUT_CONTROL_EDITBOX;

// A column of 128 x 24 controls at x 10.
ControlInfo Col(int id, UINT kind, const char16_t* text, int y) { return ControlInfo{id, kind, text, 10, y, 128, 24}; }

// Each count equals the length of the expected list checked below: 21 demo panel rows, 35 editor
// rows, 42 tool bar rows, 10 text editor rows, 2 title lines, 1 caption, 49 statistics controls (2
// headings, 12 column headers, 5 row labels, 30 cells) and 55 help controls.
TEST_F(GuiTest, DialogsHoldTheirControlCounts) {
  EXPECT_EQ(Dialog(GuiManager::kStatistics).GetControlCount(), 49);
  EXPECT_EQ(Dialog(GuiManager::kHelp).GetControlCount(), 55);
  EXPECT_EQ(Dialog(GuiManager::kToolBar).GetControlCount(), 42);
  EXPECT_EQ(Dialog(GuiManager::kEditorPanel).GetControlCount(), 35);
  EXPECT_EQ(Dialog(GuiManager::kDemoPanel).GetControlCount(), 21);
  EXPECT_EQ(Dialog(GuiManager::kTextEditor).GetControlCount(), 10);
  EXPECT_EQ(Dialog(GuiManager::kTitle).GetControlCount(), 2);
  EXPECT_EQ(Dialog(GuiManager::kCaption).GetControlCount(), 1);
}

// Rows step down by 24 pixels from y 29. A step of 48, as from 101 to 149 or 437 to 485, leaves
// one empty row as a separator. All heading statics share id 10, so ids alone cannot tell them
// apart.
TEST_F(GuiTest, DemoPanelControls) {
  const std::vector<ControlInfo> expected = {
      Col(10, S, u"Quorvelin Demo", 29),          Col(138, B, u"Start Demo", 77),
      Col(104, B, u"KRN website", 101),           Col(1, B, u"Toggle Full Screen", 149),
      Col(120, B, u"Reset Camera", 173),          Col(105, B, u"Help", 221),
      Col(107, B, u"Experiment", 245),            Col(10, S, u"Mouse Tools", 269),
      Col(50, R, u"Test Movement", 293),          Col(53, R, u"Paint Passable", 317),
      Col(54, R, u"Paint Obstructed", 341),       Col(55, R, u"Create Agent", 365),
      Col(57, R, u"Create Building", 389),        Col(102, B, u"Undo Terrain", 413),
      Col(103, B, u"Redo Terrain", 437),          Col(100, B, u"Simple Maze", 485),
      Col(98, B, u"All Passable", 509),           Col(99, B, u"None Passable", 533),
      Col(127, C, u"Pathfinder Statistics", 581), Col(125, C, u"Collision Detection", 605),
      Col(136, B, u"Quit", 653),
  };
  // Comparing whole vectors pins the order of the controls as well as each field, so inserting a
  // control anywhere shifts every later entry and fails here.
  EXPECT_EQ(DescribeAll(Dialog(GuiManager::kDemoPanel)), expected);
}

// Sliders carry an empty caption, and static 160 also starts empty. As in the demo panel, 48-pixel
// steps such as 125 to 173 mark blank separator rows.
TEST_F(GuiTest, EditorPanelControls) {
  const std::vector<ControlInfo> expected = {
      Col(10, S, u"Quorvelin Editor", 29),      Col(104, B, u"KRN Website", 77),
      Col(105, B, u"Help", 101),                Col(136, B, u"Quit", 125),
      Col(10, S, u"Self-Running Demo", 173),    Col(137, B, u"Start Demo", 197),
      Col(139, B, u"Stop Demo", 221),           Col(140, B, u"Hide GUI", 245),
      Col(135, B, u"Timing Test", 269),         Col(10, S, u"Scenario Interval", 293),
      Col(134, L, u"", 317),                    Col(133, B, u"Next Scenario", 341),
      Col(10, S, u"Demo Speed", 365),           Col(158, L, u"", 389),
      Col(159, B, u"Save", 413),                Col(160, S, u"", 437),
      Col(141, B, u"Delete All Agents", 461),   Col(10, S, u"Graphics Options", 485),
      Col(1, B, u"Toggle Full Screen", 509),    Col(4, B, u"Graphics Settings", 533),
      Col(10, S, u"Camera Speed", 557),         Col(161, L, u"", 581),
      Col(119, B, u"Align Camera", 605),        Col(120, B, u"Reset Camera", 629),
      Col(123, C, u"Metrics", 653),             Col(126, C, u"Show Path Metrics", 677),
      Col(124, C, u"Collision Detection", 701), Col(130, C, u"Wireframe", 725),
      Col(131, C, u"Normals", 749),             Col(129, C, u"Real-Time Diagnostics", 773),
      Col(128, C, u"Diagnostics", 797),         Col(132, B, u"Next Diagnostic", 821),
      Col(121, C, u"TargetGroupTight", 845),    Col(122, C, u"Internal Path Mode", 869),
      Col(143, C, u"Demo Text Edit", 893),
  };
  EXPECT_EQ(DescribeAll(Dialog(GuiManager::kEditorPanel)), expected);
}

// Edit box 60 is the only control here that is 30 pixels tall instead of 24. The next row starts
// at 449, 36 below it, so every later y is offset from the plain 24-pixel rhythm. Radio ids 50,
// 53, 54 and 55 also appear in the demo panel with other captions, and the manager's radio-by-id
// test relies on that.
TEST_F(GuiTest, ToolBarControls) {
  const std::vector<ControlInfo> expected = {
      Col(10, S, u"Terrain Edit", 29),   Col(50, R, u"Select", 53),
      Col(10, S, u"Brush Size", 77),     Col(109, L, u"", 101),
      Col(110, R, u"Paint", 125),        Col(111, R, u"Trench", 149),
      Col(112, R, u"Mound", 173),        Col(52, R, u"Mountain", 197),
      Col(53, R, u"Plain", 221),         Col(54, R, u"Plateau", 245),
      Col(55, R, u"Unit Small", 269),    Col(113, L, u"", 293),
      Col(56, R, u"Unit Medium", 317),   Col(57, R, u"Building", 341),
      Col(58, R, u"Tree", 365),          Col(59, R, u"Obstruction", 389),
      ControlInfo{60, E, u"20000000", 10, 413, 128, 30},
      Col(95, B, u"Fractal", 449),       Col(108, C, u"Add Noise", 473),
      Col(114, L, u"", 497),             Col(115, L, u"", 521),
      Col(116, L, u"", 545),             Col(96, B, u"Smooth", 569),
      Col(118, L, u"", 593),             Col(101, B, u"Height Adjust", 617),
      Col(117, L, u"", 641),             Col(97, B, u"Flatten", 665),
      Col(100, B, u"Simple Maze", 689),  Col(94, B, u"Texture Map", 713),
      Col(102, B, u"Undo", 737),         Col(103, B, u"Redo", 761),
      Col(10, S, u"Command Edit", 809),  Col(51, R, u"Record Commands", 833),
      Col(142, B, u"Clear Commands", 857), Col(10, S, u"Camera Edit", 905),
      Col(153, B, u"Capture", 929),      Col(154, B, u"Modify", 953),
      Col(155, B, u"Delete", 977),       Col(162, B, u"First", 1001),
      Col(156, B, u"Next", 1025),        Col(157, B, u"Prev", 1049),
      Col(163, B, u"Last", 1073),
  };
  EXPECT_EQ(DescribeAll(Dialog(GuiManager::kToolBar)), expected);
}

// Slider 117 spans -32 to 32 and starts at its maximum, and slider 109 starts at its maximum of 3.
// Slider 114 (1 to 512, at 50) is the one the manager test drags.
TEST_F(GuiTest, SliderRangesAndStartValues) {
  struct Case {
    GuiManager::Dialog dialog;
    int id, min, max, value;
  };
  const Case cases[] = {
      {GuiManager::kEditorPanel, 134, 0, 300, 0},  {GuiManager::kEditorPanel, 158, 1, 100, 1},
      {GuiManager::kEditorPanel, 161, 1, 100, 1},  {GuiManager::kToolBar, 109, 0, 3, 3},
      {GuiManager::kToolBar, 113, 1, 64, 50},      {GuiManager::kToolBar, 114, 1, 512, 50},
      {GuiManager::kToolBar, 115, 1, 300, 50},     {GuiManager::kToolBar, 116, 1, 100, 50},
      {GuiManager::kToolBar, 118, 2, 64, 50},      {GuiManager::kToolBar, 117, -32, 32, 32},
  };
  for (const Case& c : cases) {
    CDXUTSlider* slider = Dialog(c.dialog).GetSlider(c.id);
    // ASSERT stops the whole test at the first missing slider, because the calls after it would
    // dereference null. Streaming c.id names the failing case.
    ASSERT_NE(slider, nullptr) << c.id;
    int min = 0, max = 0;
    // GetRange writes through references; zeroing min and max first keeps the comparisons defined.
    slider->GetRange(min, max);
    EXPECT_EQ(min, c.min) << c.id;
    EXPECT_EQ(max, c.max) << c.id;
    EXPECT_EQ(slider->GetValue(), c.value) << c.id;
  }
}

TEST_F(GuiTest, ChecksAndRadiosStartClearAndRadiosShareGroupThree) {
  // Only these three dialogs hold check boxes or radio buttons.
  for (GuiManager::Dialog which : {GuiManager::kDemoPanel, GuiManager::kToolBar, GuiManager::kEditorPanel}) {
    CDXUTDialog& dialog = Dialog(which);
    for (int i = 0; i < dialog.GetControlCount(); ++i) {
      CDXUTControl* control = dialog.GetControlByIndex(i);
      if (control->GetType() == DXUT_CONTROL_RADIOBUTTON) {
        // Sharing group 3 makes the radio buttons of each dialog exclusive, which is how checking
        // one clears another in the manager tests.
        EXPECT_EQ(static_cast<CDXUTRadioButton*>(control)->GetButtonGroup(), 3u);
      }
      if (control->GetType() == DXUT_CONTROL_CHECKBOX || control->GetType() == DXUT_CONTROL_RADIOBUTTON) {
        // In DXUT a radio button derives from the check box, so this one cast reads the checked
        // state of both kinds.
        EXPECT_FALSE(static_cast<CDXUTCheckBox*>(control)->GetChecked()) << control->GetID();
      }
      // Every control, of any kind, must also leave the default flag clear.
      EXPECT_FALSE(control->m_bIsDefault);
    }
  }
}

TEST_F(GuiTest, TitleCaptionAndTextEditorControls) {
  EXPECT_EQ(DescribeAll(Dialog(GuiManager::kTitle)),
            (std::vector<ControlInfo>{{61, S, qv::kGuiTitleText, 10, 12, 700, 24},
                                      {93, S, u"<filename>", 10, 36, 700, 24}}));
  // Only the presence of this substring is checked, not the whole title text.
  EXPECT_EQ(std::u16string(qv::kGuiTitleText).find(u"1.09.0.94c") != std::u16string::npos, true);
  EXPECT_EQ(DescribeAll(Dialog(GuiManager::kCaption)),
            (std::vector<ControlInfo>{{149, S, u"Text Caption", 10, 0, 700, 48}}));
  // Rows here are 32 tall: the caption editor at y 5, labels at 69, time boxes at 101 and buttons
  // at 165, with buttons stepping 130 right from x 10. Each time edit box starts with its label's
  // text, which is why typing '5' in the manager test yields "Display Time5".
  const std::vector<ControlInfo> editor = {
      {150, E, u"Text Caption", 10, 5, 700, 32},  {10, S, u"Display Time", 10, 69, 128, 32},
      {10, S, u"Delay Time", 360, 69, 128, 32},   {151, E, u"Display Time", 10, 101, 128, 32},
      {152, E, u"Delay Time", 360, 101, 128, 32}, {144, B, u"Add Text", 10, 165, 128, 32},
      {145, B, u"Delete Text", 140, 165, 128, 32}, {146, B, u"First", 270, 165, 128, 32},
      {147, B, u"Next", 400, 165, 128, 32},       {148, B, u"Prev", 530, 165, 128, 32},
  };
  EXPECT_EQ(DescribeAll(Dialog(GuiManager::kTextEditor)), editor);
}

TEST_F(GuiTest, StatisticsControls) {
  const std::vector<ControlInfo> all = DescribeAll(Dialog(GuiManager::kStatistics));
  ASSERT_EQ(all.size(), 49u);
  EXPECT_EQ(all[0], (ControlInfo{61, S, u"Pathfinder Statistics", 10, 1, 680, 24}));
  EXPECT_EQ(all[1], (ControlInfo{62, S, u"Number of Agents", 10, 25, 680, 24}));
  const char16_t* columns[] = {u"Nodes in Path", u"Nodes Visited", u"Time (ms)"};
  // Six data columns, each 80 wide, start at x 190 (190, 270 ... 590). The first three are headed
  // "Average" and the last three "Most Recent". The second header row repeats the three column
  // names through c % 3. Headers fill indexes 2 to 7 and 8 to 13.
  for (int c = 0; c < 6; ++c) {
    EXPECT_EQ(all[2 + c], (ControlInfo{10, S, c < 3 ? u"Average" : u"Most Recent", 190 + 80 * c, 49, 80, 24}));
    EXPECT_EQ(all[8 + c], (ControlInfo{10, S, columns[c % 3], 190 + 80 * c, 65, 80, 24}));
  }
  const char16_t* rows[] = {u"Short Paths (up to 15 nodes)", u"Medium Paths (16 to 50 nodes)",
                            u"Long Paths (51 to 100 nodes)", u"Extra Long Paths (over 100 nodes)",
                            u"Obstructed Destination"};
  // Five row labels, 180 wide at x 10, take indexes 14 to 18 and rows y 89, 113, 137, 161 and 185.
  for (int r = 0; r < 5; ++r) EXPECT_EQ(all[14 + r], (ControlInfo{10, S, rows[r], 10, 89 + 24 * r, 180, 24}));
  for (int r = 0; r < 5; ++r) {
    for (int c = 0; c < 6; ++c) {
      // Cell ids run row by row from 63: row r, column c is 63 + 6r + c, so the last cell (r 4, c
      // 5) is 92, and cell indexes run from 19 to 48.
      const int id = 63 + 6 * r + c;
      std::u16string text = u"Demo Statistics ";
      // Each cell's initial text ends in the last digit of id - 61: id 63 gives '2' and id 92
      // gives 31 % 10, that is '1'. The two checks after the loop pin these down.
      text.push_back(static_cast<char16_t>(u'0' + (id - 61) % 10));
      EXPECT_EQ(all[19 + 6 * r + c], (ControlInfo{id, S, text, 190 + 80 * c, 89 + 24 * r, 80, 24}));
    }
  }
  EXPECT_EQ(all[19].text, u"Demo Statistics 2");
  EXPECT_EQ(all[48].text, u"Demo Statistics 1");
}

TEST_F(GuiTest, HelpControls) {
  const std::vector<ControlInfo> all = DescribeAll(Dialog(GuiManager::kHelp));
  // Asserting the size keeps all the fixed indexes below inside the vector.
  ASSERT_EQ(all.size(), 55u);
  EXPECT_EQ(all[0], (ControlInfo{10, S, u"Help", 0, 5, 705, 24}));
  EXPECT_EQ(all[1], (ControlInfo{10, S, u"Mouse and Keys", 10, 29, 290, 24}));
  const std::vector<std::pair<std::u16string, std::u16string>> keys = {
      {u"ASDW", u"Left Back Right Forward"},
      {u"[Left] [Right]", u"Slide Camera"},
      {u"[Up] [Down]", u"Slide Camera"},
      {u"[Shift-left] [Shift-right]", u"Turn Camera"},
      {u"[Home] [End]", u"Tilt Camera"},
      {u"[PgUp] [PgDn]", u"Raise/Lower Camera"},
      {u"<Scroll-Wheel>", u"Raise/Lower Camera"},
      {u"[Esc]", u"Exits Demo Program"},
      {u"<left-click>", u"Depends on the current Mouse Tool"},
      {u"<right-click>", u"Movement Command"},
      {u"[Del]", u"Deletes Selected Agents"},
      {u"[Ctrl-Z]", u"Undo Last Terrain Change"},
      {u"[Ctrl-Y]", u"Redo Last Terrain Change"},
  };
  // i walks the controls in order. Each key takes two: a 110-wide name at x 10 and a 180-wide
  // meaning at x 120.
  size_t i = 2;
  for (size_t k = 0; k < keys.size(); ++k) {
    const int y = 53 + 24 * static_cast<int>(k);
    EXPECT_EQ(all[i++], (ControlInfo{10, S, keys[k].first, 10, y, 110, 24}));
    EXPECT_EQ(all[i++], (ControlInfo{10, S, keys[k].second, 120, y, 180, 24}));
  }
  // Thirteen keys put the last row at 53 + 24 * 12 = 341, and i - 2 is that row's name.
  EXPECT_EQ(all[i - 2].y, 341);
  // i is 28 here: 2 headings plus 26 key controls.
  EXPECT_EQ(all[i++], (ControlInfo{10, S, u"During Self-Running Demo", 10, 365, 290, 24}));
  const std::vector<std::pair<std::u16string, std::u16string>> demo = {
      {u"[Esc]", u"Stops Self-Running Demo"},
      {u"<Left-Click>", u"Stops Self-Running Demo"},
      {u"<Right-Click>", u"Advanced to Next Scenario"},
      {u"<Scroll-Wheel>", u"Change Demo Speed"},
  };
  for (size_t k = 0; k < demo.size(); ++k) {
    // The four demo rows fill y 389 to 461 at indexes 29 to 36.
    const int y = 389 + 24 * static_cast<int>(k);
    EXPECT_EQ(all[i++], (ControlInfo{10, S, demo[k].first, 10, y, 110, 24}));
    EXPECT_EQ(all[i++], (ControlInfo{10, S, demo[k].second, 120, y, 180, 24}));
  }
  // Close is centred in the 705-wide dialog: (705 - 128) / 2 = 288 in integer division. It sits at
  // index 37.
  EXPECT_EQ(all[i++], (ControlInfo{106, B, u"Close", (705 - 128) / 2, 497, 128, 24}));
  const std::vector<std::pair<std::u16string, std::u16string>> topics = {
      {u"Overview",
       u"The Quorvelin Demonstration Application shows some of the capabilities of the Quorvelin SDK. There are a "
       u"few scenarios with scripted movement to show the overall capabilities of the product. A User Scenario is "
       u"included to allow you to experiment with the Pathfinder."},
      {u"Experiment",
       u"The experiment button loads a user scenario that you can test with. It will automatically be saved when you "
       u"exit the demo. You can edit any of the demo scenarios and move their agents, but you cannot not save those "
       u"scenarios."},
      {u"Mouse Tools",
       u"The Radio Buttons under the Mouse Tools header are used to select the <left-click> action of the mouse. "
       u"'Test Movement' - select and move individual agent or groups of agents. 'Paint Passable' - paint passable "
       u"terrain. 'Paint Obstructed' - paint obstructed terrain."},
  };
  for (size_t k = 0; k < topics.size(); ++k) {
    // Topics are 96 tall at y 29, 125 and 221 in a right-hand column from x 300, so the third ends
    // at 317, exactly where "More Keys" begins. Titles take indexes 38, 40 and 42, and texts take
    // 39, 41 and 43.
    const int y = 29 + 96 * static_cast<int>(k);
    EXPECT_EQ(all[i++], (ControlInfo{10, S, topics[k].first, 300, y, 85, 96}));
    EXPECT_EQ(all[i++], (ControlInfo{10, S, topics[k].second, 385, y, 310, 96}));
  }
  // Below the topics, the keys the left column leaves out; the last row ends above "Close".
  EXPECT_EQ(all[i++], (ControlInfo{10, S, u"More Keys", 300, 317, 395, 24}));
  const std::vector<std::pair<std::u16string, std::u16string>> more = {
      {u"[F1]", u"Shows/Hides This Help"},
      {u"[Ctrl-X] [Ctrl-S] [Ctrl-G]", u"In Turn: Developer Panels On/Off"},
      {u"<Ctrl-left-drag>", u"Toggles Selection Marks Only"},
      {u"<Shift-right-drag>", u"Raise/Lower Camera"},
      {u"<Mouse at Edge>", u"Slide Camera"},
  };
  for (size_t k = 0; k < more.size(); ++k) {
    // These five rows run from y 341 to 437, so the last one ends at 461.
    const int y = 341 + 24 * static_cast<int>(k);
    EXPECT_EQ(all[i++], (ControlInfo{10, S, more[k].first, 300, y, 170, 24}));
    EXPECT_EQ(all[i++], (ControlInfo{10, S, more[k].second, 470, y, 225, 24}));
  }
  // 461 <= 497 keeps the right column clear of the Close button.
  EXPECT_LE(all[i - 1].y + all[i - 1].h, 497);
  // i reaching the size proves that every one of the 55 controls was checked, in order.
  EXPECT_EQ(i, all.size());
}

// The look of one control: font index, normal text colour and text format of element 0.
struct Look {
  // Index into the dialog's font table, the one GetFont reads.
  UINT font;
  // Colour of the normal state only; the other states are not compared.
  D3DCOLOR color;
  DWORD format;
};

// Only element 0 is read; any further elements a control has are not compared.
Look LookOf(CDXUTControl* control) {
  CDXUTElement* e = control->GetElement(0);
  return Look{e->iFont, e->FontColor.States[DXUT_STATE_NORMAL], e->dwTextFormat};
}

TEST_F(GuiTest, FontsColoursAndFormats) {
  struct FontCase {
    GuiManager::Dialog dialog;
    LONG height, weight;
  };
  // The tool bar and editor panel are absent from this list, so their fonts go unchecked.
  for (const FontCase& f : {FontCase{GuiManager::kStatistics, 18, 400}, FontCase{GuiManager::kDemoPanel, 16, 700},
                            FontCase{GuiManager::kTitle, 24, 400}, FontCase{GuiManager::kCaption, 24, 400},
                            FontCase{GuiManager::kHelp, 18, 400}, FontCase{GuiManager::kTextEditor, 24, 400}}) {
    // Font 1 is Arial in each listed dialog, with the height and weight given per case; a weight
    // of 700 is bold and 400 is normal.
    DXUTFontNode* font = Dialog(f.dialog).GetFont(1);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(std::u16string(font->strFace), u"Arial");
    EXPECT_EQ(font->nHeight, f.height);
    EXPECT_EQ(font->nWeight, f.weight);
    DXUTFontNode* base = Dialog(f.dialog).GetFont(0);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->nHeight, 14);
  }

  // Opaque ARGB colours; kDark is the dimmer green of the statistics and caption texts.
  constexpr D3DCOLOR kGreen = 0xff00ff00, kDark = 0xff00c600, kWhite = 0xffffffff;
  auto look = [&](GuiManager::Dialog d, int index) { return LookOf(Dialog(d).GetControlByIndex(index)); };
  // Look has no equality operator, so the three fields are compared one by one.
  auto same = [](Look a, Look b) { return a.font == b.font && a.color == b.color && a.format == b.format; };

  // Statistics: heading in font 1, labels and cells right-aligned.
  EXPECT_TRUE(same(look(GuiManager::kStatistics, 0), Look{1, kDark, DT_LEFT | DT_VCENTER}));
  // Index 2 is the first column header, 14 the first row label and 19 the first data cell; only
  // the cells turn white.
  EXPECT_TRUE(same(look(GuiManager::kStatistics, 2), Look{0, kDark, DT_RIGHT | DT_VCENTER}));
  EXPECT_TRUE(same(look(GuiManager::kStatistics, 14), Look{0, kDark, DT_RIGHT | DT_VCENTER}));
  EXPECT_TRUE(same(look(GuiManager::kStatistics, 19), Look{0, kWhite, DT_RIGHT | DT_VCENTER}));
  // Demo panel heading; the other labels keep the defaults.
  EXPECT_TRUE(same(look(GuiManager::kDemoPanel, 0), Look{1, kGreen, DT_LEFT | DT_VCENTER}));
  // Index 7 is the "Mouse Tools" heading, which keeps font 0, white text and left alignment.
  EXPECT_TRUE(same(look(GuiManager::kDemoPanel, 7), Look{0, kWhite, DT_LEFT | DT_VCENTER}));
  // Title lines, caption and its editor.
  EXPECT_TRUE(same(look(GuiManager::kTitle, 0), Look{1, kGreen, DT_CENTER | DT_VCENTER}));
  // The second title line keeps font 0 but shares the green colour and the centring.
  EXPECT_TRUE(same(look(GuiManager::kTitle, 1), Look{0, kGreen, DT_CENTER | DT_VCENTER}));
  EXPECT_TRUE(same(look(GuiManager::kCaption, 0), Look{1, kDark, DT_WORDBREAK | DT_CENTER | DT_VCENTER}));
  // For the caption editor only colour and font are fixed; its text format is not checked.
  EXPECT_EQ(look(GuiManager::kTextEditor, 0).color, kGreen);
  EXPECT_EQ(look(GuiManager::kTextEditor, 0).font, 0u);
  // Help: the heading centred in font 1, the other headings green, the long texts wrapped.
  EXPECT_TRUE(same(look(GuiManager::kHelp, 0), Look{1, kGreen, DT_CENTER | DT_VCENTER}));
  // DT_LEFT is zero, so DT_VCENTER alone means left-aligned text; index 1 is "Mouse and Keys".
  EXPECT_TRUE(same(look(GuiManager::kHelp, 1), Look{0, kGreen, DT_VCENTER}));
  EXPECT_TRUE(same(look(GuiManager::kHelp, 2), Look{0, kWhite, DT_VCENTER}));
  // Index 28 is "During Self-Running Demo". 38, 40 and 42 are the topic titles, 39, 41 and 43 the
  // long topic texts, 44 "More Keys" and 45 to 54 the more-keys rows.
  EXPECT_TRUE(same(look(GuiManager::kHelp, 28), Look{0, kGreen, DT_VCENTER}));
  for (int index : {38, 40, 42}) EXPECT_TRUE(same(look(GuiManager::kHelp, index), Look{0, kGreen, DT_VCENTER}));
  for (int index : {39, 41, 43}) {
    // Only the long topic texts wrap.
    EXPECT_TRUE(same(look(GuiManager::kHelp, index), Look{0, kWhite, DT_WORDBREAK | DT_VCENTER}));
  }
  EXPECT_TRUE(same(look(GuiManager::kHelp, 44), Look{0, kGreen, DT_VCENTER}));
  for (int index = 45; index < 55; ++index) EXPECT_TRUE(same(look(GuiManager::kHelp, index), Look{0, kWhite, DT_VCENTER}));
  // Buttons keep the framework's centred captions.
  EXPECT_TRUE(same(look(GuiManager::kHelp, 37), Look{0, kWhite, DT_CENTER | DT_VCENTER}));
}

}  // namespace
