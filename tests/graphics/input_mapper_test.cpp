#include "graphics/input_mapper.h"

#include <gtest/gtest.h>

#include <vector>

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

// Messages that all arrive between two frames, and the actions each following frame fires.
// Key messages: x = virtual key; the key table follows each message as the window layer's does.
struct Sent {
  UINT message;
  int x, y;
  WPARAM keys;
};
Sent Down(int vk) { return {WM_KEYDOWN, vk, 0, 0}; }
Sent Up(int vk) { return {WM_KEYUP, vk, 0, 0}; }

struct QuickInputCase {
  const char* name;
  std::vector<Sent> sent;
  std::vector<std::vector<int>> frames;  // the fired actions of each Update, in action order
};

TEST_F(InputMapperTest, MessagesBetweenTwoFramesReachTheActionsAtMostOneFrameApart) {
  const QuickInputCase cases[] = {
      {"escape tap: the release in the next frame", {Down(VK_ESCAPE), Up(VK_ESCAPE)}, {{}, {1}, {}}},
      {"two escape taps: one per two frames",
       {Down(VK_ESCAPE), Up(VK_ESCAPE), Down(VK_ESCAPE), Up(VK_ESCAPE)},
       {{}, {1}, {}, {1}, {}}},
      {"F1 tap: pressed in the first frame", {Down(VK_F1), Up(VK_F1)}, {{2}, {}, {}}},
      {"quick ctrl+Z", {Down(VK_LCONTROL), Down('Z'), Up('Z'), Up(VK_LCONTROL)}, {{16}, {}, {}}},
      // The second Z waits two frames; ctrl counts as it was when it arrived.
      {"ctrl+Z twice, ctrl released before the second is evaluated",
       {Down(VK_LCONTROL), Down('Z'), Up('Z'), Down('Z'), Up('Z'), Up(VK_LCONTROL)},
       {{16}, {}, {16}, {}}},
      {"arrow pressed, let go and pressed again", {Down(VK_LEFT), Up(VK_LEFT), Down(VK_LEFT)}, {{3}, {}, {3}, {3}}},
      {"click", {{WM_LBUTTONDOWN, 100, 100, MK_LBUTTON}, {WM_LBUTTONUP, 103, 100, 0}}, {{30}, {32, 40}, {}}},
      {"press and release 4 pixels apart: no click",
       {{WM_LBUTTONDOWN, 100, 100, MK_LBUTTON}, {WM_LBUTTONUP, 104, 100, 0}},
       {{30}, {32}, {}}},
      {"drag and release",
       {{WM_LBUTTONDOWN, 10, 10, MK_LBUTTON},
        {WM_MOUSEMOVE, 20, 10, MK_LBUTTON},
        {WM_MOUSEMOVE, 30, 15, MK_LBUTTON},
        {WM_LBUTTONUP, 30, 15, 0},
        {WM_MOUSEMOVE, 40, 15, 0}},
       {{30, 31}, {32}, {}}},
      {"double click: press, click, double click, release",
       {{WM_LBUTTONDOWN, 5, 5, MK_LBUTTON},
        {WM_LBUTTONUP, 5, 5, 0},
        {WM_LBUTTONDBLCLK, 5, 5, MK_LBUTTON},
        {WM_LBUTTONUP, 5, 5, 0}},
       {{30}, {32, 40}, {41}, {}}},
      {"two left clicks",
       {{WM_LBUTTONDOWN, 5, 5, MK_LBUTTON},
        {WM_LBUTTONUP, 5, 5, 0},
        {WM_LBUTTONDOWN, 50, 5, MK_LBUTTON},
        {WM_LBUTTONUP, 50, 5, 0}},
       {{30}, {32, 40}, {30}, {32, 40}, {}}},
      {"right click", {{WM_RBUTTONDOWN, 5, 5, MK_RBUTTON}, {WM_RBUTTONUP, 5, 5, 0}}, {{36}, {38}, {}}},
      // The wheel is taken at once; a key after a held release keeps its order.
      {"wheel and key after a click",
       {{WM_LBUTTONDOWN, 5, 5, MK_LBUTTON},
        {WM_LBUTTONUP, 5, 5, 0},
        {WM_MOUSEWHEEL, 120, 0, 0},
        Down(VK_F1)},
       {{25, 30}, {2, 32, 40}, {}}},
  };
  for (const QuickInputCase& c : cases) {
    SCOPED_TRACE(c.name);
    mapper.Reset();
    qv::ReleaseAllKeys();
    for (const Sent& m : c.sent) {
      if (m.message == WM_KEYDOWN || m.message == WM_KEYUP) {
        Key(m.x, m.message == WM_KEYDOWN);
      } else if (m.message == WM_MOUSEWHEEL) {
        mapper.HandleMessage(nullptr, m.message, MAKEWPARAM(m.keys, m.x), 0);
      } else {
        Mouse(m.message, m.x, m.y, m.keys);
      }
    }
    for (size_t f = 0; f < c.frames.size(); ++f) {
      mapper.Update();
      std::vector<int> fired;
      for (int a = 0; a < InputMapper::kActionCount; ++a) {
        if (!Flag(a)) continue;
        fired.push_back(a);
        D3DXVECTOR2 pos, delta;
        mapper.QueryAction(static_cast<uint32_t>(a), &pos, &delta);  // takes drag and wheel amounts
      }
      EXPECT_EQ(fired, c.frames[f]) << "frame " << f;
    }
    EXPECT_EQ(mapper.HeldCount(), 0);
  }
  ReleaseCapture();
}

TEST_F(InputMapperTest, HeldBackReleaseKeepsThePressAndReleasePositions) {
  Mouse(WM_LBUTTONDOWN, 10, 20, MK_LBUTTON);
  Mouse(WM_MOUSEMOVE, 16, 28, MK_LBUTTON);
  Mouse(WM_LBUTTONUP, 16, 28);
  EXPECT_EQ(GetCapture(), nullptr);  // capture follows the window system at once
  EXPECT_EQ(mapper.CursorPosition(), D3DXVECTOR2(16.0f, 28.0f));
  mapper.Update();
  D3DXVECTOR2 pos, delta;
  EXPECT_TRUE(mapper.QueryAction(30, &pos, &delta));
  EXPECT_EQ(pos, D3DXVECTOR2(10.0f, 20.0f));
  EXPECT_TRUE(mapper.QueryAction(31, &pos, &delta));
  EXPECT_EQ(delta, D3DXVECTOR2(6.0f, 8.0f));
  mapper.Update();
  EXPECT_TRUE(mapper.QueryAction(32, &pos, &delta));
  EXPECT_EQ(pos, D3DXVECTOR2(16.0f, 28.0f));
  EXPECT_FALSE(Flag(40));  // 10 pixels: a drag, not a click
}

TEST_F(InputMapperTest, ResetDropsHeldBackMessages) {
  Key(VK_ESCAPE, true);
  Key(VK_ESCAPE, false);
  Mouse(WM_LBUTTONDOWN, 5, 5, MK_LBUTTON);
  EXPECT_EQ(mapper.HeldCount(), 2);
  mapper.Reset();
  EXPECT_EQ(mapper.HeldCount(), 0);
  for (int i = 0; i < 3; ++i) {
    mapper.Update();
    for (bool f : mapper.m_boActionFlags) EXPECT_FALSE(f);
  }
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
