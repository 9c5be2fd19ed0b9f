// The end of the session from outside: SIGTERM (a kill, a shutdown), SIGINT (Ctrl+C) and
// SIGHUP (a logout, a closed terminal) become a flag that the main loop reads, so the program
// ends through its own quit.
#include <unistd.h>

#include <csignal>

#include "platform/dxut/dxut_internal.h"

namespace {

pid_t g_ownProcess = 0;
volatile std::sig_atomic_t g_endSignalled = 0;

// Only a flag: whatever the program is doing (a save, a frame) goes on to its end, and a
// second signal changes nothing.
void OnEndSignal(int signal) {
  if (getpid() != g_ownProcess) {
    // A box's own process (forked by SDL) has nobody to read the flag: it ends as by default.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    return;
  }
  g_endSignalled = 1;
}

}  // namespace

namespace qv {

void DxutNoteOwnProcess() {
  if (g_ownProcess == 0) g_ownProcess = getpid();
}

bool DxutInOwnProcess() { return g_ownProcess == 0 || getpid() == g_ownProcess; }

void DxutCatchEndSignals() {
  DxutNoteOwnProcess();
  struct sigaction action {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  // Interrupted system calls (a save's writes) go on rather than fail.
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}

bool DxutEndSignalled() { return g_endSignalled != 0; }

}  // namespace qv
