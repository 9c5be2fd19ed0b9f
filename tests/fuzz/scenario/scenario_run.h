#pragma once
// The whole-scenario fuzz harness, shared by the libFuzzer target and the
// corpus replay in the application tests: the bytes become the only scenario
// file of a scratch working directory that holds the program's content; the
// demonstration application starts up and loads it (or refuses it with a box), binds it to its scene
// manager and the simulation, uploads its textures to a device when one is
// given (as the program's device creation does), and plays 120 frames of its script and 120 more of free simulation.
// The level is then saved, the saved file loaded back through a scenario
// switch and saved again: both saves must be the same bytes.
#include <SDL.h>
#include <SDL_image.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "app/demo_application.h"
#include "app/demo_scene_manager.h"
#include "app/gui_manager.h"
#include "foundation/clock.h"
#include "foundation/frame_clock.h"
#include "foundation/hi_res_timer.h"
#include "foundation/message_ring.h"
#include "foundation/random.h"
#include "graphics/texture_device_cache.h"
#include "platform/win32/message_box.h"

namespace scenario_fuzz {

inline constexpr int kPlaybackFrames = 120;
inline constexpr int kFreeFrames = 120;
inline constexpr char kInputName[] = "Fuzz.QVLM";
inline constexpr char kSavedName[] = "Saved.QVLM";
inline constexpr char kResavedName[] = "Resaved.QVLM";

// The repository root, given by the build (clang may name this file
// relative to the build directory).
inline std::filesystem::path SourceRoot() { return QV_SOURCE_DIR; }

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A 4 x 4 opaque image of one colour (0xRRGGBB) over the file at path.
inline bool WriteSmallPng(const std::filesystem::path& path, uint32_t colour) {
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 4, 4, 32, SDL_PIXELFORMAT_ARGB8888);
  if (surface == nullptr) return false;
  SDL_FillRect(surface, nullptr, 0xff000000u | (colour & 0xffffffu));
  const bool ok = IMG_SavePNG(surface, path.c_str()) == 0;
  SDL_FreeSurface(surface);
  return ok;
}

// A scratch working directory with the program's content, removed with
// everything in it when the object goes: a copy of assets/Assets (the
// texture search does not follow links) in which every image is a 4 x 4 one
// of its own colour. The loads and the saves then spend their time on the
// scenario rather than on the shipped pictures, which are no input.
class Workspace {
 public:
  Workspace() {
    char pattern[] = "/tmp/qv_scenario_fuzz_XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      problem_ = "cannot make a scratch directory";
      return;
    }
    dir_ = pattern;
    std::error_code error;
    std::filesystem::copy(SourceRoot() / "assets" / "Assets", dir_ / "Assets",
                          std::filesystem::copy_options::recursive, error);
    if (error) {
      problem_ = "cannot copy the program's content: " + error.message();
      return;
    }
    uint32_t colour = 0x20a040u;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_ / "Assets", error)) {
      if (entry.path().extension() != ".png") continue;
      colour = colour * 2654435761u + 0x9e3779b9u;
      if (!WriteSmallPng(entry.path(), colour)) problem_ = "cannot write " + entry.path().string();
    }
  }
  ~Workspace() {
    std::error_code error;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, error);
  }
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  bool ready() const { return problem_.empty(); }
  const std::string& problem() const { return problem_; }
  const std::filesystem::path& dir() const { return dir_; }

  // Everything but the content goes: scenarios, temporary files and
  // whatever a run left behind.
  void Empty() const {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir_, error)) {
      if (entry.path().filename() != "Assets") std::filesystem::remove_all(entry.path(), error);
    }
  }

 private:
  std::filesystem::path dir_;
  std::string problem_;
};

// Message boxes are captured (and dropped), the clock is a fake one of 30
// frames per second, the working directory is the workspace and the
// program's directory one that does not exist; all put back at the end.
class RunEnvironment {
 public:
  explicit RunEnvironment(const Workspace& work) {
    char* cwd = getcwd(nullptr, 0);
    if (cwd != nullptr) {
      oldDir_ = cwd;
      free(cwd);
    }
    entered_ = chdir(work.dir().c_str()) == 0;
    qv::SetApplicationPathOverride((work.dir() / "no-program" / "quorvelin").c_str());
    Boxes() = 0;
    qv::SetMessageBoxCapture([](const std::u16string&, const std::u16string&, UINT, void*) { ++Boxes(); }, nullptr);
    Now() = 5'000'000'000;
    qv::SetClockSource([] { return Now(); });
    qv::CalibrateTimers();
    FrameClock::Instance().Reset();
    qv::SeedRand15(20240611u);
    DemoAutoStart = 0;
  }
  ~RunEnvironment() {
    DemoAutoStart = 1;
    qv::SetClockSource(nullptr);
    qv::CalibrateTimers();
    FrameClock::Instance().Reset();
    qv::SetMessageBoxCapture(nullptr, nullptr);
    qv::SetApplicationPathOverride("");
    DrainMessages();
    if (!oldDir_.empty() && chdir(oldDir_.c_str()) != 0) oldDir_.clear();
  }
  RunEnvironment(const RunEnvironment&) = delete;
  RunEnvironment& operator=(const RunEnvironment&) = delete;

  bool entered() const { return entered_; }
  static void Tick() { Now() += 1'000'000'000 / 30; }
  // Boxes shown since the environment was made.
  static int& Boxes() {
    static int boxes = 0;
    return boxes;
  }
  static void DrainMessages() {
    for (;;) {
      SharedString text;
      uint32_t code = 0;
      MessageRing::Instance().Pop(text, code);
      if (text.IsEmpty()) break;
    }
  }

 private:
  static uint64_t& Now() {
    static uint64_t now = 0;
    return now;
  }
  std::string oldDir_;
  bool entered_ = false;
};

inline bool Fail(std::string* why, std::string text) {
  if (why) *why = std::move(text);
  return false;
}

// The first offset at which a and b differ, as text.
inline std::string FirstDifference(const std::string& a, const std::string& b) {
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + ", first difference at byte " +
         std::to_string(at);
}

// One run over the bytes (see the top of this file). False with the reason
// when the harness's contract breaks; sanitizer reports end the process.
inline bool RunScenario(const Workspace& work, const uint8_t* data, size_t size, IDirect3DDevice9* device,
                        std::string* why) {
  if (!work.ready()) return Fail(why, work.problem());
  work.Empty();
  {
    std::ofstream out(work.dir() / kInputName, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) return Fail(why, "cannot write the input file");
  }
  RunEnvironment environment(work);
  if (!environment.entered()) return Fail(why, "cannot enter the workspace");

  DemoApplication app;
  // A file that is no whole scenario (empty, cut short, of another kind, without its grid) is
  // refused with a box: the program has nothing loaded.
  if (!app.IsScenarioLoaded()) return RunEnvironment::Boxes() > 0 ? true : Fail(why, "a file was refused without a box");
  app.Init();
  DemoLevel& level = app.GetLevel();
  // The device gives every texture its pixels, which the save then writes;
  // the program does this after every load, the reload too.
  auto upload = [&] {
    TextureDeviceCache* cache = app.GetTextureDeviceCache();
    if (!device || !cache) return;
    cache->OnCreateDevice(device, level.GetTextureData());
    cache->OnLostDevice(device);
  };
  upload();

  DemoSceneManager* scene = app.GetSceneManager();
  if (scene == nullptr || scene->GetGui() == nullptr) return Fail(why, "no scene manager or GUI after the load");
  auto frame = [&] {
    RunEnvironment::Tick();
    scene->OnFrameMove(&app);
  };
  frame();  // places the agents on the map
  scene->m_boDemoRunning = true;
  level.GetCinematicData().StartPlayback(scene->GetGui()->GetCinematicGui());
  for (int i = 0; i < kPlaybackFrames; ++i) frame();
  scene->m_boDemoRunning = false;
  for (int i = 0; i < kFreeFrames; ++i) frame();

  level.SetFileName(kSavedName);
  if (!level.Save()) return Fail(why, "the first save failed");
  const std::string saved = ReadFile(work.dir() / kSavedName);
  if (!app.SwitchLevel(kSavedName)) return Fail(why, "the saved file did not load");
  if (app.GetScenarioFiles().IsDamaged()) return Fail(why, "the saved file loaded as a damaged one");
  upload();
  level.SetFileName(kResavedName);
  if (!level.Save()) return Fail(why, "the save after the reload failed");
  const std::string resaved = ReadFile(work.dir() / kResavedName);
  if (saved != resaved) return Fail(why, "the reloaded level saves other bytes: " + FirstDifference(saved, resaved));
  return true;
}

}  // namespace scenario_fuzz
