#pragma once
#include <cstdint>

#include "foundation/shared_string.h"

namespace qv {
// The system's message text for a Win32 error code (FormatMessageA).
SharedString SystemErrorText(uint32_t code);
}  // namespace qv
