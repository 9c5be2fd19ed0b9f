#include "foundation/file_exists.h"

#include <cstdio>

#include "platform/win32/path_case.h"

bool FileExists(SharedString path) {
  FILE* f = qv::FOpen(path.CStr(), "r");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}
