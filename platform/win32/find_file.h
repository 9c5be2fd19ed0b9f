#pragma once
// Win32 directory search over POSIX.
// Implemented: FindFirstFileA / FindNextFileA / FindClose with
// WIN32_FIND_DATAA (attributes, times, size, name).
//
// - The search text is a directory part ('\' or '/', resolved without regard
//   to case) and a last component that is a file pattern or a plain name; see
//   qv::MatchFilePattern. A plain name finds its exact spelling first.
// - Entries come sorted as NTFS returns them (qv::FileNameLess), so every
//   listing is the same from run to run; "." and ".." are listed when the
//   pattern matches them, as on Windows.
// - A symbolic link to a directory reports FILE_ATTRIBUTE_DIRECTORY |
//   FILE_ATTRIBUTE_REPARSE_POINT (walks must not enter it); a link to a file
//   reports its target; a dangling link is not listed.
// - A file whose owner-write bit is clear reports FILE_ATTRIBUTE_READONLY.
#include "platform/win32/file_io.h"
#include "platform/win32/windows_types.h"

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x00000400;

struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;  // the status-change time: POSIX keeps no creation time
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  char cFileName[MAX_PATH];
};

// INVALID_HANDLE_VALUE when nothing matches (ERROR_FILE_NOT_FOUND) or the
// directory cannot be read (ERROR_PATH_NOT_FOUND and others).
HANDLE FindFirstFileA(LPCSTR search, WIN32_FIND_DATAA* data);
// FALSE with ERROR_NO_MORE_FILES after the last entry.
BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data);
BOOL FindClose(HANDLE find);

namespace qv {
// 100-nanosecond intervals since 1601-01-01 (UTC), as a Windows file time.
uint64_t FileTimeFromUnix(int64_t seconds, int64_t nanoseconds);
}  // namespace qv
