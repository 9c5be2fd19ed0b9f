// Replacing a file while the file system changes under it: at each point of
// a replacement something else is put at the final name, or a folder on the
// way is swapped for a link. The replacement never writes where it was not
// asked to, never touches what was put there, and leaves no temporary file.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/file_base.h"
#include "foundation/file_replacement.h"
#include "tests/foundation/file_replacement_support.h"
#include "tests/platform/win32/other_user.h"
#include "tests/platform/win32/temp_dir.h"

namespace {

using qv::FileReplacement;
using qv::ReplacementPoint;
using qv::test::Helper;
using qv::test::MakeOld;
using qv::test::PathExists;
using qv::test::ReadWholeFile;
using qv::test::Replace;
using qv::test::S;
using qv::test::SeamScope;
using qv::test::TempDir;
using qv::test::TemporaryFiles;

// What can be seen of an entry without opening it, and a regular file's bytes.
struct Node {
  bool exists = false;
  struct stat st {};
  std::string bytes;
  bool operator==(const Node& o) const {
    return exists == o.exists &&
           (!exists || (st.st_ino == o.st.st_ino && st.st_mode == o.st.st_mode && st.st_uid == o.st.st_uid &&
                        st.st_rdev == o.st.st_rdev && st.st_size == o.st.st_size &&
                        st.st_mtim.tv_sec == o.st.st_mtim.tv_sec && st.st_mtim.tv_nsec == o.st.st_mtim.tv_nsec &&
                        bytes == o.bytes));
  }
};
Node Look(const std::string& path) {
  Node n;
  n.exists = lstat(path.c_str(), &n.st) == 0;
  if (n.exists && S_ISREG(n.st.st_mode)) n.bytes = ReadWholeFile(path);
  return n;
}

const bool kRoot = geteuid() == 0;

// What is put at the final name (or on the way to it) while the replacement runs.
struct Swap {
  const char* what;
  void (*make)(const TempDir& dir);
  // The node whose state must not change from the swap on.
  const char* watched;
  // Empty when the replacement succeeds (in the folder held from the start).
  std::string reason;
};

void MakeFifo(const TempDir& dir) {
  unlink((dir / "sub/target").c_str());
  ASSERT_EQ(mkfifo((dir / "sub/target").c_str(), 0644), 0);
}
// A device node where root may make one; a link to /dev/null otherwise.
void MakeDevice(const TempDir& dir) {
  unlink((dir / "sub/target").c_str());
  if (kRoot) {
    ASSERT_EQ(mknod((dir / "sub/target").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  } else {
    ASSERT_EQ(symlink("/dev/null", (dir / "sub/target").c_str()), 0);
  }
}
void MakeSocket(const TempDir& dir) {
  unlink((dir / "sub/target").c_str());
  const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(s, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = dir / "sub/target";
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  close(s);
}
// Another user's file where root may give one away; another file of ours otherwise.
void MakeOtherUsersFile(const TempDir& dir) {
  unlink((dir / "sub/target").c_str());
  ASSERT_TRUE(dir.WriteFile("sub/target", "theirs"));
  if (kRoot) ASSERT_EQ(chown((dir / "sub/target").c_str(), 65534, 65534), 0);
}
void MakeLinkToAFile(const TempDir& dir) {
  unlink((dir / "sub/target").c_str());
  ASSERT_EQ(symlink("../elsewhere/target", (dir / "sub/target").c_str()), 0);
}
void Remove(const TempDir& dir) { ASSERT_EQ(unlink((dir / "sub/target").c_str()), 0); }
void FolderToAnotherFolder(const TempDir& dir) {
  ASSERT_EQ(rename((dir / "sub").c_str(), (dir / "sub.moved").c_str()), 0);
  ASSERT_EQ(symlink("elsewhere", (dir / "sub").c_str()), 0);
}
void FolderToAPrivateDev(const TempDir& dir) {
  ASSERT_EQ(rename((dir / "sub").c_str(), (dir / "sub.moved").c_str()), 0);
  ASSERT_EQ(symlink("dev", (dir / "sub").c_str()), 0);
}

const char* PointName(ReplacementPoint p) {
  switch (p) {
    case ReplacementPoint::kResolved: return "after resolving";
    case ReplacementPoint::kCreated: return "after creating";
    case ReplacementPoint::kLocked: return "after locking";
    case ReplacementPoint::kBeforeRename: return "before the rename";
    case ReplacementPoint::kRenaming: return "at the rename";
    case ReplacementPoint::kRenamed: return "after the rename";
  }
  return "?";
}

// sub/target is the file to replace; elsewhere/ and dev/ are where a folder
// swapped for a link may lead: each holds a "target" that must stay as it is.
void MakeTree(const TempDir& dir, bool targetExists) {
  ASSERT_TRUE(dir.MakeDir("sub"));
  if (targetExists) ASSERT_TRUE(dir.WriteFile("sub/target", "old"));
  ASSERT_TRUE(dir.WriteFile("elsewhere/target", "elsewhere's"));
  ASSERT_TRUE(dir.MakeDir("dev"));
  if (kRoot) {
    ASSERT_EQ(mknod((dir / "dev/target").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  } else {
    ASSERT_EQ(mkfifo((dir / "dev/target").c_str(), 0666), 0);
  }
}

TEST(FileReplacementSwapTest, WhatIsSwappedInDuringAReplacementIsNeverWrittenAndNeverReplaced) {
  const std::string device = kRoot ? "a device" : "a symbolic link";
  const std::string otherFile = "another file";
  const Swap swaps[] = {
      {"a FIFO at the name", MakeFifo, "sub/target", "It was replaced during the save by a named pipe (FIFO)."},
      {"a device at the name", MakeDevice, "sub/target", "It was replaced during the save by " + device + "."},
      {"a socket at the name", MakeSocket, "sub/target", "It was replaced during the save by a socket."},
      {"another user's file at the name", MakeOtherUsersFile, "sub/target",
       "It was replaced during the save by " + otherFile + "."},
      {"a link to another file at the name", MakeLinkToAFile, "elsewhere/target",
       "It was replaced during the save by a symbolic link."},
      {"the name removed", Remove, "sub/target", "It was removed during the save."},
      {"the folder swapped for a link to another folder", FolderToAnotherFolder, "elsewhere/target", ""},
      {"the folder swapped for a link to a private /dev", FolderToAPrivateDev, "dev/target", ""},
  };
  const ReplacementPoint points[] = {ReplacementPoint::kResolved, ReplacementPoint::kCreated,
                                     ReplacementPoint::kLocked, ReplacementPoint::kBeforeRename,
                                     ReplacementPoint::kRenaming};
  for (const Swap& swap : swaps) {
    for (const ReplacementPoint point : points) {
      SCOPED_TRACE(std::string(swap.what) + ", " + PointName(point));
      TempDir dir;
      MakeTree(dir, true);
      Node swapped;
      Node sideLink;
      bool done = false;
      FileReplacement r;
      bool replaced = false;
      {
        SeamScope seam([&](ReplacementPoint at, const std::string&) {
          if (at != point || done) return;
          done = true;
          swap.make(dir);
          swapped = Look(dir / swap.watched);
          sideLink = Look(dir / "sub/target");
        });
        replaced = Replace(dir / "sub/target", "new", r);
      }
      ASSERT_TRUE(done);
      EXPECT_EQ(Look(dir / swap.watched), swapped);
      for (const char* folder : {"sub", "sub.moved", "elsewhere", "dev"}) {
        EXPECT_TRUE(TemporaryFiles(dir / folder).empty()) << folder;
      }
      if (swap.reason.empty()) {
        // The folder held from the start got the new file; the path's new folder is untouched.
        EXPECT_TRUE(replaced) << r.Reason().CStr();
        EXPECT_EQ(ReadWholeFile(dir / "sub.moved/target"), "new");
        EXPECT_EQ(Look(dir / "sub/target"), sideLink);
      } else {
        EXPECT_FALSE(replaced);
        EXPECT_EQ(r.FailedStep(), FileReplacement::Step::kChanged);
        EXPECT_EQ(r.Reason().CStr(), swap.reason);
        EXPECT_EQ(Look(dir / "sub/target"), sideLink);
      }
    }
  }
}

// Where nothing was, nothing that appears meanwhile is replaced.
TEST(FileReplacementSwapTest, SomethingPutWhereNothingWasIsNeverReplaced) {
  const struct {
    const char* what;
    void (*make)(const TempDir& dir);
    std::string reason;
  } cases[] = {
      {"a FIFO", MakeFifo, "Something was put at its name during the save: a named pipe (FIFO)."},
      {"a link to another file", MakeLinkToAFile, "Something was put at its name during the save: a symbolic link."},
      {"a file", MakeOtherUsersFile, "Something was put at its name during the save: another file."},
  };
  for (const auto& c : cases) {
    for (const ReplacementPoint point :
         {ReplacementPoint::kResolved, ReplacementPoint::kBeforeRename, ReplacementPoint::kRenaming}) {
      SCOPED_TRACE(std::string(c.what) + ", " + PointName(point));
      TempDir dir;
      MakeTree(dir, false);
      Node swapped;
      bool done = false;
      FileReplacement r;
      bool replaced = false;
      {
        SeamScope seam([&](ReplacementPoint at, const std::string&) {
          if (at != point || done) return;
          done = true;
          c.make(dir);
          swapped = Look(dir / "sub/target");
        });
        replaced = Replace(dir / "sub/target", "new", r);
      }
      EXPECT_FALSE(replaced);
      EXPECT_EQ(r.FailedStep(), FileReplacement::Step::kChanged);
      EXPECT_EQ(r.Reason().CStr(), c.reason);
      EXPECT_EQ(Look(dir / "sub/target"), swapped);
      EXPECT_EQ(ReadWholeFile(dir / "elsewhere/target"), "elsewhere's");
      EXPECT_TRUE(TemporaryFiles(dir / "sub").empty());
    }
  }
}

// Another instance that starts between our create and our lock judges our new
// file a leftover (it looks old to it), removes it and makes its own under
// the name. Our lock then holds an orphan: the name is not ours, and the next
// number is taken, so the other's empty file never replaces the target.
TEST(FileReplacementSwapTest, AnotherInstanceTakingTheNameBeforeOurLockNeverGetsItsFileRenamed) {
  TempDir dir;
  ASSERT_TRUE(dir.WriteFile("target", "old"));
  const pid_t self = getpid();
  std::unique_ptr<Helper> other;
  std::string used;
  FileReplacement r;
  bool replaced = false;
  {
    SeamScope seam([&](ReplacementPoint at, const std::string& path) {
      if (getpid() != self) return;
      if (at == ReplacementPoint::kLocked) used = path;
      if (at != ReplacementPoint::kCreated || other) return;
      MakeOld(path);
      other = std::make_unique<Helper>([&](auto say, auto wait) {
        FileReplacement theirs;
        FileRef file;
        if (!theirs.Prepare(S(dir / "target")) || !theirs.CreateTemporary(file, 4096)) return 2;
        say(theirs.TemporaryPath() == path ? 'y' : 'n');
        wait();
        uint32_t written = 0;
        if (!file.Write("theirs", 6, written) || !file.Flush()) return 2;
        file.Release();
        if (theirs.Commit()) return 0;
        return theirs.FailedStep() == FileReplacement::Step::kChanged ? 1 : 2;
      });
      ASSERT_TRUE(other->Started());
      // The other instance took our file's name for its own, still empty, file.
      ASSERT_EQ(other->Word(), 'y');
    });
    replaced = Replace(dir / "target", "ours", r);
  }
  ASSERT_TRUE(other);
  EXPECT_TRUE(replaced) << r.Reason().CStr();
  EXPECT_EQ(used, dir / "QVL2.TMP");
  EXPECT_EQ(ReadWholeFile(dir / "target"), "ours");
  EXPECT_EQ(ReadWholeFile(dir / "QVL1.TMP"), "");  // the other's, still being made
  // The other instance then finds our file in place of the one it began with.
  EXPECT_EQ(other->Finish(), 1);
  EXPECT_EQ(ReadWholeFile(dir / "target"), "ours");
  EXPECT_TRUE(TemporaryFiles(dir.Path()).empty());
}

// Our lock fails because another instance judging leftovers holds the file:
// the file we made is removed (it is nobody's now) and the next number taken.
TEST(FileReplacementSwapTest, AFailedLockRemovesTheFileItMadeAndTakesTheNextNumber) {
  TempDir dir;
  ASSERT_TRUE(dir.WriteFile("target", "old"));
  const pid_t self = getpid();
  std::unique_ptr<Helper> judge;
  std::string used;
  FileReplacement r;
  bool replaced = false;
  {
    SeamScope seam([&](ReplacementPoint at, const std::string& path) {
      if (getpid() != self) return;
      if (at == ReplacementPoint::kLocked) used = path;
      if (at != ReplacementPoint::kCreated || judge) return;
      judge = std::make_unique<Helper>([&](auto say, auto wait) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        say(fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n');
        wait();
        return 0;
      });
      ASSERT_TRUE(judge->Started());
      ASSERT_EQ(judge->Word(), 'y');
    });
    replaced = Replace(dir / "target", "ours", r);
    ASSERT_TRUE(judge);
    // Gone while the judge still holds it.
    EXPECT_FALSE(PathExists(dir / "QVL1.TMP"));
  }
  EXPECT_TRUE(replaced) << r.Reason().CStr();
  EXPECT_EQ(used, dir / "QVL2.TMP");
  EXPECT_EQ(ReadWholeFile(dir / "target"), "ours");
  EXPECT_EQ(judge->Finish(), 0);
  EXPECT_TRUE(TemporaryFiles(dir.Path()).empty());
}

// Every leftover of ours goes in one save, whatever its number, and one
// stamped in the future too: no write of this run can have stamped it so.
// A locked one, one of another owner and one written during this run stay.
TEST(FileReplacementSwapTest, EveryLeftoverGoesInOneSaveAndAFutureTimeStampKeepsNone) {
  TempDir dir;
  ASSERT_TRUE(dir.WriteFile("target", "old"));
  for (const char* name : {"QVL1.TMP", "QVL2.TMP", "QVL7.TMP", "QVLA.TMP", "QVLFFFF.TMP"}) {
    ASSERT_TRUE(dir.WriteFile(name, "an earlier run's"));
    MakeOld(dir / name);
  }
  ASSERT_TRUE(dir.WriteFile("QVL3.TMP", "stamped in the future"));
  timespec future[2] = {};
  clock_gettime(CLOCK_REALTIME, &future[0]);
  future[0].tv_sec += 3600 * 24 * 365;
  future[1] = future[0];
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / "QVL3.TMP").c_str(), future, 0), 0);
  ASSERT_TRUE(dir.WriteFile("QVL4.TMP", "a save of this run"));
  ASSERT_TRUE(dir.WriteFile("QVL5.TMP", "locked, stamped in the future"));
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / "QVL5.TMP").c_str(), future, 0), 0);
  ASSERT_TRUE(dir.WriteFile("QVL6.TMP", "another owner's"));
  MakeOld(dir / "QVL6.TMP");
  if (kRoot) ASSERT_EQ(chown((dir / "QVL6.TMP").c_str(), 65534, 65534), 0);
  Helper holder([&](auto say, auto wait) {
    const int fd = open((dir / "QVL5.TMP").c_str(), O_RDONLY | O_CLOEXEC);
    say(fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'y' : 'n');
    wait();
    return 0;
  });
  ASSERT_TRUE(holder.Started());
  ASSERT_EQ(holder.Word(), 'y');

  FileReplacement r;
  ASSERT_TRUE(Replace(dir / "target", "new", r)) << r.Reason().CStr();
  EXPECT_EQ(ReadWholeFile(dir / "target"), "new");
  std::vector<std::string> left = TemporaryFiles(dir.Path());
  std::sort(left.begin(), left.end());
  const std::vector<std::string> kept =
      kRoot ? std::vector<std::string>{"QVL4.TMP", "QVL5.TMP", "QVL6.TMP"}
            : std::vector<std::string>{"QVL4.TMP", "QVL5.TMP"};  // QVL6.TMP is ours here
  EXPECT_EQ(left, kept);
  EXPECT_EQ(holder.Finish(), 0);
}

// A name read from a link is a POSIX name: a '\' in it is part of a file or
// folder name, not a separator.
TEST(FileReplacementSwapTest, ALinkToANameWithABackslashIsSavedThroughIt) {
  TempDir dir;
  ASSERT_TRUE(dir.WriteFile("a\\b/c\\d.qvlm", "old"));
  ASSERT_EQ(symlink("a\\b/c\\d.qvlm", (dir / "link.qvlm").c_str()), 0);
  FileReplacement r;
  ASSERT_TRUE(Replace(dir / "link.qvlm", "new", r)) << r.Reason().CStr();
  EXPECT_EQ(r.FinalPath(), dir / "a\\b/c\\d.qvlm");
  EXPECT_EQ(ReadWholeFile(dir / "a\\b/c\\d.qvlm"), "new");
  EXPECT_FALSE(PathExists(dir / "a"));
  EXPECT_FALSE(PathExists(dir / "a\\b/c"));
  struct stat st {};
  ASSERT_EQ(lstat((dir / "link.qvlm").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_TRUE(TemporaryFiles(dir / "a\\b").empty());
}

}  // namespace
