#pragma once
#include <cstdint>

#include "app/cinematic_gui.h"
#include "foundation/dyn_array.h"
#include "foundation/shared_string.h"
#include "graphics/device_object.h"
#include "platform/dxut/dxut_gui.h"

// When true (the start), the demo panel stands on the left and the tool bar and editor panel
// are hidden; a key sequence of the scene manager inverts it.
extern bool EditorPanelsHidden;

// The program's eight dialogs: which are shown, where they stand, drawing them after
// everything else, offering them each window message first, and turning their events into a
// queue of control ids for the scene manager. Controls are reached by id across all dialogs.
//
// A device object of the scene manager: OnInit creates the controls, OnResetDevice lays the
// dialogs out for the new size and every frame places them again for the flags before they
// are drawn; its own Render draws nothing (the scene graph calls RenderGui last).
class GuiManager : public DeviceObject {
 public:
  enum Dialog : int { kTitle, kCaption, kTextEditor, kToolBar, kEditorPanel, kStatistics, kHelp, kDemoPanel, kDialogCount };

  // Registers in list; becomes the current GUI manager.
  GuiManager(DeviceObjectList& list, bool startReferenced);
  ~GuiManager() override;

  // The newest GUI manager constructed (never cleared: the next one replaces it first).
  static GuiManager* Current();

  bool OnInit(qv::GraphicsHost* application) override { return Create(application); }
  bool OnCreateDevice(qv::GraphicsHost*) override { return true; }
  bool OnDestroyDevice(qv::GraphicsHost*) override { return true; }
  bool OnResetDevice(qv::GraphicsHost* application) override { return Layout(application); }
  bool OnLostDevice(qv::GraphicsHost*) override { return true; }
  bool OnExit(qv::GraphicsHost*) override { return true; }
  bool Render(qv::GraphicsHost*) override { return true; }
  bool IsInVolume(const Frustum&) override { return true; }
  bool IntersectRay(const float*, const float*, float*) override { return false; }

  // Dialog list, callbacks, backgrounds, GUI visible, then every control.
  bool Create(qv::GraphicsHost* application);
  // Places the dialogs for the back buffer's size, which the GUI keeps for later placing.
  bool Layout(qv::GraphicsHost* application);
  void LayoutForSize(int width, int height);
  // Statistics text of the application, then the dialogs shown by the flags, in list order.
  bool RenderGui(qv::GraphicsHost* application);
  // Applies the flags to the list entries and places the dialogs for them at the kept size
  // (the first step of RenderGui, every frame).
  void UpdateVisibility();

  // Offers the message to the visible dialogs in list order; true when one used it.
  bool MsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  // Full screen (1), settings dialog (4), else the id is queued when it is one of the
  // program's event ids.
  void OnGUIEvent(UINT event, int controlId, CDXUTControl* control);

  // Event queue, oldest first.
  int GetEventCount() const { return m_Events.Count(); }
  // Removes the oldest id into *id; false when the queue is empty.
  bool PopEvent(int32_t* id);

  // Controls by id, in dialog-list order (nothing before Create).
  void SetCheckBoxChecked(int id, bool checked);
  bool GetCheckBoxChecked(int id);
  int GetSliderValue(int id);
  void SetSliderValue(int id, int value);
  SharedString GetControlText(int id);
  void SetControlText(int id, const SharedString& text);
  void SetRadioButtonChecked(int id);
  void SetDialogVisible(CDXUTDialog* dialog, bool visible);
  bool IsDialogVisible(const CDXUTDialog* dialog) const;

  // The caption flag of the self-running demonstration: the caption text is drawn only
  // while a caption is on.
  void SetCaptionFlag(bool shown);
  bool GetCaptionFlag() const { return m_boCaptionShown; }
  // The demonstration script's view of this GUI.
  qv::CinematicGui* GetCinematicGui() { return &m_CinematicGui; }

  CDXUTDialog& GetDialog(Dialog which) { return m_Dialogs[which]; }
  int GetDialogListCount() const { return m_DialogList.Count(); }
  CDXUTDialog* GetDialogListEntry(int index) const;

  // Sizes written by Create, read by the layout.
  static int s_nStatisticsWidth, s_nStatisticsHeight, s_nHelpWidth, s_nHelpHeight;

  bool m_boTextEditing = false;     // the caption editor is shown
  bool m_boHelpShown = false;
  bool m_boStatisticsShown = false;
  bool m_boGuiVisible = false;

 private:
  struct DialogEntry {
    CDXUTDialog* dialog = nullptr;
    bool visible = false;
  };

  class CinematicAdapter : public qv::CinematicGui {
   public:
    explicit CinematicAdapter(GuiManager& gui) : m_gui(gui) {}
    void SetControlText(int32_t id, const SharedString& text) override { m_gui.SetControlText(id, text); }
    SharedString GetControlText(int32_t id) override { return m_gui.GetControlText(id); }
    void SetCaptionFlag(bool shown) override { m_gui.SetCaptionFlag(shown); }

   private:
    GuiManager& m_gui;
  };

  // Every dialog's place from the kept size and the flags.
  void PlaceDialogs();

  DynArray<int32_t> m_Events;
  CDXUTDialog m_Dialogs[kDialogCount];
  DynArray<DialogEntry> m_DialogList;
  bool m_boCaptionShown = true;
  int m_nLayoutWidth = 0;  // the back buffer's size at the last layout
  int m_nLayoutHeight = 0;
  CinematicAdapter m_CinematicGui{*this};
};

namespace qv {

// Whether the GUI manager queues a control id as an event.
bool IsGuiEventId(int controlId);

// Points the dialogs' skin at the program's current texture device cache.
void UseTextureCacheForDialogSkin();

}  // namespace qv
