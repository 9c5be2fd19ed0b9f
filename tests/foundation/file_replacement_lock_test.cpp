// The locks of a replacement as other programs and file systems meet them: a
// lock another program holds on the file fails the save as such, at its
// deadline (on a clock that moves as the tries run), and changes nothing; a write-protected file is told as such,
// locked or not; where flock is not supported the save goes without locks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/file_replacement.h"
#include "tests/foundation/file_replacement_support.h"
#include "tests/platform/win32/temp_dir.h"

namespace {

using qv::FileReplacement;
using qv::test::HoldLock;
using qv::test::LockStandInScope;
using qv::test::MakeOld;
using qv::test::ReadWholeFile;
using qv::test::Replace;
using qv::test::TempDir;
using qv::test::TemporaryFiles;
using qv::test::TurnWaitScope;
using Step = FileReplacement::Step;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr char kInUse[] = "It is in use by another program, which has it locked. Nothing was changed.";

// A clock for the wait for a turn that moves only as the save's flocks run:
// each takes `step`, as on a machine as loaded as that. It notes when the
// wait read it first (the wait began) and last (the save gave up).
class SlowLocks {
 public:
  explicit SlowLocks(milliseconds step)
      : m_locks([this, step](int, int) {
          m_now += step;
          return 0;
        }) {
    qv::SetTurnClock([this] {
      if (m_reads++ == 0) m_first = m_now;
      m_last = m_now;
      return m_now;
    });
  }
  ~SlowLocks() { qv::SetTurnClock(nullptr); }
  SlowLocks(const SlowLocks&) = delete;
  SlowLocks& operator=(const SlowLocks&) = delete;

  int Reads() const { return m_reads; }
  // From the wait's first look at the clock to its last.
  milliseconds Waited() const { return std::chrono::duration_cast<milliseconds>(m_last - m_first); }

 private:
  Clock::time_point m_now{};
  Clock::time_point m_first{};
  Clock::time_point m_last{};
  int m_reads = 0;
  LockStandInScope m_locks;
};

// Another program's lock, exclusive or shared (a backup tool reading the
// file), fails the save as the file being in use, at the wait's deadline
// however slow each try is: not before it, and at the first look past it;
// and changes nothing. Once the lock is let go the save goes through. A
// write-protected file is refused at once, lock or not: no wait begins.
TEST(FileReplacementLockTest, AnotherProgramsLockFailsTheSaveAsInUseAtItsDeadline) {
  const struct {
    const char* what;
    int lock;
    mode_t mode;
    milliseconds wait;
    milliseconds step;
    Step step_failed;
  } cases[] = {
      {"an exclusive lock", LOCK_EX, 0644, milliseconds(300), milliseconds(40), Step::kInUse},
      {"a shared lock", LOCK_SH, 0644, milliseconds(300), milliseconds(70), Step::kInUse},
      {"tries slower than the wait", LOCK_EX, 0644, milliseconds(300), milliseconds(500), Step::kInUse},
      {"a write-protected file locked", LOCK_EX, 0444, milliseconds(3000), milliseconds(40), Step::kRename},
      {"a write-protected file with a shared lock", LOCK_SH, 0444, milliseconds(3000), milliseconds(40), Step::kRename},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_TRUE(dir.WriteFile("target", "old"));
    ASSERT_EQ(chmod((dir / "target").c_str(), c.mode), 0);
    auto holder = HoldLock(dir / "target", c.lock);
    ASSERT_TRUE(holder);
    FileReplacement r;
    bool replaced = true;
    int reads = 0;
    milliseconds waited{};
    {
      const TurnWaitScope wait(c.wait);
      const SlowLocks slow(c.step);
      replaced = Replace(dir / "target", "new", r);
      reads = slow.Reads();
      waited = slow.Waited();
    }
    EXPECT_FALSE(replaced);
    EXPECT_EQ(r.FailedStep(), c.step_failed);
    if (c.step_failed == Step::kInUse) {
      EXPECT_STREQ(r.Reason().CStr(), kInUse);
      // No system call's words: "Resource temporarily unavailable" would say nothing true.
      EXPECT_STREQ(r.SystemReason().CStr(), "");
      EXPECT_GE(waited, c.wait);
      EXPECT_LT(waited, c.wait + c.step);
    } else {
      EXPECT_STREQ(r.SystemReason().CStr(), "Permission denied");
      EXPECT_EQ(reads, 0);
    }
    EXPECT_EQ(ReadWholeFile(dir / "target"), "old");
    EXPECT_TRUE(TemporaryFiles(dir.Path()).empty());

    EXPECT_EQ(holder->Finish(), 0);
    if (c.mode & S_IWUSR) {
      FileReplacement again;
      EXPECT_TRUE(Replace(dir / "target", "new", again));
      EXPECT_EQ(ReadWholeFile(dir / "target"), "new");
    }
  }
}

// Without a wait set, a lock held past it fails the save 5 s after the wait
// began, not later, however slow each try is.
TEST(FileReplacementLockTest, TheWaitForALockEndsFiveSecondsAfterItBegan) {
  TempDir dir;
  ASSERT_TRUE(dir.WriteFile("target", "old"));
  auto holder = HoldLock(dir / "target", LOCK_EX);
  ASSERT_TRUE(holder);
  FileReplacement r;
  bool replaced = true;
  milliseconds waited{};
  {
    const SlowLocks slow(milliseconds(300));
    replaced = Replace(dir / "target", "new", r);
    waited = slow.Waited();
  }
  EXPECT_FALSE(replaced);
  EXPECT_EQ(r.FailedStep(), Step::kInUse);
  EXPECT_GE(waited, milliseconds(5000));
  EXPECT_LT(waited, milliseconds(5300));
  EXPECT_EQ(ReadWholeFile(dir / "target"), "old");
}

// On a file system whose flock is not supported, saves land without locks,
// new or over a file, and fail nothing; a temporary file there cannot be told
// from another instance's save going on, so an old one stays.
TEST(FileReplacementLockTest, WhereFlockIsNotSupportedTheSaveLandsWithoutLocks) {
  for (const int error : {ENOLCK, EOPNOTSUPP, EINVAL}) {
    SCOPED_TRACE(std::strerror(error));
    int calls = 0;
    const LockStandInScope unsupported([&calls, error](int, int) {
      ++calls;
      return error;
    });
    TempDir dir;
    ASSERT_TRUE(dir.WriteFile("QVL1.TMP", "another save"));
    MakeOld(dir / "QVL1.TMP");
    ASSERT_TRUE(dir.WriteFile("replaced", "old"));
    for (const char* name : {"made", "replaced"}) {
      SCOPED_TRACE(name);
      FileReplacement r;
      EXPECT_TRUE(Replace(dir / name, "new", r));
      EXPECT_EQ(r.FailedStep(), Step::kNone);
      EXPECT_STREQ(r.Reason().CStr(), "");
      EXPECT_FALSE(r.SyncFailed());
      EXPECT_EQ(ReadWholeFile(dir / name), "new");
      struct stat st {};
      ASSERT_EQ(stat((dir / name).c_str(), &st), 0);
      EXPECT_EQ(st.st_nlink, 1u);
    }
    EXPECT_GT(calls, 0);
    EXPECT_EQ(TemporaryFiles(dir.Path()), std::vector<std::string>{"QVL1.TMP"});
    EXPECT_EQ(ReadWholeFile(dir / "QVL1.TMP"), "another save");
  }
}

}  // namespace
