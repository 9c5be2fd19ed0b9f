// A lost X server (a crash, a logout) ends the process at once. Xlib's own answer is exit(),
// whose clean-up (the window's and the device's release) waits for ever on the dead
// connection; in a box's process (forked by SDL) it would also run the program's clean-up.
// Kept apart: the X headers' macros must not meet the rest of the framework.
#include <unistd.h>

#if defined(QV_HAVE_X11)
#include <X11/Xlib.h>
#endif

#include "platform/dxut/dxut_internal.h"

namespace qv {

#if defined(QV_HAVE_X11)
namespace {

int OnDisplayLost(Display*) {
  if (DxutInOwnProcess()) {
    static const char kText[] = "DXUT: the connection to the X server was lost; the program ends\n";
    [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, kText, sizeof kText - 1);
  }
  _exit(1);
}

}  // namespace

void DxutWatchDisplayLoss() { XSetIOErrorHandler(OnDisplayLost); }
#else
void DxutWatchDisplayLoss() {}
#endif

}  // namespace qv
