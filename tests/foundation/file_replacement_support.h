#pragma once
// Replacing a file in one call, and leftovers made old, for the replacement tests.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "foundation/file_base.h"
#include "foundation/file_replacement.h"
#include "foundation/shared_string.h"

namespace qv::test {

inline SharedString S(const std::string& text) { return SharedString(text.c_str()); }

// Replaces `target` with `bytes` through `r`; false when any step fails.
inline bool Replace(const std::string& target, const std::string& bytes, FileReplacement& r) {
  FileRef file;
  if (!r.Prepare(S(target)) || !r.CreateTemporary(file, 4096)) return false;
  uint32_t written = 0;
  const bool ok = file.Write(bytes.data(), static_cast<uint32_t>(bytes.size()), written) && file.Flush();
  file.Release();
  if (!ok) {
    r.Abandon();
    return false;
  }
  return r.Commit();
}

// An old time stamp: the file was left before this program started.
inline void MakeOld(const std::string& path) {
  const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, AT_SYMLINK_NOFOLLOW), 0) << path;
}

}  // namespace qv::test
