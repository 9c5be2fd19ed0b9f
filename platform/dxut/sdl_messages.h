#pragma once
// SDL events to window messages with their Win32 meaning.
// Implemented: WM_KEYDOWN/WM_KEYUP (WM_SYSKEYDOWN/WM_SYSKEYUP while Alt alone
// is held) with VK codes and auto-repeat as repeated key downs; WM_CHAR from
// text input plus the control characters Win32 derives from keys (Backspace,
// Tab, Return, Escape, Ctrl+letter); WM_MOUSEMOVE, WM_[LRM]BUTTONDOWN/UP and
// DBLCLK (second press of a button within 500 ms and 2 pixels) with client
// coordinates in lParam and MK flags in wParam; WM_MOUSEWHEEL in units of 120
// with screen coordinates; WM_MOUSELEAVE; WM_CLOSE for a window close or quit.
// Mouse positions are in drawable pixels, the back buffer's, where SDL counts
// the window in larger units (high-density screens).
// The key table behind GetKeyState is updated as each event is translated, so
// the caller must dispatch an event's messages before translating the next.
#include <SDL2/SDL_events.h>

#include "platform/win32/win_user.h"

namespace qv {

struct WindowMessage {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// The Win32 virtual-key code of an SDL key; 0 for keys without one.
int VirtualKeyFromSdl(const SDL_Keysym& key);

class SdlMessageTranslator {
 public:
  static constexpr int kMaxMessages = 32;  // one SDL event gives at most this many
  static constexpr uint32_t kDoubleClickMs = 500;
  static constexpr int kDoubleClickPixels = 2;

  // Translates one event into messages written to out (capacity kMaxMessages);
  // returns their count. Events of other windows than windowId (0: any) give none.
  int Translate(const SDL_Event& event, WindowMessage* out);

  void SetWindowId(uint32_t id) { m_windowId = id; }
  // Screen position of the client area's top-left corner (wheel coordinates).
  void SetClientOrigin(int x, int y) {
    m_originX = x;
    m_originY = y;
  }
  // Drawable pixels per window unit, each way (1: the same; 2 on a typical
  // high-density screen). Values that are not positive count as 1.
  void SetPixelScale(double x, double y);
  // Forgets button state and the double-click sequence (window re-created).
  void Reset();

 private:
  WPARAM MouseKeyFlags() const;
  int PixelX(int x) const;
  int PixelY(int y) const;

  uint32_t m_windowId = 0;
  int m_originX = 0, m_originY = 0;
  double m_scaleX = 1.0, m_scaleY = 1.0;
  int m_mouseX = 0, m_mouseY = 0;  // drawable pixels
  uint32_t m_buttons = 0;  // MK_LBUTTON | MK_RBUTTON | MK_MBUTTON
  // Double-click sequence: the last press that can start one.
  int m_lastButton = 0;  // 0: none
  uint32_t m_lastPressMs = 0;
  int m_lastPressX = 0, m_lastPressY = 0;
};

}  // namespace qv
