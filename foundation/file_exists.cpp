/*
 * Two existence checks: FileExists opens the file through the platform layer and closes it at
 * once, while NameExists resolves case and asks lstat.
 */
#include "foundation/file_exists.h"

#include <sys/stat.h>

#include <string>

#include "platform/win32/file_io.h"
#include "platform/win32/path_case.h"

bool FileExists(SharedString path) {
  HANDLE file = qv::OpenRegularFile(path.CStr(), false);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

bool NameExists(SharedString path) {
  // An empty name answers false before any resolving.
  if (path.IsEmpty()) return false;
  const std::string resolved = qv::ResolvePathCase(path.CStr());
  struct stat st;
  return lstat(resolved.c_str(), &st) == 0;
}
