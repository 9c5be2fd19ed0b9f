#include "graphics/input_mapper.h"

#include <gtest/gtest.h>

namespace {

// The application's bindings that the cases below exercise (action, mode, key, mask, scale).
struct Bind {
  uint32_t action, mode, key, mask;
  float scale;
};
constexpr Bind kBindings[] = {
    {1, 1, VK_ESCAPE, 0, 1.0f},   {2, 0, VK_F1, 0, 1.0f},     {3, 2, VK_LEFT, 0, 1.0f},
    {11, 2, VK_LEFT, 1, 1.0f},    {25, 5, 0, 1 | 16, 1.0f},   {25, 6, 0, 0, 4.0f},
    {16, 0, 'Z', 4, 1.0f},        {30, 3, 0, 8, 1.0f},        {31, 5, 0, 8, 1.0f},
    {32, 4, 0, 8, 1.0f},          {36, 3, 0, 16, 1.0f},       {38, 4, 0, 16, 1.0f},
    {40, 7, 0, 8, 1.0f},          {41, 8, 0, 8, 1.0f},        {50, 9, 'Q', 0, 1.0f},
};

class InputMapperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qv::ReleaseAllKeys();
    mapper.Reset();
    for (const Bind& b : kBindings) mapper.AddBinding(b.action, b.mode, b.key, b.mask, b.scale);
  }
  void TearDown() override { qv::ReleaseAllKeys(); }

  // Sends a key message the way the window layer does: key table first.
  void Key(int vk, bool down) {
    qv::SetKeyTableState(vk, down);
    mapper.HandleMessage(nullptr, down ? WM_KEYDOWN : WM_KEYUP, static_cast<WPARAM>(vk), 0);
  }
  void Mouse(UINT msg, int x, int y, WPARAM keys = 0) {
    mapper.HandleMessage(nullptr, msg, keys, MAKELPARAM(x, y));
  }
  bool Flag(int action) const { return mapper.m_boActionFlags[action]; }

  InputMapper mapper;
};

TEST_F(InputMapperTest, ShiftLeftFiresOnlyTheShiftedBindingAndReleaseClearsBoth) {
  Key(VK_LSHIFT, true);
  Key(VK_LEFT, true);
  mapper.Update();
  EXPECT_TRUE(Flag(11));
  EXPECT_FALSE(Flag(3));
  // Shift released while the arrow repeats: the shifted binding stays held
  // until the key goes up, and the repeat now also holds the plain one.
  Key(VK_LSHIFT, false);
  Key(VK_LEFT, true);
  mapper.Update();
  EXPECT_TRUE(Flag(11));
  EXPECT_TRUE(Flag(3));
  Key(VK_LEFT, false);
  mapper.Update();
  EXPECT_FALSE(Flag(11));
  EXPECT_FALSE(Flag(3));
  Key(VK_LEFT, true);
  mapper.Update();
  EXPECT_TRUE(Flag(3));
  EXPECT_FALSE(Flag(11));
}

TEST_F(InputMapperTest, KeyModesPressedReleasedAndNever) {
  Key(VK_F1, true);
  mapper.Update();
  EXPECT_TRUE(Flag(2));
  Key(VK_F1, true);  // auto-repeat does not press again
  mapper.Update();
  EXPECT_FALSE(Flag(2));

  Key(VK_ESCAPE, true);
  mapper.Update();
  EXPECT_FALSE(Flag(1));
  Key(VK_ESCAPE, false);
  mapper.Update();
  EXPECT_TRUE(Flag(1));
  mapper.Update();
  EXPECT_FALSE(Flag(1));

  Key('Q', true);
  mapper.Update();
  EXPECT_FALSE(Flag(50));
  // Ctrl+Z needs exactly ctrl: with ctrl and shift it does not fire.
  Key(VK_LCONTROL, true);
  Key(VK_RSHIFT, true);
  Key('Z', true);
  mapper.Update();
  EXPECT_FALSE(Flag(16));
  Key('Z', false);
  Key(VK_RSHIFT, false);
  Key('Z', true);
  mapper.Update();
  EXPECT_TRUE(Flag(16));
}

TEST_F(InputMapperTest, ClickBelowFourPixels) {
  struct Case {
    int dx, dy;
    bool click;
  };
  for (const Case& c : {Case{3, 0, true}, Case{4, 0, false}, Case{2, 2, true}, Case{3, 3, false}}) {
    Mouse(WM_LBUTTONDOWN, 100, 100, MK_LBUTTON);
    mapper.Update();
    EXPECT_TRUE(Flag(30));
    Mouse(WM_LBUTTONUP, 100 + c.dx, 100 + c.dy);
    mapper.Update();
    EXPECT_EQ(Flag(40), c.click) << c.dx << "," << c.dy;
    EXPECT_TRUE(Flag(32));
    D3DXVECTOR2 pos, delta;
    EXPECT_TRUE(mapper.QueryAction(32, &pos, &delta));
    EXPECT_EQ(pos, D3DXVECTOR2(100.0f + c.dx, 100.0f + c.dy));
    mapper.Update();  // a click lasts one update
    EXPECT_FALSE(Flag(40));
  }
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(InputMapperTest, UnmatchedRightReleaseKeepsTheLeftButtonDown) {
  Mouse(WM_LBUTTONDOWN, 10, 10, MK_LBUTTON);
  mapper.Update();
  Mouse(WM_RBUTTONUP, 10, 10, MK_LBUTTON);
  mapper.Update();
  EXPECT_FALSE(Flag(32));  // still down: no left release
  EXPECT_FALSE(Flag(38));  // press mask is left, not right
  EXPECT_FALSE(Flag(40));  // no click tested
  for (int i = 0; i < mapper.BindingCount(); ++i) {
    if (mapper.Binding(i).key == 0) {
      EXPECT_FALSE(mapper.Binding(i).current);
    }
  }
  // The button is still down, so a move drags.
  Mouse(WM_MOUSEMOVE, 15, 12, MK_LBUTTON);
  mapper.Update();
  EXPECT_TRUE(Flag(31));
  D3DXVECTOR2 pos, delta;
  EXPECT_TRUE(mapper.QueryAction(31, &pos, &delta));
  EXPECT_EQ(pos, D3DXVECTOR2(15.0f, 12.0f));
  EXPECT_EQ(delta, D3DXVECTOR2(5.0f, 2.0f));
}

TEST_F(InputMapperTest, DragAmountGoesToTheFirstQuery) {
  Mouse(WM_RBUTTONDOWN, 50, 50, MK_RBUTTON | MK_SHIFT);
  Mouse(WM_MOUSEMOVE, 53, 49, MK_RBUTTON | MK_SHIFT);
  Mouse(WM_MOUSEMOVE, 60, 40, MK_RBUTTON | MK_SHIFT);
  mapper.Update();
  EXPECT_TRUE(Flag(25));
  EXPECT_FALSE(Flag(36));  // right press needs exactly the right button
  D3DXVECTOR2 pos, delta;
  EXPECT_TRUE(mapper.QueryAction(25, &pos, &delta));
  EXPECT_EQ(pos, D3DXVECTOR2(60.0f, 40.0f));
  EXPECT_EQ(delta, D3DXVECTOR2(10.0f, -10.0f));
  EXPECT_FALSE(mapper.QueryAction(25, &pos, &delta));
  EXPECT_EQ(delta, D3DXVECTOR2(0.0f, 0.0f));
  // No movement in the next frame: the drag does not fire, the query reports nothing.
  mapper.Update();
  EXPECT_FALSE(Flag(25));
  EXPECT_FALSE(mapper.QueryAction(25, &pos, &delta));
  EXPECT_EQ(pos, D3DXVECTOR2(0.0f, 0.0f));
}

TEST_F(InputMapperTest, WheelNotchesAreScaledAndTakenOnce) {
  Mouse(WM_LBUTTONDOWN, 7, 9, MK_LBUTTON);
  Mouse(WM_LBUTTONUP, 7, 9);
  mapper.HandleMessage(nullptr, WM_MOUSEWHEEL, MAKEWPARAM(0, 240), MAKELPARAM(500, 600));
  mapper.Update();
  EXPECT_TRUE(Flag(25));
  D3DXVECTOR2 pos, delta;
  EXPECT_TRUE(mapper.QueryAction(25, &pos, &delta));
  EXPECT_EQ(delta, D3DXVECTOR2(0.0f, 8.0f));
  EXPECT_EQ(pos, D3DXVECTOR2(7.0f, 9.0f));  // the press position, not the wheel's
  EXPECT_FALSE(mapper.QueryAction(25, &pos, &delta));

  mapper.HandleMessage(nullptr, WM_MOUSEWHEEL, MAKEWPARAM(0, -120), 0);
  mapper.Update();
  EXPECT_TRUE(mapper.QueryAction(25, &pos, &delta));
  EXPECT_FLOAT_EQ(delta.y, -4.0f);
  // Shift held on the wheel: the mask differs, the wheel binding stays quiet.
  mapper.HandleMessage(nullptr, WM_MOUSEWHEEL, MAKEWPARAM(MK_SHIFT, 120), 0);
  mapper.Update();
  EXPECT_FALSE(Flag(25));
}

TEST_F(InputMapperTest, DoubleClickAndCursorLeave) {
  EXPECT_EQ(mapper.CursorPosition(), D3DXVECTOR2(-1.0f, -1.0f));
  Mouse(WM_LBUTTONDBLCLK, 20, 30, MK_LBUTTON);
  EXPECT_EQ(mapper.CursorPosition(), D3DXVECTOR2(20.0f, 30.0f));
  EXPECT_EQ(GetCapture(), nullptr);  // a double click does not capture
  mapper.Update();
  EXPECT_TRUE(Flag(41));
  D3DXVECTOR2 pos, delta;
  EXPECT_TRUE(mapper.QueryAction(41, &pos, &delta));
  EXPECT_EQ(pos, D3DXVECTOR2(20.0f, 30.0f));
  mapper.Update();
  EXPECT_FALSE(Flag(41));
  EXPECT_TRUE(mapper.HandleMessage(nullptr, WM_MOUSELEAVE, 0, 0));
  EXPECT_EQ(mapper.CursorPosition(), D3DXVECTOR2(-1.0f, -1.0f));
  // Negative client coordinates (captured pointer outside the window) stay signed.
  Mouse(WM_MOUSEMOVE, -5, -7);
  EXPECT_EQ(mapper.CursorPosition(), D3DXVECTOR2(-5.0f, -7.0f));
}

TEST_F(InputMapperTest, ButtonDownCapturesAndResetClearsState) {
  HWND window = reinterpret_cast<HWND>(0x1234);
  mapper.HandleMessage(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1, 1));
  EXPECT_EQ(GetCapture(), window);
  Key(VK_LEFT, true);
  mapper.Update();
  EXPECT_TRUE(Flag(3));
  mapper.Reset();
  for (bool f : mapper.m_boActionFlags) EXPECT_FALSE(f);
  mapper.Update();
  EXPECT_FALSE(Flag(3));   // current was cleared
  EXPECT_FALSE(Flag(31));  // no button down, nothing moved
  ReleaseCapture();
}

TEST_F(InputMapperTest, HandleMessageResultAndUnsetSlots) {
  EXPECT_TRUE(mapper.HandleMessage(nullptr, WM_KEYDOWN, 'X', 0));
  EXPECT_TRUE(mapper.HandleMessage(nullptr, WM_KEYUP, 'X', 0));
  EXPECT_FALSE(mapper.HandleMessage(nullptr, WM_MOUSEMOVE, 0, 0));
  EXPECT_FALSE(mapper.HandleMessage(nullptr, WM_CHAR, 'x', 0));
  const int n = mapper.BindingCount();
  mapper.SetBinding(n + 2, 60, 0, 'P', 0, 1.0f);
  EXPECT_EQ(mapper.BindingCount(), n + 3);
  EXPECT_EQ(mapper.Binding(n).mode, 9u);
  EXPECT_EQ(mapper.Binding(n + 2).action, 60u);
}

}  // namespace
