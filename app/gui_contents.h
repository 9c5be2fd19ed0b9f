#pragma once
// The controls of the program's eight dialogs: ids, kinds, captions, places, initial states,
// fonts, text colours and text formats. The ids are the program's vocabulary: the GUI
// manager queues them as events and the scene manager reads and writes controls by id.
#include "platform/dxut/dxut_gui.h"

namespace qv {

// Ids the GUI itself gives a meaning to (the rest are listed in gui_contents.cpp).
constexpr int kGuiLabelId = 10;              // every plain label
constexpr int kGuiToggleFullScreenId = 1;
constexpr int kGuiGraphicsSettingsId = 4;
constexpr int kGuiTitleId = 61;              // title line and statistics heading
constexpr int kGuiAgentCountId = 62;
constexpr int kGuiFileNameId = 93;           // the title's second line
constexpr int kGuiCaptionId = 149;
constexpr int kGuiCaptionEditId = 150;
constexpr int kGuiRadioGroup = 3;            // every tool radio button

// The title line.
extern const char16_t* const kGuiTitleText;

// Statistics and help dialog sizes.
constexpr int kGuiStatisticsWidth = 680;
constexpr int kGuiStatisticsHeight = 209;
constexpr int kGuiHelpWidth = 705;
constexpr int kGuiHelpHeight = 502;

struct GuiDialogs {
  CDXUTDialog& title;
  CDXUTDialog& caption;
  CDXUTDialog& textEditor;
  CDXUTDialog& toolBar;
  CDXUTDialog& editorPanel;
  CDXUTDialog& statistics;
  CDXUTDialog& help;
  CDXUTDialog& demoPanel;
};

// One function per dialog; each adds its controls and sets its fonts, colours and formats.
void AddStatisticsControls(CDXUTDialog& dialog);
void AddDemoPanelControls(CDXUTDialog& dialog);
void AddEditorPanelControls(CDXUTDialog& dialog);
void AddToolBarControls(CDXUTDialog& dialog);
void AddTitleControls(CDXUTDialog& dialog);
void AddCaptionControls(CDXUTDialog& dialog);
void AddTextEditorControls(CDXUTDialog& dialog);
void AddHelpControls(CDXUTDialog& dialog);

// All eight, statistics first and help last.
void AddGuiContents(const GuiDialogs& dialogs);

}  // namespace qv
