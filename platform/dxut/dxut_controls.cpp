// The dialog controls: static text, button, check box, radio button, slider, edit box.
#include <algorithm>

#include "platform/dxut/dxut.h"
#include "platform/dxut/dxut_gui.h"

namespace {

// Half-open test: left and top are inside, right and bottom are not, so RECT{0,0,10,10} holds x 9
// but not x 10, and two touching rectangles never both claim a point.
bool InRect(const RECT& r, POINT pt) {
  return pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom;
}

// A double-click's second press counts as a press too, so fast repeated clicks each press the
// control again.
bool IsButtonDown(UINT message) { return message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK; }

}  // namespace

// ---- Colours and elements ----

void DXUTBlendColor::Init(D3DCOLOR defaultColor, D3DCOLOR disabledColor, D3DCOLOR hiddenColor) {
  // Every state starts at the default colour; only disabled and hidden get their own, and the
  // current colour starts at the default.
  for (D3DCOLOR& state : States) state = defaultColor;
  States[DXUT_STATE_DISABLED] = disabledColor;
  States[DXUT_STATE_HIDDEN] = hiddenColor;
  Current = defaultColor;
}

// No fading: the two time arguments are ignored and the current colour jumps straight to the
// state's colour. A state at or past MAX_CONTROL_STATES leaves it as it was.
void DXUTBlendColor::Blend(UINT state, float, float) {
  if (state < MAX_CONTROL_STATES) Current = States[state];
}

// A null rectangle gives an empty RECT{0,0,0,0}; the texture colours are set up again from the
// given default.
void CDXUTElement::SetTexture(UINT texture, const RECT* rc, D3DCOLOR defaultTextureColor) {
  iTexture = texture;
  rcTexture = rc ? *rc : RECT{};
  TextureColor.Init(defaultTextureColor);
}

void CDXUTElement::SetFont(UINT font, D3DCOLOR defaultFontColor, DWORD textFormat) {
  iFont = font;
  dwTextFormat = textFormat;
  FontColor.Init(defaultFontColor);
}

// ---- Base control ----

CDXUTControl::CDXUTControl(CDXUTDialog* dialog) : m_pDialog(dialog) {}

// The base control draws nothing and takes no message, so each returns false and the message goes
// on to the next handler.
void CDXUTControl::Render(float) {}
bool CDXUTControl::MsgProc(UINT, WPARAM, LPARAM) { return false; }
bool CDXUTControl::HandleKeyboard(UINT, WPARAM, LPARAM) { return false; }
bool CDXUTControl::HandleMouse(UINT, POINT, WPARAM, LPARAM) { return false; }

// The bounding box is the one UpdateRects last computed from position and size.
bool CDXUTControl::ContainsPoint(POINT pt) { return InRect(m_rcBoundingBox, pt); }

// The rectangles are recomputed at once, so hit tests and drawing follow every move or resize.
void CDXUTControl::SetLocation(int x, int y) {
  m_x = x;
  m_y = y;
  UpdateRects();
}

void CDXUTControl::SetSize(int width, int height) {
  m_width = width;
  m_height = height;
  UpdateRects();
}

// Only element 0's normal-state font colour changes, and only if that element exists; the shown
// colour follows at the next Blend.
void CDXUTControl::SetTextColor(D3DCOLOR color) {
  if (CDXUTElement* element = GetElement(0)) element->FontColor.States[DXUT_STATE_NORMAL] = color;
}

// Gaps are filled with default elements: index 3 on an empty list makes four elements, 0 to 2
// default.
HRESULT CDXUTControl::SetElement(UINT index, const CDXUTElement* element) {
  if (!element) return E_INVALIDARG;
  if (index >= m_Elements.size()) m_Elements.resize(index + 1);
  m_Elements[index] = *element;
  return S_OK;
}

void CDXUTControl::UpdateRects() { m_rcBoundingBox = RECT{m_x, m_y, m_x + m_width, m_y + m_height}; }

// Checked in priority order: hidden beats disabled, disabled beats pressed, pressed beats
// mouse-over, and mouse-over beats focus.
UINT CDXUTControl::CurrentState(bool pressed) const {
  if (!m_bVisible) return DXUT_STATE_HIDDEN;
  if (!m_bEnabled) return DXUT_STATE_DISABLED;
  if (pressed) return DXUT_STATE_PRESSED;
  if (m_bMouseOver) return DXUT_STATE_MOUSEOVER;
  if (m_bHasFocus) return DXUT_STATE_FOCUS;
  return DXUT_STATE_NORMAL;
}

// ---- Static text ----

CDXUTStatic::CDXUTStatic(CDXUTDialog* dialog) : CDXUTControl(dialog) { m_Type = DXUT_CONTROL_STATIC; }

// Static text only ever shows the normal or disabled font colour; it has no mouse-over or focus
// tint.
void CDXUTStatic::Render(float elapsedTime) {
  if (!m_bVisible || m_Elements.empty()) return;
  CDXUTElement& element = m_Elements[0];
  element.FontColor.Blend(m_bEnabled ? DXUT_STATE_NORMAL : DXUT_STATE_DISABLED, elapsedTime);
  m_pDialog->DrawText(m_strText, &element, &m_rcBoundingBox);
}

// At most kMaxText characters are copied and the terminator goes after them, so m_strText must
// hold kMaxText + 1; null text leaves it empty.
HRESULT CDXUTStatic::SetText(LPCWSTR text) {
  int n = 0;
  if (text) {
    while (n < kMaxText && text[n] != 0) {
      m_strText[n] = text[n];
      ++n;
    }
  }
  m_strText[n] = 0;
  return S_OK;
}

// ---- Button ----

CDXUTButton::CDXUTButton(CDXUTDialog* dialog) : CDXUTStatic(dialog) { m_Type = DXUT_CONTROL_BUTTON; }

// A press inside captures the mouse, so the release reaches this button even when it happens
// outside the window.
bool CDXUTButton::HandleMouse(UINT message, POINT pt, WPARAM, LPARAM) {
  if (!m_bEnabled || !m_bVisible) return false;
  if (IsButtonDown(message)) {
    if (!ContainsPoint(pt)) return false;
    m_bPressed = true;
    SetCapture(DXUTGetHWND());
    // Focus is asked for only when it is not held already.
    if (!m_bHasFocus && m_pDialog) m_pDialog->RequestFocus(this);
    return true;
  }
  // A release counts only after a press on this button, so a drag that began elsewhere clicks
  // nothing.
  if (message == WM_LBUTTONUP && m_bPressed) {
    m_bPressed = false;
    ReleaseCapture();
    // A release outside the button cancels the click.
    if (ContainsPoint(pt)) OnClicked();
    return true;
  }
  return false;
}

// Only Space works the button: key repeat keeps it pressed, and the click comes on the key's
// release.
bool CDXUTButton::HandleKeyboard(UINT message, WPARAM wParam, LPARAM) {
  if (!m_bEnabled || !m_bVisible || wParam != VK_SPACE) return false;
  if (message == WM_KEYDOWN) {
    m_bPressed = true;
    return true;
  }
  if (message == WM_KEYUP && m_bPressed) {
    m_bPressed = false;
    OnClicked();
    return true;
  }
  return false;
}

// Every click reports itself as coming from user input.
void CDXUTButton::OnClicked() {
  if (m_pDialog) m_pDialog->SendEvent(EVENT_BUTTON_CLICKED, true, this);
}

// A pressed button is drawn 1 pixel right and 2 down: a box {10,10,60,30} goes to {11,12,61,32}.
void CDXUTButton::Render(float elapsedTime) {
  if (!m_bVisible || m_Elements.empty()) return;
  RECT rc = m_rcBoundingBox;
  if (m_bPressed) {
    rc.left += 1;
    rc.right += 1;
    rc.top += 2;
    rc.bottom += 2;
  }
  CDXUTElement& element = m_Elements[0];
  const UINT state = CurrentState(m_bPressed);
  element.TextureColor.Blend(state, elapsedTime);
  element.FontColor.Blend(state, elapsedTime);
  m_pDialog->DrawSprite(&element, &rc);
  m_pDialog->DrawText(m_strText, &element, &rc);
}

// ---- Check box ----

CDXUTCheckBox::CDXUTCheckBox(CDXUTDialog* dialog) : CDXUTButton(dialog) { m_Type = DXUT_CONTROL_CHECKBOX; }

// The box is a square as wide as the control is tall, and the label starts a quarter of a box
// width past it: at height 20 the box spans left to left+20 and the text starts at left+25.
void CDXUTCheckBox::UpdateRects() {
  CDXUTControl::UpdateRects();
  m_rcButton = m_rcBoundingBox;
  m_rcButton.right = m_rcButton.left + (m_rcButton.bottom - m_rcButton.top);
  m_rcText = m_rcBoundingBox;
  m_rcText.left += (m_rcButton.right - m_rcButton.left) * 5 / 4;
}

// The change event is sent even when the state does not change.
void CDXUTCheckBox::SetCheckedInternal(bool checked, bool fromInput) {
  m_bChecked = checked;
  if (m_pDialog) m_pDialog->SendEvent(EVENT_CHECKBOX_CHANGED, fromInput, this);
}

// Needs two elements: 0 draws the box and label, 1 the check mark.
void CDXUTCheckBox::Render(float elapsedTime) {
  if (!m_bVisible || m_Elements.size() < 2) return;
  const UINT state = CurrentState(m_bPressed);
  CDXUTElement& box = m_Elements[0];
  box.TextureColor.Blend(state, elapsedTime);
  box.FontColor.Blend(state, elapsedTime);
  m_pDialog->DrawSprite(&box, &m_rcButton);
  m_pDialog->DrawText(m_strText, &box, &m_rcText);

  CDXUTElement& mark = m_Elements[1];
  // An unchecked mark is still drawn, in the hidden state's colour.
  mark.TextureColor.Blend(m_bChecked ? state : DXUT_STATE_HIDDEN, elapsedTime);
  RECT inner = m_rcButton;
  // The mark is inset by a quarter of the box's height on every side: a 20-pixel box gets a 10 by
  // 10 mark.
  const LONG inset = (inner.bottom - inner.top) / 4;
  inner.left += inset;
  inner.top += inset;
  inner.right -= inset;
  inner.bottom -= inset;
  m_pDialog->DrawSprite(&mark, &inner);
}

// ---- Radio button ----

CDXUTRadioButton::CDXUTRadioButton(CDXUTDialog* dialog) : CDXUTCheckBox(dialog) {
  m_Type = DXUT_CONTROL_RADIOBUTTON;
}

// The group is cleared before this button is set, so it ends checked even if the clear reached it
// too.
void CDXUTRadioButton::SetCheckedInternal(bool checked, bool clearGroup, bool fromInput) {
  if (checked && clearGroup && m_pDialog) m_pDialog->ClearRadioButtonGroup(m_nButtonGroup);
  m_bChecked = checked;
  if (m_pDialog) m_pDialog->SendEvent(EVENT_RADIOBUTTON_CHANGED, fromInput, this);
}

// ---- Slider ----

CDXUTSlider::CDXUTSlider(CDXUTDialog* dialog) : CDXUTControl(dialog) { m_Type = DXUT_CONTROL_SLIDER; }

// The thumb is a square of the control's height whose centre moves over width minus height pixels.
// Width 100, height 20, range 0..10, value 5: travel 80, m_nButtonX 40, thumb from left+40 to
// left+60. The product is taken in 64 bits so wide ranges do not overflow, and an empty range puts
// the thumb at the start.
void CDXUTSlider::UpdateRects() {
  CDXUTControl::UpdateRects();
  const int h = m_height;
  const int left = m_rcBoundingBox.left + h / 2;
  const int travel = std::max(0, m_width - h);
  m_nButtonX = m_nMax > m_nMin
                   ? static_cast<int>(static_cast<long long>(m_nValue - m_nMin) * travel / (m_nMax - m_nMin))
                   : 0;
  m_rcButton = RECT{left + m_nButtonX - h / 2, m_rcBoundingBox.top, left + m_nButtonX - h / 2 + h,
                    m_rcBoundingBox.bottom};
}

// The thumb counts too, since it can reach past the box when the control is narrower than it is
// tall.
bool CDXUTSlider::ContainsPoint(POINT pt) { return InRect(m_rcBoundingBox, pt) || InRect(m_rcButton, pt); }

int CDXUTSlider::ValueFromPos(int x) const {
  // Travel is kept at least 1 so the division below never divides by zero. Offset 45, span 10,
  // travel 80: (900 + 80) / 160 = 6, from 5.625; a negative offset subtracts the half so it rounds
  // away from the start too.
  const int travel = std::max(1, m_width - m_height);
  const int offset = x - (m_rcBoundingBox.left + m_height / 2);
  const long long span = static_cast<long long>(m_nMax) - m_nMin;
  // Rounded to the nearest value.
  long long v = m_nMin + (2 * static_cast<long long>(offset) * span + (offset >= 0 ? travel : -travel)) / (2 * travel);
  v = std::clamp<long long>(v, m_nMin, m_nMax);
  return static_cast<int>(v);
}

// Bounds given in the wrong order are swapped. The value is clamped into the new range, which may
// send a change event marked not from input.
void CDXUTSlider::SetRange(int min, int max) {
  if (min > max) std::swap(min, max);
  m_nMin = min;
  m_nMax = max;
  SetValueInternal(m_nValue, false);
  // Needed even when the value stays, because the thumb's place depends on the range and
  // SetValueInternal returns early when the value does not change.
  UpdateRects();
}

// An unchanged value after clamping sends no event and moves nothing.
void CDXUTSlider::SetValueInternal(int value, bool fromInput) {
  value = std::clamp(value, m_nMin, m_nMax);
  if (value == m_nValue) return;
  m_nValue = value;
  UpdateRects();
  if (m_pDialog) m_pDialog->SendEvent(EVENT_SLIDER_VALUE_CHANGED, fromInput, this);
}

bool CDXUTSlider::HandleMouse(UINT message, POINT pt, WPARAM, LPARAM) {
  if (!m_bEnabled || !m_bVisible) return false;
  if (IsButtonDown(message)) {
    if (InRect(m_rcButton, pt)) {
      m_nDragX = pt.x;
      // The gap between the grab point and the thumb's centre is kept so the thumb does not jump
      // under the cursor while dragged.
      m_nDragOffset = (m_rcButton.left + m_rcButton.right) / 2 - pt.x;
    } else if (InRect(m_rcBoundingBox, pt)) {
      // A click on the track moves the thumb there and starts dragging it.
      m_nDragX = pt.x;
      m_nDragOffset = 0;
      SetValueInternal(ValueFromPos(pt.x), true);
    } else {
      return false;
    }
    m_bPressed = true;
    SetCapture(DXUTGetHWND());
    if (!m_bHasFocus) m_pDialog->RequestFocus(this);
    return true;
  }
  if (message == WM_MOUSEMOVE && m_bPressed) {
    // The cursor plus the grab gap gives the thumb centre's position, which maps to a value.
    SetValueInternal(ValueFromPos(pt.x + m_nDragOffset), true);
    return true;
  }
  if (message == WM_LBUTTONUP && m_bPressed) {
    m_bPressed = false;
    ReleaseCapture();
    return true;
  }
  return false;
}

// The track is inset by half the height at each end, the span of the thumb's centre, and by a
// quarter of the height top and bottom: at height 20 it is 10 pixels tall.
void CDXUTSlider::Render(float elapsedTime) {
  if (!m_bVisible || m_Elements.size() < 2) return;
  const UINT state = CurrentState(m_bPressed);
  CDXUTElement& track = m_Elements[0];
  CDXUTElement& thumb = m_Elements[1];
  track.TextureColor.Blend(state, elapsedTime);
  thumb.TextureColor.Blend(state, elapsedTime);
  RECT rcTrack = m_rcBoundingBox;
  const LONG quarter = (rcTrack.bottom - rcTrack.top) / 4;
  rcTrack.left += m_height / 2;
  rcTrack.right -= m_height / 2;
  rcTrack.top += quarter;
  rcTrack.bottom -= quarter;
  m_pDialog->DrawSprite(&track, &rcTrack);
  m_pDialog->DrawSprite(&thumb, &m_rcButton);
}

// ---- Edit box ----

CDXUTEditBox::CDXUTEditBox(CDXUTDialog* dialog) : CDXUTControl(dialog) { m_Type = DXUT_CONTROL_EDITBOX; }

// The border narrows the text area at left and right only.
void CDXUTEditBox::UpdateRects() {
  CDXUTControl::UpdateRects();
  m_rcText = m_rcBoundingBox;
  m_rcText.left += m_nBorder;
  m_rcText.right -= m_nBorder;
}

// Text is cut to kMaxText characters, the caret goes to its end, and no change event is sent; the
// second argument is ignored.
void CDXUTEditBox::SetText(LPCWSTR text, bool) {
  m_Text.clear();
  if (text) {
    for (int n = 0; text[n] != 0 && n < kMaxText; ++n) m_Text.push_back(text[n]);
  }
  m_nCaret = static_cast<int>(m_Text.size());
}

void CDXUTEditBox::Changed() {
  if (m_pDialog) m_pDialog->SendEvent(EVENT_EDITBOX_CHANGE, true, this);
}

// Typed characters come as WM_CHAR; Backspace removes the character before the caret, and Return
// sends the string event without changing the text.
bool CDXUTEditBox::MsgProc(UINT message, WPARAM wParam, LPARAM) {
  if (!m_bEnabled || !m_bVisible || message != WM_CHAR) return false;
  const char16_t c = static_cast<char16_t>(wParam);
  if (c == VK_BACK) {
    if (m_nCaret > 0) {
      m_Text.erase(static_cast<size_t>(m_nCaret - 1), 1);
      --m_nCaret;
      Changed();
    }
    return true;
  }
  if (c == VK_RETURN) {
    m_pDialog->SendEvent(EVENT_EDITBOX_STRING, true, this);
    return true;
  }
  // Other control characters (Tab, Escape, Ctrl+letter) are left to the application.
  if (c < 0x20 || c == 0x7f) return false;
  // A full box drops the character but still consumes it.
  if (static_cast<int>(m_Text.size()) >= kMaxText) return true;
  m_Text.insert(static_cast<size_t>(m_nCaret), 1, c);
  ++m_nCaret;
  Changed();
  return true;
}

// Only key presses are handled, so key releases reach the application.
bool CDXUTEditBox::HandleKeyboard(UINT message, WPARAM wParam, LPARAM) {
  if (!m_bEnabled || !m_bVisible || message != WM_KEYDOWN) return false;
  const int length = static_cast<int>(m_Text.size());
  switch (static_cast<int>(wParam)) {
    case VK_LEFT:
      if (m_nCaret > 0) --m_nCaret;
      return true;
    case VK_RIGHT:
      if (m_nCaret < length) ++m_nCaret;
      return true;
    case VK_HOME:
      m_nCaret = 0;
      return true;
    case VK_END:
      m_nCaret = length;
      return true;
    // Delete removes the character after the caret and leaves the caret where it is.
    case VK_DELETE:
      if (m_nCaret < length) {
        m_Text.erase(static_cast<size_t>(m_nCaret), 1);
        Changed();
      }
      return true;
    // Tab and Escape are left for focus changes or the application.
    case VK_TAB:
    case VK_ESCAPE:
      return false;
    default:
      // Typing keys stay with the box, so the application does not act on them too.
      return true;
  }
}

// The caret goes to the boundary nearest the click. With prefix widths 8, 16 and 24 from the
// text's left and a click at 13, the first edge past it is 16 at i=2; 13 is 5 from 8 and 3 from
// 16, so the caret goes to 2. A click past the end leaves it at the end.
bool CDXUTEditBox::HandleMouse(UINT message, POINT pt, WPARAM, LPARAM) {
  if (!m_bEnabled || !m_bVisible || !IsButtonDown(message) || !ContainsPoint(pt)) return false;
  if (!m_bHasFocus) m_pDialog->RequestFocus(this);
  // The caret goes to the character boundary nearest the click.
  const int length = static_cast<int>(m_Text.size());
  CDXUTElement* element = GetElement(0);
  int best = length;
  int previous = 0;
  for (int i = 1; i <= length; ++i) {
    const int x = m_rcText.left + m_pDialog->CalcTextWidth(m_Text.c_str(), i, element);
    const int before = m_rcText.left + previous;
    if (pt.x < x) {
      best = (pt.x - before < x - pt.x) ? i - 1 : i;
      break;
    }
    previous = x - m_rcText.left;
  }
  if (length == 0) best = 0;
  m_nCaret = best;
  return true;
}

// The background follows the full control state, but the text only shows normal or disabled. With
// focus a 2-pixel caret is drawn at the width of the text before the caret, 4 pixels in from the
// text area's top and bottom.
void CDXUTEditBox::Render(float elapsedTime) {
  if (!m_bVisible || m_Elements.size() < 2) return;
  const UINT state = CurrentState();
  CDXUTElement& text = m_Elements[0];
  text.TextureColor.Blend(state, elapsedTime);
  text.FontColor.Blend(m_bEnabled ? DXUT_STATE_NORMAL : DXUT_STATE_DISABLED, elapsedTime);
  m_pDialog->DrawSprite(&text, &m_rcBoundingBox);
  m_pDialog->DrawText(m_Text.c_str(), &text, &m_rcText);
  if (m_bHasFocus) {
    CDXUTElement& caret = m_Elements[1];
    caret.TextureColor.Blend(DXUT_STATE_NORMAL, elapsedTime);
    const int x = m_rcText.left + m_pDialog->CalcTextWidth(m_Text.c_str(), m_nCaret, &text);
    RECT rc{x, m_rcText.top + 4, x + 2, m_rcText.bottom - 4};
    m_pDialog->DrawSprite(&caret, &rc);
  }
}
