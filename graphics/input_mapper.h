#pragma once
#include <cstdint>
#include <vector>

#include "foundation/chunked_array.h"
#include "foundation/counted_object.h"
#include "platform/d3d9/d3dx9_math.h"
#include "platform/win32/win_user.h"

// One key or mouse binding. Trigger modes:
//   0 key pressed, 1 key released, 2 key held, 3 button pressed,
//   4 button released, 5 drag, 6 wheel, 7 click, 8 double-click, 9+ never.
// The mask must equal the modifiers exactly: shift 1, alt 2, ctrl 4,
// left button 8, right button 16, middle button 32. Mouse bindings have key 0.
struct InputBinding {
  uint32_t action = 0;  // 0..127
  uint32_t mode = 9;    // an unset slot never fires
  uint32_t key = 0;     // virtual-key code
  uint32_t mask = 0;
  float scale = 1.0f;   // multiplies the movement QueryAction returns
  uint8_t previous = 0;
  uint8_t current = 0;
  uint8_t fired = 0;
};

// Turns window messages into numbered actions. Messages accumulate key and
// mouse state between frames; Update, once per frame, evaluates every binding
// and raises the flags of the actions that fired; QueryAction gives the
// position and the scaled movement of a mouse action.
//
// A message that would undo a change not yet evaluated (the release of a key
// pressed since the last Update, any button message after another one) is
// held back, with every key and button message after it, and replayed by the
// next Update, so a press and release between two frames give the press in
// one frame and the release in the next. Modifiers count as they were when a
// key message arrived; the cursor, mouse capture and the wheel are taken at
// once.
class InputMapper : public CountedObject {
 public:
  static constexpr int kActionCount = 128;
  static constexpr uint32_t kShift = 1, kAlt = 2, kCtrl = 4, kLeft = 8, kRight = 16, kMiddle = 32;
  static constexpr float kClickDistance = 4.0f;  // a press and release closer than this click

  InputMapper();

  // Appends a binding (SetBinding at the current count).
  void AddBinding(uint32_t action, uint32_t mode, uint32_t key, uint32_t mask, float scale,
                  uint8_t previous = 0, uint8_t current = 0, uint8_t fired = 0);
  // Writes binding `index`; the list grows to index + 1 when needed.
  void SetBinding(int index, uint32_t action, uint32_t mode, uint32_t key, uint32_t mask,
                  float scale, uint8_t previous = 0, uint8_t current = 0, uint8_t fired = 0);
  int BindingCount() const { return m_bindings.Count(); }
  const InputBinding& Binding(int index) const { return m_bindings.At(index); }

  // Clears the action flags, every binding's state, the button, drag and
  // wheel state and the messages held back; the bindings stay.
  void Reset();

  // Records key and mouse state. True for keyboard messages and WM_MOUSELEAVE.
  bool HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  // Once per frame: replays the messages held back, up to the next one that
  // must wait again, then recomputes every action flag from the bindings.
  void Update();

  // Position (and for drag and wheel actions the scaled movement) of an action
  // that fired this frame. Drag and wheel amounts go to the first query.
  bool QueryAction(uint32_t action, D3DXVECTOR2* position, D3DXVECTOR2* delta);
  bool TakeDragDelta(D3DXVECTOR2* delta);
  bool TakeWheelDelta(float* value);

  // Arrivals, as HandleMessage passes them on; OnMouseMove drags only while a
  // button is down.
  void OnKeyDown(uint32_t key);
  void OnKeyUp(uint32_t key);
  void OnButtonDown(const D3DXVECTOR2& position, uint32_t mask);
  void OnButtonUp(const D3DXVECTOR2& position, uint32_t mask);
  void OnDoubleClick(const D3DXVECTOR2& position, uint32_t mask);
  void OnMouseMove(const D3DXVECTOR2& position);

  // Messages waiting for a later Update.
  int HeldCount() const { return static_cast<int>(m_held.size() - m_heldFirst); }

  // Client-area cursor position; (-1, -1) before the first mouse message and
  // after the cursor has left the window.
  const D3DXVECTOR2& CursorPosition() const { return m_cursor; }

  // Action flags: read and raised directly by the tools, the camera and the GUI.
  bool m_boActionFlags[kActionCount];

 private:
  enum class Arrival : uint8_t { kKeyDown, kKeyUp, kButtonDown, kButtonUp, kDoubleClick, kMove };
  struct HeldMessage {
    Arrival kind;
    uint32_t key;   // key messages
    uint32_t mask;  // modifiers of a key down, binding mask of a button message
    D3DXVECTOR2 position;
  };

  bool Evaluate(const InputBinding& b) const;
  // Applies the message now, or holds it back behind earlier held ones or a
  // change it would undo before that change is evaluated.
  void Arrive(const HeldMessage& m);
  bool MustWait(const HeldMessage& m) const;
  void Apply(const HeldMessage& m);
  void ApplyKeyDown(uint32_t key, uint32_t modifiers);
  void ApplyKeyUp(uint32_t key);
  void ApplyButtonDown(const D3DXVECTOR2& position, uint32_t mask);
  void ApplyButtonUp(const D3DXVECTOR2& position, uint32_t mask);
  void ApplyDoubleClick(const D3DXVECTOR2& position, uint32_t mask);
  void ApplyMove(const D3DXVECTOR2& position);

  ChunkedArray<InputBinding> m_bindings;
  uint8_t m_buttonDown = 0;
  uint8_t m_moved = 0;
  uint8_t m_click = 0;
  uint8_t m_doubleClick = 0;
  uint8_t m_buttonChanged = 0;  // a button message applied since the last Update
  uint32_t m_pressMask = 0;
  D3DXVECTOR2 m_pressPosition;
  D3DXVECTOR2 m_releasePosition;
  D3DXVECTOR2 m_lastPosition;
  D3DXVECTOR2 m_dragDelta;
  D3DXVECTOR2 m_cursor{-1.0f, -1.0f};
  uint8_t m_wheelPending = 0;
  uint32_t m_wheelMask = 0;
  D3DXVECTOR2 m_wheelPosition;
  float m_wheelDelta = 0.0f;
  std::vector<HeldMessage> m_held;  // in arrival order from m_heldFirst
  size_t m_heldFirst = 0;
};
