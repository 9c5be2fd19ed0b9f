#include "foundation/file_replacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "foundation/system_error_text.h"
#include "foundation/win32_file.h"
#include "platform/win32/file_io.h"
#include "platform/win32/path_case.h"
#include "platform/win32/posix_file.h"

namespace {

// Temporary files are numbered QVL1.TMP to QVLFFFF.TMP, as Windows numbers them.
constexpr unsigned kMaxTempNumber = 0xFFFF;

std::function<void(qv::ReplacementPoint, const std::string&)>& Seam() {
  static std::function<void(qv::ReplacementPoint, const std::string&)> seam;
  return seam;
}

void Notify(qv::ReplacementPoint point, const std::string& path) {
  if (Seam()) Seam()(point, path);
}

std::function<int(int, int)>& LockStandIn() {
  static std::function<int(int, int)> standIn;
  return standIn;
}

// One flock; 0, or -1 with errno set.
int Lock(int fd, int operation) {
  if (LockStandIn()) {
    if (const int error = LockStandIn()(fd, operation); error != 0) {
      errno = error;
      return -1;
    }
  }
  return flock(fd, operation);
}

// What flock says on a file system that has no such locks (some network and
// FUSE file systems): files there go without them.
bool LocksUnsupported(int error) { return error == ENOLCK || error == EOPNOTSUPP || error == EINVAL; }

// When the program started: a file older than that was left by an earlier
// run, never by work of this one still going on.
const timespec kProgramStart = [] {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}();

bool Before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Whether a file may have been written by work of this run: changed since the
// program started and not later than now. A time stamp in the future comes
// from no write of this run (a clock set back, a copied file), and would
// otherwise keep a leftover for as long as the clock lags behind it.
bool MayBeFromThisRun(const struct stat& st) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return !Before(st.st_mtim, kProgramStart) && !Before(now, st.st_mtim);
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::string TempName(unsigned number) {
  char name[16];
  std::snprintf(name, sizeof name, "QVL%X.TMP", number);
  return name;
}

// The number of a temporary file's name in any spelling (qvl1a.tmp too); 0
// for any other name.
unsigned TempNumberOf(const char* name) {
  std::string upper(name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (upper.size() < 8 || upper.size() > 11 || upper.compare(0, 3, "QVL") != 0) return 0;
  const unsigned long number = std::strtoul(upper.c_str() + 3, nullptr, 16);
  if (number == 0 || number > kMaxTempNumber) return 0;
  return TempName(static_cast<unsigned>(number)) == upper ? static_cast<unsigned>(number) : 0;
}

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

// What was found at a name, after "by" or "was put there: ".
const char* FoundAt(mode_t mode) {
  if (S_ISREG(mode)) return "another file";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe (FIFO)";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "something that is no file";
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

// Whether `fd` is still the file at `name` in `dir` (not removed, not replaced).
bool StillNamed(int dir, const char* name, int fd) {
  struct stat opened {};
  struct stat named {};
  return fstat(fd, &opened) == 0 && opened.st_nlink > 0 &&
         fstatat(dir, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(opened, named);
}

// Removes `name` from `dir` when it is still the file open as `fd`.
void RemoveIfStillNamed(int dir, const char* name, int fd) {
  if (StillNamed(dir, name, fd)) unlinkat(dir, name, 0);
}

// Files that were not ours found under a temporary name of ours when a
// replacement failed: put there by another program, or moved there by a
// rename that could not be undone. This process never takes them for leftovers.
// Known by their change time too, as an inode number is given again once its
// file is gone.
using FileStamp = std::tuple<dev_t, ino_t, time_t, long>;
FileStamp StampOf(const struct stat& st) { return {st.st_dev, st.st_ino, st.st_ctim.tv_sec, st.st_ctim.tv_nsec}; }
std::set<FileStamp>& NotLeftovers() {
  static std::set<FileStamp> files;
  return files;
}

void KeepFromSweep(int dir, const char* name) {
  struct stat st {};
  if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) NotLeftovers().insert(StampOf(st));
}

// Removes `name` from `dir` when it is a temporary file an earlier run left:
// a regular file of the process's user, not changed by this run, whose lock
// can be taken at once (a save still going on holds it).
bool ReclaimLeftover(int dir, const char* name) {
  struct stat named {};
  if (fstatat(dir, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode) ||
      named.st_uid != geteuid() || MayBeFromThisRun(named) || NotLeftovers().count(StampOf(named)) != 0) {
    return false;
  }
  int fd = openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) fd = openat(dir, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat opened {};
  bool reclaimed = false;
  // Where locks are not supported, a leftover cannot be told from the file
  // of a save going on, and stays.
  if (fstat(fd, &opened) == 0 && SameFile(opened, named) && Lock(fd, LOCK_EX | LOCK_NB) == 0) {
    // Still the file judged above, now ours to remove.
    reclaimed = StillNamed(dir, name, fd) && unlinkat(dir, name, 0) == 0;
  }
  close(fd);
  return reclaimed;
}

// Judges every temporary file of `dir` in our spelling as a leftover; notes
// the numbers another spelling takes. A folder that cannot be listed has
// each number judged only as it is tried.
void ReclaimLeftovers(int dir, std::set<unsigned>* otherSpelling) {
  const int fd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* listing = fdopendir(fd);
  if (listing == nullptr) {
    close(fd);
    return;
  }
  std::vector<std::string> ours;
  while (const dirent* entry = readdir(listing)) {
    const unsigned number = TempNumberOf(entry->d_name);
    if (number == 0) continue;
    if (TempName(number) == entry->d_name) {
      ours.emplace_back(entry->d_name);
    } else {
      otherSpelling->insert(number);
    }
  }
  closedir(listing);
  for (const std::string& name : ours) ReclaimLeftover(dir, name.c_str());
}

// The same file open for reading, so that it can be locked; the path-only
// descriptor itself where it cannot be (a file its owner may not read).
// Reopening through the descriptor opens no other file than the one judged.
int ReopenReadable(int held) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", held);
  const int readable = open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC);
  struct stat a {};
  struct stat b {};
  if (readable < 0 || fstat(readable, &a) != 0 || fstat(held, &b) != 0 || !SameFile(a, b)) {
    if (readable >= 0) close(readable);
    return held;
  }
  close(held);
  return readable;
}

std::function<std::chrono::steady_clock::time_point()>& TurnClock() {
  static std::function<std::chrono::steady_clock::time_point()> clock;
  return clock;
}

// How long a save waits for the lock of the file it replaces: a turn of
// another instance lasts a few system calls, so only an instance stopped in
// the middle of one, or another program, keeps it that long.
std::chrono::milliseconds g_turnWait{5000};

// A turn among instances saving over the same file: an exclusive lock of it,
// released when the turn ends.
class Turn {
 public:
  Turn() = default;
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;
  ~Turn() {
    if (m_fd >= 0) Lock(m_fd, LOCK_UN);
  }
  // False when another holds the lock until the wait's deadline. A file
  // that cannot be locked (not readable, or on a file system without locks)
  // goes without turns.
  bool Take(int fd) {
    if (fd < 0) return true;
    // A deadline, not a count of sleeps: on a loaded machine each sleep and
    // each try takes longer than it says.
    using Clock = std::chrono::steady_clock;
    const auto now = [] { return TurnClock() ? TurnClock()() : Clock::now(); };
    const Clock::time_point deadline = now() + g_turnWait;
    for (;;) {
      if (Lock(fd, LOCK_EX | LOCK_NB) == 0) {
        m_fd = fd;
        return true;
      }
      if (errno != EWOULDBLOCK && errno != EINTR) return true;
      const Clock::duration left = deadline - now();
      if (left <= Clock::duration::zero()) return false;
      const std::chrono::nanoseconds pause = std::min<Clock::duration>(left, std::chrono::milliseconds(1));
      const timespec sleep{0, static_cast<long>(pause.count())};
      nanosleep(&sleep, nullptr);
    }
  }

 private:
  int m_fd = -1;
};

std::function<int(qv::RenameCall, const std::string&, const std::string&)>& RenameStandIn() {
  static std::function<int(qv::RenameCall, const std::string&, const std::string&)> standIn;
  return standIn;
}

// One rename or link inside `dir`; 0, or -1 with errno set.
int Move(qv::RenameCall call, int dir, const char* from, const char* to) {
  if (RenameStandIn()) {
    if (const int error = RenameStandIn()(call, from, to); error != 0) {
      errno = error;
      return -1;
    }
  }
  switch (call) {
    case qv::RenameCall::kExchange: return renameat2(dir, from, dir, to, RENAME_EXCHANGE);
    case qv::RenameCall::kNoReplace: return renameat2(dir, from, dir, to, RENAME_NOREPLACE);
    case qv::RenameCall::kPlain: return renameat(dir, from, dir, to);
    case qv::RenameCall::kLink: return linkat(dir, from, dir, to, 0);
  }
  errno = EINVAL;
  return -1;
}

}  // namespace

namespace qv {

void SetReplacementSeam(std::function<void(ReplacementPoint point, const std::string& path)> seam) {
  Seam() = std::move(seam);
}

void SetRenameStandIn(std::function<int(RenameCall call, const std::string& from, const std::string& to)> standIn) {
  RenameStandIn() = std::move(standIn);
}

void SetLockStandIn(std::function<int(int fd, int operation)> standIn) { LockStandIn() = std::move(standIn); }

std::chrono::milliseconds SetTurnWait(std::chrono::milliseconds wait) { return std::exchange(g_turnWait, wait); }

void SetTurnClock(std::function<std::chrono::steady_clock::time_point()> clock) { TurnClock() = std::move(clock); }

FileReplacement::~FileReplacement() {
  Abandon();
  Release();
}

SharedString FileReplacement::SystemReason() const {
  return m_errno != 0 ? SharedString(std::strerror(m_errno)) : SharedString();
}

bool FileReplacement::Fail(Step step, int error) {
  m_failed = step;
  m_errno = error;
  m_error = Win32ErrorFromErrno(error);
  m_reason = ReasonOf(error);
  return false;
}

bool FileReplacement::Fail(Step step, const char* reason) {
  m_failed = step;
  m_errno = 0;
  m_error = ERROR_ACCESS_DENIED;
  m_reason = reason;
  return false;
}

bool FileReplacement::FailRename(int error) {
  Fail(Step::kRename, error);
  m_reason = SystemErrorText(m_error);
  return false;
}

void FileReplacement::Release() {
  if (m_dir >= 0) close(m_dir);
  if (m_held >= 0) close(m_held);
  m_dir = -1;
  m_held = -1;
}

bool FileReplacement::Prepare(const SharedString& name) {
  Release();
  // The chain may change while it is followed; a link found where its end
  // was is followed again, a few times.
  for (int attempt = 0; attempt < 4; ++attempt) {
    // The ends of links are used as they are: a name read from a link is no
    // Windows name (a '\' in it is part of a file name).
    if (!FollowLinks(name.CStr(), &m_final)) return Fail(Step::kFollowLink, errno);
    const size_t slash = m_final.find_last_of('/');
    m_leaf = slash == std::string::npos ? m_final : m_final.substr(slash + 1);
    // A name ending in a separator names a folder (no name at all names no
    // file, and fails at the rename).
    if ((m_leaf.empty() && !m_final.empty()) || m_leaf == "." || m_leaf == "..") {
      return Fail(Step::kNotAFile, KindOf(S_IFDIR));
    }
    // The folder is held from here on: what is done later is done in it,
    // wherever its path leads by then. Without it no temporary file can be made.
    const int dir = open(FolderOf(m_final).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return Fail(Step::kTempFile, errno);
    // The identity is taken from the file itself, once: O_PATH opens no
    // device and waits for no FIFO. It is held open to the end, so that its
    // inode number cannot be given to a file made at the name meanwhile.
    const int held = openat(dir, m_leaf.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (held < 0) {
      const int error = errno;
      if (error != ENOENT) {
        close(dir);
        return Fail(Step::kFollowLink, error);
      }
      m_dir = dir;
      m_exists = false;
      m_mode = 0666 & ~CurrentUmask();
      Notify(ReplacementPoint::kResolved, m_final);
      return true;
    }
    struct stat st {};
    if (fstat(held, &st) != 0) {
      const int error = errno;
      close(held);
      close(dir);
      return Fail(Step::kFollowLink, error);
    }
    if (S_ISLNK(st.st_mode) || !S_ISREG(st.st_mode)) {
      close(held);
      close(dir);
      if (S_ISLNK(st.st_mode)) continue;
      return Fail(Step::kNotAFile, KindOf(st.st_mode));
    }
    m_dir = dir;
    m_held = ReopenReadable(held);
    m_exists = true;
    m_dev = st.st_dev;
    m_ino = st.st_ino;
    m_uid = st.st_uid;
    m_gid = st.st_gid;
    m_mode = st.st_mode & 07777;
    Notify(ReplacementPoint::kResolved, m_final);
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
  if (m_dir < 0) return Fail(Step::kTempFile, EBADF);
  // Names resolve without regard to case: another spelling takes the number.
  std::set<unsigned> otherSpelling;
  ReclaimLeftovers(m_dir, &otherSpelling);
  const size_t slash = m_final.find_last_of('/');
  const std::string directory = slash == std::string::npos ? std::string() : m_final.substr(0, slash + 1);
  for (unsigned number = 1; number <= kMaxTempNumber; ++number) {
    if (otherSpelling.count(number) != 0) continue;
    const std::string name = TempName(number);
    const std::string path = directory + name;
    int fd = -1;
    for (int attempt = 0; attempt < 2 && fd < 0; ++attempt) {
      // Never a link followed, never an existing entry opened.
      fd = openat(m_dir, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd >= 0) break;
      if (errno != EEXIST) return Fail(Step::kTempFile, errno);
      if (attempt > 0 || !ReclaimLeftover(m_dir, name.c_str())) break;
    }
    if (fd < 0) continue;
    Notify(ReplacementPoint::kCreated, path);
    // A file system without locks: the file goes unlocked.
    if (Lock(fd, LOCK_EX | LOCK_NB) != 0 && !LocksUnsupported(errno)) {
      // Another instance judging it as a leftover holds it: it is removed,
      // by them or here, and never used.
      const int error = errno;
      RemoveIfStillNamed(m_dir, name.c_str(), fd);
      close(fd);
      if (error == EWOULDBLOCK || error == EINTR) continue;
      return Fail(Step::kTempFile, error);
    }
    // Before the lock it was fair game to such a judge, who may have removed
    // it and made its own under the name: then the name is not ours.
    if (!StillNamed(m_dir, name.c_str(), fd)) {
      close(fd);
      continue;
    }
    m_temp = path;
    m_tempLeaf = name;
    m_lock = fd;
    Notify(ReplacementPoint::kLocked, path);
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
  m_errno = EEXIST;
  m_error = ERROR_FILE_EXISTS;
  m_reason = SystemErrorText(m_error);
  return false;
}

bool FileReplacement::ConfirmFinalName() {
  struct stat now {};
  if (fstatat(m_dir, m_leaf.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return FailRename(errno);
    return m_exists ? Fail(Step::kChanged, "It was removed during the save.") : true;
  }
  if (!m_exists || !S_ISREG(now.st_mode) || now.st_dev != m_dev || now.st_ino != m_ino) {
    Fail(Step::kChanged, "");
    m_reason = SharedString(m_exists ? "It was replaced during the save by " : "Something was put at its name during the save: ") +
               FoundAt(now.st_mode) + ".";
    return false;
  }
  // A write-protected file is not replaced, as Windows refuses it.
  if ((now.st_mode & S_IWUSR) == 0) return FailRename(EACCES);
  return true;
}

bool FileReplacement::WriteProtectedAtName() const {
  struct stat now {};
  return m_exists && fstatat(m_dir, m_leaf.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(now.st_mode) &&
         now.st_dev == m_dev && now.st_ino == m_ino && (now.st_mode & S_IWUSR) == 0;
}

bool FileReplacement::ConfirmTemporary() {
  struct stat named {};
  if (fstatat(m_dir, m_tempLeaf.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return FailRename(errno);
    return FailChanged("Its temporary file " + m_tempLeaf + " was removed during the save.");
  }
  if (!HoldsOurs(m_tempLeaf.c_str())) {
    return FailChanged("Its temporary file " + m_tempLeaf + " was replaced during the save by " +
                       FoundAt(named.st_mode) + ".");
  }
  return true;
}

bool FileReplacement::HoldsOurs(const char* name) const { return StillNamed(m_dir, name, m_lock); }

bool FileReplacement::FailChanged(const std::string& reason, int error) {
  Fail(Step::kChanged, "");
  m_errno = error;
  if (error != 0) m_error = Win32ErrorFromErrno(error);
  m_reason = reason.c_str();
  return false;
}

bool FileReplacement::Commit() {
  if (m_lock < 0) return FailRename(EBADF);
  // The set-id bits GiveIdentity held back (a write-protected target keeps
  // none: it is not replaced).
  const bool setId = (m_mode & (S_ISUID | S_ISGID)) != 0 && (m_mode & S_IWUSR) != 0;
  if (setId && fchmod(m_lock, m_mode) != 0) {
    const int error = errno;
    Abandon();
    return FailRename(error);
  }
  // A file the save could never replace is told as such, whoever holds its lock.
  if (WriteProtectedAtName()) {
    Abandon();
    return FailRename(EACCES);
  }
  // Instances saving over the same file take turns from the look at the name
  // to the end of the rename, so one never exchanges while another has not
  // yet seen what came back. The lock also keeps the old file, for the moment
  // it spends under the temporary name, from another save's leftover sweep.
  Turn turn;
  if (!turn.Take(m_held)) {
    Abandon();
    return Fail(Step::kInUse, "It is in use by another program, which has it locked. Nothing was changed.");
  }
  Notify(ReplacementPoint::kBeforeRename, m_temp);
  // The name was checked when the save began; whatever was put there since
  // is not what the save was asked to replace. The temporary name must still
  // hold the file written here: anything put there would become the scenario.
  const auto fail = [this] {
    // Only our own file is removed, and only from under the temporary name;
    // what else is there now was not left by a save.
    const std::string temp = m_tempLeaf;
    Abandon();
    KeepFromSweep(m_dir, temp.c_str());
    return false;
  };
  if (!ConfirmFinalName() || !ConfirmTemporary()) return fail();
  Notify(ReplacementPoint::kRenaming, m_temp);
  // One rename: there is never a moment without a file at the final name,
  // and a failed rename leaves the old file whole.
  if (!(m_exists ? ExchangeOver() : PlaceNew())) return fail();
  // The temporary name is no longer ours: nothing is removed from here on.
  m_temp.clear();
  m_tempLeaf.clear();
  if (const int error = SyncFolder(m_dir, "."); error != 0) {
    m_syncFailed = true;
    m_syncReason = SystemErrorText(Win32ErrorFromErrno(error));
  }
  close(m_lock);
  m_lock = -1;
  return true;
}

bool FileReplacement::ExchangeOver() {
  const char* temp = m_tempLeaf.c_str();
  const char* name = m_leaf.c_str();
  if (Move(RenameCall::kExchange, m_dir, temp, name) != 0) {
    const int error = errno;
    // A file system without the exchange: the looks above stand.
    if (error == EINVAL || error == ENOSYS) return RenameChecked();
    if (error == ENOENT && (!ConfirmFinalName() || !ConfirmTemporary())) return false;
    return FailRename(error);
  }
  Notify(ReplacementPoint::kRenamed, m_temp);
  // The name must now hold the save's file, and what came back must be the
  // file the save began with; otherwise the two are exchanged back.
  struct stat atName {};
  struct stat back {};
  const bool ours = HoldsOurs(name) && fstatat(m_dir, name, &atName, AT_SYMLINK_NOFOLLOW) == 0;
  const bool backKnown = fstatat(m_dir, temp, &back, AT_SYMLINK_NOFOLLOW) == 0;
  const bool original = backKnown && S_ISREG(back.st_mode) && back.st_dev == m_dev && back.st_ino == m_ino;
  if (ours && original) {
    // The old file, now under the temporary name, goes.
    RemoveIfStillNamed(m_dir, temp, m_held);
    return true;
  }
  if (!ours) fstatat(m_dir, name, &atName, AT_SYMLINK_NOFOLLOW);
  const std::string found =
      !original ? std::string("It was replaced during the save by ") + (backKnown ? FoundAt(back.st_mode) : "something") + "."
                : "Its temporary file " + m_tempLeaf + " was replaced during the save by " + FoundAt(atName.st_mode) + ".";
  if (Move(RenameCall::kExchange, m_dir, temp, name) == 0) return FailChanged(found);
  const int error = errno;
  // Put back failed. Where the save's own file is at the name it may still be
  // replaced by what came back: that is the state the save was to leave.
  if (ours && HoldsOurs(name) && Move(RenameCall::kPlain, m_dir, temp, name) == 0) return FailChanged(found);
  // Nothing more can be moved: say where everything is.
  const std::string why = std::string(std::strerror(error));
  if (ours) {
    return FailChanged(found + " The save then replaced that, and putting it back failed (" + why +
                           "): the save is at the name, and what was there is " + m_tempLeaf + " beside it.",
                       error);
  }
  return FailChanged(found + " The rename put that at the name, and putting it back failed (" + why + "): " +
                         (original ? "the file the save began with" : "what was at the name") + " is " + m_tempLeaf +
                         " beside it.",
                     error);
}

bool FileReplacement::PlaceNew() {
  const char* temp = m_tempLeaf.c_str();
  const char* name = m_leaf.c_str();
  if (Move(RenameCall::kNoReplace, m_dir, temp, name) != 0) {
    const int error = errno;
    // A file system without RENAME_NOREPLACE: a link cannot replace either.
    if (error == EINVAL || error == ENOSYS) return LinkNew();
    return FailPlacing(error);
  }
  Notify(ReplacementPoint::kRenamed, m_temp);
  if (HoldsOurs(name)) return true;
  // What the rename moved was put at the temporary name by someone else: it
  // goes back there, and the name is empty again.
  struct stat atName {};
  fstatat(m_dir, name, &atName, AT_SYMLINK_NOFOLLOW);
  const std::string found =
      "Its temporary file " + m_tempLeaf + " was replaced during the save by " + FoundAt(atName.st_mode) + ".";
  if (Move(RenameCall::kNoReplace, m_dir, name, temp) == 0) return FailChanged(found);
  const int error = errno;
  return FailChanged(found + " The rename put that at the name, and moving it back failed (" +
                         std::strerror(error) + ").",
                     error);
}

bool FileReplacement::LinkNew() {
  const char* temp = m_tempLeaf.c_str();
  const char* name = m_leaf.c_str();
  if (Move(RenameCall::kLink, m_dir, temp, name) != 0) {
    const int error = errno;
    // No hard links either: the looks above have to stand.
    if (error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL) return RenameChecked();
    return FailPlacing(error);
  }
  Notify(ReplacementPoint::kRenamed, m_temp);
  if (HoldsOurs(name)) {
    // The scenario is in place; the temporary name is only a second link to it.
    RemoveIfStillNamed(m_dir, temp, m_lock);
    return true;
  }
  // A file put at the temporary name was linked: that link alone goes, the
  // file stays where it was put.
  struct stat atName {};
  struct stat atTemp {};
  fstatat(m_dir, name, &atName, AT_SYMLINK_NOFOLLOW);
  const std::string found =
      "Its temporary file " + m_tempLeaf + " was replaced during the save by " + FoundAt(atName.st_mode) + ".";
  const bool linkOnly = fstatat(m_dir, temp, &atTemp, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(atName, atTemp);
  if (linkOnly && unlinkat(m_dir, name, 0) == 0) return FailChanged(found);
  const int error = linkOnly ? errno : 0;
  return FailChanged(found + " It was linked to the name" +
                         (linkOnly ? std::string(", and removing that link failed (") + std::strerror(error) + ")."
                                   : std::string(", and is there.")),
                     error);
}

bool FileReplacement::RenameChecked() {
  const char* temp = m_tempLeaf.c_str();
  const char* name = m_leaf.c_str();
  if (Move(RenameCall::kPlain, m_dir, temp, name) != 0) {
    const int error = errno;
    if (error == ENOENT && !ConfirmTemporary()) return false;
    return FailRename(error);
  }
  Notify(ReplacementPoint::kRenamed, m_temp);
  if (HoldsOurs(name)) return true;
  // Something put at the temporary name in the instant after its look was
  // renamed instead; a plain rename cannot be undone.
  struct stat atName {};
  fstatat(m_dir, name, &atName, AT_SYMLINK_NOFOLLOW);
  return FailChanged("Its temporary file " + m_tempLeaf + " was replaced during the save by " +
                     FoundAt(atName.st_mode) + ", which the rename put at the name.");
}

bool FileReplacement::FailPlacing(int error) {
  // Something at the name: say what, or, when it is gone again, why the rename failed.
  if (error == EEXIST && !ConfirmFinalName()) return false;
  if (error == ENOENT && !ConfirmTemporary()) return false;
  return FailRename(error);
}

void FileReplacement::Abandon() {
  // Removed while still locked, so no other program takes it meanwhile.
  if (!m_tempLeaf.empty() && m_lock >= 0) RemoveIfStillNamed(m_dir, m_tempLeaf.c_str(), m_lock);
  m_temp.clear();
  m_tempLeaf.clear();
  if (m_lock >= 0) close(m_lock);
  m_lock = -1;
}

}  // namespace qv
