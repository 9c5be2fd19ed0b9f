// Replacing a file through a locked private temporary file beside it: what
// is replaced, what the replacement looks like from its first byte on, and
// which leftover temporary files are taken back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "foundation/file_base.h"
#include "foundation/file_replacement.h"
#include "tests/foundation/file_replacement_support.h"
#include "tests/platform/win32/other_user.h"
#include "tests/platform/win32/temp_dir.h"

namespace {

using qv::FileReplacement;
using qv::test::MakeOld;
using qv::test::PathExists;
using qv::test::ReadWholeFile;
using qv::test::Replace;
using qv::test::S;
using qv::test::TempDir;

bool Replace(const std::string& target, const std::string& bytes) {
  FileReplacement r;
  return Replace(target, bytes, r);
}

// Whether another open of `path` could take its lock now (as `flock -n` does).
bool LockFree(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return free;
}

// A seam that calls `body` with the temporary file's path once it is created and locked.
std::function<void(qv::ReplacementPoint, const std::string&)> AtLocked(void (*body)(const char* path)) {
  return [body](qv::ReplacementPoint point, const std::string& path) {
    if (point == qv::ReplacementPoint::kLocked) body(path.c_str());
  };
}

// The replacement takes the replaced file's mode (set-id bits included), and
// its owner and group where the process may give them; a new file gets what a
// plain create gives.
TEST(FileReplacementTest, TheReplacementGetsTheReplacedFilesModeOwnerAndGroup) {
  struct Case {
    const char* what;
    mode_t mode;
    uid_t owner;  // -1: the process's own
    gid_t group;
  };
  const bool root = geteuid() == 0;
  const uid_t self = static_cast<uid_t>(-1);
  const Case cases[] = {
      {"private", 0600, self, static_cast<gid_t>(-1)},
      {"group readable", 0640, self, static_cast<gid_t>(-1)},
      {"set-group-id program", 02750, self, static_cast<gid_t>(-1)},
      {"another owner and group", 0660, root ? 65534u : self, root ? 65534u : static_cast<gid_t>(-1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_TRUE(dir.WriteFile("target", "old"));
    ASSERT_EQ(chown((dir / "target").c_str(), c.owner, c.group), 0);
    ASSERT_EQ(chmod((dir / "target").c_str(), c.mode), 0);
    struct stat before {};
    ASSERT_EQ(stat((dir / "target").c_str(), &before), 0);
    ASSERT_TRUE(Replace(dir / "target", "new"));
    struct stat st {};
    ASSERT_EQ(stat((dir / "target").c_str(), &st), 0);
    EXPECT_NE(st.st_ino, before.st_ino);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    EXPECT_EQ(st.st_uid, before.st_uid);
    EXPECT_EQ(st.st_gid, before.st_gid);
    EXPECT_EQ(ReadWholeFile(dir / "target"), "new");
  }

  TempDir dir;
  const mode_t old = umask(027);
  const bool made = Replace(dir / "new", "made");
  umask(old);
  ASSERT_TRUE(made);
  struct stat st {};
  ASSERT_EQ(stat((dir / "new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Seen at its creation, before it holds a byte: the temporary file is its
// owner's only, whatever the umask and the target's mode, and locked.
std::vector<std::string> g_seen;
void RecordCreated(const char* path) {
  struct stat st {};
  if (lstat(path, &st) != 0) {
    ADD_FAILURE() << "no temporary file " << path;
    return;
  }
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_FALSE(LockFree(path));
  g_seen.push_back(path);
}

TEST(FileReplacementTest, TheTemporaryFileIsPrivateAndLockedFromItsCreationToTheRename) {
  TempDir dir;
  ASSERT_TRUE(dir.WriteFile("target", "old"));
  ASSERT_EQ(chmod((dir / "target").c_str(), 0664), 0);
  const mode_t old = umask(0);
  g_seen.clear();
  qv::SetReplacementSeam(AtLocked(RecordCreated));
  FileReplacement r;
  FileRef file;
  const bool created = r.Prepare(S(dir / "target")) && r.CreateTemporary(file, 4096);
  qv::SetReplacementSeam(nullptr);
  umask(old);
  ASSERT_TRUE(created);
  EXPECT_EQ(g_seen, std::vector<std::string>{dir / "QVL1.TMP"});
  // Given the target's mode through its descriptor, and still locked with the file object released.
  struct stat st {};
  ASSERT_EQ(stat((dir / "QVL1.TMP").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0664u);
  uint32_t written = 0;
  ASSERT_TRUE(file.Write("new", 3, written));
  ASSERT_TRUE(file.Flush());
  file.Release();
  EXPECT_FALSE(LockFree(dir / "QVL1.TMP"));
  ASSERT_TRUE(r.Commit());
  EXPECT_FALSE(r.SyncFailed());
  EXPECT_EQ(ReadWholeFile(dir / "target"), "new");
  EXPECT_FALSE(PathExists(dir / "QVL1.TMP"));
}

// Another user who opens the temporary file of a private scenario at any
// moment is refused: it is never readable by others, not even before it
// takes the scenario's mode.
std::string g_readableControl;
void TryAsAnotherUser(const char* path) {
  const std::string temp = path;
  const int status = qv::test::RunAsOtherUser([&] {
    const int fd = open(temp.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const int error = errno;
    EXPECT_LT(fd, 0);
    EXPECT_EQ(error, EACCES);
    // The folder itself is open to them: the file's own mode refused them.
    const int control = open(g_readableControl.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(control, 0);
  });
  EXPECT_EQ(status, 0);
  g_seen.push_back(path);
}

TEST(FileReplacementTest, APrivateFilesTemporaryFileIsNeverReadableByAnotherUser) {
  if (!qv::test::CanRunAsOtherUser()) GTEST_SKIP() << "only root can act as another user";
  TempDir dir;
  ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
  ASSERT_TRUE(dir.WriteFile("target", "secret"));
  ASSERT_EQ(chmod((dir / "target").c_str(), 0600), 0);
  ASSERT_TRUE(dir.WriteFile("control", "public"));
  ASSERT_EQ(chmod((dir / "control").c_str(), 0644), 0);
  g_readableControl = dir / "control";
  const mode_t old = umask(0);
  g_seen.clear();
  qv::SetReplacementSeam(AtLocked(TryAsAnotherUser));
  FileReplacement r;
  FileRef file;
  const bool created = r.Prepare(S(dir / "target")) && r.CreateTemporary(file, 4096);
  qv::SetReplacementSeam(nullptr);
  umask(old);
  ASSERT_TRUE(created);
  EXPECT_EQ(g_seen.size(), 1u);
  uint32_t written = 0;
  ASSERT_TRUE(file.Write("more secret", 11, written));
  ASSERT_TRUE(file.Flush());
  // Written and about to replace the target: still refused.
  TryAsAnotherUser(r.TemporaryPath().c_str());
  file.Release();
  ASSERT_TRUE(r.Commit());
  TryAsAnotherUser((dir / "target").c_str());
  EXPECT_EQ(ReadWholeFile(dir / "target"), "more secret");
}

// Instance A made its temporary file, then paused (long enough for it to
// look older than a later instance B); B must neither remove nor use it, and
// A's rename then puts A's whole file in place. B's save then no longer
// replaces the file it began with, and fails rather than undo A's.
TEST(FileReplacementTest, ATemporaryFileStillLockedIsNeverTakenOverEvenWhenOld) {
  TempDir dir;
  ASSERT_TRUE(dir.WriteFile("target", "original"));
  FileReplacement a;
  FileRef fileA;
  ASSERT_TRUE(a.Prepare(S(dir / "target")));
  ASSERT_TRUE(a.CreateTemporary(fileA, 4096));
  ASSERT_EQ(a.TemporaryPath(), dir / "QVL1.TMP");
  uint32_t written = 0;
  ASSERT_TRUE(fileA.Write("from A", 6, written));
  ASSERT_TRUE(fileA.Flush());
  fileA.Release();
  MakeOld(dir / "QVL1.TMP");

  ASSERT_TRUE(dir.WriteFile("QVL2.TMP", "an earlier run's leftover"));
  MakeOld(dir / "QVL2.TMP");
  FileReplacement b;
  FileRef fileB;
  ASSERT_TRUE(b.Prepare(S(dir / "target")));
  ASSERT_TRUE(b.CreateTemporary(fileB, 4096));
  // A's file is untouched; the unlocked leftover was taken back and its number used.
  EXPECT_EQ(b.TemporaryPath(), dir / "QVL2.TMP");
  EXPECT_EQ(ReadWholeFile(dir / "QVL1.TMP"), "from A");
  ASSERT_TRUE(fileB.Write("from B", 6, written));
  ASSERT_TRUE(fileB.Flush());
  fileB.Release();

  ASSERT_TRUE(a.Commit());
  EXPECT_EQ(ReadWholeFile(dir / "target"), "from A");
  EXPECT_FALSE(b.Commit());
  EXPECT_EQ(b.FailedStep(), FileReplacement::Step::kChanged);
  EXPECT_STREQ(b.Reason().CStr(), "It was replaced during the save by another file.");
  EXPECT_EQ(ReadWholeFile(dir / "target"), "from A");
  EXPECT_FALSE(PathExists(dir / "QVL1.TMP"));
  EXPECT_FALSE(PathExists(dir / "QVL2.TMP"));
  EXPECT_FALSE(PathExists(dir / "QVL3.TMP"));
}

// The same with the lock held by another process, as `flock` would hold it:
// every number is judged, the locked one left alone.
TEST(FileReplacementTest, ATemporaryFileLockedByAnotherProcessIsLeftAloneAndTheNextNumberIsUsed) {
  TempDir dir;
  ASSERT_TRUE(dir.WriteFile("target", "original"));
  ASSERT_TRUE(dir.WriteFile("QVL1.TMP", "another instance's save"));
  ASSERT_TRUE(dir.WriteFile("QVL2.TMP", "an earlier run's leftover"));
  ASSERT_TRUE(dir.WriteFile("QVL3.TMP", "another instance's save"));
  for (const char* name : {"QVL1.TMP", "QVL2.TMP", "QVL3.TMP"}) MakeOld(dir / name);
  int ready[2];
  int release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    close(ready[0]);
    close(release[1]);
    const int one = open((dir / "QVL1.TMP").c_str(), O_RDWR);
    const int three = open((dir / "QVL3.TMP").c_str(), O_RDWR);
    const bool locked = one >= 0 && three >= 0 && flock(one, LOCK_EX) == 0 && flock(three, LOCK_EX) == 0;
    const char byte = locked ? 'y' : 'n';
    if (write(ready[1], &byte, 1) != 1) _exit(2);
    char wait = 0;
    if (read(release[0], &wait, 1) < 0) _exit(2);
    _exit(0);
  }
  close(ready[1]);
  close(release[0]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'y');

  EXPECT_TRUE(Replace(dir / "target", "saved"));
  EXPECT_EQ(ReadWholeFile(dir / "QVL1.TMP"), "another instance's save");
  EXPECT_EQ(ReadWholeFile(dir / "QVL3.TMP"), "another instance's save");
  EXPECT_FALSE(PathExists(dir / "QVL2.TMP"));  // taken back, used and renamed
  EXPECT_FALSE(PathExists(dir / "QVL4.TMP"));
  EXPECT_EQ(ReadWholeFile(dir / "target"), "saved");

  close(release[1]);
  int status = 0;
  ASSERT_EQ(waitpid(holder, &status, 0), holder);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(ready[0]);
  // Unlocked now, the old files are leftovers like any other, and all go.
  EXPECT_TRUE(Replace(dir / "target", "again"));
  EXPECT_FALSE(PathExists(dir / "QVL1.TMP"));
  EXPECT_FALSE(PathExists(dir / "QVL3.TMP"));
}

// Two processes replacing the same file over and over: a reader only ever
// sees one of the two whole contents, never an empty or a torn file. A save
// that finds the other's file in place of the one it began with fails, and
// only for that reason.
TEST(FileReplacementTest, TwoProcessesReplacingTheSameFileNeverLeaveItEmptyOrTorn) {
  TempDir dir;
  const std::string a(300000, 'a');
  const std::string b(200000, 'b');
  ASSERT_TRUE(dir.WriteFile("target", a));
  constexpr int kRounds = 40;
  std::vector<pid_t> writers;
  for (const std::string* bytes : {&a, &b}) {
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int failed = 0;
      int saved = 0;
      for (int i = 0; i < kRounds; ++i) {
        FileReplacement r;
        if (Replace(dir / "target", *bytes, r)) {
          ++saved;
        } else if (r.FailedStep() != FileReplacement::Step::kChanged) {
          ++failed;
        }
      }
      _exit(failed == 0 && saved > 0 ? 0 : 1);
    }
    writers.push_back(child);
  }
  int reads = 0;
  std::vector<int> statuses(writers.size(), -1);
  for (bool running = true; running;) {
    const std::string now = ReadWholeFile(dir / "target");
    ASSERT_TRUE(now == a || now == b) << "a file of " << now.size() << " bytes";
    ++reads;
    running = false;
    for (size_t i = 0; i < writers.size(); ++i) {
      if (statuses[i] == -1 && waitpid(writers[i], &statuses[i], WNOHANG) == 0) {
        statuses[i] = -1;
        running = true;
      }
    }
  }
  for (int status : statuses) EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_GT(reads, 0);
  const std::string last = ReadWholeFile(dir / "target");
  EXPECT_TRUE(last == a || last == b);
  for (const char* name : {"QVL1.TMP", "QVL2.TMP", "QVL3.TMP"}) EXPECT_FALSE(PathExists(dir / name)) << name;
}

}  // namespace
