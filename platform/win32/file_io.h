#pragma once
// Win32 file, mapping and directory calls over POSIX. Names are UTF-8 (the
// W forms take UTF-16 and convert, each unit by itself); they resolve as
// platform/win32/path_case.h says ('\' or '/', without regard to case).
//
// Implemented:
//   [x] CreateFileA: GENERIC_READ / GENERIC_WRITE; CREATE_ALWAYS, CREATE_NEW,
//       OPEN_EXISTING. CREATE_NEW fails with ERROR_FILE_EXISTS on any entry of
//       that name (file, directory, link, dangling link) and never follows a link.
//       Share modes are accepted and not enforced (POSIX has no mandatory
//       locks). A directory cannot be opened. Writing to a file whose
//       owner-write bit is clear (the read-only attribute) is refused, also
//       for root. No open waits: a FIFO opens at once (for reading; for
//       writing without a reader it fails), and reads and writes then block
//       as usual.
//   [x] GetFileType: FILE_TYPE_DISK for a regular file, FILE_TYPE_CHAR for a
//       character device, FILE_TYPE_PIPE for a FIFO or socket, else
//       FILE_TYPE_UNKNOWN (a block device, which no Windows file name reaches).
//   [x] ReadFile / WriteFile (synchronous only): both loop over short
//       transfers; WriteFile reports a partial write (disk full) as FALSE with
//       the bytes written so far.
//   [x] SetFilePointer, GetFileSize, SetEndOfFile, FlushFileBuffers, CloseHandle.
//   [x] CreateFileMappingA (PAGE_READONLY, PAGE_READWRITE), MapViewOfFile,
//       UnmapViewOfFile: a shared mmap. Unlike Windows a mapping never grows
//       the file: a 0-byte file, or a size beyond the file's, fails with
//       ERROR_FILE_INVALID / ERROR_INVALID_PARAMETER (no SIGBUS later).
//   [x] GetCurrentDirectoryA/W, SetCurrentDirectoryA.
//   [x] GetTempFileNameA/W with a non-zero unique number (forms the name only).
//   [x] DeleteFileA/W, MoveFileA/W, MoveFileExA/W (MOVEFILE_REPLACE_EXISTING
//       is one atomic rename() over the target; MOVEFILE_WRITE_THROUGH syncs
//       the target's folder after it).
//   [ ] overlapped I/O, security attributes, named mappings, other creation
//       dispositions.
#include <cstddef>

#include "platform/win32/win32_error.h"
#include "platform/win32/windows_types.h"

using SIZE_T = size_t;
using PLONG = LONG*;
using LPDWORD = DWORD*;
using LPCVOID = const void*;

constexpr DWORD MAX_PATH = 260;

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD FILE_SHARE_READ = 0x00000001;
constexpr DWORD FILE_SHARE_WRITE = 0x00000002;
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;

constexpr DWORD FILE_TYPE_UNKNOWN = 0x0000;
constexpr DWORD FILE_TYPE_DISK = 0x0001;
constexpr DWORD FILE_TYPE_CHAR = 0x0002;
constexpr DWORD FILE_TYPE_PIPE = 0x0003;

constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;

constexpr DWORD PAGE_READONLY = 0x02;
constexpr DWORD PAGE_READWRITE = 0x04;
constexpr DWORD FILE_MAP_WRITE = 0x0002;
constexpr DWORD FILE_MAP_READ = 0x0004;
constexpr DWORD FILE_MAP_ALL_ACCESS = 0x000F001Fu;

constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x00000001;
constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x00000008;

inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));

// Unused parameters of the real calls are kept so that call sites read the same.
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, void* security, DWORD creation,
                   DWORD attributes, HANDLE templateFile);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, void* overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, void* overlapped);
// Returns the new position's low 32 bits. With `high` null the distance is a
// signed 32-bit value and a position that does not fit 32 bits fails;
// failures return INVALID_SET_FILE_POINTER with the last error set (and
// success sets it to NO_ERROR, since that value can be a real position).
DWORD SetFilePointer(HANDLE file, LONG distance, PLONG high, DWORD method);
// Low 32 bits of the size; the high ones through `high` when given.
// INVALID_FILE_SIZE on failure (success sets the last error to NO_ERROR).
DWORD GetFileSize(HANDLE file, LPDWORD high);
// FILE_TYPE_UNKNOWN with the last error set on failure (NO_ERROR on success).
DWORD GetFileType(HANDLE file);
BOOL SetEndOfFile(HANDLE file);
BOOL FlushFileBuffers(HANDLE file);
// Closes file and mapping handles.
BOOL CloseHandle(HANDLE object);

// Null on failure. Sizes of 0 map the whole file.
HANDLE CreateFileMappingA(HANDLE file, void* security, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCSTR name);
// The offset must be a multiple of the page size; bytes 0 maps to the end of
// the mapping. Null on failure.
LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes);
BOOL UnmapViewOfFile(LPCVOID view);

// The current directory and its length; when `size` is too small, the size
// needed (terminator included) and the buffer untouched; 0 on failure.
DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer);
DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer);
BOOL SetCurrentDirectoryA(LPCSTR path);

// `path` + separator + the first three characters of `prefix` + the unique
// number in hexadecimal + ".TMP" into `out` (MAX_PATH characters). Only a
// non-zero unique number is supported; no file is created. Returns the
// unique number, 0 on failure.
UINT GetTempFileNameA(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR out);
UINT GetTempFileNameW(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR out);

// Refuses directories and read-only files (ERROR_ACCESS_DENIED).
BOOL DeleteFileA(LPCSTR name);
BOOL DeleteFileW(LPCWSTR name);
// Without MOVEFILE_REPLACE_EXISTING an existing target fails with
// ERROR_ALREADY_EXISTS; with it the target is replaced in one atomic rename
// (there is never a moment without a file of that name). A read-only or
// directory target is refused. An existing target spelled in another case
// is the one replaced, as on Windows.
// With MOVEFILE_WRITE_THROUGH the call returns once the rename is on the
// disk (the target's folder is synced); a failed sync fails the call.
BOOL MoveFileExA(LPCSTR existing, LPCSTR target, DWORD flags);
BOOL MoveFileExW(LPCWSTR existing, LPCWSTR target, DWORD flags);
BOOL MoveFileA(LPCSTR existing, LPCSTR target);
BOOL MoveFileW(LPCWSTR existing, LPCWSTR target);

namespace qv {
// A file handle over an open POSIX descriptor, which the handle then owns
// (CloseHandle closes it): for files the file layer opens itself.
HANDLE HandleFromDescriptor(int fd);

// Opens an existing regular file for reading (and writing), as CreateFileA
// with OPEN_EXISTING would, but looks at the entry before opening it: a
// device, FIFO or socket is never opened (no open's side effect, no
// controlling terminal), and fails with ERROR_FILE_INVALID. A write-protected
// file fails for writing with ERROR_ACCESS_DENIED.
HANDLE OpenRegularFile(const char* name, bool write);

// Tests only: the folder OpenRegularFile opens descriptors again from
// (null: /proc/self/fd), and a function called with the resolved name when
// the fallback without it begins, before it looks at the name again (null:
// none).
void SetSelfFdDirectoryForTests(const char* directory, void (*seam)(const char* path));
}  // namespace qv
