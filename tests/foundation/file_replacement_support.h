#pragma once
// Replacing a file in one call, leftovers made old, the seams set for a scope,
// helper processes and another process's lock, for the replacement tests.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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

// The seam is process-wide: set for one scope only.
class SeamScope {
 public:
  explicit SeamScope(std::function<void(ReplacementPoint, const std::string&)> seam) {
    qv::SetReplacementSeam(std::move(seam));
  }
  ~SeamScope() { qv::SetReplacementSeam(nullptr); }
};

// The lock stand-in is process-wide too: set for one scope only.
class LockStandInScope {
 public:
  explicit LockStandInScope(std::function<int(int fd, int operation)> standIn) {
    qv::SetLockStandIn(std::move(standIn));
  }
  ~LockStandInScope() { qv::SetLockStandIn(nullptr); }
};

// The wait for the lock of the file replaced, changed for one scope.
class TurnWaitScope {
 public:
  explicit TurnWaitScope(std::chrono::milliseconds wait) : m_previous(qv::SetTurnWait(wait)) {}
  ~TurnWaitScope() { qv::SetTurnWait(m_previous); }

 private:
  std::chrono::milliseconds m_previous;
};

// The temporary files (any spelling) in `folder`.
inline std::vector<std::string> TemporaryFiles(const std::string& folder) {
  std::vector<std::string> found;
  if (DIR* d = opendir(folder.c_str())) {
    while (const dirent* e = readdir(d)) {
      if (strncasecmp(e->d_name, "QVL", 3) == 0) found.emplace_back(e->d_name);
    }
    closedir(d);
  }
  return found;
}

// A child process that runs `body` and reports on a pipe; the parent waits
// for its word, then lets it go on.
class Helper {
 public:
  template <typename Body>
  explicit Helper(Body body) {
    if (pipe(m_ready) != 0 || pipe(m_release) != 0) return;
    std::fflush(nullptr);
    m_pid = fork();
    if (m_pid == 0) {
      close(m_ready[0]);
      close(m_release[1]);
      const int status = body([this](char word) { return write(m_ready[1], &word, 1) == 1; },
                              [this] {
                                char wait = 0;
                                return read(m_release[0], &wait, 1) >= 0;
                              });
      _exit(status);
    }
    close(m_ready[1]);
    close(m_release[0]);
  }
  ~Helper() { Finish(); }
  bool Started() const { return m_pid > 0; }
  char Word() {
    char word = 0;
    return read(m_ready[0], &word, 1) == 1 ? word : 0;
  }
  // Lets the child go on past one wait.
  bool Go() { return write(m_release[1], "g", 1) == 1; }
  // Readable when the child has a word to say (or has ended).
  int WordFd() const { return m_ready[0]; }
  // Lets the child go on and returns its exit status.
  int Finish() {
    if (m_pid <= 0) return m_status;
    close(m_release[1]);
    int status = 0;
    m_status = waitpid(m_pid, &status, 0) == m_pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    close(m_ready[0]);
    m_pid = -1;
    return m_status;
  }

 private:
  int m_ready[2] = {-1, -1};
  int m_release[2] = {-1, -1};
  pid_t m_pid = -1;
  int m_status = -1;
};

// Another process holding `path` locked (flock `operation`: LOCK_EX or
// LOCK_SH) as `flock <path> sleep 60` would, until the returned helper ends;
// null when the lock could not be taken.
inline std::unique_ptr<Helper> HoldLock(const std::string& path, int operation) {
  auto holder = std::make_unique<Helper>([path, operation](auto say, auto wait) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (!say(fd >= 0 && flock(fd, operation) == 0 ? 'y' : 'n')) return 1;
    wait();
    return 0;
  });
  if (!holder->Started() || holder->Word() != 'y') return nullptr;
  return holder;
}

}  // namespace qv::test
