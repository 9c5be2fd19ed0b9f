/*
 * Checks AppBase against a fake framework and a fake font and sprite. MakeFake fills a
 * qv::AppFramework with capture-less lambdas that log each call into g_log and keep the device and
 * frame callbacks in g_fake. createDevice and mainLoop then play those callbacks back as a run
 * would: accept, modify, created, reset, then moves and renders until the frame count runs out or
 * FakeShutdown runs. TestApp logs each override, so each test compares g_log with the expected
 * order of events. All of this state is global, so the fixture resets it before each test and
 * detaches the framework afterwards.
 */
#include "app/app_base.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/message_box.h"

namespace {

// Every fake, framework lambda and TestApp override appends one entry here in call order. The
// fixture clears it before each test.
std::vector<std::string> g_log;

// ---- Fake font and sprite: count what AppBase does with them ----

struct FakeFont : ID3DXFont {
  // refs starts at 1 as if the object had just been created. Release only counts down and never
  // frees, so a test can read 0 once the base class has let go of it.
  int refs = 1, lost = 0, reset = 0;
  std::vector<std::string> lines;
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT GetDevice(LPDIRECT3DDEVICE9*) override { return E_NOTIMPL; }
  HRESULT GetDescW(D3DXFONT_DESCW*) override { return E_NOTIMPL; }
  // Records each drawn line as "left,top colour" plus whether a sprite was passed. The 15 returned
  // stands for the drawn text's height.
  INT DrawTextW(LPD3DXSPRITE sprite, LPCWSTR, INT, RECT* rect, DWORD, D3DCOLOR colour) override {
    lines.push_back(std::to_string(rect->left) + "," + std::to_string(rect->top) + " " +
                    std::to_string(colour) + (sprite ? " sprite" : " alone"));
    return 15;
  }
  // Counts every lost notice, so a repeated OnLostDevice on the base class shows up as a second
  // count.
  HRESULT OnLostDevice() override { return ++lost, S_OK; }
  HRESULT OnResetDevice() override { return ++reset, S_OK; }
};

struct FakeSprite : ID3DXSprite {
  int refs = 1, begun = 0, ended = 0;
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT GetDevice(LPDIRECT3DDEVICE9*) override { return E_NOTIMPL; }
  HRESULT GetTransform(D3DXMATRIX*) override { return E_NOTIMPL; }
  HRESULT SetTransform(const D3DXMATRIX*) override { return E_NOTIMPL; }
  HRESULT Begin(DWORD) override { return ++begun, S_OK; }
  HRESULT Draw(LPDIRECT3DTEXTURE9, const RECT*, const D3DXVECTOR3*, const D3DXVECTOR3*, D3DCOLOR) override {
    return S_OK;
  }
  HRESULT Flush() override { return S_OK; }
  HRESULT End() override { return ++ended, S_OK; }
  HRESULT OnLostDevice() override { return S_OK; }
  HRESULT OnResetDevice() override { return S_OK; }
};

// ---- The application under test: logs every operation, keeps the base behaviour for
// the device operations that release things ----

class TestApp : public AppBase {
 public:
  HRESULT createResult = S_OK;
  HRESULT resetResult = S_OK;
  // -1 never equals a frame count, so by default the application never asks for a shutdown.
  int quitAtFrame = -1;  // frame move number that calls the framework's shutdown
  int frames = 0;
  LRESULT msgResult = 0;
  HRESULT acceptResult = S_OK;

  LRESULT MsgProc(HWND, UINT message, WPARAM, LPARAM) override {
    g_log.push_back("MsgProc " + std::to_string(message));
    return msgResult;
  }
  HRESULT Init() override { return g_log.push_back("Init"), S_OK; }
  HRESULT OnCreateDevice() override { return g_log.push_back("Create"), createResult; }
  HRESULT OnResetDevice() override { return g_log.push_back("Reset"), resetResult; }
  HRESULT OnFrameMove() override;
  HRESULT OnFrameRender() override { return g_log.push_back("Render"), S_OK; }
  // Lost and destroyed log and then run the base behaviour, so the statistics sprite and font are
  // really released.
  HRESULT OnLostDevice() override {
    g_log.push_back("Lost");
    return AppBase::OnLostDevice();
  }
  HRESULT OnDestroyDevice() override {
    g_log.push_back("Destroy");
    return AppBase::OnDestroyDevice();
  }
  HRESULT Exit() override { return g_log.push_back("Exit"), S_OK; }
  // The accept callback treats any result other than S_OK as a rejected format.
  HRESULT IsDeviceAcceptable(D3DCAPS9*, bool, D3DFORMAT, D3DFORMAT) override { return acceptResult; }
  TextureDeviceCache* GetTextureDeviceCache() override { return nullptr; }
  TechniqueCache* GetTechniqueCache() override { return nullptr; }
  FontCache* GetFontCache() override { return nullptr; }
  EffectData* GetEffectData() override { return nullptr; }
};

// ---- Fake framework: keeps the callbacks and plays a run ----

struct Fake {
  // The callbacks AppBase registers. createDevice, FakeShutdown, mainLoop and some tests call them
  // directly.
  LPDXUTCALLBACKDEVICECREATED created = nullptr;
  LPDXUTCALLBACKDEVICERESET reset = nullptr;
  LPDXUTCALLBACKDEVICELOST lost = nullptr;
  LPDXUTCALLBACKDEVICEDESTROYED destroyed = nullptr;
  LPDXUTCALLBACKMSGPROC msgProc = nullptr;
  LPDXUTCALLBACKKEYBOARD keyboard = nullptr;
  LPDXUTCALLBACKFRAMERENDER render = nullptr;
  LPDXUTCALLBACKFRAMEMOVE move = nullptr;
  HRESULT windowResult = S_OK;
  bool acceptedFormat = false;
  bool shutdown = false;
  int exitCode = 0;
  // Upper bound on the frames mainLoop plays when no shutdown comes first.
  int loopFrames = 3;
} g_fake;

// The framework's shutdown: lost and destroyed through the callbacks, then no more frames.
void FakeShutdown(int code) {
  // Shutting down calls lost and then destroyed at once, before mainLoop sees the flag. Because
  // these calls go through the state-guarded callbacks, the device state drops to 0 here.
  g_log.push_back("fw:shutdown");
  g_fake.exitCode = code;
  g_fake.shutdown = true;
  g_fake.lost(nullptr);
  g_fake.destroyed(nullptr);
}

HRESULT TestApp::OnFrameMove() {
  g_log.push_back("Move");
  // The shutdown comes from inside a frame move, so mainLoop skips that frame's render.
  if (++frames == quitAtFrame) FakeShutdown(7);
  return S_OK;
}

qv::AppFramework MakeFake() {
  qv::AppFramework f;
  // Each setter only stores its callback. The frame-move setter also logs, which marks in g_log
  // the point where AppBase registered the callbacks.
  f.setCallbackDeviceCreated = [](LPDXUTCALLBACKDEVICECREATED cb, void*) { g_fake.created = cb; };
  f.setCallbackDeviceReset = [](LPDXUTCALLBACKDEVICERESET cb, void*) { g_fake.reset = cb; };
  f.setCallbackDeviceLost = [](LPDXUTCALLBACKDEVICELOST cb, void*) { g_fake.lost = cb; };
  f.setCallbackDeviceDestroyed = [](LPDXUTCALLBACKDEVICEDESTROYED cb, void*) { g_fake.destroyed = cb; };
  f.setCallbackMsgProc = [](LPDXUTCALLBACKMSGPROC cb, void*) { g_fake.msgProc = cb; };
  f.setCallbackKeyboard = [](LPDXUTCALLBACKKEYBOARD cb, void*) { g_fake.keyboard = cb; };
  f.setCallbackFrameRender = [](LPDXUTCALLBACKFRAMERENDER cb, void*) { g_fake.render = cb; };
  f.setCallbackFrameMove = [](LPDXUTCALLBACKFRAMEMOVE cb, void*) {
    g_fake.move = cb;
    g_log.push_back("fw:callbacks");
  };
  f.setCursorSettings = [](bool show, bool clip) {
    g_log.push_back(std::string("fw:cursor ") + (show ? "1" : "0") + (clip ? "1" : "0"));
  };
  // Logs the three flags as digits. The run test expects "001", that is, only the last flag set.
  f.init = [](bool parse, bool hotkeys, bool boxes) {
    g_log.push_back(std::string("fw:init ") + (parse ? "1" : "0") + (hotkeys ? "1" : "0") + (boxes ? "1" : "0"));
    return S_OK;
  };
  // Logs "title" only for the expected window title, and "default" only when both coordinates are
  // CW_USEDEFAULT.
  f.createWindow = [](LPCWSTR title, HINSTANCE, HICON, HMENU, int x, int y) {
    g_log.push_back("fw:window " + std::string(title == std::u16string(u"Kestrune Games (tm)") ? "title" : "?") +
                    (x == CW_USEDEFAULT && y == CW_USEDEFAULT ? " default" : " placed"));
    return g_fake.windowResult;
  };
  // Plays device creation in order: asks the accept callback about a fixed format pair, lets the
  // modify callback adjust the settings, then sends created and reset with an empty back-buffer
  // description. Each failure returns its own DXUTERR code, which Run turns into a device warning.
  f.createDevice = [](UINT adapter, bool windowed, int w, int h, LPDXUTCALLBACKISDEVICEACCEPTABLE accept,
                      LPDXUTCALLBACKMODIFYDEVICESETTINGS modify, void* user) -> HRESULT {
    g_log.push_back("fw:device " + std::to_string(adapter) + (windowed ? " windowed " : " full ") +
                    std::to_string(w) + "x" + std::to_string(h));
    D3DCAPS9 caps{};
    g_fake.acceptedFormat = accept(&caps, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, windowed, user);
    // A rejected format stops before any device event, so the log never shows Create.
    if (!g_fake.acceptedFormat) return DXUTERR_NOCOMPATIBLEDEVICES;
    DXUTDeviceSettings settings{};
    modify(&settings, &caps, user);
    D3DSURFACE_DESC bb{};
    if (FAILED(g_fake.created(nullptr, &bb, nullptr))) return DXUTERR_CREATINGDEVICEOBJECTS;
    if (FAILED(g_fake.reset(nullptr, &bb, nullptr))) return DXUTERR_RESETTINGDEVICEOBJECTS;
    return S_OK;
  };
  // Plays up to loopFrames move and render pairs. The check after the move skips the render of the
  // frame that shut down, and the loop condition stops all later frames.
  f.mainLoop = [](HACCEL) -> HRESULT {
    g_log.push_back("fw:loop");
    for (int i = 0; i < g_fake.loopFrames && !g_fake.shutdown; ++i) {
      g_fake.move(nullptr, 0.0, 0.0f, nullptr);
      if (g_fake.shutdown) break;
      g_fake.render(nullptr, 0.0, 0.0f, nullptr);
    }
    g_log.push_back("fw:loop ended");
    return S_OK;
  };
  // Run's result in the shutdown case comes from here, for example 7 from TestApp. With no
  // shutdown it stays 0.
  f.getExitCode = [] { return g_fake.exitCode; };
  return f;
}

struct Box {
  std::u16string text, caption;
};
std::vector<Box> g_boxes;

class AppBaseTest : public ::testing::Test {
 protected:
  // Capture-less lambdas and free functions can reach only global state, so every global is put
  // back to its start value here.
  void SetUp() override {
    g_log.clear();
    g_boxes.clear();
    g_fake = Fake{};
    qv::SetAppDeviceState(0);
    framework = MakeFake();
    qv::SetAppFramework(&framework);
    // Message boxes land in g_boxes instead of appearing on screen.
    qv::SetMessageBoxCapture(
        [](const std::u16string& t, const std::u16string& c, UINT, void*) { g_boxes.push_back({t, c}); }, nullptr);
  }
  void TearDown() override {
    // Detaches the fake framework and the capture and puts the state back to 0, so no later test
    // sees this test's framework or device state.
    qv::SetAppFramework(nullptr);
    qv::SetMessageBoxCapture(nullptr, nullptr);
    qv::SetAppDeviceState(0);
  }
  qv::AppFramework framework;
};

using Log = std::vector<std::string>;

// The callbacks follow one cycle: created moves 0 to 1, reset 1 to 2, lost 2 to 1 and destroyed 1
// to 0. Any event arriving in another state does nothing, so duplicates and out-of-order events
// add nothing to the log.
TEST_F(AppBaseTest, DeviceStateCycleCallsEachOperationOnlyInItsState) {
  TestApp app;
  D3DSURFACE_DESC bb{};
  // Reset, lost and destroyed before any created event: nothing.
  EXPECT_EQ(qv::AppOnDeviceReset(nullptr, &bb, nullptr), S_OK);
  qv::AppOnDeviceLost(nullptr);
  qv::AppOnDeviceDestroyed(nullptr);
  EXPECT_EQ(qv::AppDeviceState(), 0u);
  EXPECT_TRUE(g_log.empty());

  EXPECT_EQ(qv::AppOnDeviceCreated(nullptr, &bb, nullptr), S_OK);
  EXPECT_EQ(qv::AppOnDeviceCreated(nullptr, &bb, nullptr), S_OK);  // created twice: one call
  qv::AppOnDeviceLost(nullptr);                                   // lost in state 1: nothing
  EXPECT_EQ(qv::AppDeviceState(), 1u);
  qv::AppOnDeviceReset(nullptr, &bb, nullptr);
  EXPECT_EQ(qv::AppOnDeviceCreated(nullptr, &bb, nullptr), S_OK);  // in state 2: nothing
  qv::AppOnDeviceReset(nullptr, &bb, nullptr);                     // already reset: nothing
  qv::AppOnDeviceDestroyed(nullptr);                               // destroyed in state 2: nothing
  EXPECT_EQ(qv::AppDeviceState(), 2u);
  qv::AppOnDeviceLost(nullptr);
  qv::AppOnDeviceLost(nullptr);
  qv::AppOnDeviceDestroyed(nullptr);
  qv::AppOnDeviceDestroyed(nullptr);
  EXPECT_EQ(qv::AppDeviceState(), 0u);
  EXPECT_EQ(g_log, (Log{"Create", "Reset", "Lost", "Destroy"}));
}

// Created passes the application's failure on but still moves to state 1. Reset moves to state 2
// and reports S_OK even when the application fails.
TEST_F(AppBaseTest, CreatedReportsTheApplicationsResultResetNeverFails) {
  TestApp app;
  D3DSURFACE_DESC bb{};
  app.createResult = E_OUTOFMEMORY;
  EXPECT_EQ(qv::AppOnDeviceCreated(nullptr, &bb, nullptr), E_OUTOFMEMORY);
  EXPECT_EQ(qv::AppDeviceState(), 1u);
  app.resetResult = E_FAIL;
  EXPECT_EQ(qv::AppOnDeviceReset(nullptr, &bb, nullptr), S_OK);
  EXPECT_EQ(qv::AppDeviceState(), 2u);
}

// After the shutdown in frame 2, the framework's lost and destroyed go through the callbacks. Run
// then calls OnLostDevice and OnDestroyDevice again directly after the loop, so each appears twice
// in the log and Exit comes last.
TEST_F(AppBaseTest, RunOrderAndTheShutdownPathRunsLostAndDestroyedTwice) {
  auto app = std::make_unique<TestApp>();
  app->quitAtFrame = 2;
  g_fake.loopFrames = 10;
  EXPECT_EQ(app->Run(), 7);
  EXPECT_EQ(g_log, (Log{"fw:callbacks", "fw:cursor 11", "Init", "fw:init 001", "fw:window title default",
                        "fw:device 0 windowed 1024x768", "Create", "Reset", "fw:loop", "Move", "Render",
                        "Move", "fw:shutdown", "Lost", "Destroy", "fw:loop ended", "Lost", "Destroy",
                        "Exit"}));
  EXPECT_EQ(qv::AppDeviceState(), 0u);
  EXPECT_TRUE(g_fake.acceptedFormat);
  EXPECT_TRUE(g_boxes.empty());
  // Destroying the application clears AppBase::Current, so later callbacks find no application.
  app.reset();
  EXPECT_EQ(AppBase::Current(), nullptr);
}

// With no shutdown, the loop ends after its three frames, as if the window had closed. Run's
// direct lost and destroyed calls leave the state at 2. The framework's clean-up after the
// application is gone logs nothing but still brings the state back to 0.
TEST_F(AppBaseTest, ClosedWindowThenCleanupAtExitFindsNoApplication) {
  auto app = std::make_unique<TestApp>();
  EXPECT_EQ(app->Run(), 0);
  EXPECT_EQ(qv::AppDeviceState(), 2u);  // the direct calls leave the state alone
  EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "Lost"), 1);
  EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "Destroy"), 1);
  EXPECT_EQ(g_log.back(), "Exit");
  app.reset();
  const size_t before = g_log.size();
  g_fake.lost(nullptr);  // the framework's clean-up at process exit
  g_fake.destroyed(nullptr);
  EXPECT_EQ(g_log.size(), before);
  EXPECT_EQ(qv::AppDeviceState(), 0u);
}

// A failed window gives two warnings, the window one and then the device one, and Run never
// reaches the loop.
TEST_F(AppBaseTest, FailedWindowOrDeviceShowsWarningsAndEndsWithNonZeroStatus) {
  {
    TestApp app;
    g_fake.windowResult = E_FAIL;
    EXPECT_EQ(app.Run(), AppBase::kExitWindowFailed);
    ASSERT_EQ(g_boxes.size(), 2u);
    EXPECT_EQ(g_boxes[0].text, u"Couldn't create a window for the application.");
    EXPECT_EQ(g_boxes[0].caption, u"Warning");
    EXPECT_EQ(g_boxes[1].text,
              u"No compatible DirectX device was found.\nMake sure that DirectX 9c or higher is installed.\n"
              u"Check for the latest drivers for your video card.");
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "fw:loop"), 0);
  }
  struct Case {
    HRESULT accept, create;
  };
  // A rejected format and a failed create each end with one warning and kExitDeviceFailed, and
  // Exit is never called.
  for (Case c : {Case{E_FAIL, S_OK}, Case{1, S_OK}, Case{S_OK, E_FAIL}}) {
    // SetUp is called by hand so each case starts with clear globals inside this one test.
    SetUp();
    TestApp app;
    app.acceptResult = c.accept;  // any non-zero answer rejects the format
    app.createResult = c.create;
    EXPECT_EQ(app.Run(), AppBase::kExitDeviceFailed);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0].caption, u"Warning");
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "Exit"), 0);
  }
}

// With no application, the flag is left as it is. With one, a flag that is already set skips
// MsgProc entirely. Otherwise a non-zero MsgProc result sets the flag while the callback itself
// still returns 0.
TEST_F(AppBaseTest, MessageCallbackHonoursTheNoFurtherProcessingFlag) {
  bool flag = true;
  qv::AppOnMessage(nullptr, WM_KEYDOWN, 0, 0, &flag, nullptr);  // no application, flag set: kept
  EXPECT_TRUE(flag);
  flag = false;
  qv::AppOnMessage(nullptr, WM_KEYDOWN, 0, 0, &flag, nullptr);
  EXPECT_FALSE(flag);
  TestApp app;
  flag = true;
  qv::AppOnMessage(nullptr, WM_KEYDOWN, 0, 0, &flag, nullptr);
  EXPECT_TRUE(g_log.empty());
  flag = false;
  app.msgResult = 1;
  EXPECT_EQ(qv::AppOnMessage(nullptr, WM_CHAR, 0, 0, &flag, nullptr), 0);
  EXPECT_TRUE(flag);
  flag = false;
  app.msgResult = 0;
  qv::AppOnMessage(nullptr, WM_KEYUP, 0, 0, &flag, nullptr);
  EXPECT_FALSE(flag);
  // 258 and 257 are WM_CHAR and WM_KEYUP. The WM_KEYDOWN sent with the flag already set never
  // reached MsgProc.
  EXPECT_EQ(g_log, (Log{"MsgProc 258", "MsgProc 257"}));
}

// Hardware vertex processing needs the hardware transform-and-light cap and vertex shader 1.1 or
// higher. The pure-device flag is added only when the pure-device cap holds as well. Starting from
// 0xffff shows that the flags are replaced, not merged.
TEST_F(AppBaseTest, ModifyDeviceSettingsChoosesVertexProcessing) {
  TestApp app;
  struct Case {
    DWORD devCaps, vs, expected;
  };
  const Case cases[] = {
      {D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_PUREDEVICE, D3DVS_VERSION(1, 1),
       D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE},
      {D3DDEVCAPS_HWTRANSFORMANDLIGHT, D3DVS_VERSION(3, 0), D3DCREATE_HARDWARE_VERTEXPROCESSING},
      {D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_PUREDEVICE, D3DVS_VERSION(1, 0),
       D3DCREATE_SOFTWARE_VERTEXPROCESSING},
      {D3DDEVCAPS_PUREDEVICE, D3DVS_VERSION(2, 0), D3DCREATE_SOFTWARE_VERTEXPROCESSING},
  };
  for (const Case& c : cases) {
    D3DCAPS9 caps{};
    caps.DevCaps = c.devCaps;
    caps.VertexShaderVersion = c.vs;
    DXUTDeviceSettings s{};
    s.BehaviorFlags = 0xffff;
    EXPECT_TRUE(qv::AppModifyDeviceSettings(&s, &caps, nullptr));
    EXPECT_EQ(s.BehaviorFlags, c.expected);
  }
}

// RenderText draws only when the flag is set and both the font and the sprite exist. It draws two
// lines at x 170 and y 5 and 20, in opaque white, through one sprite Begin and End pair.
TEST_F(AppBaseTest, StatisticsTextNeedsFlagFontAndSprite) {
  TestApp app;
  FakeFont font;
  FakeSprite sprite;
  app.m_pStatisticsFont = &font;
  app.RenderText();  // flag clear
  app.m_boStatisticsText = true;
  app.RenderText();  // no sprite yet (before the first reset)
  EXPECT_TRUE(font.lines.empty());
  app.m_pStatisticsSprite = &sprite;
  app.RenderText();
  EXPECT_EQ(font.lines, (std::vector<std::string>{"170,5 4294967295 sprite", "170,20 4294967295 sprite"}));
  EXPECT_EQ(sprite.begun, 1);
  EXPECT_EQ(sprite.ended, 1);

  // Lost releases the sprite, destroyed the font; repeated calls release nothing more.
  app.AppBase::OnLostDevice();
  // The second lost call finds no sprite left to release, yet it still passes the loss on to the
  // font.
  app.AppBase::OnLostDevice();
  EXPECT_EQ(sprite.refs, 0);
  EXPECT_EQ(font.lost, 2);  // the font is told each time; telling it twice is harmless
  EXPECT_EQ(app.m_pStatisticsSprite, nullptr);
  // Destroy releases the font once and nulls the pointer, so the second call finds nothing to
  // release.
  app.AppBase::OnDestroyDevice();
  app.AppBase::OnDestroyDevice();
  EXPECT_EQ(font.refs, 0);
  EXPECT_EQ(app.m_pStatisticsFont, nullptr);
}

}  // namespace
