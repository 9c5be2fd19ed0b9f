#pragma once
#include "foundation/shared_string.h"

// True when the name leads to a regular file that can be opened for reading
// (names resolve without regard to case; links are followed; a directory,
// device, FIFO or socket is no file). Nothing but a regular file is ever
// opened to find out.
bool FileExists(SharedString path);

// True when anything at all is at the name: a file of any kind, readable or
// not, a directory, a link (dangling too). Nothing is opened.
bool NameExists(SharedString path);
