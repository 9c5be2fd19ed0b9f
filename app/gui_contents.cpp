/*
 * Builds the controls of the program's eight dialogs through the DXUT dialog calls. Each
 * Add…Controls function sets font slot 1 on its dialog where it needs one, then adds statics,
 * buttons, check boxes, radio buttons, sliders and edit boxes at fixed pixel places. Small helpers
 * fix the common 128 by 24 cell at x 10 and apply a Look to a control after it is added. Ids
 * repeat across dialogs where two panels offer the same command, and every plain label shares one
 * id, so a lookup by that id finds whichever such control the GUI manager meets first.
 */
#include "app/gui_contents.h"

namespace qv {

// Shown on the title dialog's first line; the statistics heading shares the id kGuiTitleId but
// carries its own text.
const char16_t* const kGuiTitleText = u"Quorvelin Pathfinding Demonstration 1.09.0.94c";

namespace {

// Fully opaque ARGB colours; neither may be 0, because a zero colour in a Look means the control
// keeps its own.
constexpr D3DCOLOR kGreen = 0xff00ff00;
constexpr D3DCOLOR kDarkGreen = 0xff00c600;

// Text appearance through the control's first element; -1 / 0 keep what the control has.
struct Look {
  // Index of a font set with SetFont on the same dialog; every non-default use here is slot 1.
  int font = -1;
  D3DCOLOR color = 0;
  // Wider than DWORD so the -1 sentinel stays apart from every real format value.
  int64_t format = -1;
};

// A null control (the add failed) is skipped. The colour goes through the control, so it applies
// even when element 0 is missing, while font and format need that element.
void Apply(CDXUTControl* control, const Look& look) {
  if (!control) return;
  CDXUTElement* element = control->GetElement(0);
  if (look.color != 0) control->SetTextColor(look.color);
  if (!element) return;
  if (look.font >= 0) element->iFont = static_cast<UINT>(look.font);
  if (look.format >= 0) element->dwTextFormat = static_cast<DWORD>(look.format);
}

// Returns null when the dialog refused the control; Apply accepts that.
CDXUTStatic* Static(CDXUTDialog& d, int id, const char16_t* text, int x, int y, int w, int h, const Look& look = {}) {
  CDXUTStatic* control = nullptr;
  d.AddStatic(id, text, x, y, w, h, false, &control);
  Apply(control, look);
  return control;
}

// Buttons, check boxes, radio buttons and sliders of the side panels share the 128 by 24 cell at x
// 10; callers step y by 24 per row and by 48 between groups.
void Button(CDXUTDialog& d, int id, const char16_t* text, int y) {
  d.AddButton(id, text, 10, y, 128, 24);
}

void Check(CDXUTDialog& d, int id, const char16_t* text, int y) {
  d.AddCheckBox(id, text, 10, y, 128, 24, false);
}

void Radio(CDXUTDialog& d, int id, const char16_t* text, int y) {
  // Every tool radio button joins kGuiRadioGroup, so checking one clears the others of the same
  // dialog.
  d.AddRadioButton(id, kGuiRadioGroup, text, 10, y, 128, 24, false);
}

void Slider(CDXUTDialog& d, int id, int min, int max, int value, int y) {
  d.AddSlider(id, 10, y, 128, 24, min, max, value);
}

void Label(CDXUTDialog& d, const char16_t* text, int y) { Static(d, kGuiLabelId, text, 10, y, 128, 24); }

}  // namespace

// Rows: heading at 1, agent count at 25, then header rows at 49 and 65, then five path-size rows.
// Columns are 80 wide from x 190: x = 190 + 80 * (3 * half + c) gives 190, 270 and 350 for the
// averages and 430, 510 and 590 for the recent values. The last ends at 670, inside the 680-wide
// dialog.
void AddStatisticsControls(CDXUTDialog& d) {
  d.SetFont(1, u"Arial", 18, 400);
  const Look heading{1, kDarkGreen, -1};
  const Look label{-1, kDarkGreen, DT_RIGHT | DT_VCENTER};
  const Look cell{-1, 0, DT_RIGHT | DT_VCENTER};
  Static(d, kGuiTitleId, u"Pathfinder Statistics", 10, 1, 680, 24, heading);
  Static(d, kGuiAgentCountId, u"Number of Agents", 10, 25, 680, 24);
  static const char16_t* const kColumns[] = {u"Nodes in Path", u"Nodes Visited", u"Time (ms)"};
  for (int half = 0; half < 2; ++half) {
    for (int c = 0; c < 3; ++c) {
      const int x = 190 + 80 * (3 * half + c);
      Static(d, kGuiLabelId, half == 0 ? u"Average" : u"Most Recent", x, 49, 80, 24, label);
    }
  }
  for (int half = 0; half < 2; ++half) {
    for (int c = 0; c < 3; ++c) Static(d, kGuiLabelId, kColumns[c], 190 + 80 * (3 * half + c), 65, 80, 24, label);
  }
  static const char16_t* const kRows[] = {u"Short Paths (up to 15 nodes)", u"Medium Paths (16 to 50 nodes)",
                                          u"Long Paths (51 to 100 nodes)", u"Extra Long Paths (over 100 nodes)",
                                          u"Obstructed Destination"};
  // Row labels are 180 wide from x 10, which fills the space up to the value columns at 190.
  for (int r = 0; r < 5; ++r) Static(d, kGuiLabelId, kRows[r], 10, 89 + 24 * r, 180, 24, label);
  // Value cells take ids 63 to 92, row by row: id = 63 + 6 * r + c, so row 2, column 4 is 79. The
  // last row's y is 89 + 24 * 4 = 185, ending at 209, the statistics height.
  for (int r = 0; r < 5; ++r) {
    for (int c = 0; c < 6; ++c) {
      const int id = 63 + 6 * r + c;
      // Index 16 is the final '0', replaced by the last digit of id - 61: id 63 reads "Demo
      // Statistics 2" and id 92 reads "Demo Statistics 1".
      char16_t text[] = u"Demo Statistics 0";
      text[16] = static_cast<char16_t>(u'0' + (id - 61) % 10);
      Static(d, id, text, 190 + 80 * c, 89 + 24 * r, 80, 24, cell);
    }
  }
}

// Left-hand panel. Its radio ids 50, 53, 54, 55 and 57 are also used by the tool bar under other
// captions, so either panel queues the same event id. Id 1 is handled by the GUI manager itself
// rather than queued.
void AddDemoPanelControls(CDXUTDialog& d) {
  d.SetFont(1, u"Arial", 16, 700);
  Static(d, kGuiLabelId, u"Quorvelin Demo", 10, 29, 128, 24, Look{1, kGreen, -1});
  Button(d, 138, u"Start Demo", 77);
  Button(d, 104, u"KRN website", 101);
  Button(d, 1, u"Toggle Full Screen", 149);
  Button(d, 120, u"Reset Camera", 173);
  Button(d, 105, u"Help", 221);
  Button(d, 107, u"Experiment", 245);
  Label(d, u"Mouse Tools", 269);
  Radio(d, 50, u"Test Movement", 293);
  Radio(d, 53, u"Paint Passable", 317);
  Radio(d, 54, u"Paint Obstructed", 341);
  Radio(d, 55, u"Create Agent", 365);
  Radio(d, 57, u"Create Building", 389);
  Button(d, 102, u"Undo Terrain", 413);
  Button(d, 103, u"Redo Terrain", 437);
  Button(d, 100, u"Simple Maze", 485);
  Button(d, 98, u"All Passable", 509);
  Button(d, 99, u"None Passable", 533);
  Check(d, 127, u"Pathfinder Statistics", 581);
  Check(d, 125, u"Collision Detection", 605);
  Button(d, 136, u"Quit", 653);
}

// No SetFont here, so the labels of this panel use the dialog's default font, not slot 1. Ids 1,
// 104, 105, 120 and 136 repeat those of the demo panel.
void AddEditorPanelControls(CDXUTDialog& d) {
  Label(d, u"Quorvelin Editor", 29);
  Button(d, 104, u"KRN Website", 77);
  Button(d, 105, u"Help", 101);
  Button(d, 136, u"Quit", 125);
  Label(d, u"Self-Running Demo", 173);
  Button(d, 137, u"Start Demo", 197);
  Button(d, 139, u"Stop Demo", 221);
  Button(d, 140, u"Hide GUI", 245);
  Button(d, 135, u"Timing Test", 269);
  Label(d, u"Scenario Interval", 293);
  // The sliders start at their minimum (0, 1 and 1 for ids 134, 158 and 161), unlike the tool
  // bar's.
  Slider(d, 134, 0, 300, 0, 317);
  Button(d, 133, u"Next Scenario", 341);
  Label(d, u"Demo Speed", 365);
  Slider(d, 158, 1, 100, 1, 389);
  Button(d, 159, u"Save", 413);
  // An empty static with its own id, 160, so text can be set into it by id.
  Static(d, 160, u"", 10, 437, 128, 24);
  Button(d, 141, u"Delete All Agents", 461);
  Label(d, u"Graphics Options", 485);
  Button(d, 1, u"Toggle Full Screen", 509);
  Button(d, 4, u"Graphics Settings", 533);
  Label(d, u"Camera Speed", 557);
  Slider(d, 161, 1, 100, 1, 581);
  Button(d, 119, u"Align Camera", 605);
  Button(d, 120, u"Reset Camera", 629);
  Check(d, 123, u"Metrics", 653);
  Check(d, 126, u"Show Path Metrics", 677);
  Check(d, 124, u"Collision Detection", 701);
  Check(d, 130, u"Wireframe", 725);
  Check(d, 131, u"Normals", 749);
  Check(d, 129, u"Real-Time Diagnostics", 773);
  Check(d, 128, u"Diagnostics", 797);
  Button(d, 132, u"Next Diagnostic", 821);
  Check(d, 121, u"TargetGroupTight", 845);
  Check(d, 122, u"Internal Path Mode", 869);
  Check(d, 143, u"Demo Text Edit", 893);
}

// Right-hand tool bar. Its tool radios (ids 50 to 59, 110 to 112 and 51) share the one group, and
// every slider starts at 50. Held within range, that puts brush size (0 to 3) at 3, height adjust
// (-32 to 32) at 32 and the slider with id 118 (2 to 64) at 50.
void AddToolBarControls(CDXUTDialog& d) {
  // Sliders start at 50, held within their ranges.
  constexpr int kStart = 50;
  Label(d, u"Terrain Edit", 29);
  Radio(d, 50, u"Select", 53);
  Label(d, u"Brush Size", 77);
  Slider(d, 109, 0, 3, kStart, 101);
  Radio(d, 110, u"Paint", 125);
  Radio(d, 111, u"Trench", 149);
  Radio(d, 112, u"Mound", 173);
  Radio(d, 52, u"Mountain", 197);
  Radio(d, 53, u"Plain", 221);
  Radio(d, 54, u"Plateau", 245);
  Radio(d, 55, u"Unit Small", 269);
  Slider(d, 113, 1, 64, kStart, 293);
  Radio(d, 56, u"Unit Medium", 317);
  Radio(d, 57, u"Building", 341);
  Radio(d, 58, u"Tree", 365);
  Radio(d, 59, u"Obstruction", 389);
  // The flag bits "Obstruction" paints, as hexadecimal text. It starts with the obstruction
  // bit, so that the tool obstructs until the user types another value (0 clears).
  d.AddEditBox(60, u"20000000", 10, 413, 128, 30);
  Button(d, 95, u"Fractal", 449);
  Check(d, 108, u"Add Noise", 473);
  Slider(d, 114, 1, 512, kStart, 497);
  Slider(d, 115, 1, 300, kStart, 521);
  Slider(d, 116, 1, 100, kStart, 545);
  Button(d, 96, u"Smooth", 569);
  Slider(d, 118, 2, 64, kStart, 593);
  Button(d, 101, u"Height Adjust", 617);
  Slider(d, 117, -32, 32, kStart, 641);
  Button(d, 97, u"Flatten", 665);
  Button(d, 100, u"Simple Maze", 689);
  Button(d, 94, u"Texture Map", 713);
  Button(d, 102, u"Undo", 737);
  Button(d, 103, u"Redo", 761);
  // Command and camera edit groups; ids 51, 142 and 153 to 163 all fall in the ranges the GUI
  // manager queues.
  Label(d, u"Command Edit", 809);
  Radio(d, 51, u"Record Commands", 833);
  Button(d, 142, u"Clear Commands", 857);
  Label(d, u"Camera Edit", 905);
  Button(d, 153, u"Capture", 929);
  Button(d, 154, u"Modify", 953);
  Button(d, 155, u"Delete", 977);
  Button(d, 162, u"First", 1001);
  Button(d, 156, u"Next", 1025);
  Button(d, 157, u"Prev", 1049);
  Button(d, 163, u"Last", 1073);
}

// Two lines, each 700 wide and centred; only the title uses font slot 1. The second line starts as
// the literal "<filename>" under kGuiFileNameId.
void AddTitleControls(CDXUTDialog& d) {
  d.SetFont(1, u"Arial", 24, 400);
  Static(d, kGuiTitleId, kGuiTitleText, 10, 12, 700, 24, Look{1, kGreen, DT_CENTER | DT_VCENTER});
  Static(d, kGuiFileNameId, u"<filename>", 10, 36, 700, 24, Look{-1, kGreen, DT_CENTER | DT_VCENTER});
}

void AddCaptionControls(CDXUTDialog& d) {
  d.SetFont(1, u"Arial", 24, 400);
  // Twice the font height with word breaks, so a long caption wraps onto a second line.
  Static(d, kGuiCaptionId, u"Text Caption", 10, 0, 700, 48,
         Look{1, kDarkGreen, DT_WORDBREAK | DT_CENTER | DT_VCENTER});
}

// The caption edit box is green. The two time edit boxes start with their own captions as text.
// The five buttons take ids 144 to 148 at x = 10 + 130 * i (10, 140, 270, 400, 530), the last
// ending at 658.
void AddTextEditorControls(CDXUTDialog& d) {
  d.SetFont(1, u"Arial", 24, 400);
  CDXUTEditBox* caption = nullptr;
  d.AddEditBox(kGuiCaptionEditId, u"Text Caption", 10, 5, 700, 32, false, &caption);
  Apply(caption, Look{-1, kGreen, -1});
  Static(d, kGuiLabelId, u"Display Time", 10, 69, 128, 32);
  Static(d, kGuiLabelId, u"Delay Time", 360, 69, 128, 32);
  d.AddEditBox(151, u"Display Time", 10, 101, 128, 32);
  d.AddEditBox(152, u"Delay Time", 360, 101, 128, 32);
  static const char16_t* const kButtons[] = {u"Add Text", u"Delete Text", u"First", u"Next", u"Prev"};
  for (int i = 0; i < 5; ++i) d.AddButton(144 + i, kButtons[i], 10 + 130 * i, 165, 128, 32);
}

// Two columns inside kGuiHelpWidth: the left lists key bindings at 24 per row; the right holds
// topics 96 high and, below them, the remaining keys.
void AddHelpControls(CDXUTDialog& d) {
  d.SetFont(1, u"Arial", 18, 400);
  const Look heading{-1, kGreen, DT_VCENTER};
  const Look text{-1, 0, DT_VCENTER};
  const Look longText{-1, 0, DT_WORDBREAK | DT_VCENTER};
  Static(d, kGuiLabelId, u"Help", 0, 5, kGuiHelpWidth, 24, Look{1, kGreen, DT_CENTER | DT_VCENTER});

  struct Pair {
    const char16_t* key;
    const char16_t* meaning;
  };
  static const Pair kKeys[] = {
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
  static const Pair kDemoKeys[] = {
      {u"[Esc]", u"Stops Self-Running Demo"},
      {u"<Left-Click>", u"Stops Self-Running Demo"},
      {u"<Right-Click>", u"Advanced to Next Scenario"},
      {u"<Scroll-Wheel>", u"Change Demo Speed"},
  };
  Static(d, kGuiLabelId, u"Mouse and Keys", 10, 29, 290, 24, heading);
  // The 13 key rows end at 53 + 13 * 24 = 365, where the demo heading stands. The 4 demo rows then
  // run from 389 to 485, above Close at 497.
  int y = 53;
  for (const Pair& p : kKeys) {
    Static(d, kGuiLabelId, p.key, 10, y, 110, 24, text);
    Static(d, kGuiLabelId, p.meaning, 120, y, 180, 24, text);
    y += 24;
  }
  Static(d, kGuiLabelId, u"During Self-Running Demo", 10, 365, 290, 24, heading);
  y = 389;
  for (const Pair& p : kDemoKeys) {
    Static(d, kGuiLabelId, p.key, 10, y, 110, 24, text);
    Static(d, kGuiLabelId, p.meaning, 120, y, 180, 24, text);
    y += 24;
  }
  // Centred: (705 - 128) / 2 = 288.
  d.AddButton(106, u"Close", (kGuiHelpWidth - 128) / 2, 497, 128, 24);

  static const Pair kTopics[] = {
      {u"Overview",
       u"The Quorvelin Demonstration Application shows some of the capabilities of the Quorvelin SDK. There are "
       u"a few scenarios with scripted movement to show the overall capabilities of the product. A User "
       u"Scenario is included to allow you to experiment with the Pathfinder."},
      {u"Experiment",
       u"The experiment button loads a user scenario that you can test with. It will automatically be saved "
       u"when you exit the demo. You can edit any of the demo scenarios and move their agents, but you cannot "
       u"not save those scenarios."},
      {u"Mouse Tools",
       u"The Radio Buttons under the Mouse Tools header are used to select the <left-click> action of the "
       u"mouse. 'Test Movement' - select and move individual agent or groups of agents. 'Paint Passable' - "
       u"paint passable terrain. 'Paint Obstructed' - paint obstructed terrain."},
  };
  // Three topics of 96 from y 29 end at 317, where "More Keys" begins.
  y = 29;
  for (const Pair& p : kTopics) {
    Static(d, kGuiLabelId, p.key, 300, y, 85, 96, heading);
    Static(d, kGuiLabelId, p.meaning, 385, y, 310, 96, longText);
    y += 96;
  }

  // The bound keys and buttons the left column leaves out, the developer panels' among them,
  // below the topics and clear of "Close".
  static const Pair kMoreKeys[] = {
      {u"[F1]", u"Shows/Hides This Help"},
      {u"[Ctrl-X] [Ctrl-S] [Ctrl-G]", u"In Turn: Developer Panels On/Off"},
      {u"<Ctrl-left-drag>", u"Toggles Selection Marks Only"},
      {u"<Shift-right-drag>", u"Raise/Lower Camera"},
      {u"<Mouse at Edge>", u"Slide Camera"},
  };
  Static(d, kGuiLabelId, u"More Keys", 300, 317, 395, 24, heading);
  // Five rows from 341 end at 461 + 24 = 485, above the row of Close at 497.
  y = 341;
  for (const Pair& p : kMoreKeys) {
    Static(d, kGuiLabelId, p.key, 300, y, 170, 24, text);
    Static(d, kGuiLabelId, p.meaning, 470, y, 225, 24, text);
    y += 24;
  }
}

// Does not write the GuiManager's static sizes; GuiManager::Create sets them itself while calling
// the same builders one by one.
void AddGuiContents(const GuiDialogs& dialogs) {
  AddStatisticsControls(dialogs.statistics);
  AddDemoPanelControls(dialogs.demoPanel);
  AddEditorPanelControls(dialogs.editorPanel);
  AddToolBarControls(dialogs.toolBar);
  AddTitleControls(dialogs.title);
  AddCaptionControls(dialogs.caption);
  AddTextEditorControls(dialogs.textEditor);
  AddHelpControls(dialogs.help);
}

}  // namespace qv
