// The device settings dialog (see dxut_settings_dialog.h).
#include "platform/dxut/dxut_settings_dialog.h"

#include <cstdio>
#include <string>

#include "platform/dxut/dxut.h"

namespace {

// Never destroyed, like the resource manager it draws with: the clean-up at process exit may
// still send it device events.
CD3DSettingsDlg* g_settings = nullptr;

std::u16string Widen(const char* text) {
  std::u16string out;
  for (; *text; ++text) out.push_back(static_cast<unsigned char>(*text));
  return out;
}

bool IsInputMessage(UINT message) {
  return (message >= WM_KEYDOWN && message <= WM_SYSKEYUP) ||
         (message >= WM_MOUSEMOVE && message <= WM_MOUSEWHEEL);
}

}  // namespace

CD3DSettingsDlg::CD3DSettingsDlg() {
  m_Dialog.EnableCaption(true);
  m_Dialog.SetCaptionText(u"Device Settings");
  m_Dialog.SetBackgroundColors(0xC0202020);
  m_Dialog.SetSize(kWidth, kHeight);
  m_Dialog.SetCallback(OnEvent, this);
  m_Dialog.AddStatic(kDeviceText, u"", 10, 8, kWidth - 20, 22);
  m_Dialog.AddStatic(kModeText, u"", 10, 32, kWidth - 20, 22);
  m_Dialog.AddButton(kCloseButton, u"Close", (kWidth - 100) / 2, kHeight - 18 - 40, 100, 28);
}

HRESULT CD3DSettingsDlg::OnCreateDevice(IDirect3DDevice9*) { return S_OK; }

HRESULT CD3DSettingsDlg::OnResetDevice() {
  const D3DSURFACE_DESC* bb = DXUTGetBackBufferSurfaceDesc();
  const int w = bb ? static_cast<int>(bb->Width) : 0;
  const int h = bb ? static_cast<int>(bb->Height) : 0;
  m_Dialog.SetLocation((w - kWidth) / 2, (h - kHeight) / 2);
  RefreshTexts();
  return S_OK;
}

void CD3DSettingsDlg::RefreshTexts() {
  const D3DSURFACE_DESC* bb = DXUTGetBackBufferSurfaceDesc();
  char mode[96];
  std::snprintf(mode, sizeof mode, "%s, back buffer %u x %u", DXUTIsWindowed() ? "Windowed" : "Full screen",
                bb ? bb->Width : 0u, bb ? bb->Height : 0u);
  LPCWSTR device = DXUTGetDeviceStats();
  m_Dialog.GetStatic(kDeviceText)->SetText(device ? device : u"");
  m_Dialog.GetStatic(kModeText)->SetText(Widen(mode).c_str());
}

bool CD3DSettingsDlg::MsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!m_bActive) return false;
  m_Dialog.MsgProc(window, message, wParam, lParam);
  // Modal: the application sees no input while the dialog is up.
  return IsInputMessage(message);
}

void CD3DSettingsDlg::OnEvent(UINT, int controlId, CDXUTControl*, void*) {
  if (controlId == kCloseButton) DXUTSetShowSettingsDialog(false);
}

CD3DSettingsDlg* DXUTGetD3DSettingsDialog() { return g_settings; }

bool DXUTGetShowSettingsDialog() { return g_settings && g_settings->IsActive(); }

void DXUTSetShowSettingsDialog(bool show) {
  if (!g_settings) {
    if (!show) return;
    g_settings = new CD3DSettingsDlg;
    // Made while the device lives: it joins the device cycle at once.
    const qv::DxutFrameworkState& state = qv::DxutState();
    if (state.device && state.deviceObjectsCreated) g_settings->OnCreateDevice(state.device);
    if (state.device && state.deviceObjectsReset) g_settings->OnResetDevice();
  }
  if (show && !g_settings->IsActive()) g_settings->RefreshTexts();
  g_settings->SetActive(show);
}
