/*
 * Tests the emulated user-input state: the key table behind GetKeyState, mouse capture with its
 * hook, the LPARAM and WPARAM helper macros, and MessageBoxW with its capture and display hooks.
 * The key table and the hooks are shared process state. Key tests therefore start with
 * ReleaseAllKeys, and hook tests clear their hooks before checking what was recorded.
 */
#include "platform/win32/win_user.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/win32/message_box.h"

namespace {

TEST(KeyTable, SidedModifiersDriveTheGenericKey) {
  qv::ReleaseAllKeys();
  // A negative GetKeyState means held. The generic VK_SHIFT stays held while either sided key is
  // held.
  EXPECT_GE(GetKeyState(VK_SHIFT), 0);
  qv::SetKeyTableState(VK_LSHIFT, true);
  qv::SetKeyTableState(VK_RSHIFT, true);
  EXPECT_LT(GetKeyState(VK_SHIFT), 0);
  qv::SetKeyTableState(VK_LSHIFT, false);
  EXPECT_LT(GetKeyState(VK_SHIFT), 0);  // the right one is still held
  qv::SetKeyTableState(VK_RSHIFT, false);
  EXPECT_GE(GetKeyState(VK_SHIFT), 0);

  struct Pair {
    int sided, generic;
  };
  for (Pair p : {Pair{VK_RCONTROL, VK_CONTROL}, Pair{VK_LMENU, VK_MENU}}) {
    qv::SetKeyTableState(p.sided, true);
    EXPECT_LT(GetKeyState(p.generic), 0);
    qv::SetKeyTableState(p.sided, false);
    EXPECT_GE(GetKeyState(p.generic), 0);
  }
}

TEST(KeyTable, ToggleBitFlipsOncePerPressNotPerRepeat) {
  qv::ReleaseAllKeys();
  const int before = GetKeyState(VK_CAPITAL) & 1;
  qv::SetKeyTableState(VK_CAPITAL, true);
  // A second press without a release is auto-repeat and must not flip the toggle bit again. The
  // release leaves the bit as it is.
  qv::SetKeyTableState(VK_CAPITAL, true);  // auto-repeat
  EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, before ^ 1);
  qv::SetKeyTableState(VK_CAPITAL, false);
  EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, before ^ 1);
  qv::ReleaseAllKeys();
  // Codes outside 0 to 255 read as 0.
  EXPECT_EQ(GetKeyState(-1), 0);
  EXPECT_EQ(GetKeyState(256), 0);
}

// The hook lambda captures nothing, so its calls are kept in a global.
std::vector<std::pair<HWND, bool>> g_captureCalls;

TEST(MouseCapture, RecordsTheWindowAndCallsTheHook) {
  qv::SetCaptureHook([](HWND w, bool c) { g_captureCalls.emplace_back(w, c); });
  HWND a = reinterpret_cast<HWND>(0x10);
  EXPECT_EQ(SetCapture(a), nullptr);
  EXPECT_EQ(GetCapture(), a);
  // SetCapture returns the previous capture. Setting the same window again still calls the hook,
  // so with the one release there are three calls.
  EXPECT_EQ(SetCapture(a), a);
  EXPECT_TRUE(ReleaseCapture());
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_TRUE(ReleaseCapture());  // nothing captured: no hook call
  qv::SetCaptureHook(nullptr);
  ASSERT_EQ(g_captureCalls.size(), 3u);
  EXPECT_EQ(g_captureCalls[2], std::make_pair(a, false));
}

TEST(WindowMessages, ParameterHelpers) {
  // The macros must sign-extend each 16-bit half, so -3 and -240 survive the round trip.
  const LPARAM l = MAKELPARAM(-3, 700);
  EXPECT_EQ(GET_X_LPARAM(l), -3);
  EXPECT_EQ(GET_Y_LPARAM(l), 700);
  const WPARAM w = MAKEWPARAM(MK_SHIFT | MK_LBUTTON, -240);
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(w), -240);
  EXPECT_EQ(GET_KEYSTATE_WPARAM(w), MK_SHIFT | MK_LBUTTON);
}

struct Box {
  std::u16string text, caption;
  UINT type;
};

TEST(MessageBox, CapturedBoxesAnswerOkAndWriteOneLine) {
  std::vector<Box> boxes;
  qv::SetMessageBoxCapture(
      [](const std::u16string& t, const std::u16string& c, UINT type, void* user) {
        static_cast<std::vector<Box>*>(user)->push_back({t, c, type});
      },
      &boxes);
  testing::internal::CaptureStderr();
  // Each box answers IDOK and writes one stderr line in the form "MessageBox [caption]: text".
  // Newlines in the text become spaces, a null caption prints as empty, and the UTF-16 is written
  // as UTF-8.
  EXPECT_EQ(MessageBoxW(nullptr, u"No compatible device.\nCheck the drivers.", u"Warning", MB_OK), IDOK);
  EXPECT_EQ(MessageBoxW(nullptr, u"Caf\u00e9 \U0001F600", nullptr, MB_OK | MB_ICONERROR), IDOK);
  const std::string err = testing::internal::GetCapturedStderr();
  qv::SetMessageBoxCapture(nullptr, nullptr);
  EXPECT_EQ(err,
            "MessageBox [Warning]: No compatible device. Check the drivers.\n"
            "MessageBox []: Caf\xc3\xa9 \xf0\x9f\x98\x80\n");
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].caption, u"Warning");
  EXPECT_EQ(boxes[1].caption, u"");
  EXPECT_EQ(boxes[1].type, MB_OK | MB_ICONERROR);
}

TEST(MessageBox, DisplayHookGetsUtf8UnlessCaptured) {
  // Static because the display lambda captures nothing and still has to reach it.
  static std::string shown;
  qv::SetMessageBoxDisplay([](const std::string& t, const std::string& c, UINT) { shown = c + "|" + t; });
  testing::internal::CaptureStderr();
  MessageBoxW(nullptr, u"FINAL FAIL", nullptr, MB_OK);
  EXPECT_EQ(shown, "|FINAL FAIL");
  qv::SetMessageBoxCapture([](const std::u16string&, const std::u16string&, UINT, void*) {}, nullptr);
  // While a capture is set the display hook is not called, so shown keeps the earlier box.
  MessageBoxW(nullptr, nullptr, u"x", MB_OK);
  qv::SetMessageBoxCapture(nullptr, nullptr);
  qv::SetMessageBoxDisplay(nullptr);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(shown, "|FINAL FAIL");
}

}  // namespace
