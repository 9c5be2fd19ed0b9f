#pragma once
// The Win32 last-error value and its message text over POSIX errno.
// Implemented: GetLastError, SetLastError, FormatMessageA (FROM_SYSTEM with
// ALLOCATE_BUFFER or a caller's buffer; inserts are never expanded),
// LocalFree for the buffers it allocates. The last error is per thread.
#include <cstdarg>

#include "platform/win32/windows_types.h"

using HLOCAL = void*;

constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD NO_ERROR = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_NOT_SAME_DEVICE = 17;
constexpr DWORD ERROR_NO_MORE_FILES = 18;
constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_NEGATIVE_SEEK = 131;
constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
constexpr DWORD ERROR_FILE_TOO_LARGE = 223;
constexpr DWORD ERROR_DIRECTORY = 267;
constexpr DWORD ERROR_INVALID_ADDRESS = 487;
constexpr DWORD ERROR_OPERATION_ABORTED = 995;
constexpr DWORD ERROR_FILE_INVALID = 1006;
constexpr DWORD ERROR_IO_DEVICE = 1117;
constexpr DWORD ERROR_CANT_RESOLVE_FILENAME = 1921;

constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100;
constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;

DWORD GetLastError();
void SetLastError(DWORD code);

// With FORMAT_MESSAGE_ALLOCATE_BUFFER, `buffer` is really a char** that
// receives a block to be released with LocalFree. Returns the characters
// stored (terminator not counted), 0 on failure. The texts carry no line end.
DWORD FormatMessageA(DWORD flags, const void* source, DWORD messageId, DWORD languageId,
                     LPSTR buffer, DWORD size, va_list* arguments);
HLOCAL LocalFree(HLOCAL memory);

namespace qv {
// The Win32 code that stands for a POSIX errno value.
DWORD Win32ErrorFromErrno(int error);
// The POSIX errno a Win32 code most likely came from (ERROR_DISK_FULL:
// ENOSPC); 0 for codes no errno stands for.
int ErrnoFromWin32(DWORD code);
// SetLastError(Win32ErrorFromErrno(error)).
void SetLastErrorFromErrno(int error);
// The message text of a Win32 code ("Unknown error N." for codes not known here).
const char* Win32ErrorText(DWORD code);
}  // namespace qv
