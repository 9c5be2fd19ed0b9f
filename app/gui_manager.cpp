/*
 * Runs the GUI manager. Create builds the dialog list in a fixed order and fills each dialog
 * through the gui_contents builders. Layout keeps the back buffer's size, and each RenderGui
 * applies the visibility flags, places the dialogs for them and draws the visible ones. Window
 * messages go to visible dialogs in list order. OnGUIEvent acts on full screen and the settings
 * dialog itself and queues other event ids for PopEvent. Lookups by id walk the list, so an id
 * used in several dialogs reaches the first match or all of them, depending on the method.
 */
#include "app/gui_manager.h"

#include "app/app_base.h"
#include "app/gui_contents.h"
#include "foundation/frame_clock.h"
#include "foundation/profiler.h"
#include "graphics/texture_device_cache.h"
#include "platform/dxut/dxut.h"

// Shared with the scene manager; PlaceDialogs and UpdateVisibility read it on every frame.
bool EditorPanelsHidden = true;

// Zero until Create, so a layout before Create places the statistics and help dialogs with zero
// sizes.
int GuiManager::s_nStatisticsWidth = 0;
int GuiManager::s_nStatisticsHeight = 0;
int GuiManager::s_nHelpWidth = 0;
int GuiManager::s_nHelpHeight = 0;

namespace {

// Set by each constructor; Current returns it.
GuiManager* g_currentGui = nullptr;

// The texture device cache as the dialogs' skin source.
class TextureCacheSkin : public qv::DialogSkinCache {
 public:
  // Refreshed on every CurrentTextureCacheSkin call; the getter returns the skin only while this
  // is non-null.
  TextureDeviceCache* cache = nullptr;

  int FindTexture(const char16_t* fileName) override { return cache->FindTexture(SharedString(fileName)); }
  IDirect3DTexture9* GetSystemTexture(IDirect3DDevice9* device, int index) override {
    return cache->GetSystemTexture(device, index);
  }
  IDirect3DTexture9* GetDeviceTexture(IDirect3DDevice9* device, int index) override {
    return cache->GetDeviceTexture(device, index);
  }
};

// One static skin serves every call: each call points it at the cache current at that moment and
// returns null when there is none.
qv::DialogSkinCache* CurrentTextureCacheSkin() {
  static TextureCacheSkin skin;
  skin.cache = TextureDeviceCache::GetCurrent();
  return skin.cache ? &skin : nullptr;
}

}  // namespace

namespace qv {

// Queued: 50 to 60 (tool radios and the obstruction edit box), 94 to 148, 150 (caption edit) and
// 153 to 163. Left out: labels (10), the statistics ids 61 to 93, the caption static 149, and ids
// 1 and 4, which OnGUIEvent handles before this test.
bool IsGuiEventId(int id) {
  return (id >= 50 && id <= 60) || (id >= 94 && id <= 148) || id == 150 || (id >= 153 && id <= 163);
}

void UseTextureCacheForDialogSkin() { SetDialogSkinCacheGetter(CurrentTextureCacheSkin); }

}  // namespace qv

GuiManager::GuiManager(DeviceObjectList& list, bool startReferenced) : DeviceObject(list, startReferenced) {
  // The skin getter is set before any dialog control is created.
  qv::UseTextureCacheForDialogSkin();
  g_currentGui = this;
}

GuiManager::~GuiManager() {
  m_DialogList.Free();
  // The dialogs go in reverse order with the members, then the queue.
}

GuiManager* GuiManager::Current() { return g_currentGui; }

// The list order sets both the drawing order (statistics drawn last, over the rest) and the
// message order (demo panel offered first).
bool GuiManager::Create(qv::GraphicsHost*) {
  // Drawing order and the order in which messages are offered.
  static constexpr Dialog kOrder[] = {kDemoPanel, kToolBar, kEditorPanel, kTextEditor,
                                      kCaption,   kHelp,    kTitle,       kStatistics};
  for (Dialog which : kOrder) {
    DialogEntry entry;
    entry.dialog = &m_Dialogs[which];
    // Entries start visible; the first RenderGui corrects them through UpdateVisibility.
    entry.visible = true;
    m_DialogList.Append(entry);  // dropped when the list cannot grow
  }
  for (int i = 0; i < m_DialogList.Count(); ++i) {
    CDXUTDialog* dialog = m_DialogList[i].dialog;
    dialog->SetCallback(qv::AppOnGUIEvent);
    // ARGB with alpha 0x80: each dialog gets a half-transparent black background.
    dialog->SetBackgroundColors(0x80000000);
  }
  m_boGuiVisible = true;

  // Written before the builders run, because PlaceDialogs reads these statics rather than the
  // constants.
  s_nStatisticsWidth = qv::kGuiStatisticsWidth;
  s_nStatisticsHeight = qv::kGuiStatisticsHeight;
  qv::AddStatisticsControls(m_Dialogs[kStatistics]);
  qv::AddDemoPanelControls(m_Dialogs[kDemoPanel]);
  qv::AddEditorPanelControls(m_Dialogs[kEditorPanel]);
  qv::AddToolBarControls(m_Dialogs[kToolBar]);
  qv::AddTitleControls(m_Dialogs[kTitle]);
  qv::AddCaptionControls(m_Dialogs[kCaption]);
  qv::AddTextEditorControls(m_Dialogs[kTextEditor]);
  s_nHelpWidth = qv::kGuiHelpWidth;
  s_nHelpHeight = qv::kGuiHelpHeight;
  qv::AddHelpControls(m_Dialogs[kHelp]);
  return true;
}

bool GuiManager::Layout(qv::GraphicsHost*) {
  const D3DSURFACE_DESC* bb = DXUTGetBackBufferSurfaceDesc();
  // Without a back buffer description the layout is 0 by 0.
  LayoutForSize(bb ? static_cast<int>(bb->Width) : 0, bb ? static_cast<int>(bb->Height) : 0);
  return true;
}

void GuiManager::LayoutForSize(int w, int h) {
  m_nLayoutWidth = w;
  m_nLayoutHeight = h;
  PlaceDialogs();
}

// At 1024 by 768: the tool bar sits at x 874; the title at (1024 - 700) / 2 = 162; help at x 159
// (half of 319, truncated), y 768 - 502 - 20 = 246. The statistics sit at x 344 while the editor
// panels are hidden and at 194 otherwise, ending at 874 where the tool bar starts.
void GuiManager::PlaceDialogs() {
  const int w = m_nLayoutWidth;
  const int h = m_nLayoutHeight;
  // Centred dialogs keep the integer half of the difference; when the back buffer is
  // narrower than they are they start left of the window.
  auto place = [this](Dialog which, int x, int y, int width, int height) {
    m_Dialogs[which].SetLocation(x, y);
    m_Dialogs[which].SetSize(width, height);
  };
  place(kToolBar, w - 150, 0, 150, h);
  place(kTitle, (w - 700) / 2, 5, 720, 68);
  place(kCaption, (w - 700) / 2, 73, 720, 68);
  place(kTextEditor, (w - 700) / 2, 73, 720, 198);
  place(kHelp, (w - s_nHelpWidth) / 2, h - s_nHelpHeight - 20, s_nHelpWidth + 20, s_nHelpHeight + 20);
  // The editor and demo panels share one place; while the GUI is shown, UpdateVisibility shows
  // exactly one of them.
  place(kEditorPanel, 0, 0, 150, h);
  place(kDemoPanel, 0, 0, 150, h);
  const int statisticsX = EditorPanelsHidden ? w - s_nStatisticsWidth : w - s_nStatisticsWidth - 150;
  place(kStatistics, statisticsX, h - s_nStatisticsHeight, s_nStatisticsWidth, s_nStatisticsHeight);
}

void GuiManager::UpdateVisibility() {
  const bool g = m_boGuiVisible;
  const bool e = EditorPanelsHidden;
  // The title is always shown, and the caption only while the GUI is hidden. The statistics show
  // on request, or while the GUI is hidden with the editor panels hidden.
  SetDialogVisible(&m_Dialogs[kTitle], true);
  SetDialogVisible(&m_Dialogs[kToolBar], g && !e);
  SetDialogVisible(&m_Dialogs[kEditorPanel], g && !e);
  SetDialogVisible(&m_Dialogs[kHelp], g && m_boHelpShown);
  SetDialogVisible(&m_Dialogs[kDemoPanel], g && e);
  SetDialogVisible(&m_Dialogs[kTextEditor], g && m_boTextEditing && !e);
  SetDialogVisible(&m_Dialogs[kCaption], !g);
  SetDialogVisible(&m_Dialogs[kStatistics], m_boStatisticsShown || (!g && e));
  // Where a dialog stands depends on the flags too (the statistics stand clear of the tool
  // bar while it is shown): the places are decided with the visibility, not only when the
  // window's size changes.
  PlaceDialogs();
}

bool GuiManager::RenderGui(qv::GraphicsHost* application) {
  qv::ProfileScope scope(Profiler::k2DStuff);
  // The application object of the event when it is one, else the one application.
  AppBase* app = dynamic_cast<AppBase*>(application);
  if (!app) app = AppBase::Current();
  // Text is drawn before the dialogs, so the dialogs cover it where they overlap.
  if (app) app->RenderText();
  UpdateVisibility();
  const float elapsed = static_cast<float>(FrameClock::Instance().LastDelta());
  for (int i = 0; i < m_DialogList.Count(); ++i) {
    if (m_DialogList[i].visible) m_DialogList[i].dialog->OnRender(elapsed);
  }
  return true;
}

bool GuiManager::MsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  for (int i = 0; i < m_DialogList.Count(); ++i) {
    // Stops at the first visible dialog that uses the message; dialogs later in the list do not
    // see it.
    if (m_DialogList[i].visible && m_DialogList[i].dialog->MsgProc(window, message, wParam, lParam)) return true;
  }
  return false;
}

void GuiManager::OnGUIEvent(UINT, int controlId, CDXUTControl*) {
  if (controlId == qv::kGuiToggleFullScreenId) {
    DXUTToggleFullScreen();
  } else if (controlId == qv::kGuiGraphicsSettingsId) {
    DXUTSetShowSettingsDialog(!DXUTGetShowSettingsDialog());
  } else if (qv::IsGuiEventId(controlId)) {
    m_Events.Append(controlId);  // dropped when the queue cannot grow
  }
}

// Removes the oldest id and moves each remaining id down one place, so a pop costs the queue's
// length. A null id discards the oldest. From [138, 102], a pop yields 138 and leaves [102].
bool GuiManager::PopEvent(int32_t* id) {
  const int n = m_Events.Count();
  if (n == 0) return false;
  if (id) *id = m_Events[0];
  for (int i = 1; i < n; ++i) m_Events[i - 1] = m_Events[i];
  m_Events.SetCount(n - 1);
  return true;
}

CDXUTDialog* GuiManager::GetDialogListEntry(int index) const {
  return index >= 0 && index < m_DialogList.Count() ? m_DialogList[index].dialog : nullptr;
}

// Only the first dialog in list order holding a check box with this id is changed.
void GuiManager::SetCheckBoxChecked(int id, bool checked) {
  for (int i = 0; i < m_DialogList.Count(); ++i) {
    if (CDXUTCheckBox* box = m_DialogList[i].dialog->GetCheckBox(id)) {
      box->SetChecked(checked);
      return;
    }
  }
}

bool GuiManager::GetCheckBoxChecked(int id) {
  for (int i = 0; i < m_DialogList.Count(); ++i) {
    if (CDXUTCheckBox* box = m_DialogList[i].dialog->GetCheckBox(id)) return box->GetChecked();
  }
  return false;
}

// Returns 0 when no slider has the id, which cannot be told apart from a slider set to 0.
int GuiManager::GetSliderValue(int id) {
  for (int i = 0; i < m_DialogList.Count(); ++i) {
    if (CDXUTSlider* slider = m_DialogList[i].dialog->GetSlider(id)) return slider->GetValue();
  }
  return 0;
}

void GuiManager::SetSliderValue(int id, int value) {
  for (int i = 0; i < m_DialogList.Count(); ++i) {
    // Every slider with the id is set, each marked as not from input.
    if (CDXUTSlider* slider = m_DialogList[i].dialog->GetSlider(id)) slider->SetValueInternal(value, false);
  }
}

// Within a dialog a static wins over an edit box; across dialogs, the first in list order that has
// either wins. The result is empty when none has the id.
SharedString GuiManager::GetControlText(int id) {
  for (int i = 0; i < m_DialogList.Count(); ++i) {
    CDXUTDialog* dialog = m_DialogList[i].dialog;
    if (CDXUTStatic* text = dialog->GetStatic(id)) return SharedString(text->GetText());
    if (CDXUTEditBox* box = dialog->GetEditBox(id)) return SharedString(box->GetText());
    // No IME edit box is ever made.
  }
  return SharedString();
}

void GuiManager::SetControlText(int id, const SharedString& text) {
  SharedString wide(text);  // the conversion to UTF-16 stays with the copy
  const char16_t* units = wide.WStr();
  for (int i = 0; i < m_DialogList.Count(); ++i) {
    CDXUTDialog* dialog = m_DialogList[i].dialog;
    // Every static and every edit box with the id, in every dialog, gets the text.
    if (CDXUTStatic* label = dialog->GetStatic(id)) label->SetText(units);
    if (CDXUTEditBox* box = dialog->GetEditBox(id)) box->SetText(units, false);
  }
}

void GuiManager::SetRadioButtonChecked(int id) {
  for (int i = 0; i < m_DialogList.Count(); ++i) {
    // Checks the button in every dialog that holds the id, so 50 is checked in both the demo panel
    // and the tool bar. The second true clears the rest of its group within each dialog.
    if (CDXUTRadioButton* radio = m_DialogList[i].dialog->GetRadioButton(id)) radio->SetChecked(true, true);
  }
}

void GuiManager::SetDialogVisible(CDXUTDialog* dialog, bool visible) {
  for (int i = 0; i < m_DialogList.Count(); ++i) {
    // Only list entries change; a dialog not in the list is unaffected and IsDialogVisible reports
    // false for it.
    if (m_DialogList[i].dialog == dialog) m_DialogList[i].visible = visible;
  }
}

bool GuiManager::IsDialogVisible(const CDXUTDialog* dialog) const {
  for (int i = 0; i < m_DialogList.Count(); ++i) {
    if (m_DialogList[i].dialog == dialog) return m_DialogList[i].visible;
  }
  return false;
}

void GuiManager::SetCaptionFlag(bool shown) {
  m_boCaptionShown = shown;
  // Hides only the caption static. The caption dialog's list entry is still decided by
  // UpdateVisibility from m_boGuiVisible.
  if (CDXUTStatic* caption = m_Dialogs[kCaption].GetStatic(qv::kGuiCaptionId)) caption->SetVisible(shown);
}
