#include "platform/win32/file_io.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/win32/handle_object.h"
#include "platform/win32/path_case.h"
#include "platform/win32/posix_file.h"

using qv::win32::HandleAs;
using qv::win32::HandleKind;
using qv::win32::HandleObject;

namespace {

BOOL FailWith(DWORD code) {
  SetLastError(code);
  return FALSE;
}

BOOL FailWithErrno() {
  qv::SetLastErrorFromErrno(errno);
  return FALSE;
}

// Every open is made without waiting (a FIFO's open would wait for its other
// end forever); the descriptor then blocks as usual.
int OpenNoWait(const char* path, int flags, mode_t mode = 0) { return qv::OpenNoWait(AT_FDCWD, path, flags, mode); }

// Opens an existing entry or creates a new one; refuses directories and, when
// writing, read-only files. CREATE_ALWAYS truncates only after those checks
// (O_TRUNC would cut a read-only file before we could refuse it).
int OpenPosix(const std::string& path, bool write, bool create, int accessFlags) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    int fd = -1;
    bool created = false;
    if (create) {
      fd = OpenNoWait(path.c_str(), accessFlags | O_CREAT | O_EXCL, 0666);
      if (fd >= 0) {
        created = true;
      } else if (errno != EEXIST) {
        return -1;
      }
    }
    if (fd < 0) {
      fd = OpenNoWait(path.c_str(), accessFlags);
      if (fd < 0) {
        // Removed between the two opens: try the exclusive create again.
        if (create && errno == ENOENT) continue;
        return -1;
      }
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
      const int e = errno;
      close(fd);
      errno = e;
      return -1;
    }
    // Replacing a read-only file is refused whatever the access, as on Windows.
    if (S_ISDIR(st.st_mode) || ((write || create) && !created && (st.st_mode & S_IWUSR) == 0)) {
      close(fd);
      errno = EACCES;
      return -1;
    }
    if (create && !created && S_ISREG(st.st_mode) &&
        (write ? ftruncate(fd, 0) : truncate(path.c_str(), 0)) != 0) {
      const int e = errno;
      close(fd);
      errno = e;
      return -1;
    }
    return fd;
  }
  errno = ENOENT;
  return -1;
}

// Views handed out by MapViewOfFile and their lengths, for UnmapViewOfFile.
std::mutex g_viewsMutex;
std::map<const void*, size_t>& Views() {
  static std::map<const void*, size_t> views;
  return views;
}

}  // namespace

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD /*share*/, void* /*security*/, DWORD creation,
                   DWORD /*attributes*/, HANDLE /*templateFile*/) {
  if (name == nullptr || name[0] == 0) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  const bool read = (access & GENERIC_READ) != 0;
  const bool write = (access & GENERIC_WRITE) != 0;
  if ((creation != CREATE_ALWAYS && creation != CREATE_NEW && creation != OPEN_EXISTING) || (!read && !write)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const int flags = read && write ? O_RDWR : (write ? O_WRONLY : O_RDONLY);
  const std::string path = qv::ResolvePathCase(name);
  int fd = -1;
  if (creation == CREATE_NEW) {
    // O_EXCL refuses every existing entry, a link (dangling too) included, and never follows one.
    fd = OpenNoWait(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
    if (fd < 0 && errno == EEXIST) {
      SetLastError(ERROR_FILE_EXISTS);
      return INVALID_HANDLE_VALUE;
    }
  } else {
    fd = OpenPosix(path, write, creation == CREATE_ALWAYS, flags);
  }
  if (fd < 0) {
    FailWithErrno();
    return INVALID_HANDLE_VALUE;
  }
  HandleObject* object = new HandleObject(HandleKind::kFile);
  object->fd = fd;
  SetLastError(NO_ERROR);
  return object;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, void* /*overlapped*/) {
  if (read != nullptr) *read = 0;
  HandleObject* object = HandleAs(file, HandleKind::kFile);
  if (object == nullptr) return FailWith(ERROR_INVALID_HANDLE);
  if (buffer == nullptr && toRead != 0) return FailWith(ERROR_INVALID_PARAMETER);
  DWORD done = 0;
  while (done < toRead) {
    const ssize_t n = ::read(object->fd, static_cast<char*>(buffer) + done, toRead - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (read != nullptr) *read = done;
      // A handle opened without read access.
      return errno == EBADF ? FailWith(ERROR_ACCESS_DENIED) : FailWithErrno();
    }
    if (n == 0) break;  // end of file: success with fewer bytes
    done += static_cast<DWORD>(n);
  }
  if (read != nullptr) *read = done;
  return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, void* /*overlapped*/) {
  if (written != nullptr) *written = 0;
  HandleObject* object = HandleAs(file, HandleKind::kFile);
  if (object == nullptr) return FailWith(ERROR_INVALID_HANDLE);
  if (buffer == nullptr && toWrite != 0) return FailWith(ERROR_INVALID_PARAMETER);
  // write() may take fewer bytes than asked (a full disk, a file-size limit);
  // the rest is tried again so that the failure, if any, is reported.
  DWORD done = 0;
  while (done < toWrite) {
    const ssize_t n = ::write(object->fd, static_cast<const char*>(buffer) + done, toWrite - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (written != nullptr) *written = done;
      return errno == EBADF ? FailWith(ERROR_ACCESS_DENIED) : FailWithErrno();
    }
    if (n == 0) {
      if (written != nullptr) *written = done;
      return FailWith(ERROR_DISK_FULL);
    }
    done += static_cast<DWORD>(n);
  }
  if (written != nullptr) *written = done;
  return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, PLONG high, DWORD method) {
  HandleObject* object = HandleAs(file, HandleKind::kFile);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_SET_FILE_POINTER;
  }
  int64_t move = distance;
  if (high != nullptr) {
    move = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*high)) << 32) |
                                static_cast<uint32_t>(distance));
  }
  int64_t base = 0;
  if (method == FILE_CURRENT) {
    base = lseek(object->fd, 0, SEEK_CUR);
  } else if (method == FILE_END) {
    struct stat st;
    base = fstat(object->fd, &st) == 0 ? st.st_size : -1;
  } else if (method != FILE_BEGIN) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (base < 0) {
    qv::SetLastErrorFromErrno(errno);
    return INVALID_SET_FILE_POINTER;
  }
  const int64_t target = base + move;
  if (target < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return INVALID_SET_FILE_POINTER;
  }
  if (high == nullptr && target > 0xFFFFFFFELL) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (lseek(object->fd, target, SEEK_SET) < 0) {
    qv::SetLastErrorFromErrno(errno);
    return INVALID_SET_FILE_POINTER;
  }
  if (high != nullptr) *high = static_cast<LONG>(static_cast<uint64_t>(target) >> 32);
  SetLastError(NO_ERROR);
  return static_cast<DWORD>(target);
}

DWORD GetFileSize(HANDLE file, LPDWORD high) {
  HandleObject* object = HandleAs(file, HandleKind::kFile);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_FILE_SIZE;
  }
  struct stat st;
  if (fstat(object->fd, &st) != 0) {
    qv::SetLastErrorFromErrno(errno);
    return INVALID_FILE_SIZE;
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (high != nullptr) *high = static_cast<DWORD>(size >> 32);
  SetLastError(NO_ERROR);
  return static_cast<DWORD>(size);
}

DWORD GetFileType(HANDLE file) {
  HandleObject* object = HandleAs(file, HandleKind::kFile);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FILE_TYPE_UNKNOWN;
  }
  struct stat st;
  if (fstat(object->fd, &st) != 0) {
    qv::SetLastErrorFromErrno(errno);
    return FILE_TYPE_UNKNOWN;
  }
  SetLastError(NO_ERROR);
  if (S_ISREG(st.st_mode)) return FILE_TYPE_DISK;
  if (S_ISCHR(st.st_mode)) return FILE_TYPE_CHAR;
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return FILE_TYPE_PIPE;
  return FILE_TYPE_UNKNOWN;
}

BOOL SetEndOfFile(HANDLE file) {
  HandleObject* object = HandleAs(file, HandleKind::kFile);
  if (object == nullptr) return FailWith(ERROR_INVALID_HANDLE);
  const off_t position = lseek(object->fd, 0, SEEK_CUR);
  if (position < 0 || ftruncate(object->fd, position) != 0) {
    return errno == EBADF ? FailWith(ERROR_ACCESS_DENIED) : FailWithErrno();
  }
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE file) {
  HandleObject* object = HandleAs(file, HandleKind::kFile);
  if (object == nullptr) return FailWith(ERROR_INVALID_HANDLE);
  if (fsync(object->fd) != 0) {
    // Devices and pipes have nothing to flush.
    if (errno == EINVAL || errno == EROFS) return TRUE;
    return FailWithErrno();
  }
  return TRUE;
}

BOOL CloseHandle(HANDLE handle) {
  HandleObject* object = HandleAs(handle, HandleKind::kFile);
  if (object == nullptr) object = HandleAs(handle, HandleKind::kMapping);
  if (object == nullptr) return FailWith(ERROR_INVALID_HANDLE);
  // The descriptor is gone whatever close() says (Linux never retries it).
  close(object->fd);
  delete object;
  return TRUE;
}

HANDLE CreateFileMappingA(HANDLE file, void* /*security*/, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCSTR name) {
  HandleObject* object = HandleAs(file, HandleKind::kFile);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if ((protect != PAGE_READONLY && protect != PAGE_READWRITE) || name != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  struct stat st;
  if (fstat(object->fd, &st) != 0) {
    qv::SetLastErrorFromErrno(errno);
    return nullptr;
  }
  const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
  uint64_t size = (static_cast<uint64_t>(maximumSizeHigh) << 32) | maximumSizeLow;
  if (size == 0) size = fileSize;
  if (!S_ISREG(st.st_mode) || size == 0) {
    SetLastError(ERROR_FILE_INVALID);
    return nullptr;
  }
  // Windows would grow the file; touching pages past its end would raise SIGBUS here.
  if (size > fileSize) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const int fd = fcntl(object->fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    qv::SetLastErrorFromErrno(errno);
    return nullptr;
  }
  HandleObject* mapping = new HandleObject(HandleKind::kMapping);
  mapping->fd = fd;
  mapping->size = size;
  mapping->protect = protect;
  SetLastError(NO_ERROR);
  return mapping;
}

LPVOID MapViewOfFile(HANDLE mappingHandle, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes) {
  HandleObject* mapping = HandleAs(mappingHandle, HandleKind::kMapping);
  if (mapping == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  const bool write = (access & FILE_MAP_WRITE) != 0;
  if (write && mapping->protect != PAGE_READWRITE) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  const uint64_t offset = (static_cast<uint64_t>(offsetHigh) << 32) | offsetLow;
  const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  if (offset % page != 0 || offset >= mapping->size ||
      (bytes != 0 && bytes > mapping->size - offset)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const uint64_t length = bytes != 0 ? bytes : mapping->size - offset;
  // The file may have shrunk since the mapping was made.
  struct stat st;
  if (fstat(mapping->fd, &st) != 0 || static_cast<uint64_t>(st.st_size) < offset + length) {
    SetLastError(ERROR_FILE_INVALID);
    return nullptr;
  }
  void* view = mmap(nullptr, length, PROT_READ | (write ? PROT_WRITE : 0), MAP_SHARED, mapping->fd,
                    static_cast<off_t>(offset));
  if (view == MAP_FAILED) {
    qv::SetLastErrorFromErrno(errno);
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> lock(g_viewsMutex);
    Views()[view] = length;
  }
  SetLastError(NO_ERROR);
  return view;
}

BOOL UnmapViewOfFile(LPCVOID view) {
  size_t length = 0;
  {
    std::lock_guard<std::mutex> lock(g_viewsMutex);
    auto it = Views().find(view);
    if (it == Views().end()) return FailWith(ERROR_INVALID_ADDRESS);
    length = it->second;
    Views().erase(it);
  }
  if (munmap(const_cast<void*>(view), length) != 0) return FailWithErrno();
  return TRUE;
}

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
  char* cwd = getcwd(nullptr, 0);
  if (cwd == nullptr) {
    qv::SetLastErrorFromErrno(errno);
    return 0;
  }
  const size_t length = std::strlen(cwd);
  DWORD result;
  if (buffer == nullptr || length + 1 > size) {
    result = static_cast<DWORD>(length + 1);
  } else {
    std::memcpy(buffer, cwd, length + 1);
    result = static_cast<DWORD>(length);
  }
  free(cwd);
  return result;
}

DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer) {
  char* cwd = getcwd(nullptr, 0);
  if (cwd == nullptr) {
    qv::SetLastErrorFromErrno(errno);
    return 0;
  }
  const std::u16string wide = qv::WideFromUtf8(cwd);
  free(cwd);
  if (buffer == nullptr || wide.size() + 1 > size) return static_cast<DWORD>(wide.size() + 1);
  std::memcpy(buffer, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
  return static_cast<DWORD>(wide.size());
}

BOOL SetCurrentDirectoryA(LPCSTR path) {
  if (path == nullptr || path[0] == 0) return FailWith(ERROR_INVALID_PARAMETER);
  if (chdir(qv::ResolvePathCase(path).c_str()) != 0) {
    return errno == ENOTDIR ? FailWith(ERROR_DIRECTORY) : FailWithErrno();
  }
  return TRUE;
}

namespace {
// `dir` + separator + prefix + the number in hexadecimal + ".TMP".
std::string FormTempName(std::string dir, const std::string& prefix, UINT unique) {
  if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
  char number[16];
  std::snprintf(number, sizeof number, "%X.TMP", unique);
  return dir + prefix + number;
}
}  // namespace

UINT GetTempFileNameA(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR out) {
  if (path == nullptr || out == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (unique == 0) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
  }
  const std::string name =
      FormTempName(path, prefix != nullptr ? std::string(prefix, strnlen(prefix, 3)) : std::string(), unique);
  if (name.size() + 1 > MAX_PATH) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return 0;
  }
  std::memcpy(out, name.c_str(), name.size() + 1);
  return unique;
}

UINT GetTempFileNameW(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR out) {
  if (path == nullptr || out == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (unique == 0) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
  }
  std::u16string prefix3;
  for (int i = 0; prefix != nullptr && i < 3 && prefix[i] != 0; ++i) prefix3 += prefix[i];
  const std::u16string name =
      qv::WideFromUtf8(FormTempName(qv::Utf8FromWide(path), qv::Utf8FromWide(prefix3.c_str()), unique));
  if (name.size() + 1 > MAX_PATH) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return 0;
  }
  std::memcpy(out, name.c_str(), (name.size() + 1) * sizeof(char16_t));
  return unique;
}

namespace {
// A rename is durable only once the folder holding the new name is on the disk.
BOOL SyncFolderOf(const std::string& path) {
  const int error = qv::SyncFolder(AT_FDCWD, qv::FolderOf(path).c_str());
  if (error != 0) {
    qv::SetLastErrorFromErrno(error);
    return FALSE;
  }
  return TRUE;
}
}  // namespace

BOOL DeleteFileA(LPCSTR name) {
  if (name == nullptr || name[0] == 0) return FailWith(ERROR_PATH_NOT_FOUND);
  const std::string path = qv::ResolvePathCase(name);
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return FailWithErrno();
  if (S_ISDIR(st.st_mode)) return FailWith(ERROR_ACCESS_DENIED);
  if (S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) return FailWith(ERROR_ACCESS_DENIED);
  if (unlink(path.c_str()) != 0) return FailWithErrno();
  return TRUE;
}

BOOL DeleteFileW(LPCWSTR name) {
  if (name == nullptr) return FailWith(ERROR_PATH_NOT_FOUND);
  return DeleteFileA(qv::Utf8FromWide(name).c_str());
}

BOOL MoveFileExA(LPCSTR existing, LPCSTR target, DWORD flags) {
  if (existing == nullptr || target == nullptr || existing[0] == 0 || target[0] == 0) {
    return FailWith(ERROR_PATH_NOT_FOUND);
  }
  const std::string from = qv::ResolvePathCase(existing);
  const std::string to = qv::ResolvePathCase(target);
  struct stat st;
  if (lstat(from.c_str(), &st) != 0) return FailWithErrno();
  if (lstat(to.c_str(), &st) == 0 && to != from) {
    if (!(flags & MOVEFILE_REPLACE_EXISTING)) return FailWith(ERROR_ALREADY_EXISTS);
    if (S_ISDIR(st.st_mode)) return FailWith(ERROR_ACCESS_DENIED);
    if (S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) return FailWith(ERROR_ACCESS_DENIED);
  }
  if (flags & MOVEFILE_REPLACE_EXISTING) {
    if (rename(from.c_str(), to.c_str()) != 0) return FailWithErrno();
    return (flags & MOVEFILE_WRITE_THROUGH) ? SyncFolderOf(to) : TRUE;
  }
  // No replacement: an entry created since the test above must not be lost.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno != EINVAL && errno != ENOSYS) return FailWithErrno();
    // A file system without RENAME_NOREPLACE.
    if (lstat(to.c_str(), &st) == 0) return FailWith(ERROR_ALREADY_EXISTS);
    if (rename(from.c_str(), to.c_str()) != 0) return FailWithErrno();
  }
  return (flags & MOVEFILE_WRITE_THROUGH) ? SyncFolderOf(to) : TRUE;
}

BOOL MoveFileExW(LPCWSTR existing, LPCWSTR target, DWORD flags) {
  if (existing == nullptr || target == nullptr) return FailWith(ERROR_PATH_NOT_FOUND);
  return MoveFileExA(qv::Utf8FromWide(existing).c_str(), qv::Utf8FromWide(target).c_str(), flags);
}

BOOL MoveFileA(LPCSTR existing, LPCSTR target) { return MoveFileExA(existing, target, 0); }
BOOL MoveFileW(LPCWSTR existing, LPCWSTR target) { return MoveFileExW(existing, target, 0); }

HANDLE qv::HandleFromDescriptor(int fd) {
  if (fd < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_HANDLE_VALUE;
  }
  HandleObject* object = new HandleObject(HandleKind::kFile);
  object->fd = fd;
  return object;
}

namespace {
// Where a descriptor can be opened again by number; tests point it elsewhere.
const char* g_selfFdDirectory = "/proc/self/fd";
void (*g_fallbackSeam)(const char* path) = nullptr;
}  // namespace

void qv::SetSelfFdDirectoryForTests(const char* directory, void (*seam)(const char* path)) {
  g_selfFdDirectory = directory != nullptr ? directory : "/proc/self/fd";
  g_fallbackSeam = seam;
}

HANDLE qv::OpenRegularFile(const char* name, bool write) {
  if (name == nullptr || name[0] == 0) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  const std::string path = qv::ResolvePathCase(name);
  // O_PATH only names the file: nothing is opened that could act on a device.
  const int probe = open(path.c_str(), O_PATH | O_CLOEXEC);
  if (probe < 0) {
    FailWithErrno();
    return INVALID_HANDLE_VALUE;
  }
  struct stat st;
  if (fstat(probe, &st) != 0) {
    const int error = errno;
    close(probe);
    qv::SetLastErrorFromErrno(error);
    return INVALID_HANDLE_VALUE;
  }
  const DWORD refused = !S_ISREG(st.st_mode)               ? ERROR_FILE_INVALID
                        : write && (st.st_mode & S_IWUSR) == 0 ? ERROR_ACCESS_DENIED
                                                               : NO_ERROR;
  if (refused != NO_ERROR) {
    close(probe);
    SetLastError(refused);
    return INVALID_HANDLE_VALUE;
  }
  // Opened through the probe, so the file opened is the one looked at even
  // when the name changes meanwhile. Where /proc is missing or cannot be
  // searched, the name is opened again, but only once its end (the last link
  // followed, the last component not followed) is seen to be that file, and
  // never as a terminal: what is opened there is checked again below.
  const int flags = (write ? O_RDWR : O_RDONLY) | O_NOCTTY;
  char self[48];
  std::snprintf(self, sizeof self, "%s/%d", g_selfFdDirectory, probe);
  int fd = qv::OpenNoWait(AT_FDCWD, self, flags);
  if (fd < 0 && (errno == ENOENT || errno == EACCES || errno == ENOTDIR)) {
    std::string end;
    struct stat seen;
    int look = -1;
    if (g_fallbackSeam != nullptr) g_fallbackSeam(path.c_str());
    if (!qv::FollowLinks(path, &end)) {
      // errno says why (a dangling link, a loop)
    } else if ((look = open(end.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC)) < 0 || fstat(look, &seen) != 0) {
      // errno says why
    } else if (!S_ISREG(seen.st_mode) || seen.st_dev != st.st_dev || seen.st_ino != st.st_ino) {
      errno = ENXIO;  // not the file looked at: checked below, never opened
    } else {
      fd = qv::OpenNoWait(AT_FDCWD, end.c_str(), flags | O_NOFOLLOW);
    }
    if (look >= 0) {
      const int error = errno;
      close(look);
      errno = error;
    }
  }
  const int error = errno;
  close(probe);
  if (fd < 0) {
    if (error == ENXIO) {
      SetLastError(ERROR_FILE_INVALID);
    } else {
      qv::SetLastErrorFromErrno(error);
    }
    return INVALID_HANDLE_VALUE;
  }
  struct stat opened;
  if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != st.st_dev ||
      opened.st_ino != st.st_ino) {
    close(fd);
    SetLastError(ERROR_FILE_INVALID);
    return INVALID_HANDLE_VALUE;
  }
  return qv::HandleFromDescriptor(fd);
}
