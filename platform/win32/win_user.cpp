/*
 * Holds the key table and the mouse-capture window as process-wide state. SetKeyTableState records
 * presses and keeps VK_SHIFT, VK_CONTROL and VK_MENU in step with their left and right keys.
 * GetKeyState reads the table. SetCapture and ReleaseCapture record the window and report the
 * change to the capture hook, if one is set.
 */
#include "platform/win32/win_user.h"

#include <array>

namespace {

// One entry per virtual-key code: bit 0 held, bit 1 toggle.
std::array<uint8_t, 256> g_keys{};
HWND g_capture = nullptr;
qv::CaptureHook g_captureHook = nullptr;

bool Held(int vk) { return (g_keys[vk & 0xff] & 1) != 0; }

void SetHeld(int vk, bool down) {
  uint8_t& k = g_keys[vk & 0xff];
  if (down && !(k & 1)) k ^= 2;  // a new press flips the toggle, auto-repeat does not
  // Sets or clears only bit 0; the toggle flipped above is kept.
  k = static_cast<uint8_t>(down ? (k | 1) : (k & ~1));
}

}  // namespace

SHORT GetKeyState(int virtualKey) {
  if (virtualKey < 0 || virtualKey > 255) return 0;
  const uint8_t k = g_keys[virtualKey];
  // A held key yields 0x8000, making the SHORT negative; the toggle yields 1.
  return static_cast<SHORT>(((k & 1) ? 0x8000 : 0) | ((k & 2) ? 1 : 0));
}

HWND SetCapture(HWND window) {
  HWND previous = g_capture;
  g_capture = window;
  // The hook is not told when the window is null.
  if (g_captureHook && window) g_captureHook(window, true);
  return previous;
}

BOOL ReleaseCapture() {
  HWND previous = g_capture;
  g_capture = nullptr;
  if (g_captureHook && previous) g_captureHook(previous, false);
  return TRUE;
}

HWND GetCapture() { return g_capture; }

namespace qv {

void SetKeyTableState(int virtualKey, bool down) {
  if (virtualKey < 0 || virtualKey > 255) return;
  SetHeld(virtualKey, down);
  switch (virtualKey) {
    case VK_LSHIFT:
    case VK_RSHIFT:
      // VK_SHIFT stays held while either side is down. A new press of the combined key also flips
      // its own toggle.
      SetHeld(VK_SHIFT, Held(VK_LSHIFT) || Held(VK_RSHIFT));
      break;
    case VK_LCONTROL:
    case VK_RCONTROL:
      SetHeld(VK_CONTROL, Held(VK_LCONTROL) || Held(VK_RCONTROL));
      break;
    case VK_LMENU:
    case VK_RMENU:
      SetHeld(VK_MENU, Held(VK_LMENU) || Held(VK_RMENU));
      break;
    default:
      break;
  }
}

void ReleaseAllKeys() {
  // Clears only the held bit, so toggle states survive.
  for (uint8_t& k : g_keys) k = static_cast<uint8_t>(k & ~1);
}

void SetCaptureHook(CaptureHook hook) { g_captureHook = hook; }

}  // namespace qv
