// The rename that ends a replacement, and its report: a file put at the
// temporary name never becomes the final file, an undo that fails says where
// everything is, instances saving at once leave the file of the one that says
// it succeeded, every failure names its step and reason, and a file system
// without the rename flags never replaces what appeared where nothing was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "foundation/file_base.h"
#include "foundation/file_replacement.h"
#include "tests/foundation/file_replacement_support.h"
#include "tests/platform/win32/temp_dir.h"

namespace {

using qv::FileReplacement;
using qv::RenameCall;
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
using Step = FileReplacement::Step;

// The rename stand-in is process-wide: set for one scope only.
class StandInScope {
 public:
  explicit StandInScope(std::function<int(RenameCall, const std::string&, const std::string&)> standIn) {
    qv::SetRenameStandIn(std::move(standIn));
  }
  ~StandInScope() { qv::SetRenameStandIn(nullptr); }
};

// File systems as a replacement may find them.
enum class Fs { kAllFlags, kNoRenameFlags, kNoRenameFlagsNoLinks };
const char* FsName(Fs fs) {
  switch (fs) {
    case Fs::kAllFlags: return "all rename flags";
    case Fs::kNoRenameFlags: return "no rename flags";
    case Fs::kNoRenameFlagsNoLinks: return "no rename flags, no hard links";
  }
  return "?";
}
// The error such a file system gives the call (0: the call is made).
int Lacking(Fs fs, RenameCall call) {
  if (fs == Fs::kAllFlags) return 0;
  if (call == RenameCall::kExchange || call == RenameCall::kNoReplace) return EINVAL;
  if (fs == Fs::kNoRenameFlagsNoLinks && call == RenameCall::kLink) return EPERM;
  return 0;
}

// Puts a file at `leaf` in one rename, as a sync tool or a script would; it
// is old enough to be taken for a leftover.
void PutFile(const TempDir& dir, const std::string& leaf, const std::string& bytes) {
  ASSERT_TRUE(dir.WriteFile("incoming", bytes));
  MakeOld(dir / "incoming");
  ASSERT_EQ(rename((dir / "incoming").c_str(), (dir / leaf).c_str()), 0);
}

bool Replace(const std::string& target, const std::string& bytes) {
  FileReplacement r;
  return Replace(target, bytes, r);
}

ino_t InodeOf(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A file put at the temporary name, before the save looks at it or in the
// instant after, never becomes the scenario; a scenario there stays, and so
// does the file put there. Only a plain rename (no rename flags, no links)
// cannot be undone: it says what it did.
TEST(FileReplacementRenameTest, AFilePutAtTheTemporaryNameNeverBecomesTheFile) {
  for (const Fs fs : {Fs::kAllFlags, Fs::kNoRenameFlags, Fs::kNoRenameFlagsNoLinks}) {
    for (const bool exists : {true, false}) {
      for (const ReplacementPoint point : {ReplacementPoint::kBeforeRename, ReplacementPoint::kRenaming}) {
        for (const bool removed : {false, true}) {
          SCOPED_TRACE(std::string(FsName(fs)) + (exists ? ", over a file" : ", a new file") +
                       (point == ReplacementPoint::kRenaming ? ", after the looks" : ", before the looks") +
                       (removed ? ", removed" : ", put"));
          TempDir dir;
          if (exists) {
            ASSERT_TRUE(dir.WriteFile("target", "old"));
          }
          const ino_t old = InodeOf(dir / "target");
          ino_t theirs = 0;
          FileReplacement r;
          bool replaced = false;
          {
            StandInScope standIn([fs](RenameCall call, const std::string&, const std::string&) { return Lacking(fs, call); });
            SeamScope seam([&](ReplacementPoint at, const std::string& path) {
              if (at != point) return;
              if (removed) {
                ASSERT_EQ(unlink(path.c_str()), 0);
              } else {
                PutFile(dir, "QVL1.TMP", "theirs");
                theirs = InodeOf(path);
              }
            });
            replaced = Replace(dir / "target", "new", r);
          }
          EXPECT_FALSE(replaced);
          EXPECT_EQ(r.FailedStep(), Step::kChanged);
          const bool plainRename = !removed && fs != Fs::kAllFlags && point == ReplacementPoint::kRenaming &&
                                   (exists || fs == Fs::kNoRenameFlagsNoLinks);
          if (removed) {
            EXPECT_STREQ(r.Reason().CStr(), "Its temporary file QVL1.TMP was removed during the save.");
          } else if (plainRename) {
            EXPECT_STREQ(r.Reason().CStr(),
                         "Its temporary file QVL1.TMP was replaced during the save by another file, which the rename "
                         "put at the name.");
          } else {
            EXPECT_STREQ(r.Reason().CStr(), "Its temporary file QVL1.TMP was replaced during the save by another file.");
          }
          if (plainRename) {
            EXPECT_EQ(ReadWholeFile(dir / "target"), "theirs");
            EXPECT_TRUE(TemporaryFiles(dir.Path()).empty());
            continue;
          }
          // The scenario as it was, and the file put there where it was put.
          EXPECT_EQ(InodeOf(dir / "target"), old);
          if (exists) {
            EXPECT_EQ(ReadWholeFile(dir / "target"), "old");
          }
          if (removed) {
            EXPECT_TRUE(TemporaryFiles(dir.Path()).empty());
          } else {
            EXPECT_EQ(TemporaryFiles(dir.Path()), std::vector<std::string>{"QVL1.TMP"});
            EXPECT_EQ(InodeOf(dir / "QVL1.TMP"), theirs);
            EXPECT_EQ(ReadWholeFile(dir / "QVL1.TMP"), "theirs");
            // Not a leftover of a save, however old it looks: the next save keeps it.
            ASSERT_TRUE(Replace(dir / "target", "next"));
            EXPECT_EQ(ReadWholeFile(dir / "QVL1.TMP"), "theirs");
          }
        }
      }
    }
  }
}

// The exchange brought back something else, and putting it back fails. The
// report says where each file is; where the save's own file is at the name,
// what came back replaces it, which is what the undo was to leave.
TEST(FileReplacementRenameTest, AnUndoThatFailsSaysWhereEveryFileIs) {
  const struct {
    const char* what;
    bool putAtName;  // another save put at the name; else a file put at the temporary name
    bool plainFails;
    std::string reason;
    std::string atName;
    std::string atTemp;  // empty: no temporary file left
  } cases[] = {
      {"another save at the name, put back by a rename", true, false,
       "It was replaced during the save by another file.", "another save", ""},
      {"another save at the name, nothing moves", true, true,
       "It was replaced during the save by another file. The save then replaced that, and putting it back failed "
       "(Input/output error): the save is at the name, and what was there is QVL1.TMP beside it.",
       "new", "another save"},
      {"a file at the temporary name, nothing moves", false, true,
       "Its temporary file QVL1.TMP was replaced during the save by another file. The rename put that at the name, "
       "and putting it back failed (Input/output error): the file the save began with is QVL1.TMP beside it.",
       "theirs", "old"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_TRUE(dir.WriteFile("target", "old"));
    MakeOld(dir / "target");
    int exchanges = 0;
    FileReplacement r;
    bool replaced = false;
    {
      StandInScope standIn([&](RenameCall call, const std::string&, const std::string&) {
        if (call == RenameCall::kExchange && ++exchanges == 2) return EIO;
        if (call == RenameCall::kPlain && c.plainFails) return EIO;
        return 0;
      });
      SeamScope seam([&](ReplacementPoint at, const std::string&) {
        if (at == ReplacementPoint::kRenaming) PutFile(dir, c.putAtName ? "target" : "QVL1.TMP", c.putAtName ? "another save" : "theirs");
      });
      replaced = Replace(dir / "target", "new", r);
    }
    EXPECT_FALSE(replaced);
    EXPECT_EQ(exchanges, 2);
    EXPECT_EQ(r.FailedStep(), Step::kChanged);
    EXPECT_EQ(r.Reason().CStr(), c.reason);
    EXPECT_EQ(ReadWholeFile(dir / "target"), c.atName);
    if (c.atTemp.empty()) {
      EXPECT_TRUE(TemporaryFiles(dir.Path()).empty());
    } else {
      EXPECT_EQ(TemporaryFiles(dir.Path()), std::vector<std::string>{"QVL1.TMP"});
      EXPECT_EQ(ReadWholeFile(dir / "QVL1.TMP"), c.atTemp);
      // The next save of this run leaves it where the failure said it is.
      ASSERT_TRUE(Replace(dir / "target", "next"));
      EXPECT_EQ(ReadWholeFile(dir / "QVL1.TMP"), c.atTemp);
    }
  }
}

// Three running instances save the same scenario at once. Each is held just
// before its rename and just after it, and each that waits for its turn is
// held there too (its wait for the turn then never runs out), until no other
// gets any further; then every rename held is let go before any look at what
// it did, and the looks go on one by one, not in the reverse order of the
// renames. Only one save succeeds, the scenario is its file, the others say
// it was replaced, and no temporary file (theirs, the old scenario, or
// another's save) is left.
TEST(FileReplacementRenameTest, OfThreeInstancesSavingAtOnceOnlyTheOneWhoseSaveIsThereSucceeds) {
  TempDir dir;
  ASSERT_TRUE(dir.WriteFile("target", std::string(100000, 'o')));
  constexpr int kInstances = 3;
  const std::string kChangedReason = "It was replaced during the save by another file.";
  std::vector<std::unique_ptr<Helper>> instances;
  for (int i = 0; i < kInstances; ++i) {
    const std::string bytes(100000 + i, static_cast<char>('a' + i));
    instances.push_back(std::make_unique<Helper>([&, bytes](auto say, auto wait) {
      bool committing = false;
      qv::SetReplacementSeam([&](ReplacementPoint at, const std::string&) {
        if (at == ReplacementPoint::kBeforeRename) committing = false;  // its turn taken
        if (at != ReplacementPoint::kRenaming && at != ReplacementPoint::kRenamed) return;
        say(at == ReplacementPoint::kRenaming ? 'r' : 'x');
        wait();
      });
      // A try for the turn that finds it taken says so and is held.
      qv::SetLockStandIn([&](int fd, int operation) {
        if (!committing || (operation & LOCK_UN) != 0) return 0;
        if (flock(fd, operation) == 0) return 0;
        const int error = errno;
        if (error != EWOULDBLOCK) return 0;
        say('w');
        wait();
        return error;
      });
      qv::SetTurnClock([] { return std::chrono::steady_clock::time_point{}; });
      FileReplacement r;
      FileRef file;
      if (!r.Prepare(S(dir / "target")) || !r.CreateTemporary(file, 4096)) return 10;
      uint32_t written = 0;
      if (!file.Write(bytes.data(), static_cast<uint32_t>(bytes.size()), written) || !file.Flush()) return 10;
      file.Release();
      say('b');
      wait();
      committing = true;
      if (r.Commit()) return 0;
      return r.FailedStep() == Step::kChanged && r.Reason().CStr() == kChangedReason ? 1 : 11;
    }));
    ASSERT_TRUE(instances.back()->Started());
  }
  // All written, then all let go at once.
  for (auto& instance : instances) ASSERT_EQ(instance->Word(), 'b');
  for (auto& instance : instances) ASSERT_TRUE(instance->Go());

  std::vector<int> going(kInstances);
  for (int i = 0; i < kInstances; ++i) going[i] = i;
  std::vector<int> waiting;  // held in a try for the turn
  std::vector<int> renaming;
  std::vector<int> renamed;
  bool retried = false;  // those waiting tried again, and none has got further since
  while (!going.empty() || !renaming.empty() || !renamed.empty()) {
    std::vector<pollfd> fds;
    std::vector<int> speaking;
    for (const int i : going) {
      if (std::find(waiting.begin(), waiting.end(), i) != waiting.end()) continue;
      fds.push_back({instances[i]->WordFd(), POLLIN, 0});
      speaking.push_back(i);
    }
    // Words come until every instance still going waits for its turn or is held.
    if (!fds.empty()) {
      ASSERT_GT(poll(fds.data(), fds.size(), -1), 0);
      for (size_t k = 0; k < fds.size(); ++k) {
        if (fds[k].revents == 0) continue;
        const int i = speaking[k];
        const char word = instances[i]->Word();
        if (word == 'w') {
          waiting.push_back(i);
          continue;
        }
        retried = false;
        going.erase(std::find(going.begin(), going.end(), i));
        if (word == 'r') renaming.push_back(i);
        if (word == 'x') renamed.push_back(i);
      }
      continue;
    }
    if (!renaming.empty()) {
      // Every rename held is done before anything looks at what came back.
      for (const int i : renaming) {
        ASSERT_TRUE(instances[i]->Go());
        const char word = instances[i]->Word();
        ASSERT_EQ(word, 'x');
        renamed.push_back(i);
      }
      renaming.clear();
      continue;
    }
    if (!renamed.empty()) {
      // The first to rename looks last.
      std::rotate(renamed.begin(), renamed.begin() + 1, renamed.end());
      for (const int i : renamed) {
        ASSERT_TRUE(instances[i]->Go());
        while (instances[i]->Word() != 0) {
        }
      }
      renamed.clear();
      retried = false;
      continue;
    }
    // Every instance still going waits for a turn that none held here has: it is free now,
    // or was taken and given back by one since ended.
    ASSERT_FALSE(retried) << "no instance gets any further";
    for (const int i : waiting) ASSERT_TRUE(instances[i]->Go());
    waiting.clear();
    retried = true;
  }

  int succeeded = -1;
  for (int i = 0; i < kInstances; ++i) {
    const int status = instances[i]->Finish();
    EXPECT_TRUE(status == 0 || status == 1) << "instance " << i << ": " << status;
    if (status == 0) {
      EXPECT_EQ(succeeded, -1) << "two instances succeeded";
      succeeded = i;
    }
  }
  ASSERT_NE(succeeded, -1);
  EXPECT_EQ(ReadWholeFile(dir / "target"), std::string(100000 + succeeded, static_cast<char>('a' + succeeded)));
  EXPECT_TRUE(TemporaryFiles(dir.Path()).empty());
}

// Every failure of the rename names its step and the system's reason, or
// says what was found; the scenario stays, and no temporary file is left.
TEST(FileReplacementRenameTest, EveryFailedRenameNamesItsStepAndReason) {
  const struct {
    const char* what;
    Fs fs;
    bool exists;
    RenameCall failing;
    int error;
    bool putAtName;  // the failing call finds something put at the name
    Step step;
    const char* reason;
  } cases[] = {
      {"an exchange refused", Fs::kAllFlags, true, RenameCall::kExchange, EIO, false, Step::kRename,
       "Input/output error"},
      {"a no-replace rename that found something gone again", Fs::kAllFlags, false, RenameCall::kNoReplace, EEXIST,
       false, Step::kRename, "File exists"},
      {"a no-replace rename that found something", Fs::kAllFlags, false, RenameCall::kNoReplace, EEXIST, true,
       Step::kChanged, "Something was put at its name during the save: another file."},
      {"a link refused", Fs::kNoRenameFlags, false, RenameCall::kLink, EIO, false, Step::kRename,
       "Input/output error"},
      {"a link that found something gone again", Fs::kNoRenameFlags, false, RenameCall::kLink, EEXIST, false,
       Step::kRename, "File exists"},
      {"a plain rename over a file refused", Fs::kNoRenameFlags, true, RenameCall::kPlain, EACCES, false,
       Step::kRename, "Permission denied"},
      {"a plain rename of a new file refused", Fs::kNoRenameFlagsNoLinks, false, RenameCall::kPlain, ENOSPC, false,
       Step::kRename, "No space left on device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    if (c.exists) {
      ASSERT_TRUE(dir.WriteFile("target", "old"));
    }
    FileReplacement r;
    bool replaced = false;
    {
      StandInScope standIn([&](RenameCall call, const std::string&, const std::string&) {
        if (const int lacking = Lacking(c.fs, call); lacking != 0) return lacking;
        if (call != c.failing) return 0;
        if (c.putAtName) PutFile(dir, "target", "theirs");
        return c.error;
      });
      replaced = Replace(dir / "target", "new", r);
    }
    EXPECT_FALSE(replaced);
    EXPECT_EQ(r.FailedStep(), c.step);
    if (c.step == Step::kChanged) {
      EXPECT_STREQ(r.Reason().CStr(), c.reason);
    } else {
      EXPECT_STREQ(r.SystemReason().CStr(), c.reason);
    }
    if (c.exists || c.putAtName) {
      EXPECT_EQ(ReadWholeFile(dir / "target"), c.exists ? "old" : "theirs");
    } else {
      EXPECT_FALSE(PathExists(dir / "target"));
    }
    EXPECT_TRUE(TemporaryFiles(dir.Path()).empty());
  }
}

// On a file system without the rename flags a new file is linked to its
// name, which cannot replace: a save made meanwhile by another instance
// stays, and this one fails. Over a file the checked rename replaces it.
TEST(FileReplacementRenameTest, WithoutTheRenameFlagsANewFileNeverReplacesAnotherSave) {
  for (const Fs fs : {Fs::kNoRenameFlags, Fs::kNoRenameFlagsNoLinks}) {
    SCOPED_TRACE(FsName(fs));
    StandInScope standIn([fs](RenameCall call, const std::string&, const std::string&) { return Lacking(fs, call); });
    TempDir dir;
    ASSERT_TRUE(Replace(dir / "made", "made"));
    ASSERT_TRUE(dir.WriteFile("replaced", "old"));
    ASSERT_TRUE(Replace(dir / "replaced", "new"));
    EXPECT_EQ(ReadWholeFile(dir / "made"), "made");
    EXPECT_EQ(ReadWholeFile(dir / "replaced"), "new");
    struct stat st {};
    ASSERT_EQ(stat((dir / "made").c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_TRUE(TemporaryFiles(dir.Path()).empty());
    if (fs == Fs::kNoRenameFlagsNoLinks) continue;

    // Another instance saves the same new scenario after this one looked.
    bool other = false;
    bool otherSaved = false;
    FileReplacement r;
    bool replaced = false;
    {
      SeamScope seam([&](ReplacementPoint at, const std::string&) {
        if (at != ReplacementPoint::kRenaming || other) return;
        other = true;
        FileReplacement theirs;
        otherSaved = Replace(dir / "target", "theirs", theirs);
      });
      replaced = Replace(dir / "target", "ours", r);
    }
    ASSERT_TRUE(other);
    EXPECT_TRUE(otherSaved);
    EXPECT_FALSE(replaced);
    EXPECT_EQ(r.FailedStep(), Step::kChanged);
    EXPECT_STREQ(r.Reason().CStr(), "Something was put at its name during the save: another file.");
    EXPECT_EQ(ReadWholeFile(dir / "target"), "theirs");
    EXPECT_TRUE(TemporaryFiles(dir.Path()).empty());
  }
}

}  // namespace
