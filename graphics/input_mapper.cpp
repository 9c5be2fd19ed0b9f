#include "graphics/input_mapper.h"

#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t kButtonBits = InputMapper::kLeft | InputMapper::kRight | InputMapper::kMiddle;

// The binding mask of a mouse message's key-state flags.
uint32_t MaskFromKeyState(WPARAM keys) {
  uint32_t mask = 0;
  if (keys & MK_SHIFT) mask |= InputMapper::kShift;
  if (keys & MK_CONTROL) mask |= InputMapper::kCtrl;
  if (keys & MK_LBUTTON) mask |= InputMapper::kLeft;
  if (keys & MK_RBUTTON) mask |= InputMapper::kRight;
  if (keys & MK_MBUTTON) mask |= InputMapper::kMiddle;
  return mask;
}

D3DXVECTOR2 PointFromLParam(LPARAM lParam) {
  return D3DXVECTOR2(static_cast<float>(GET_X_LPARAM(lParam)),
                     static_cast<float>(GET_Y_LPARAM(lParam)));
}

}  // namespace

InputMapper::InputMapper() : m_bindings(32) {
  std::memset(m_boActionFlags, 0, sizeof(m_boActionFlags));
}

void InputMapper::AddBinding(uint32_t action, uint32_t mode, uint32_t key, uint32_t mask,
                             float scale, uint8_t previous, uint8_t current, uint8_t fired) {
  SetBinding(m_bindings.Count(), action, mode, key, mask, scale, previous, current, fired);
}

void InputMapper::SetBinding(int index, uint32_t action, uint32_t mode, uint32_t key,
                             uint32_t mask, float scale, uint8_t previous, uint8_t current,
                             uint8_t fired) {
  if (index < 0) return;
  InputBinding b;
  b.action = action;
  b.mode = mode;
  b.key = key;
  b.mask = mask;
  b.scale = scale;
  b.previous = previous;
  b.current = current;
  b.fired = fired;
  const int before = m_bindings.Count();
  m_bindings.SetAt(index, b);
  // Slots skipped over by a write past the end are unset: they never fire.
  for (int i = before; i < index && i < m_bindings.Count(); ++i) m_bindings.At(i) = InputBinding();
}

void InputMapper::Reset() {
  std::memset(m_boActionFlags, 0, sizeof(m_boActionFlags));
  for (int i = 0; i < m_bindings.Count(); ++i) {
    InputBinding& b = m_bindings.At(i);
    b.previous = b.current = b.fired = 0;
  }
  m_buttonDown = 0;
  m_moved = 0;
  m_pressMask = 0;
  m_dragDelta = D3DXVECTOR2(0.0f, 0.0f);
  m_wheelPending = 0;
  m_wheelDelta = 0.0f;
  m_click = 0;
  m_doubleClick = 0;
  m_buttonChanged = 0;
  m_held.clear();
  m_heldFirst = 0;
}

bool InputMapper::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_KEYDOWN:
      OnKeyDown(static_cast<uint32_t>(wParam));
      return true;
    case WM_KEYUP:
      OnKeyUp(static_cast<uint32_t>(wParam));
      return true;
    case WM_MOUSELEAVE:
      m_cursor = D3DXVECTOR2(-1.0f, -1.0f);
      return true;
    case WM_MOUSEWHEEL:
      m_wheelMask = MaskFromKeyState(GET_KEYSTATE_WPARAM(wParam));
      m_wheelPending = 1;
      m_wheelDelta += static_cast<float>(GET_WHEEL_DELTA_WPARAM(wParam)) * (1.0f / 120.0f);
      m_wheelPosition = PointFromLParam(lParam);
      return false;
    default:
      break;
  }
  if (message < WM_MOUSEMOVE || message > WM_MBUTTONDBLCLK) return false;

  const D3DXVECTOR2 position = PointFromLParam(lParam);
  m_cursor = position;
  uint32_t mask = MaskFromKeyState(wParam);
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      SetCapture(window);
      mask |= message == WM_LBUTTONDOWN ? kLeft : message == WM_RBUTTONDOWN ? kRight : kMiddle;
      OnButtonDown(position, mask);
      break;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
      ReleaseCapture();
      mask |= message == WM_LBUTTONUP ? kLeft : message == WM_RBUTTONUP ? kRight : kMiddle;
      OnButtonUp(position, mask);
      break;
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
      mask |= message == WM_LBUTTONDBLCLK ? kLeft
              : message == WM_RBUTTONDBLCLK ? kRight
                                            : kMiddle;
      OnDoubleClick(position, mask);
      break;
    case WM_MOUSEMOVE:
      OnMouseMove(position);
      break;
    default:
      break;
  }
  return false;
}

void InputMapper::OnKeyDown(uint32_t key) {
  // The modifiers as they are now: a held-back Ctrl+Z still counts after Ctrl went up.
  uint32_t modifiers = 0;
  if (GetKeyState(VK_SHIFT) < 0) modifiers |= kShift;
  if (GetKeyState(VK_CONTROL) < 0) modifiers |= kCtrl;
  if (GetKeyState(VK_MENU) < 0) modifiers |= kAlt;
  Arrive({Arrival::kKeyDown, key, modifiers, D3DXVECTOR2(0.0f, 0.0f)});
}

void InputMapper::OnKeyUp(uint32_t key) { Arrive({Arrival::kKeyUp, key, 0, D3DXVECTOR2(0.0f, 0.0f)}); }

void InputMapper::OnButtonDown(const D3DXVECTOR2& position, uint32_t mask) {
  Arrive({Arrival::kButtonDown, 0, mask, position});
}

void InputMapper::OnButtonUp(const D3DXVECTOR2& position, uint32_t mask) {
  Arrive({Arrival::kButtonUp, 0, mask, position});
}

void InputMapper::OnDoubleClick(const D3DXVECTOR2& position, uint32_t mask) {
  Arrive({Arrival::kDoubleClick, 0, mask, position});
}

void InputMapper::OnMouseMove(const D3DXVECTOR2& position) { Arrive({Arrival::kMove, 0, 0, position}); }

void InputMapper::Arrive(const HeldMessage& m) {
  if (HeldCount() == 0 && !MustWait(m)) {
    Apply(m);
    return;
  }
  m_held.push_back(m);
}

// Each binding holds one state per frame, so a message that would turn back a change
// no Update has seen yet has to wait for the next one. A button message after another
// one waits too: a press changes the press mask and position a release or click is
// evaluated with.
bool InputMapper::MustWait(const HeldMessage& m) const {
  switch (m.kind) {
    case Arrival::kKeyDown:
      for (int i = 0; i < m_bindings.Count(); ++i) {
        const InputBinding& b = m_bindings.At(i);
        if (b.key == m.key && b.mask == m.mask && !b.current && b.previous) return true;
      }
      return false;
    case Arrival::kKeyUp:
      for (int i = 0; i < m_bindings.Count(); ++i) {
        const InputBinding& b = m_bindings.At(i);
        if (b.key == m.key && b.current && !b.previous) return true;
      }
      return false;
    case Arrival::kButtonDown:
    case Arrival::kButtonUp:
    case Arrival::kDoubleClick:
      return m_buttonChanged != 0;
    case Arrival::kMove:
      return false;
  }
  return false;
}

void InputMapper::Apply(const HeldMessage& m) {
  switch (m.kind) {
    case Arrival::kKeyDown: ApplyKeyDown(m.key, m.mask); break;
    case Arrival::kKeyUp: ApplyKeyUp(m.key); break;
    case Arrival::kButtonDown: ApplyButtonDown(m.position, m.mask); break;
    case Arrival::kButtonUp: ApplyButtonUp(m.position, m.mask); break;
    case Arrival::kDoubleClick: ApplyDoubleClick(m.position, m.mask); break;
    case Arrival::kMove:
      if (m_buttonDown) ApplyMove(m.position);
      break;
  }
}

void InputMapper::ApplyKeyDown(uint32_t key, uint32_t modifiers) {
  for (int i = 0; i < m_bindings.Count(); ++i) {
    InputBinding& b = m_bindings.At(i);
    if (b.key == key && b.mask == modifiers) b.current = 1;
  }
}

void InputMapper::ApplyKeyUp(uint32_t key) {
  for (int i = 0; i < m_bindings.Count(); ++i) {
    InputBinding& b = m_bindings.At(i);
    if (b.key == key) b.current = 0;
  }
}

void InputMapper::ApplyButtonDown(const D3DXVECTOR2& position, uint32_t mask) {
  m_buttonChanged = 1;
  m_moved = 0;
  m_dragDelta = D3DXVECTOR2(0.0f, 0.0f);
  m_pressMask = mask;
  m_pressPosition = m_lastPosition = position;
  m_buttonDown = 1;
  for (int i = 0; i < m_bindings.Count(); ++i) {
    InputBinding& b = m_bindings.At(i);
    if (b.key == 0) b.current = 1;
  }
}

void InputMapper::ApplyButtonUp(const D3DXVECTOR2& position, uint32_t mask) {
  m_buttonChanged = 1;
  if (m_buttonDown) {
    m_releasePosition = position;
    // A release of another button than the pressed one leaves the press alone.
    if ((m_pressMask & kButtonBits) == (mask & kButtonBits)) {
      const float dx = m_releasePosition.x - m_pressPosition.x;
      const float dy = m_releasePosition.y - m_pressPosition.y;
      if (std::sqrt(dx * dx + dy * dy) < kClickDistance) m_click = 1;
      m_buttonDown = 0;
    }
  }
  for (int i = 0; i < m_bindings.Count(); ++i) {
    InputBinding& b = m_bindings.At(i);
    if (b.key == 0) b.current = 0;
  }
}

void InputMapper::ApplyDoubleClick(const D3DXVECTOR2& position, uint32_t mask) {
  m_buttonChanged = 1;
  m_buttonDown = 0;
  m_moved = 0;
  m_dragDelta = D3DXVECTOR2(0.0f, 0.0f);
  m_pressPosition = m_releasePosition = position;
  m_doubleClick = 1;
  m_pressMask = mask;
}

void InputMapper::ApplyMove(const D3DXVECTOR2& position) {
  m_dragDelta.x += position.x - m_lastPosition.x;
  m_dragDelta.y += position.y - m_lastPosition.y;
  m_lastPosition = position;
  m_moved = 1;
}

bool InputMapper::Evaluate(const InputBinding& b) const {
  switch (b.mode) {
    case 0: return b.current && !b.previous;
    case 1: return b.previous && !b.current;
    case 2: return b.current != 0;
    case 3: return m_pressMask == b.mask && m_buttonDown && b.current && !b.previous;
    case 4: return m_pressMask == b.mask && !m_buttonDown && b.previous && !b.current;
    case 5: return m_pressMask == b.mask && m_moved;
    case 6: return m_wheelMask == b.mask && m_wheelPending;
    case 7: return m_click && m_pressMask == b.mask;
    case 8: return m_doubleClick && m_pressMask == b.mask;
    default: return false;
  }
}

void InputMapper::Update() {
  // Messages held back before the last Update, in order, until one must wait again.
  while (m_heldFirst < m_held.size() && !MustWait(m_held[m_heldFirst])) Apply(m_held[m_heldFirst++]);
  if (m_heldFirst == m_held.size()) {
    m_held.clear();
    m_heldFirst = 0;
  }

  std::memset(m_boActionFlags, 0, sizeof(m_boActionFlags));
  for (int i = 0; i < m_bindings.Count(); ++i) {
    InputBinding& b = m_bindings.At(i);
    b.fired = Evaluate(b) ? 1 : 0;
    b.previous = b.current;
    if (b.fired && b.action < kActionCount) m_boActionFlags[b.action] = true;
  }
  m_click = 0;
  m_doubleClick = 0;
  m_buttonChanged = 0;
}

bool InputMapper::TakeDragDelta(D3DXVECTOR2* delta) {
  if (!m_moved) return false;
  *delta = m_dragDelta;
  m_dragDelta = D3DXVECTOR2(0.0f, 0.0f);
  m_moved = 0;
  return true;
}

bool InputMapper::TakeWheelDelta(float* value) {
  if (!m_wheelPending) return false;
  *value = m_wheelDelta;
  m_wheelDelta = 0.0f;
  m_wheelPending = 0;
  return true;
}

bool InputMapper::QueryAction(uint32_t action, D3DXVECTOR2* position, D3DXVECTOR2* delta) {
  *position = *delta = D3DXVECTOR2(0.0f, 0.0f);
  if (action >= kActionCount || !m_boActionFlags[action]) return false;
  for (int i = 0; i < m_bindings.Count(); ++i) {
    const InputBinding& b = m_bindings.At(i);
    if (!b.fired || b.action != action) continue;
    switch (b.mode) {
      case 3:
      case 7:
      case 8:
        *position = m_pressPosition;
        return true;
      case 4:
        *position = m_releasePosition;
        return true;
      case 5: {
        *position = m_lastPosition;
        D3DXVECTOR2 d;
        if (TakeDragDelta(&d)) {
          *delta = D3DXVECTOR2(d.x * b.scale, d.y * b.scale);
          return true;
        }
        break;  // nothing to take: try the action's next fired binding
      }
      case 6: {
        *position = m_pressPosition;
        float w = 0.0f;
        if (!TakeWheelDelta(&w)) return false;
        *delta = D3DXVECTOR2(0.0f, w * b.scale);
        return true;
      }
      default:
        return false;
    }
  }
  return false;
}
