#include "platform/dxut/sdl_messages.h"

#include <cmath>
#include <cstdlib>
#include <initializer_list>

namespace qv {

int VirtualKeyFromSdl(const SDL_Keysym& key) {
  // Letters and digits follow the layout, like Win32's VK codes do.
  if (key.sym >= 'a' && key.sym <= 'z') return static_cast<int>(key.sym - 'a' + 'A');
  if (key.sym >= '0' && key.sym <= '9') return static_cast<int>(key.sym);
  const SDL_Scancode sc = key.scancode;
  if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return 'A' + (sc - SDL_SCANCODE_A);
  if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return '1' + (sc - SDL_SCANCODE_1);
  if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) return VK_F1 + (sc - SDL_SCANCODE_F1);
  if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9) return VK_NUMPAD0 + 1 + (sc - SDL_SCANCODE_KP_1);
  switch (sc) {
    case SDL_SCANCODE_0: return '0';
    case SDL_SCANCODE_KP_0: return VK_NUMPAD0;
    case SDL_SCANCODE_ESCAPE: return VK_ESCAPE;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return VK_RETURN;
    case SDL_SCANCODE_BACKSPACE: return VK_BACK;
    case SDL_SCANCODE_TAB: return VK_TAB;
    case SDL_SCANCODE_SPACE: return VK_SPACE;
    case SDL_SCANCODE_PAGEUP: return VK_PRIOR;
    case SDL_SCANCODE_PAGEDOWN: return VK_NEXT;
    case SDL_SCANCODE_END: return VK_END;
    case SDL_SCANCODE_HOME: return VK_HOME;
    case SDL_SCANCODE_LEFT: return VK_LEFT;
    case SDL_SCANCODE_UP: return VK_UP;
    case SDL_SCANCODE_RIGHT: return VK_RIGHT;
    case SDL_SCANCODE_DOWN: return VK_DOWN;
    case SDL_SCANCODE_INSERT: return VK_INSERT;
    case SDL_SCANCODE_DELETE: return VK_DELETE;
    case SDL_SCANCODE_PAUSE: return VK_PAUSE;
    case SDL_SCANCODE_CAPSLOCK: return VK_CAPITAL;
    case SDL_SCANCODE_NUMLOCKCLEAR: return VK_NUMLOCK;
    case SDL_SCANCODE_SCROLLLOCK: return VK_SCROLL;
    case SDL_SCANCODE_LSHIFT: return VK_LSHIFT;
    case SDL_SCANCODE_RSHIFT: return VK_RSHIFT;
    case SDL_SCANCODE_LCTRL: return VK_LCONTROL;
    case SDL_SCANCODE_RCTRL: return VK_RCONTROL;
    case SDL_SCANCODE_LALT: return VK_LMENU;
    case SDL_SCANCODE_RALT: return VK_RMENU;
    case SDL_SCANCODE_KP_MULTIPLY: return VK_MULTIPLY;
    case SDL_SCANCODE_KP_PLUS: return VK_ADD;
    case SDL_SCANCODE_KP_MINUS: return VK_SUBTRACT;
    case SDL_SCANCODE_KP_PERIOD: return VK_DECIMAL;
    case SDL_SCANCODE_KP_DIVIDE: return VK_DIVIDE;
    case SDL_SCANCODE_SEMICOLON: return VK_OEM_1;
    case SDL_SCANCODE_EQUALS: return VK_OEM_PLUS;
    case SDL_SCANCODE_COMMA: return VK_OEM_COMMA;
    case SDL_SCANCODE_MINUS: return VK_OEM_MINUS;
    case SDL_SCANCODE_PERIOD: return VK_OEM_PERIOD;
    case SDL_SCANCODE_SLASH: return VK_OEM_2;
    case SDL_SCANCODE_GRAVE: return VK_OEM_3;
    case SDL_SCANCODE_LEFTBRACKET: return VK_OEM_4;
    case SDL_SCANCODE_BACKSLASH: return VK_OEM_5;
    case SDL_SCANCODE_RIGHTBRACKET: return VK_OEM_6;
    case SDL_SCANCODE_APOSTROPHE: return VK_OEM_7;
    default: return 0;
  }
}

namespace {

bool Held(int vk) { return GetKeyState(vk) < 0; }

// Win32 reports sided modifier keys under their generic code.
int MessageKey(int vk) {
  switch (vk) {
    case VK_LSHIFT:
    case VK_RSHIFT: return VK_SHIFT;
    case VK_LCONTROL:
    case VK_RCONTROL: return VK_CONTROL;
    case VK_LMENU:
    case VK_RMENU: return VK_MENU;
    default: return vk;
  }
}

// The character TranslateMessage makes of a key press that gives no text.
int ControlCharacter(int vk, bool ctrl) {
  switch (vk) {
    case VK_BACK: return ctrl ? 0x7F : 0x08;
    case VK_TAB: return ctrl ? 0 : 0x09;
    case VK_RETURN: return ctrl ? 0x0A : 0x0D;
    case VK_ESCAPE: return 0x1B;
    default: break;
  }
  if (ctrl && vk >= 'A' && vk <= 'Z') return vk - 'A' + 1;
  return 0;
}

LPARAM ClientPoint(int x, int y) { return MAKELPARAM(x, y); }

// UTF-8 text to UTF-16 units; returns the count written (at most cap).
int Utf16Units(const char* text, WCHAR* out, int cap) {
  int n = 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p && n < cap) {
    uint32_t c = *p++;
    int extra = 0;
    if (c >= 0xF0) {
      c &= 0x07;
      extra = 3;
    } else if (c >= 0xE0) {
      c &= 0x0F;
      extra = 2;
    } else if (c >= 0xC0) {
      c &= 0x1F;
      extra = 1;
    } else if (c >= 0x80) {
      c = 0xFFFD;  // stray continuation byte
    }
    for (; extra > 0; --extra) {
      if ((*p & 0xC0) != 0x80) {
        c = 0xFFFD;
        break;
      }
      c = (c << 6) | (*p++ & 0x3F);
    }
    if (c >= 0x10000 && c <= 0x10FFFF) {
      if (n + 2 > cap) break;
      c -= 0x10000;
      out[n++] = static_cast<WCHAR>(0xD800 + (c >> 10));
      out[n++] = static_cast<WCHAR>(0xDC00 + (c & 0x3FF));
    } else {
      out[n++] = static_cast<WCHAR>(c > 0xFFFF ? 0xFFFD : c);
    }
  }
  return n;
}

uint32_t EventWindow(const SDL_Event& e) {
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: return e.key.windowID;
    case SDL_TEXTINPUT: return e.text.windowID;
    case SDL_MOUSEMOTION: return e.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: return e.button.windowID;
    case SDL_MOUSEWHEEL: return e.wheel.windowID;
    case SDL_WINDOWEVENT: return e.window.windowID;
    default: return 0;
  }
}

// Window units to pixels, rounded down: a unit's position is its first pixel.
int ToPixels(int v, double scale) {
  return scale == 1.0 ? v : static_cast<int>(std::floor(static_cast<double>(v) * scale));
}

}  // namespace

void SdlMessageTranslator::SetPixelScale(double x, double y) {
  m_scaleX = x > 0.0 && std::isfinite(x) ? x : 1.0;
  m_scaleY = y > 0.0 && std::isfinite(y) ? y : 1.0;
}

int SdlMessageTranslator::PixelX(int x) const { return ToPixels(x, m_scaleX); }
int SdlMessageTranslator::PixelY(int y) const { return ToPixels(y, m_scaleY); }

void SdlMessageTranslator::Reset() {
  m_buttons = 0;
  m_lastButton = 0;
  for (int vk : {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON}) SetKeyTableState(vk, false);
}

WPARAM SdlMessageTranslator::MouseKeyFlags() const {
  WPARAM flags = m_buttons;
  if (Held(VK_SHIFT)) flags |= MK_SHIFT;
  if (Held(VK_CONTROL)) flags |= MK_CONTROL;
  return flags;
}

int SdlMessageTranslator::Translate(const SDL_Event& e, WindowMessage* out) {
  const uint32_t window = EventWindow(e);
  // Events pushed without a window (0) belong to every window.
  if (m_windowId != 0 && window != 0 && window != m_windowId) return 0;
  int n = 0;
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const int vk = VirtualKeyFromSdl(e.key.keysym);
      if (vk == 0) return 0;
      const bool down = e.type == SDL_KEYDOWN;
      SetKeyTableState(vk, down);
      const int key = MessageKey(vk);
      const bool alt = Held(VK_MENU) || key == VK_MENU;
      const bool ctrl = Held(VK_CONTROL);
      const bool sys = (alt && !ctrl) || key == VK_F10;
      // lParam: repeat count 1, context bit 29 (Alt), previous state bit 30, transition bit 31.
      uint32_t lp = 1;
      if (alt && !ctrl) lp |= 1u << 29;
      if (!down || e.key.repeat) lp |= 1u << 30;
      if (!down) lp |= 1u << 31;
      const UINT msg = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
      out[n++] = {msg, static_cast<WPARAM>(key), static_cast<LPARAM>(lp)};
      if (down && !(alt && !ctrl)) {
        const int ch = ControlCharacter(key, ctrl);
        if (ch != 0) out[n++] = {WM_CHAR, static_cast<WPARAM>(ch), static_cast<LPARAM>(lp)};
      }
      break;
    }
    case SDL_TEXTINPUT: {
      if (Held(VK_MENU) && !Held(VK_CONTROL)) return 0;  // Win32 makes system characters of these
      WCHAR units[kMaxMessages];
      const int count = Utf16Units(e.text.text, units, kMaxMessages);
      for (int i = 0; i < count; ++i) out[n++] = {WM_CHAR, static_cast<WPARAM>(units[i]), 1};
      break;
    }
    case SDL_MOUSEMOTION:
      m_mouseX = PixelX(e.motion.x);
      m_mouseY = PixelY(e.motion.y);
      out[n++] = {WM_MOUSEMOVE, MouseKeyFlags(), ClientPoint(m_mouseX, m_mouseY)};
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      int index;  // 0 left, 1 right, 2 middle
      switch (e.button.button) {
        case SDL_BUTTON_LEFT: index = 0; break;
        case SDL_BUTTON_RIGHT: index = 1; break;
        case SDL_BUTTON_MIDDLE: index = 2; break;
        default: return 0;
      }
      static constexpr WPARAM kFlag[3] = {MK_LBUTTON, MK_RBUTTON, MK_MBUTTON};
      static constexpr int kVk[3] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON};
      static constexpr UINT kDown[3] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
      static constexpr UINT kUp[3] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};
      static constexpr UINT kDouble[3] = {WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK, WM_MBUTTONDBLCLK};
      m_mouseX = PixelX(e.button.x);
      m_mouseY = PixelY(e.button.y);
      const bool down = e.type == SDL_MOUSEBUTTONDOWN;
      SetKeyTableState(kVk[index], down);
      UINT msg;
      if (down) {
        m_buttons |= static_cast<uint32_t>(kFlag[index]);
        const bool isDouble = m_lastButton == index + 1 &&
                              e.button.timestamp - m_lastPressMs <= kDoubleClickMs &&
                              std::abs(m_mouseX - m_lastPressX) <= kDoubleClickPixels &&
                              std::abs(m_mouseY - m_lastPressY) <= kDoubleClickPixels;
        msg = isDouble ? kDouble[index] : kDown[index];
        // A double click ends the sequence: a third press starts a new one.
        m_lastButton = isDouble ? 0 : index + 1;
        m_lastPressMs = e.button.timestamp;
        m_lastPressX = m_mouseX;
        m_lastPressY = m_mouseY;
      } else {
        m_buttons &= ~static_cast<uint32_t>(kFlag[index]);
        msg = kUp[index];
      }
      out[n++] = {msg, MouseKeyFlags(), ClientPoint(m_mouseX, m_mouseY)};
      break;
    }
    case SDL_MOUSEWHEEL: {
      int notches = e.wheel.y;
      if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
      if (notches == 0) return 0;
      int delta = notches * WHEEL_DELTA;
      if (delta > 32767) delta = 32760;
      if (delta < -32768) delta = -32760;
      out[n++] = {WM_MOUSEWHEEL, MAKEWPARAM(static_cast<int>(MouseKeyFlags()), delta),
                  MAKELPARAM(PixelX(m_originX) + m_mouseX, PixelY(m_originY) + m_mouseY)};
      break;
    }
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_LEAVE) {
        out[n++] = {WM_MOUSELEAVE, 0, 0};
      } else if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
        out[n++] = {WM_CLOSE, 0, 0};
      }
      break;
    case SDL_QUIT:
      out[n++] = {WM_CLOSE, 0, 0};
      break;
    default:
      break;
  }
  return n;
}

}  // namespace qv
