// The window's size as the X server has it. Kept apart: the X headers' macros (None, Status,
// Bool, ...) must not meet the rest of the framework.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include <cstring>

#include "platform/dxut/dxut_internal.h"

namespace qv {

bool DxutX11WindowSize(SDL_Window* window, int* width, int* height) {
#if defined(QV_HAVE_X11) && defined(SDL_VIDEO_DRIVER_X11)
  // Only on X: asking another driver for X information sets SDL's error text every frame.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!window || !driver || std::strcmp(driver, "x11") != 0) return false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  ::Window root = 0;
  int x = 0, y = 0;
  unsigned int w = 0, h = 0, border = 0, depth = 0;
  if (!XGetGeometry(info.info.x11.display, info.info.x11.window, &root, &x, &y, &w, &h, &border, &depth)) {
    return false;
  }
  if (w == 0 || h == 0 || w > 65535 || h > 65535) return false;
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return true;
#else
  (void)window;
  (void)width;
  (void)height;
  return false;
#endif
}

}  // namespace qv
