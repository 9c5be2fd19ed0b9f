/*
 * Lists a directory for FindFirstFileA in one pass. The search text is split at its last
 * separator, and every entry whose name matches the pattern is described with fstatat and kept.
 * The list is sorted before the first entry is returned. The handle is a FindState that owns this
 * snapshot: FindNextFileA hands out the rest in order and FindClose frees it, so changes to the
 * directory after the first call are not seen.
 */
#include "platform/win32/find_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/handle_object.h"
#include "platform/win32/path_case.h"
#include "platform/win32/win32_error.h"

using qv::win32::HandleAs;
using qv::win32::HandleKind;
using qv::win32::HandleObject;

namespace {

// A search handle holding the sorted matches taken when the search began, and `next`, the index of
// the entry the following FindNextFileA returns (1 after FindFirstFileA).
struct FindState : HandleObject {
  FindState() : HandleObject(HandleKind::kFind) {}
  std::vector<WIN32_FIND_DATAA> entries;
  size_t next = 0;
};

// Splits the 64-bit count from FileTimeFromUnix into the two 32-bit halves FILETIME keeps, low
// half first.
FILETIME ToFileTime(const timespec& t) {
  const uint64_t v = qv::FileTimeFromUnix(t.tv_sec, t.tv_nsec);
  return FILETIME{static_cast<DWORD>(v), static_cast<DWORD>(v >> 32)};
}

// Fills `data` for the entry `name` of the open directory `dirFd`; false
// for entries that are not listed (dangling links, names too long).
bool DescribeEntry(int dirFd, const char* name, WIN32_FIND_DATAA& data) {
  const size_t length = std::strlen(name);
  // cFileName holds MAX_PATH bytes with the terminator, so a name of 260 bytes or more is skipped
  // rather than cut short.
  if (length + 1 > sizeof data.cFileName) return false;
  struct stat st;
  // Links are not followed here, so that a link can be told apart from its target.
  if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  DWORD attributes = 0;
  if (S_ISLNK(st.st_mode)) {
    // Follows the link, so from here st describes the target and a link to a file reports the
    // file's size and times. A dangling link fails and is not listed.
    if (fstatat(dirFd, name, &st, 0) != 0) return false;
    if (S_ISDIR(st.st_mode)) attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
  }
  if (S_ISDIR(st.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  // Only the owner-write bit counts, whoever the caller is.
  if ((st.st_mode & S_IWUSR) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  // A plain writable file has no bit set and reports FILE_ATTRIBUTE_NORMAL alone.
  if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
  data = WIN32_FIND_DATAA{};
  data.dwFileAttributes = attributes;
  data.ftCreationTime = ToFileTime(st.st_ctim);
  data.ftLastAccessTime = ToFileTime(st.st_atim);
  data.ftLastWriteTime = ToFileTime(st.st_mtim);
  // A directory reports size 0. A 5368709120-byte file gives high 1 and low 1073741824.
  const uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data.nFileSizeLow = static_cast<DWORD>(size);
  std::memcpy(data.cFileName, name, length + 1);
  return true;
}

}  // namespace

namespace qv {
uint64_t FileTimeFromUnix(int64_t seconds, int64_t nanoseconds) {
  constexpr int64_t kSecondsFrom1601To1970 = 11644473600LL;
  // Moves the epoch from 1970 to 1601 and counts 100 ns units, truncating the nanoseconds. (0, 0)
  // gives 116444736000000000.
  const int64_t intervals = (seconds + kSecondsFrom1601To1970) * 10000000LL + nanoseconds / 100;
  // Times before 1601 clamp to 0 instead of wrapping as unsigned.
  return intervals < 0 ? 0 : static_cast<uint64_t>(intervals);
}
}  // namespace qv

HANDLE FindFirstFileA(LPCSTR search, WIN32_FIND_DATAA* data) {
  if (search == nullptr || data == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string text(search);
  // Either separator kind splits: "data\\*.bin" gives directory "data" and pattern "*.bin". With
  // no separator the current directory is searched, and "/x" keeps "/" as its directory.
  const size_t slash = text.find_last_of("/\\");
  std::string directory;
  std::string pattern;
  if (slash == std::string::npos) {
    directory = ".";
    pattern = text;
  } else {
    directory = slash == 0 ? std::string("/") : text.substr(0, slash);
    pattern = text.substr(slash + 1);
  }
  // A search ending in a separator names no file.
  if (pattern.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  DIR* dir = opendir(qv::ResolvePathCase(directory).c_str());
  if (dir == nullptr) {
    SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : qv::Win32ErrorFromErrno(errno));
    return INVALID_HANDLE_VALUE;
  }
  FindState* state = new FindState;
  const int dirFd = dirfd(dir);
  // readdir order is unspecified, hence the sort below.
  while (const dirent* e = readdir(dir)) {
    if (!qv::MatchFilePattern(pattern, e->d_name)) continue;
    WIN32_FIND_DATAA entry;
    if (DescribeEntry(dirFd, e->d_name, entry)) state->entries.push_back(entry);
  }
  closedir(dir);
  const bool plainName = pattern.find_first_of("*?") == std::string::npos;
  std::sort(state->entries.begin(), state->entries.end(),
            [&](const WIN32_FIND_DATAA& a, const WIN32_FIND_DATAA& b) {
              if (plainName) {
                // The exact spelling of a plain name comes first.
                const bool exactA = pattern == a.cFileName;
                const bool exactB = pattern == b.cFileName;
                if (exactA != exactB) return exactA;
              }
              return qv::FileNameLess(a.cFileName, b.cFileName);
            });
  // Nothing matched, so the state is freed at once and no handle is returned.
  if (state->entries.empty()) {
    delete state;
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  *data = state->entries[0];
  state->next = 1;
  SetLastError(NO_ERROR);
  return static_cast<HandleObject*>(state);
}

BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data) {
  FindState* state = static_cast<FindState*>(HandleAs(find, HandleKind::kFind));
  if (state == nullptr || data == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Once past the end, every further call fails the same way.
  if (state->next >= state->entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  *data = state->entries[state->next++];
  return TRUE;
}

BOOL FindClose(HANDLE find) {
  FindState* state = static_cast<FindState*>(HandleAs(find, HandleKind::kFind));
  if (state == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  delete state;
  return TRUE;
}
