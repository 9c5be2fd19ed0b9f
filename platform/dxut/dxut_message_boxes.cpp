// MessageBoxW on screen: SDL's boxes, each waiting for its user on a thread of its own.
// Boxes raised before the window shows are held, so that they come up over it rather than
// under it; a run that never shows its window puts them up on its own and waits for them.
#include <SDL2/SDL.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dxut/dxut_internal.h"
#include "platform/win32/message_box.h"

namespace {

struct HeldBox {
  std::string text;
  std::string caption;
  Uint32 flags;
};

std::mutex g_lock;
bool g_showAtOnce = false;  // the window showed, or no window is coming
std::vector<HeldBox> g_held;
std::atomic<int> g_open{0};  // boxes on screen (their threads still waiting)

void Launch(HeldBox box) {
  g_open.fetch_add(1);
  // The box waits for its user on a thread of its own: the caller never blocks. SDL shows it
  // from a process it forks, which a lost display ends (see DxutWatchDisplayLoss).
  std::thread([box = std::move(box)] {
    SDL_ShowSimpleMessageBox(box.flags, box.caption.c_str(), box.text.c_str(), nullptr);
    g_open.fetch_sub(1);
  }).detach();
}

// Every held box goes up; later ones go up as they come.
void ShowHeld() {
  std::vector<HeldBox> boxes;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    g_showAtOnce = true;
    boxes.swap(g_held);
  }
  for (HeldBox& box : boxes) Launch(std::move(box));
}

}  // namespace

namespace qv {

bool DxutDisplayExists() {
  const char* driver = nullptr;
  if (SDL_WasInit(SDL_INIT_VIDEO)) {
    driver = SDL_GetCurrentVideoDriver();
  } else {
    driver = std::getenv("SDL_VIDEODRIVER");
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    if (!(x && *x) && !(w && *w)) return false;
  }
  if (!driver) return !SDL_WasInit(SDL_INIT_VIDEO);
  return std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
}

void DxutShowMessageBox(const std::string& text, const std::string& caption, UINT type) {
  if (!DxutDisplayExists()) return;
  Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
  if ((type & 0xF0) == MB_ICONERROR) flags = SDL_MESSAGEBOX_ERROR;
  else if ((type & 0xF0) == MB_ICONWARNING) flags = SDL_MESSAGEBOX_WARNING;
  HeldBox box{text, caption, flags};
  {
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_showAtOnce) {
      g_held.push_back(std::move(box));
      return;
    }
  }
  Launch(std::move(box));
}

void DxutWindowShown() { ShowHeld(); }

void DxutStartMessageBoxes() {
  DxutNoteOwnProcess();
  DxutWatchDisplayLoss();
  SetMessageBoxDisplay(DxutShowMessageBox);
}

void DxutShowBoxesWithoutWindow() {
  {
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_showAtOnce) return;
  }
  ShowHeld();
  // A box whose display goes away ends with its process, so this ends too.
  while (g_open.load() > 0 && !DxutEndSignalled()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace qv
