#include "foundation/file_replacement.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "foundation/system_error_text.h"
#include "foundation/win32_file.h"
#include "platform/win32/file_io.h"
#include "platform/win32/path_case.h"

namespace {

// Temporary files are numbered QVL1.TMP to QVLFFFF.TMP, as Windows numbers them.
constexpr unsigned kMaxTempNumber = 0xFFFF;

void (*g_createdSeam)(const char* path) = nullptr;

// When the program started: a file older than that was left by an earlier
// run, never by work of this one still going on.
const timespec kProgramStart = [] {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}();

bool OlderThanProgram(const struct stat& st) {
  return st.st_mtim.tv_sec < kProgramStart.tv_sec ||
         (st.st_mtim.tv_sec == kProgramStart.tv_sec && st.st_mtim.tv_nsec < kProgramStart.tv_nsec);
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The reason a path could not be followed, as the user should read it.
SharedString ReasonOf(int error) {
  switch (error) {
    case EACCES:
    case EPERM: return "Access is denied: a folder on the way may not be searched.";
    case ENOTDIR: return "A part of the path is not a folder.";
    default: return qv::SystemErrorText(qv::Win32ErrorFromErrno(error));
  }
}

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "It is a folder, not a file.";
  if (S_ISFIFO(mode)) return "It is a named pipe (FIFO), not a file.";
  if (S_ISSOCK(mode)) return "It is a socket, not a file.";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "It is a device, not a file.";
  return "It is not a regular file.";
}

// The process's file mode creation mask, read without changing it.
mode_t CurrentUmask() {
  if (FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[128];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status)) found = std::sscanf(line, "Umask: %o", &mask) == 1;
    std::fclose(status);
    if (found) return static_cast<mode_t>(mask);
  }
  const mode_t mask = umask(022);
  umask(mask);
  return mask;
}

// Removes `path` when it is a temporary file an earlier run left: a regular
// file of the process's user, older than the program, whose lock can be
// taken at once (a save still going on holds it).
bool ReclaimLeftover(const std::string& path) {
  struct stat named {};
  if (lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode) || named.st_uid != geteuid() ||
      !OlderThanProgram(named)) {
    return false;
  }
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat opened {};
  bool reclaimed = false;
  if (fstat(fd, &opened) == 0 && SameFile(opened, named) && flock(fd, LOCK_EX | LOCK_NB) == 0) {
    // Still the file judged above, now ours to remove.
    struct stat again {};
    reclaimed = lstat(path.c_str(), &again) == 0 && SameFile(again, opened) && unlink(path.c_str()) == 0;
  }
  close(fd);
  return reclaimed;
}

// Syncs the folder holding `path`: a rename is durable only once its folder is on the disk.
bool SyncFolderOf(const std::string& path, int* error) {
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    return false;
  }
  const int result = fsync(fd);
  *error = errno;
  close(fd);
  // File systems that cannot sync a folder have nothing to flush.
  return result == 0 || *error == EINVAL || *error == EROFS;
}

}  // namespace

namespace qv {

void SetTemporaryCreatedSeam(void (*seam)(const char* path)) { g_createdSeam = seam; }

FileReplacement::~FileReplacement() { Abandon(); }

bool FileReplacement::Fail(Step step, int error) {
  m_failed = step;
  m_error = Win32ErrorFromErrno(error);
  m_reason = ReasonOf(error);
  return false;
}

bool FileReplacement::Fail(Step step, const char* reason) {
  m_failed = step;
  m_error = ERROR_ACCESS_DENIED;
  m_reason = reason;
  return false;
}

bool FileReplacement::Prepare(const SharedString& name) {
  // The chain may change while it is followed; a link found where its end
  // was is followed again, a few times.
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (!FollowLinks(name.CStr(), &m_final)) return Fail(Step::kFollowLink, errno);
    // The identity is taken from the file itself, once: O_PATH opens no
    // device and waits for no FIFO.
    const int fd = open(m_final.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      if (errno != ENOENT) return Fail(Step::kFollowLink, errno);
      m_exists = false;
      m_mode = 0666 & ~CurrentUmask();
      return true;
    }
    struct stat st {};
    const int statResult = fstat(fd, &st);
    const int error = errno;
    close(fd);
    if (statResult != 0) return Fail(Step::kFollowLink, error);
    if (S_ISLNK(st.st_mode)) continue;
    if (!S_ISREG(st.st_mode)) return Fail(Step::kNotAFile, KindOf(st.st_mode));
    m_exists = true;
    m_uid = st.st_uid;
    m_gid = st.st_gid;
    m_mode = st.st_mode & 07777;
    return true;
  }
  return Fail(Step::kFollowLink, ELOOP);
}

bool FileReplacement::GiveIdentity(int fd) {
  // A write-protected file is not replaced (the rename refuses it): its
  // would-be replacement stays ours and removable.
  if (m_exists && (m_mode & S_IWUSR) == 0) return true;
  if (m_exists) {
    // The owner first: a change of owner clears the set-id bits. Neither
    // owner nor group is needed for the file to be whole, so a refusal is no
    // failure; whoever may not give a file away may still keep its group.
    if (fchown(fd, m_uid, m_gid) != 0) {
      const int groupKept = fchown(fd, static_cast<uid_t>(-1), m_gid);
      (void)groupKept;
    }
  }
  // Set-id bits only once the bytes are in: a write by an unprivileged
  // process clears them.
  return fchmod(fd, m_mode & ~static_cast<mode_t>(S_ISUID | S_ISGID)) == 0;
}

bool FileReplacement::CreateTemporary(FileRef& file, uint32_t bufferSize) {
  const size_t slash = m_final.find_last_of('/');
  const std::string directory = slash == std::string::npos ? std::string() : m_final.substr(0, slash + 1);
  for (unsigned number = 1; number <= kMaxTempNumber; ++number) {
    char name[16];
    std::snprintf(name, sizeof name, "QVL%X.TMP", number);
    const std::string ours = directory + name;
    // Names resolve without regard to case: another spelling takes the number.
    const std::string path = ResolvePathCase(ours);
    int fd = -1;
    for (int attempt = 0; attempt < 2 && fd < 0; ++attempt) {
      // Never a link followed, never an existing entry opened.
      fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd >= 0) break;
      if (errno != EEXIST) return Fail(Step::kTempFile, errno);
      if (attempt > 0 || path != ours || !ReclaimLeftover(path)) break;
    }
    if (fd < 0) continue;
    // Someone judging it as a leftover has it: it is not ours to use.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      close(fd);
      continue;
    }
    m_temp = path;
    m_lock = fd;
    if (g_createdSeam != nullptr) g_createdSeam(path.c_str());
    if (!GiveIdentity(fd)) {
      const int error = errno;
      Abandon();
      return Fail(Step::kTempFile, error);
    }
    // The file object gets its own descriptor; the lock stays with m_lock.
    const int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) {
      const int error = errno;
      Abandon();
      return Fail(Step::kTempFile, error);
    }
    file = FileRef(new Win32File(HandleFromDescriptor(own), SharedString(path.c_str()), 0, FileRef::kAccessReadWrite,
                                 FileRef::kShareNone, bufferSize));
    return true;
  }
  m_failed = Step::kTempName;
  m_error = ERROR_FILE_EXISTS;
  m_reason = SystemErrorText(m_error);
  return false;
}

bool FileReplacement::Commit() {
  if (m_lock < 0) {
    m_failed = Step::kRename;
    m_error = ERROR_INVALID_HANDLE;
    m_reason = SystemErrorText(m_error);
    return false;
  }
  // The set-id bits GiveIdentity held back (a write-protected target keeps
  // none: it is not replaced).
  const bool setId = (m_mode & (S_ISUID | S_ISGID)) != 0 && (m_mode & S_IWUSR) != 0;
  if (setId && fchmod(m_lock, m_mode) != 0) {
    const int error = errno;
    Abandon();
    m_failed = Step::kRename;
    m_error = Win32ErrorFromErrno(error);
    m_reason = SystemErrorText(m_error);
    return false;
  }
  // One rename: there is never a moment without a file at the final name,
  // and a failed rename leaves the old file whole.
  if (!MoveFileExA(m_temp.c_str(), m_final.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    m_failed = Step::kRename;
    m_error = GetLastError();
    m_reason = SystemErrorText(m_error);
    Abandon();
    return false;
  }
  // The temporary name is no longer ours: nothing is removed from here on.
  m_temp.clear();
  int error = 0;
  if (!SyncFolderOf(m_final, &error)) {
    m_syncFailed = true;
    m_syncReason = SystemErrorText(Win32ErrorFromErrno(error));
  }
  close(m_lock);
  m_lock = -1;
  return true;
}

void FileReplacement::Abandon() {
  // Removed while still locked, so no other program takes it meanwhile.
  if (!m_temp.empty()) unlink(m_temp.c_str());
  m_temp.clear();
  if (m_lock >= 0) close(m_lock);
  m_lock = -1;
}

}  // namespace qv
