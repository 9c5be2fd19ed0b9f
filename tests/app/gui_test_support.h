/*
 * Support for GUI tests in which dialog events reach a real GuiManager. ForwardingApp hands each
 * dialog event to the current manager and returns null from every cache getter. GuiTest makes the
 * manager with editor panels hidden, runs its OnInit, and clears dialog focus after each test.
 * Describe and DescribeAll turn a dialog's controls into ControlInfo values, which compare with ==
 * and print through PrintTo, so tests can check a whole dialog against an expected list.
 */
#pragma once
// A GUI manager with its controls, and an application that forwards the dialogs' events to it
// as the program's application does.
#include <gtest/gtest.h>

#include <string>

#include "app/app_base.h"
#include "app/gui_manager.h"
#include "graphics/device_object.h"

namespace qv::gui_test {

class ForwardingApp : public AppBase {
 public:
  void OnGUIEvent(UINT event, int controlId, CDXUTControl* control) override {
    // Events that arrive while no GuiManager is current are dropped.
    if (GuiManager* gui = GuiManager::Current()) gui->OnGUIEvent(event, controlId, control);
  }
  TextureDeviceCache* GetTextureDeviceCache() override { return nullptr; }
  TechniqueCache* GetTechniqueCache() override { return nullptr; }
  FontCache* GetFontCache() override { return nullptr; }
  EffectData* GetEffectData() override { return nullptr; }
};

struct ControlInfo {
  int id;
  UINT kind;
  std::u16string text;  // caption or edit text; empty for sliders
  int x, y, w, h;
  bool operator==(const ControlInfo& o) const {
    return id == o.id && kind == o.kind && text == o.text && x == o.x && y == o.y && w == o.w && h == o.h;
  }
};

inline std::string Narrow(const std::u16string& s) {
  std::string out;
  // Only ASCII survives: any other code unit becomes '?', so u"é" prints as "?". This is for
  // failure output only.
  for (char16_t c : s) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

// gtest finds this by argument lookup, so a failed ControlInfo comparison prints its fields rather
// than raw bytes.
inline void PrintTo(const ControlInfo& c, std::ostream* os) {
  *os << "{" << c.id << ", kind " << c.kind << ", \"" << Narrow(c.text) << "\", (" << c.x << ", " << c.y << "), "
      << c.w << " x " << c.h << "}";
}

// Statics, buttons, check boxes and radio buttons are read as CDXUTStatic, and edit boxes as
// CDXUTEditBox; any other kind, such as a slider, gives empty text.
inline std::u16string ControlText(CDXUTControl* control) {
  switch (control->GetType()) {
    case DXUT_CONTROL_STATIC:
    case DXUT_CONTROL_BUTTON:
    case DXUT_CONTROL_CHECKBOX:
    case DXUT_CONTROL_RADIOBUTTON:
      return static_cast<CDXUTStatic*>(control)->GetText();
    case DXUT_CONTROL_EDITBOX:
      return static_cast<CDXUTEditBox*>(control)->GetText();
    default:
      return u"";
  }
}

inline ControlInfo Describe(CDXUTControl* control) {
  return ControlInfo{control->GetID(), control->GetType(), ControlText(control),
                     control->m_x, control->m_y, control->m_width, control->m_height};
}

inline std::vector<ControlInfo> DescribeAll(CDXUTDialog& dialog) {
  std::vector<ControlInfo> out;
  // The list follows the dialog's control index, so two dialogs describe equally only when their
  // controls were added in the same order.
  for (int i = 0; i < dialog.GetControlCount(); ++i) out.push_back(Describe(dialog.GetControlByIndex(i)));
  return out;
}

// A GUI manager registered in its own list (which owns it), with its controls made.
class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EditorPanelsHidden = true;
    gui_ = new GuiManager(list_, false);
    ASSERT_TRUE(gui_->OnInit(nullptr));
  }
  void TearDown() override {
    CDXUTDialog::ClearFocus();
    EditorPanelsHidden = true;
  }

  CDXUTDialog& Dialog(GuiManager::Dialog which) { return gui_->GetDialog(which); }

  ForwardingApp app_;
  DeviceObjectList list_;
  GuiManager* gui_ = nullptr;
};

inline LPARAM At(int x, int y) {
  // Each coordinate is cut to 16 bits, with x in the low word and y in the high word: At(3, 2) is
  // 0x00020003, and At(-1, 0) is 0x0000FFFF.
  return static_cast<LPARAM>((static_cast<uint32_t>(y) & 0xffff) << 16 | (static_cast<uint32_t>(x) & 0xffff));
}

}  // namespace qv::gui_test
