/*
 * Keeps a per-thread Win32 last-error code, converts between errno values and Win32 codes, and
 * serves fixed message texts through FormatMessageA. The two switches are not inverses: several
 * errno values collapse into one code and map back to a single errno. With
 * FORMAT_MESSAGE_ALLOCATE_BUFFER, FormatMessageA hands out a malloc block, which LocalFree
 * releases with free.
 */
#include "platform/win32/win32_error.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// Each thread sees only the codes it set itself and starts at ERROR_SUCCESS.
thread_local DWORD t_lastError = 0;

struct ErrorText {
  DWORD code;
  const char* text;
};

// Searched in order by Win32ErrorText. A code missing here makes it return nullptr, and
// FormatMessageA then formats "Unknown error N.".
constexpr ErrorText kTexts[] = {
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_FILE_NOT_FOUND, "The file was not found."},
    {ERROR_PATH_NOT_FOUND, "The path was not found."},
    {ERROR_TOO_MANY_OPEN_FILES, "Too many files are open."},
    {ERROR_ACCESS_DENIED, "Access is denied."},
    {ERROR_INVALID_HANDLE, "The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory is available for this operation."},
    {ERROR_NOT_SAME_DEVICE, "The file cannot be moved to a different disk."},
    {ERROR_NO_MORE_FILES, "There are no more files."},
    {ERROR_GEN_FAILURE, "The operation failed."},
    {ERROR_NOT_SUPPORTED, "The request is not supported."},
    {ERROR_FILE_EXISTS, "The file exists."},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
    {ERROR_DISK_FULL, "There is not enough space on the disk."},
    {ERROR_NEGATIVE_SEEK, "The file position would be before the beginning of the file."},
    {ERROR_DIR_NOT_EMPTY, "The directory is not empty."},
    {ERROR_ALREADY_EXISTS, "The file already exists."},
    {ERROR_FILENAME_EXCED_RANGE, "The file name is too long."},
    {ERROR_FILE_TOO_LARGE, "The file is too large."},
    {ERROR_DIRECTORY, "The directory name is invalid."},
    {ERROR_INVALID_ADDRESS, "The address is not a mapped view."},
    {ERROR_OPERATION_ABORTED, "The operation was given up: the program is ending."},
    {ERROR_FILE_INVALID, "The file cannot be used for this operation."},
    {ERROR_IO_DEVICE, "The request failed because of a device input/output error."},
    {ERROR_CANT_RESOLVE_FILENAME, "The file name cannot be resolved."},
};
}  // namespace

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD code) { t_lastError = code; }

namespace qv {

DWORD Win32ErrorFromErrno(int error) {
  switch (error) {
    // errno 0 maps to success, so SetLastErrorFromErrno(0) clears the last error.
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    // EACCES, EPERM, EROFS, EISDIR and ETXTBSY all map to ERROR_ACCESS_DENIED, which maps back
    // only to EACCES.
    case ETXTBSY: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case ENOTSUP: return ERROR_NOT_SUPPORTED;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EFBIG:
    case EOVERFLOW: return ERROR_FILE_TOO_LARGE;
    case EIO: return ERROR_IO_DEVICE;
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
    // An unlisted errno becomes ERROR_GEN_FAILURE, which ErrnoFromWin32 maps to 0, so the original
    // value cannot be recovered.
    default: return ERROR_GEN_FAILURE;
  }
}

int ErrnoFromWin32(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    // ENOTDIR maps to ERROR_PATH_NOT_FOUND and comes back as ENOENT.
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_ACCESS_DENIED: return EACCES;
    case ERROR_INVALID_HANDLE: return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY: return ENOMEM;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_NOT_SUPPORTED: return ENOTSUP;
    case ERROR_INVALID_PARAMETER: return EINVAL;
    case ERROR_DISK_FULL: return ENOSPC;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_FILE_TOO_LARGE: return EFBIG;
    case ERROR_IO_DEVICE: return EIO;
    case ERROR_CANT_RESOLVE_FILENAME: return ELOOP;
    // ERROR_SUCCESS, ERROR_GEN_FAILURE and every unlisted code return 0.
    default: return 0;
  }
}

void SetLastErrorFromErrno(int error) { SetLastError(Win32ErrorFromErrno(error)); }

const char* Win32ErrorText(DWORD code) {
  for (const ErrorText& t : kTexts) {
    if (t.code == code) return t.text;
  }
  return nullptr;
}

}  // namespace qv

DWORD FormatMessageA(DWORD flags, const void* /*source*/, DWORD messageId, DWORD /*languageId*/,
                     LPSTR buffer, DWORD size, va_list* /*arguments*/) {
  // Only system messages are supplied; source, language and arguments are ignored.
  if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || buffer == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // 48 bytes hold "Unknown error " plus the ten digits of the largest 32-bit code and the
  // terminator.
  char unknown[48];
  const char* text = qv::Win32ErrorText(messageId);
  if (text == nullptr) {
    std::snprintf(unknown, sizeof unknown, "Unknown error %u.", static_cast<unsigned>(messageId));
    text = unknown;
  }
  const size_t length = std::strlen(text);
  if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    // `size` is then the least number of bytes to allocate.
    const size_t bytes = length + 1 > size ? length + 1 : size;
    char* block = static_cast<char*>(std::malloc(bytes));
    if (block == nullptr) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    std::memcpy(block, text, length + 1);
    *reinterpret_cast<char**>(buffer) = block;
  } else {
    // The caller's buffer must also hold the terminator. If it is too small, nothing is copied.
    if (length + 1 > size) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    std::memcpy(buffer, text, length + 1);
  }
  // The terminator is not counted.
  return static_cast<DWORD>(length);
}

HLOCAL LocalFree(HLOCAL memory) {
  // Releases the malloc block from FormatMessageA and always returns null.
  std::free(memory);
  return nullptr;
}
