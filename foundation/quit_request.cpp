/*
 * Stores one check function; QuitRequested answers false until one is installed.
 */
#include "foundation/quit_request.h"

namespace {

bool (*g_check)() = nullptr;

}  // namespace

namespace qv {

void SetQuitCheck(bool (*check)()) { g_check = check; }

bool QuitRequested() { return g_check != nullptr && g_check(); }

}  // namespace qv
