// MessageBoxW on screen: SDL's boxes, each waiting for its user on a thread of its own.
// Boxes raised before the window shows are held, so that they come up over it rather than
// under it; a run that never shows its window puts them up on its own and waits for them.
// The boxes belong to the program: whenever it ends, those still on screen close with it.
#include <SDL2/SDL.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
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
pid_t g_program = 0;         // the process the boxes belong to
thread_local bool t_boxThread = false;

// Runs in the child of every fork of the program. SDL shows a box from a process it forks on
// the box's thread: that process is killed when the program ends, however it ends (a quit, a
// signal, a crash, SIGKILL), rather than left on screen with nobody behind it. The box's
// thread waits for it, so only the program's end ends the thread.
void OnForkChild() {
  if (!t_boxThread) return;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The program may have ended before the line above: then nobody kills this process.
  if (getppid() != g_program) _exit(0);
}

void Launch(HeldBox box) {
  g_open.fetch_add(1);
  // The box waits for its user on a thread of its own: the caller never blocks. SDL shows it
  // from a process it forks, which a lost display ends (see DxutWatchDisplayLoss).
  try {
    std::thread([box = std::move(box)] {
      t_boxThread = true;
      SDL_ShowSimpleMessageBox(box.flags, box.caption.c_str(), box.text.c_str(), nullptr);
      g_open.fetch_sub(1);
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had (memory has run out): the box's line on standard error is all
    // that is told, rather than the program ending on it.
    g_open.fetch_sub(1);
  }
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
  if (g_program == 0) {
    g_program = getpid();
    pthread_atfork(nullptr, nullptr, OnForkChild);
  }
  DxutWatchDisplayLoss();
  SetMessageBoxDisplay(DxutShowMessageBox);
}

void DxutShowBoxesWithoutWindow() {
  {
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_showAtOnce) return;
  }
  ShowHeld();
  DxutWaitForBoxes();
}

void DxutWaitForBoxes() {
  // A box whose display goes away ends with its process, so this ends too. After a signal
  // the boxes still up close as the program ends.
  while (g_open.load() > 0 && !DxutEndSignalled()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace qv
