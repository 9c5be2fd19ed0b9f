#include "platform/dxut/sdl_messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using qv::SdlMessageTranslator;
using qv::WindowMessage;

SDL_Event KeyEvent(bool down, SDL_Keycode sym, SDL_Scancode sc, bool repeat = false) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.windowID = 7;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.repeat = repeat ? 1 : 0;
  e.key.keysym.sym = sym;
  e.key.keysym.scancode = sc;
  return e;
}

SDL_Event Button(bool down, int button, int x, int y, uint32_t ms) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.windowID = 7;
  e.button.timestamp = ms;
  e.button.button = static_cast<Uint8>(button);
  e.button.x = x;
  e.button.y = y;
  return e;
}

SDL_Event Text(const char* utf8) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  e.text.windowID = 7;
  std::strncpy(e.text.text, utf8, sizeof(e.text.text) - 1);
  return e;
}

SDL_Event WindowEvent(Uint8 event, uint32_t window = 7) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = window;
  e.window.event = event;
  return e;
}

class TranslatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qv::ReleaseAllKeys();
    t.SetWindowId(7);
  }
  void TearDown() override { qv::ReleaseAllKeys(); }

  std::vector<WindowMessage> Run(const SDL_Event& e) {
    WindowMessage out[SdlMessageTranslator::kMaxMessages];
    const int n = t.Translate(e, out);
    return std::vector<WindowMessage>(out, out + n);
  }

  SdlMessageTranslator t;
};

TEST(VirtualKeys, TableOfTheKeysTheProgramUses) {
  struct Case {
    SDL_Keycode sym;
    SDL_Scancode sc;
    int vk;
  };
  const Case cases[] = {
      {SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, VK_ESCAPE},   {SDLK_F1, SDL_SCANCODE_F1, VK_F1},
      {SDLK_F12, SDL_SCANCODE_F12, VK_F12},            {SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, VK_PRIOR},
      {SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, VK_NEXT}, {SDLK_HOME, SDL_SCANCODE_HOME, VK_HOME},
      {SDLK_END, SDL_SCANCODE_END, VK_END},            {SDLK_LEFT, SDL_SCANCODE_LEFT, VK_LEFT},
      {SDLK_RIGHT, SDL_SCANCODE_RIGHT, VK_RIGHT},      {SDLK_UP, SDL_SCANCODE_UP, VK_UP},
      {SDLK_DOWN, SDL_SCANCODE_DOWN, VK_DOWN},         {SDLK_DELETE, SDL_SCANCODE_DELETE, VK_DELETE},
      {SDLK_0, SDL_SCANCODE_0, '0'},                   {SDLK_7, SDL_SCANCODE_7, '7'},
      {SDLK_a, SDL_SCANCODE_A, 'A'},                   {SDLK_z, SDL_SCANCODE_Z, 'Z'},
      {SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, VK_LSHIFT},   {SDLK_RCTRL, SDL_SCANCODE_RCTRL, VK_RCONTROL},
      {SDLK_LALT, SDL_SCANCODE_LALT, VK_LMENU},        {SDLK_RETURN, SDL_SCANCODE_RETURN, VK_RETURN},
      {SDLK_SPACE, SDL_SCANCODE_SPACE, VK_SPACE},      {SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, VK_BACK},
      {SDLK_TAB, SDL_SCANCODE_TAB, VK_TAB},
      // A non-Latin layout: the letter's position decides.
      {0x0444, SDL_SCANCODE_A, 'A'},                   {SDLK_MENU, SDL_SCANCODE_MENU, 0},
  };
  for (const Case& c : cases) {
    SDL_Keysym k{};
    k.sym = c.sym;
    k.scancode = c.sc;
    EXPECT_EQ(qv::VirtualKeyFromSdl(k), c.vk) << SDL_GetScancodeName(c.sc);
  }
}

TEST_F(TranslatorTest, ShiftedLetterGivesKeyDownThenCharWithTheKeyTableAlreadySet) {
  auto m = Run(KeyEvent(true, SDLK_LSHIFT, SDL_SCANCODE_LSHIFT));
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].message, WM_KEYDOWN);
  EXPECT_EQ(m[0].wParam, static_cast<WPARAM>(VK_SHIFT));  // generic code, as Win32 reports it
  EXPECT_LT(GetKeyState(VK_SHIFT), 0);
  m = Run(KeyEvent(true, SDLK_a, SDL_SCANCODE_A));
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].wParam, static_cast<WPARAM>('A'));
  EXPECT_EQ(m[0].lParam & (1 << 30), 0);
  m = Run(Text("A"));
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].message, WM_CHAR);
  EXPECT_EQ(m[0].wParam, static_cast<WPARAM>('A'));
  m = Run(KeyEvent(true, SDLK_a, SDL_SCANCODE_A, true));  // auto-repeat: another key down
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].message, WM_KEYDOWN);
  EXPECT_NE(m[0].lParam & (1 << 30), 0);
  m = Run(KeyEvent(false, SDLK_a, SDL_SCANCODE_A));
  EXPECT_EQ(m[0].message, WM_KEYUP);
  Run(KeyEvent(false, SDLK_LSHIFT, SDL_SCANCODE_LSHIFT));
  EXPECT_GE(GetKeyState(VK_SHIFT), 0);
}

TEST_F(TranslatorTest, ControlCharactersAndAltKeys) {
  auto m = Run(KeyEvent(true, SDLK_RETURN, SDL_SCANCODE_RETURN));
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[1].message, WM_CHAR);
  EXPECT_EQ(m[1].wParam, 0x0Du);
  m = Run(KeyEvent(true, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE));
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[1].wParam, 0x08u);
  m = Run(KeyEvent(true, SDLK_LEFT, SDL_SCANCODE_LEFT));
  EXPECT_EQ(m.size(), 1u);  // no character for an arrow

  Run(KeyEvent(true, SDLK_LCTRL, SDL_SCANCODE_LCTRL));
  m = Run(KeyEvent(true, SDLK_c, SDL_SCANCODE_C));
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].message, WM_KEYDOWN);
  EXPECT_EQ(m[1].wParam, 3u);  // Ctrl+C
  Run(KeyEvent(false, SDLK_LCTRL, SDL_SCANCODE_LCTRL));

  m = Run(KeyEvent(true, SDLK_LALT, SDL_SCANCODE_LALT));
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].message, WM_SYSKEYDOWN);
  EXPECT_EQ(m[0].wParam, static_cast<WPARAM>(VK_MENU));
  m = Run(KeyEvent(true, SDLK_RETURN, SDL_SCANCODE_RETURN));
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].message, WM_SYSKEYDOWN);
  EXPECT_NE(m[0].lParam & (1 << 29), 0);
  EXPECT_TRUE(Run(Text("x")).empty());
  m = Run(KeyEvent(false, SDLK_LALT, SDL_SCANCODE_LALT));
  EXPECT_EQ(m[0].message, WM_SYSKEYUP);
}

TEST_F(TranslatorTest, TextBeyondTheBasicPlaneBecomesSurrogatePairs) {
  auto m = Run(Text("\xc3\xa9\xf0\x9f\x98\x80"));
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].wParam, 0xE9u);
  EXPECT_EQ(m[1].wParam, 0xD83Du);
  EXPECT_EQ(m[2].wParam, 0xDE00u);
}

TEST_F(TranslatorTest, MouseMessagesCarryClientPointAndKeyFlags) {
  auto m = Run(Button(true, SDL_BUTTON_LEFT, 30, 40, 1000));
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].message, WM_LBUTTONDOWN);
  EXPECT_EQ(m[0].wParam, MK_LBUTTON);
  EXPECT_EQ(GET_X_LPARAM(m[0].lParam), 30);
  EXPECT_EQ(GET_Y_LPARAM(m[0].lParam), 40);
  EXPECT_LT(GetKeyState(VK_LBUTTON), 0);

  qv::SetKeyTableState(VK_RCONTROL, true);
  SDL_Event move{};
  move.type = SDL_MOUSEMOTION;
  move.motion.windowID = 7;
  move.motion.x = -4;  // captured pointer outside the window
  move.motion.y = 50;
  m = Run(move);
  EXPECT_EQ(m[0].message, WM_MOUSEMOVE);
  EXPECT_EQ(m[0].wParam, MK_LBUTTON | MK_CONTROL);
  EXPECT_EQ(GET_X_LPARAM(m[0].lParam), -4);
  m = Run(Button(false, SDL_BUTTON_LEFT, -4, 50, 1100));
  EXPECT_EQ(m[0].message, WM_LBUTTONUP);
  EXPECT_EQ(m[0].wParam, MK_CONTROL);
  qv::SetKeyTableState(VK_RCONTROL, false);

  EXPECT_TRUE(Run(Button(true, SDL_BUTTON_X1, 0, 0, 2000)).empty());
}

TEST_F(TranslatorTest, DoubleClicksWithin500MsAnd2Pixels) {
  struct Case {
    int button2;
    int dx;
    uint32_t dt;
    UINT second;
  };
  const Case cases[] = {
      {SDL_BUTTON_LEFT, 2, 500, WM_LBUTTONDBLCLK}, {SDL_BUTTON_LEFT, 3, 100, WM_LBUTTONDOWN},
      {SDL_BUTTON_LEFT, 0, 501, WM_LBUTTONDOWN},   {SDL_BUTTON_RIGHT, 0, 100, WM_RBUTTONDOWN},
  };
  uint32_t ms = 10000;
  for (const Case& c : cases) {
    t.Reset();
    Run(Button(true, SDL_BUTTON_LEFT, 100, 100, ms));
    Run(Button(false, SDL_BUTTON_LEFT, 100, 100, ms + 20));
    auto m = Run(Button(true, c.button2, 100 + c.dx, 100, ms + c.dt));
    EXPECT_EQ(m[0].message, c.second) << c.dx << " " << c.dt;
    Run(Button(false, c.button2, 100 + c.dx, 100, ms + c.dt + 20));
    ms += 5000;
  }
  // A third quick press starts a new sequence, the fourth completes it.
  t.Reset();
  const UINT expected[] = {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_LBUTTONDOWN, WM_LBUTTONDBLCLK};
  for (int i = 0; i < 4; ++i) {
    auto m = Run(Button(true, SDL_BUTTON_LEFT, 5, 5, ms + 100 * i));
    EXPECT_EQ(m[0].message, expected[i]) << i;
    Run(Button(false, SDL_BUTTON_LEFT, 5, 5, ms + 100 * i + 10));
  }
}

TEST_F(TranslatorTest, WheelInUnitsOf120WithScreenCoordinates) {
  t.SetClientOrigin(200, 100);
  SDL_Event move{};
  move.type = SDL_MOUSEMOTION;
  move.motion.windowID = 7;
  move.motion.x = 10;
  move.motion.y = 20;
  Run(move);
  SDL_Event w{};
  w.type = SDL_MOUSEWHEEL;
  w.wheel.windowID = 7;
  w.wheel.y = 2;
  auto m = Run(w);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].message, WM_MOUSEWHEEL);
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(m[0].wParam), 240);
  EXPECT_EQ(GET_X_LPARAM(m[0].lParam), 210);
  EXPECT_EQ(GET_Y_LPARAM(m[0].lParam), 120);
  w.wheel.y = 1;
  w.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
  m = Run(w);
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(m[0].wParam), -120);
  w.wheel.y = 0;
  w.wheel.x = 1;  // horizontal only
  EXPECT_TRUE(Run(w).empty());
}

// Where SDL counts the window in larger units than the drawable has pixels, every mouse
// position is given in pixels, as the back buffer and the GUI count them.
TEST_F(TranslatorTest, MousePositionsInDrawablePixels) {
  struct Case {
    double scaleX, scaleY;
    int x, y;            // SDL's window units
    int pixelX, pixelY;  // expected client point
  };
  const Case cases[] = {
      {1.0, 1.0, 10, 20, 10, 20},
      {2.0, 2.0, 10, 20, 20, 40},
      {2.0, 2.0, -4, 50, -8, 100},  // captured pointer outside the window
      {1.5, 1.25, 3, 5, 4, 6},      // a unit's first pixel
      {0.0, -1.0, 10, 20, 10, 20},  // no usable scale: none
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.scaleX << "x" << c.scaleY << " at " << c.x << "," << c.y);
    t.Reset();
    t.SetPixelScale(c.scaleX, c.scaleY);
    t.SetClientOrigin(100, 50);
    SDL_Event move{};
    move.type = SDL_MOUSEMOTION;
    move.motion.windowID = 7;
    move.motion.x = c.x;
    move.motion.y = c.y;
    auto m = Run(move);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(GET_X_LPARAM(m[0].lParam), c.pixelX);
    EXPECT_EQ(GET_Y_LPARAM(m[0].lParam), c.pixelY);
    for (bool down : {true, false}) {
      m = Run(Button(down, SDL_BUTTON_LEFT, c.x, c.y, 1000));
      ASSERT_EQ(m.size(), 1u);
      EXPECT_EQ(GET_X_LPARAM(m[0].lParam), c.pixelX);
      EXPECT_EQ(GET_Y_LPARAM(m[0].lParam), c.pixelY);
    }
    // The wheel's screen point: the client origin in the same pixels, plus the client point.
    SDL_Event w{};
    w.type = SDL_MOUSEWHEEL;
    w.wheel.windowID = 7;
    w.wheel.y = 1;
    m = Run(w);
    ASSERT_EQ(m.size(), 1u);
    const double sx = c.scaleX > 0 ? c.scaleX : 1.0, sy = c.scaleY > 0 ? c.scaleY : 1.0;
    EXPECT_EQ(GET_X_LPARAM(m[0].lParam), static_cast<int>(100 * sx) + c.pixelX);
    EXPECT_EQ(GET_Y_LPARAM(m[0].lParam), static_cast<int>(50 * sy) + c.pixelY);
  }
}

TEST_F(TranslatorTest, LeaveCloseAndOtherWindows) {
  auto m = Run(WindowEvent(SDL_WINDOWEVENT_LEAVE));
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].message, WM_MOUSELEAVE);
  m = Run(WindowEvent(SDL_WINDOWEVENT_CLOSE));
  EXPECT_EQ(m[0].message, WM_CLOSE);
  EXPECT_TRUE(Run(WindowEvent(SDL_WINDOWEVENT_CLOSE, 8)).empty());
  EXPECT_TRUE(Run(WindowEvent(SDL_WINDOWEVENT_ENTER)).empty());
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  m = Run(quit);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].message, WM_CLOSE);
}

}  // namespace
