/*
 * Descriptor helpers: OpenNoWait opens without blocking on a FIFO and then restores blocking mode,
 * FolderOf splits off a path's directory, and SyncFolder fsyncs a directory so that a rename
 * inside it reaches the disk.
 */
#include "platform/win32/posix_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace qv {

int OpenNoWait(int dirfd, const char* path, int flags, mode_t mode) {
  const int fd = openat(dirfd, path, flags | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) return -1;
  const int status = fcntl(fd, F_GETFL);
  // Any fcntl failure closes the new descriptor and returns -1, keeping fcntl's errno.
  if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  // A slash at index 0 keeps the root: "/a" gives "/".
  return path.substr(0, slash == 0 ? 1 : slash);
}

int SyncFolder(int dirfd, const char* folder) {
  const int fd = openat(dirfd, folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int result = fsync(fd);
  const int error = errno;
  close(fd);
  // EINVAL and EROFS from fsync count as success.
  if (result == 0 || error == EINVAL || error == EROFS) return 0;
  return error;
}

}  // namespace qv
