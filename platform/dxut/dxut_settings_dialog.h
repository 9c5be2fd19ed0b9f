#pragma once
// The framework's device settings dialog, kept small: a caption, the device and back-buffer
// description and a close button. While shown it is drawn over each frame and takes every
// mouse and key message (DXUTSetShowSettingsDialog).
//
// Implemented: show/hide, device events, drawing, messages, the close button.
// Not implemented: choosing adapters, modes, formats or vertex processing.
#include "platform/dxut/dxut_gui.h"

class CD3DSettingsDlg {
 public:
  static constexpr int kCloseButton = 1;
  static constexpr int kDeviceText = 2;
  static constexpr int kModeText = 3;
  static constexpr int kWidth = 420;
  static constexpr int kHeight = 130;

  CD3DSettingsDlg();

  HRESULT OnCreateDevice(IDirect3DDevice9* device);
  // Centres the dialog on the back buffer and refreshes its texts.
  HRESULT OnResetDevice();
  void OnLostDevice() {}
  void OnDestroyDevice() {}
  HRESULT OnRender(float elapsedTime) { return m_Dialog.OnRender(elapsedTime); }
  // While active: every mouse and key message is taken (true).
  bool MsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  void SetActive(bool active) { m_bActive = active; }
  bool IsActive() const { return m_bActive; }
  CDXUTDialog& GetDialog() { return m_Dialog; }
  // The device and mode lines from the framework's current state.
  void RefreshTexts();

 private:
  static void OnEvent(UINT event, int controlId, CDXUTControl* control, void* user);

  CDXUTDialog m_Dialog;
  bool m_bActive = false;
};

// The settings dialog once DXUTSetShowSettingsDialog has made it, else null.
CD3DSettingsDlg* DXUTGetD3DSettingsDialog();
