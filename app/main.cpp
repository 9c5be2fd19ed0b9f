// The program's entry point. The working directory is the program's content (scenario files,
// textures, effects).
//
// Two environment variables exist for automated runs only; the program reads nothing else
// from its environment:
//   QV_EXIT_AFTER_FRAMES=N  quit with status 0 at the start of frame N + 1 and write one line
//                           to stderr: frames, seconds, frames per second (timed from the end
//                           of the first frame), the number of simulation objects, whether
//                           the demonstration runs and the GUI shows;
//   QV_SCREENSHOT=file.png  write the rendered frame to that file when the process gets
//                           SIGUSR1, and before quitting through QV_EXIT_AFTER_FRAMES; each
//                           screenshot is followed by the same line on stderr, which also
//                           counts the input messages held back for later frames. A line
//                           also marks each file whose bytes start being read (a scenario
//                           load under way), each file a save starts to replace, and the
//                           window once shown (its first frame, which builds the terrain,
//                           to come), so that a test can time a signal by them.
#include <epoxy/gl.h>
#include <SDL_image.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/demo_application.h"
#include "app/demo_scene_manager.h"
#include "app/gui_manager.h"
#include "graphics/input_mapper.h"
#include "app/scenario/level.h"
#include "foundation/clock.h"
#include "foundation/file_replacement.h"
#include "foundation/hi_res_timer.h"
#include "foundation/mapped_file.h"
#include "foundation/message_ring.h"
#include "foundation/profiler.h"
#include "foundation/quit_request.h"
#include "foundation/progress_meter.h"
#include "foundation/random.h"
#include "foundation/shared_string.h"
#include "platform/d3d9/allocator_tuning.h"
#include "platform/dxut/dxut.h"

namespace {

// ---- Test-only controls ----

long g_exitAfterFrames = 0;  // 0: run until the user quits
const char* g_screenshotPath = nullptr;
volatile std::sig_atomic_t g_screenshotRequested = 0;
long g_frames = 0;
uint64_t g_firstFrameEnd = 0;
LPDXUTCALLBACKFRAMEMOVE g_appFrameMove = nullptr;
LPDXUTCALLBACKFRAMERENDER g_appFrameRender = nullptr;

void OnScreenshotSignal(int) { g_screenshotRequested = 1; }

// The back buffer as it stands after the frame render, before Present.
void WriteScreenshot(const char* path) {
  const D3DSURFACE_DESC* desc = DXUTGetBackBufferSurfaceDesc();
  if (!desc || desc->Width == 0 || desc->Height == 0) return;
  const int width = static_cast<int>(desc->Width);
  const int height = static_cast<int>(desc->Height);
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  GLint readFramebuffer = 0;
  GLint readBuffer = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
  glGetIntegerv(GL_READ_BUFFER, &readBuffer);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer));
  glReadBuffer(static_cast<GLenum>(readBuffer));

  // GL rows count upwards; the image's downwards.
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
  if (!surface) return;
  for (int y = 0; y < height; ++y) {
    const uint8_t* source = pixels.data() + static_cast<size_t>(height - 1 - y) * width * 4;
    uint8_t* target = static_cast<uint8_t*>(surface->pixels) + static_cast<size_t>(y) * surface->pitch;
    for (int x = 0; x < width; ++x) {
      target[x * 4 + 0] = source[x * 4 + 0];
      target[x * 4 + 1] = source[x * 4 + 1];
      target[x * 4 + 2] = source[x * 4 + 2];
      target[x * 4 + 3] = 255;
    }
  }
  if (IMG_SavePNG(surface, path) != 0) std::fprintf(stderr, "quorvelin: screenshot failed: %s\n", IMG_GetError());
  SDL_FreeSurface(surface);
}

void ReportRun(const char* event) {
  const double seconds =
      g_firstFrameEnd ? static_cast<double>(qv::MonotonicNanoseconds() - g_firstFrameEnd) * 1e-9 : 0.0;
  const long timed = g_frames > 1 ? g_frames - 1 : 0;
  DemoApplication* app = DemoApplication::Current();
  DemoSceneManager* scene = app ? app->GetSceneManager() : nullptr;
  GuiManager* gui = scene ? scene->GetGui() : nullptr;
  Level* level = scene ? scene->GetLevel() : nullptr;
  InputMapper* input = app ? app->GetInputMapper() : nullptr;
  std::fprintf(stderr, "quorvelin: %s frames=%ld seconds=%.3f fps=%.2f held=%d agents=%d demo=%d gui=%d\n", event,
               g_frames, seconds, seconds > 0.0 ? static_cast<double>(timed) / seconds : 0.0,
               input ? input->HeldCount() : 0, level ? static_cast<int>(level->GetSimulationManager().ObjectCount()) : 0,
               scene && scene->m_boDemoRunning ? 1 : 0, gui && gui->m_boGuiVisible ? 1 : 0);
}

void ProgramFrameMove(IDirect3DDevice9* device, double time, float elapsed, void* user) {
  if (g_exitAfterFrames > 0 && g_frames >= g_exitAfterFrames) {
    ReportRun("exit");
    DXUTShutdown(0);
    return;
  }
  if (g_appFrameMove) g_appFrameMove(device, time, elapsed, user);
}

void ProgramFrameRender(IDirect3DDevice9* device, double time, float elapsed, void* user) {
  if (g_appFrameRender) g_appFrameRender(device, time, elapsed, user);
  ++g_frames;
  if (g_frames == 1) g_firstFrameEnd = qv::MonotonicNanoseconds();
  const bool last = g_exitAfterFrames > 0 && g_frames >= g_exitAfterFrames;
  if (g_screenshotPath && (g_screenshotRequested || last)) {
    g_screenshotRequested = 0;
    WriteScreenshot(g_screenshotPath);
    ReportRun("screenshot");
  }
}

// The real framework, with the frame callbacks passed through the counters above.
qv::AppFramework ProgramFramework() {
  qv::AppFramework framework;
  framework.setCallbackFrameMove = [](LPDXUTCALLBACKFRAMEMOVE callback, void* user) {
    g_appFrameMove = callback;
    DXUTSetCallbackFrameMove(ProgramFrameMove, user);
  };
  framework.setCallbackFrameRender = [](LPDXUTCALLBACKFRAMERENDER callback, void* user) {
    g_appFrameRender = callback;
    DXUTSetCallbackFrameRender(ProgramFrameRender, user);
  };
  framework.createDevice = [](UINT adapter, bool windowed, int width, int height,
                              LPDXUTCALLBACKISDEVICEACCEPTABLE acceptable, LPDXUTCALLBACKMODIFYDEVICESETTINGS modify,
                              void* user) {
    const HRESULT result = DXUTCreateDevice(adapter, windowed, width, height, acceptable, modify, user);
    if (g_screenshotPath && SUCCEEDED(result)) std::fprintf(stderr, "quorvelin: window shown\n");
    return result;
  };
  return framework;
}

void ReadTestControls() {
  if (const char* frames = std::getenv("QV_EXIT_AFTER_FRAMES")) g_exitAfterFrames = std::strtol(frames, nullptr, 10);
  if (g_exitAfterFrames < 0) g_exitAfterFrames = 0;
  const char* path = std::getenv("QV_SCREENSHOT");
  if (path && *path) {
    g_screenshotPath = path;
    std::signal(SIGUSR1, OnScreenshotSignal);
    qv::SetMappedFileReadSeam([](const SharedString& name) { std::fprintf(stderr, "quorvelin: reading %s\n", name.CStr()); });
    qv::SetReplacementSeam([](qv::ReplacementPoint point, const std::string& file) {
      if (point == qv::ReplacementPoint::kResolved) std::fprintf(stderr, "quorvelin: saving %s\n", file.c_str());
    });
  }
}

// The arguments as one command line; an argument with blanks (or none at all) is quoted.
SharedString CommandLineText(int argc, char** argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (!text.empty()) text += ' ';
    const std::string argument = argv[i];
    bool blank = argument.empty();
    for (char c : argument) blank = blank || static_cast<signed char>(c) <= 32;
    text += blank ? '"' + argument + '"' : argument;
  }
  return SharedString(text.c_str(), static_cast<int>(text.size()));
}

}  // namespace

int main(int argc, char** argv) {
  qv::TuneAllocatorForGl();
  // Start-up order of the process-wide objects: the camera motions, the tile mask grid and
  // the path finder are namespace-scope objects, and the string pool starts during static
  // initialisation; then the seed, the timers, the message ring, the profiler and the
  // progress meter. Function-local statics go at exit in the reverse order.
  qv::SeedRand15FromClock();
  qv::CalibrateTimers();
  MessageRing::Instance();
  Profiler::Instance();
  ProgressMeter::Instance();

  ReadTestControls();
  const qv::AppFramework framework = ProgramFramework();
  qv::SetAppFramework(&framework);
  // A kill, Ctrl+C or a logout quits as the user would, saving; boxes raised while the
  // scenarios are looked for are seen.
  qv::DxutCatchEndSignals();
  // Long loads ask for it between their steps and give up.
  qv::SetQuitCheck(qv::DxutEndSignalled);
  qv::DxutStartMessageBoxes();

  int status = -1;
  {
    DemoApplication application;
    ParseCommandLine(CommandLineText(argc, argv), application.m_Switches, application.m_Words);
    // No scenario: the window is never made. A signal that cut the load short ends the
    // program as any signal does.
    if (application.IsScenarioLoaded()) status = application.Run();
    if (application.GetScenarioFiles().LoadWasCut()) status = 0;
  }
  qv::SetAppFramework(nullptr);
  // Without a window the boxes (why nothing loaded, why no window) are put up on their own,
  // and the program ends once they have been read.
  qv::DxutShowBoxesWithoutWindow();
  // A program that ends because no scenario is left to show keeps its last boxes (why) up
  // until they are read.
  if (status == DemoApplication::kExitSwitchFailed) qv::DxutWaitForBoxes();
  return status;
}
