// The locks of a replacement as other programs and file systems meet them: a
// lock another program holds on the file fails the save as such, within its
// deadline, and changes nothing; a write-protected file is told as such,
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
#include <thread>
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

// Every flock takes `delay` longer, as on a loaded machine, and then runs.
LockStandInScope SlowLocks(milliseconds delay) {
  return LockStandInScope([delay](int, int) {
    std::this_thread::sleep_for(delay);
    return 0;
  });
}

// A replacement and how long it took.
struct Timed {
  bool replaced;
  milliseconds took;
};
Timed TimedReplace(const std::string& target, const std::string& bytes, FileReplacement& r) {
  const Clock::time_point start = Clock::now();
  const bool replaced = Replace(target, bytes, r);
  return {replaced, std::chrono::duration_cast<milliseconds>(Clock::now() - start)};
}

// Another program's lock, exclusive or shared (a backup tool reading the
// file), fails the save as the file being in use, at the wait's deadline
// however slow each try is, and changes nothing; once it is let go the save
// goes through. A write-protected file is refused at once, lock or not.
TEST(FileReplacementLockTest, AnotherProgramsLockFailsTheSaveAsInUseAtItsDeadline) {
  const struct {
    const char* what;
    int lock;
    mode_t mode;
    milliseconds wait;
    Step step;
  } cases[] = {
      {"an exclusive lock", LOCK_EX, 0644, milliseconds(300), Step::kInUse},
      {"a shared lock", LOCK_SH, 0644, milliseconds(300), Step::kInUse},
      {"a write-protected file locked", LOCK_EX, 0444, milliseconds(3000), Step::kRename},
      {"a write-protected file with a shared lock", LOCK_SH, 0444, milliseconds(3000), Step::kRename},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_TRUE(dir.WriteFile("target", "old"));
    ASSERT_EQ(chmod((dir / "target").c_str(), c.mode), 0);
    auto holder = HoldLock(dir / "target", c.lock);
    ASSERT_TRUE(holder);
    FileReplacement r;
    Timed save{};
    {
      const TurnWaitScope wait(c.wait);
      const LockStandInScope slow = SlowLocks(milliseconds(5));
      save = TimedReplace(dir / "target", "new", r);
    }
    EXPECT_FALSE(save.replaced);
    EXPECT_EQ(r.FailedStep(), c.step);
    if (c.step == Step::kInUse) {
      EXPECT_STREQ(r.Reason().CStr(), kInUse);
      // No system call's words: "Resource temporarily unavailable" would say nothing true.
      EXPECT_STREQ(r.SystemReason().CStr(), "");
      EXPECT_GE(save.took, c.wait);
      EXPECT_LT(save.took, c.wait + milliseconds(400));
    } else {
      EXPECT_STREQ(r.SystemReason().CStr(), "Permission denied");
      EXPECT_LT(save.took, milliseconds(1000));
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
  Timed save{};
  {
    const LockStandInScope slow = SlowLocks(milliseconds(2));
    save = TimedReplace(dir / "target", "new", r);
  }
  EXPECT_FALSE(save.replaced);
  EXPECT_EQ(r.FailedStep(), Step::kInUse);
  EXPECT_GE(save.took, milliseconds(5000));
  EXPECT_LT(save.took, milliseconds(5400));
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
