#pragma once
#include "foundation/shared_string.h"

// True when the file can be opened for reading (names resolve without regard
// to case; a directory is not a file).
bool FileExists(SharedString path);
