// Saving a level through the temporary file: the target is replaced in one
// rename or left exactly as it was.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "foundation/datatree/data_tree_reader.h"
#include "foundation/file_replacement.h"
#include "tests/app/level_test_support.h"
#include "tests/platform/win32/other_user.h"

namespace qv::level_test {
namespace {

using qv::test::PathExists;
using qv::test::ReadWholeFile;
using qv::test::RingMessage;
using qv::test::ScratchWorkDir;
using qv::test::TakeMessages;

constexpr const char kTempName[] = "QVL1.TMP";

class LevelSaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(work_.entered());
    FillSampleLevel(level_);
    TakeMessages();
  }
  void TearDown() override { TakeMessages(); }

  std::string Path(const char* name) const { return work_.dir() / name; }

  // The saved file `name` read back into a fresh level.
  bool LoadsBack(const char* name, DemoLevel& out) {
    DataTreeReaderRef reader;
    if (!OpenScenarioFile(reader, name)) return false;
    out.Load(*reader, name);
    TakeMessages();
    return true;
  }

  ScratchWorkDir work_;
  DemoLevel level_;
};

TEST_F(LevelSaveTest, SaveWritesTheTargetAndLeavesNoTemporaryFile) {
  level_.SetFileName("Saved.QVLM");
  ASSERT_TRUE(level_.Save());
  EXPECT_TRUE(TakeMessages().empty());
  EXPECT_FALSE(PathExists(Path(kTempName)));

  DemoLevel back;
  ASSERT_TRUE(LoadsBack("Saved.QVLM", back));
  EXPECT_EQ(back.GetSimulationManager().ObjectCount(), 3);
  EXPECT_EQ(back.GetGridData().NumCol, kSampleColumns);
}

// Whatever stands at a temporary name is never opened, followed, truncated
// or removed: the save moves on to the next number.
TEST_F(LevelSaveTest, EveryEntryAtATemporaryNameIsLeftAloneAndTheNextNumberIsUsed) {
  ASSERT_TRUE(work_.dir().WriteFile("Saved.QVLM", "old contents"));
  ASSERT_TRUE(work_.dir().WriteFile("victim", "not to be written"));
  ASSERT_TRUE(work_.dir().WriteFile("QVL1.TMP", "a failed save's remains"));
  ASSERT_EQ(symlink("victim", Path("QVL2.TMP").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", Path("qvl3.tmp").c_str()), 0);  // dangling, another case
  ASSERT_TRUE(work_.dir().MakeDir("QVL4.TMP"));
  ASSERT_EQ(symlink("/dev/full", Path("QVL5.TMP").c_str()), 0);
  level_.GetCinematicData().m_fScenarioInterval = 12.0f;
  level_.SetFileName("Saved.QVLM");
  ASSERT_TRUE(level_.Save());
  EXPECT_TRUE(TakeMessages().empty());

  DemoLevel back;
  ASSERT_TRUE(LoadsBack("Saved.QVLM", back));
  EXPECT_EQ(back.GetCinematicData().m_fScenarioInterval, 12.0f);
  struct stat st {};
  ASSERT_EQ(lstat(Path("Saved.QVLM").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(ReadWholeFile(Path("victim")), "not to be written");
  EXPECT_EQ(ReadWholeFile(Path("QVL1.TMP")), "a failed save's remains");
  char link[64] = {};
  EXPECT_EQ(readlink(Path("QVL2.TMP").c_str(), link, sizeof link - 1), 6);
  EXPECT_EQ(lstat(Path("qvl3.tmp").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_TRUE(PathExists(Path("QVL4.TMP")));
  EXPECT_EQ(lstat(Path("QVL5.TMP").c_str(), &st), 0);
  EXPECT_FALSE(PathExists(Path("QVL6.TMP")));  // the save's own, renamed over the target
}

// Each failure pushes its message (code 0), hands it back, returns false,
// leaves the target's old bytes and removes the temporary file.
TEST_F(LevelSaveTest, AReadOnlyTargetKeepsItsContents) {
  ASSERT_TRUE(work_.dir().WriteFile("Locked.QVLM", "precious"));
  ASSERT_EQ(chmod(Path("Locked.QVLM").c_str(), 0444), 0);
  level_.SetFileName("Locked.QVLM");
  SharedString reason;
  EXPECT_FALSE(level_.Save(&reason));
  EXPECT_STREQ(reason.CStr(), "\nUnable to rename tempfile to: Locked.QVLM\nPermission denied");
  EXPECT_EQ(TakeMessages(), (std::vector<RingMessage>{{"\nUnable to rename tempfile to: Locked.QVLM\nPermission denied", 0}}));
  EXPECT_EQ(ReadWholeFile(Path("Locked.QVLM")), "precious");
  EXPECT_FALSE(PathExists(Path(kTempName)));
}

TEST_F(LevelSaveTest, ATargetInAMissingDirectoryFailsBeforeWriting) {
  level_.SetFileName("missing\\Saved.QVLM");
  SharedString reason;
  EXPECT_FALSE(level_.Save(&reason));
  EXPECT_STREQ(reason.CStr(), "Unable to create temp file:missing\\Saved.QVLM\nNo such file or directory");
  EXPECT_EQ(TakeMessages(), (std::vector<RingMessage>{{"Unable to create temp file:missing\\Saved.QVLM\nNo such file or directory", 0}}));
  EXPECT_FALSE(PathExists(Path("missing")));
  EXPECT_FALSE(PathExists(Path(kTempName)));
}

// A file-size limit cuts the temporary file short: the write fails, the
// target keeps its bytes and the partial file goes.
TEST_F(LevelSaveTest, AWriteFailureLeavesTheTargetAndRemovesTheTemporaryFile) {
  ASSERT_TRUE(work_.dir().WriteFile("Saved.QVLM", "precious"));
  level_.SetFileName("Saved.QVLM");
  rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);  // EFBIG instead of the signal
  rlimit small = old;
  small.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  SharedString reason;
  const bool saved = level_.Save(&reason);
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(saved);
  EXPECT_STREQ(reason.CStr(), "Unable to write file:Saved.QVLM\nFile too large");
  EXPECT_EQ(TakeMessages(), (std::vector<RingMessage>{{"Unable to write file:Saved.QVLM\nFile too large", 0}}));
  EXPECT_EQ(ReadWholeFile(Path("Saved.QVLM")), "precious");
  EXPECT_FALSE(PathExists(Path(kTempName)));
}

// A scenario reached through a link whose target's name holds a backslash:
// that name is the file's own, and the save replaces it.
TEST_F(LevelSaveTest, AScenarioLinkedToANameWithABackslashIsSaved) {
  ASSERT_TRUE(work_.dir().WriteFile("odd\\name.QVLM", "old"));
  ASSERT_EQ(symlink("odd\\name.QVLM", Path("Linked.QVLM").c_str()), 0);
  level_.SetFileName("Linked.QVLM");
  SharedString reason;
  ASSERT_TRUE(level_.Save(&reason)) << reason.CStr();
  DemoLevel back;
  ASSERT_TRUE(LoadsBack("Linked.QVLM", back));
  EXPECT_EQ(back.GetSimulationManager().ObjectCount(), 3);
  EXPECT_NE(ReadWholeFile(Path("odd\\name.QVLM")), "old");
  EXPECT_FALSE(PathExists(Path("odd")));
  EXPECT_FALSE(PathExists(Path(kTempName)));
}

// Something put at the scenario's name while it is saved is named in the
// message, stays as it is, and no temporary file is left.
TEST_F(LevelSaveTest, SomethingPutAtTheNameDuringTheSaveFailsItAndIsNamed) {
  ASSERT_TRUE(work_.dir().WriteFile("Saved.QVLM", "precious"));
  level_.SetFileName("Saved.QVLM");
  qv::SetReplacementSeam([&](qv::ReplacementPoint point, const std::string&) {
    if (point != qv::ReplacementPoint::kBeforeRename) return;
    ASSERT_EQ(rename(Path("Saved.QVLM").c_str(), Path("Saved.old").c_str()), 0);
    ASSERT_EQ(mkfifo(Path("Saved.QVLM").c_str(), 0644), 0);
  });
  SharedString reason;
  const bool saved = level_.Save(&reason);
  qv::SetReplacementSeam(nullptr);
  EXPECT_FALSE(saved);
  EXPECT_STREQ(reason.CStr(), "Unable to save to:Saved.QVLM\nIt was replaced during the save by a named pipe (FIFO).");
  EXPECT_EQ(TakeMessages(), (std::vector<RingMessage>{{reason.CStr(), 0}}));
  struct stat st {};
  ASSERT_EQ(lstat(Path("Saved.QVLM").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(ReadWholeFile(Path("Saved.old")), "precious");
  EXPECT_FALSE(PathExists(Path(kTempName)));
}

// The message names the step and the system's reason, or what was found:
// a no-replace rename refused because something was at the name, gone again
// when the save looks; a file put at the temporary name just before the rename.
TEST_F(LevelSaveTest, AFailedRenameNamesItsStepAndWhatWasFound) {
  level_.SetFileName("New.QVLM");
  qv::SetRenameStandIn([](qv::RenameCall call, const std::string&, const std::string&) {
    return call == qv::RenameCall::kNoReplace ? EEXIST : 0;
  });
  SharedString reason;
  const bool refused = level_.Save(&reason);
  qv::SetRenameStandIn(nullptr);
  EXPECT_FALSE(refused);
  EXPECT_STREQ(reason.CStr(), "\nUnable to rename tempfile to: New.QVLM\nFile exists");
  EXPECT_FALSE(PathExists(Path("New.QVLM")));
  EXPECT_FALSE(PathExists(Path(kTempName)));

  ASSERT_TRUE(work_.dir().WriteFile("Saved.QVLM", "precious"));
  ASSERT_TRUE(work_.dir().WriteFile("theirs", "a sync tool's"));
  level_.SetFileName("Saved.QVLM");
  qv::SetReplacementSeam([&](qv::ReplacementPoint point, const std::string& temp) {
    if (point == qv::ReplacementPoint::kRenaming) ASSERT_EQ(rename(Path("theirs").c_str(), temp.c_str()), 0);
  });
  const bool swapped = level_.Save(&reason);
  qv::SetReplacementSeam(nullptr);
  EXPECT_FALSE(swapped);
  EXPECT_STREQ(reason.CStr(),
               "Unable to save to:Saved.QVLM\nIts temporary file QVL1.TMP was replaced during the save by another file.");
  EXPECT_EQ(ReadWholeFile(Path("Saved.QVLM")), "precious");
  EXPECT_EQ(ReadWholeFile(Path(kTempName)), "a sync tool's");
  TakeMessages();
}

TEST_F(LevelSaveTest, ALevelWithoutAFileNameIsNotSaved) {
  EXPECT_FALSE(level_.Save());
  EXPECT_EQ(TakeMessages(), (std::vector<RingMessage>{{"\nUnable to rename tempfile to: \nNo such file or directory", 0}}));
  EXPECT_FALSE(PathExists(Path(kTempName)));
}

TEST_F(LevelSaveTest, ATargetInASubDirectoryIsReplacedThroughATemporaryFileBesideIt) {
  ASSERT_TRUE(work_.dir().MakeDir("maps"));
  ASSERT_TRUE(work_.dir().WriteFile("maps/QVL1.TMP", "taken"));
  ASSERT_TRUE(work_.dir().WriteFile(kTempName, "taken"));
  level_.SetFileName("maps\\Deep.QVLM");
  ASSERT_TRUE(level_.Save());
  DemoLevel back;
  ASSERT_TRUE(LoadsBack("maps/Deep.QVLM", back));
  EXPECT_EQ(back.GetModelData().Count(), 1);
  EXPECT_EQ(ReadWholeFile(Path("maps/QVL1.TMP")), "taken");
  EXPECT_FALSE(PathExists(Path("maps/QVL2.TMP")));
  EXPECT_FALSE(PathExists(Path("QVL2.TMP")));
}

// Everything under the folder, links not followed, as relative paths.
void AddEntries(const std::string& root, const std::string& relative, std::set<std::string>& out) {
  DIR* dir = opendir((root + "/" + relative).c_str());
  if (!dir) return;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = relative.empty() ? name : relative + "/" + name;
    out.insert(path);
    struct stat st {};
    if (lstat((root + "/" + path).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) AddEntries(root, path, out);
  }
  closedir(dir);
}

std::set<std::string> Entries(const std::string& root) {
  std::set<std::string> out;
  AddEntries(root, "", out);
  return out;
}

// A group the process may give its files other than its own, or -1.
gid_t OtherGroup() {
  if (geteuid() == 0) return 65534;
  gid_t groups[64];
  const int n = getgroups(64, groups);
  for (int i = 0; i < n; ++i) {
    if (groups[i] != getegid()) return groups[i];
  }
  return static_cast<gid_t>(-1);
}

std::string LinkText(const std::string& path) {
  char text[512];
  const ssize_t n = readlink(path.c_str(), text, sizeof text);
  return n < 0 ? std::string() : std::string(text, static_cast<size_t>(n));
}

// The target "Saved.QVLM" in many forms. A link is saved through to the file
// it finally names, which gets the new bytes, beside itself; the link stays.
// The new file has the old one's mode, owner and group. A link to nothing, or
// a loop, fails with its reason and makes nothing anywhere.
struct SaveTargetCase {
  const char* what;
  void (*make)(const qv::test::TempDir& dir);
  const char* finalFile;  // where the bytes go; null when the save fails
  mode_t mode;
  bool otherOwner;
  bool otherGroup;
  const char* reason;  // of a failing save
};

const SaveTargetCase kSaveTargetCases[] = {
    {"link to a file in another folder",
     [](const qv::test::TempDir& dir) {
       ASSERT_TRUE(dir.MakeDir("elsewhere"));
       ASSERT_TRUE(dir.WriteFile("elsewhere/Real.QVLM", "old bytes"));
       ASSERT_EQ(symlink((dir / "elsewhere/Real.QVLM").c_str(), (dir / "Saved.QVLM").c_str()), 0);
     },
     "elsewhere/Real.QVLM", 0644, false, false, nullptr},
    {"relative links, one in another folder",
     [](const qv::test::TempDir& dir) {
       ASSERT_TRUE(dir.MakeDir("maps"));
       ASSERT_TRUE(dir.WriteFile("maps/Real.QVLM", "old bytes"));
       ASSERT_EQ(symlink("Real.QVLM", (dir / "maps/Mid.QVLM").c_str()), 0);  // from its own folder
       ASSERT_EQ(symlink("maps/Mid.QVLM", (dir / "Saved.QVLM").c_str()), 0);
     },
     "maps/Real.QVLM", 0644, false, false, nullptr},
    {"dangling link",
     [](const qv::test::TempDir& dir) {
       ASSERT_TRUE(dir.MakeDir("maps"));
       ASSERT_EQ(symlink("maps/Absent.QVLM", (dir / "Saved.QVLM").c_str()), 0);
     },
     nullptr, 0, false, false, "Unable to follow link:Saved.QVLM\nThe file was not found."},
    {"link loop",
     [](const qv::test::TempDir& dir) {
       ASSERT_EQ(symlink("Loop.QVLM", (dir / "Saved.QVLM").c_str()), 0);
       ASSERT_EQ(symlink("Saved.QVLM", (dir / "Loop.QVLM").c_str()), 0);
     },
     nullptr, 0, false, false, "Unable to follow link:Saved.QVLM\nThe file name cannot be resolved."},
    {"link through a file, not a folder",
     [](const qv::test::TempDir& dir) {
       ASSERT_TRUE(dir.WriteFile("maps", "a file"));
       ASSERT_EQ(symlink("maps/Real.QVLM", (dir / "Saved.QVLM").c_str()), 0);
     },
     nullptr, 0, false, false, "Unable to follow link:Saved.QVLM\nA part of the path is not a folder."},
    // Only a regular file is replaced: anything else at the end of the chain
    // fails the save, and stays what it was.
    {"FIFO", [](const qv::test::TempDir& dir) { ASSERT_EQ(mkfifo((dir / "Saved.QVLM").c_str(), 0644), 0); }, nullptr,
     0, false, false, "Unable to save to:Saved.QVLM\nIt is a named pipe (FIFO), not a file."},
    {"link to a FIFO in another folder",
     [](const qv::test::TempDir& dir) {
       ASSERT_TRUE(dir.MakeDir("maps"));
       ASSERT_EQ(mkfifo((dir / "maps/Pipe.QVLM").c_str(), 0644), 0);
       ASSERT_EQ(symlink("maps/Pipe.QVLM", (dir / "Saved.QVLM").c_str()), 0);
     },
     nullptr, 0, false, false, "Unable to save to:Saved.QVLM\nIt is a named pipe (FIFO), not a file."},
    {"link to the null device",
     [](const qv::test::TempDir& dir) { ASSERT_EQ(symlink("/dev/null", (dir / "Saved.QVLM").c_str()), 0); }, nullptr,
     0, false, false, "Unable to save to:Saved.QVLM\nIt is a device, not a file."},
    {"socket",
     [](const qv::test::TempDir& dir) {
       const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
       ASSERT_GE(sock, 0);
       sockaddr_un address{};
       address.sun_family = AF_UNIX;
       const std::string path = dir / "Saved.QVLM";
       ASSERT_LT(path.size(), sizeof address.sun_path);
       std::strcpy(address.sun_path, path.c_str());
       const int bound = bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address);
       close(sock);
       ASSERT_EQ(bound, 0);
     },
     nullptr, 0, false, false, "Unable to save to:Saved.QVLM\nIt is a socket, not a file."},
    {"folder", [](const qv::test::TempDir& dir) { ASSERT_TRUE(dir.MakeDir("Saved.QVLM")); }, nullptr, 0, false, false,
     "Unable to save to:Saved.QVLM\nIt is a folder, not a file."},
    {"private file", [](const qv::test::TempDir& dir) { ASSERT_TRUE(dir.WriteFile("Saved.QVLM", "old bytes")); },
     "Saved.QVLM", 0600, false, false, nullptr},
    {"file of another group", [](const qv::test::TempDir& dir) { ASSERT_TRUE(dir.WriteFile("Saved.QVLM", "old bytes")); },
     "Saved.QVLM", 0640, false, true, nullptr},
    {"file of another owner and group",
     [](const qv::test::TempDir& dir) { ASSERT_TRUE(dir.WriteFile("Saved.QVLM", "old bytes")); }, "Saved.QVLM", 0660,
     true, true, nullptr},
    {"private file behind a link",
     [](const qv::test::TempDir& dir) {
       ASSERT_TRUE(dir.MakeDir("maps"));
       ASSERT_TRUE(dir.WriteFile("maps/Real.QVLM", "old bytes"));
       ASSERT_EQ(symlink("maps/Real.QVLM", (dir / "Saved.QVLM").c_str()), 0);
     },
     "maps/Real.QVLM", 0600, false, false, nullptr},
};

void PrintTo(const SaveTargetCase& c, std::ostream* out) { *out << c.what; }

class LevelSaveTargetTest : public LevelSaveTest, public ::testing::WithParamInterface<SaveTargetCase> {};

TEST_P(LevelSaveTargetTest, TheFileTheTargetNamesIsReplacedAndKeepsItsLinkAndIdentity) {
  const SaveTargetCase& c = GetParam();
  const qv::test::TempDir& dir = work_.dir();
  c.make(dir);
  if (HasFatalFailure()) return;
  uid_t uid = geteuid();
  gid_t gid = getegid();
  if (c.finalFile) {
    const std::string file = Path(c.finalFile);
    if (c.otherOwner) {
      if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another owner";
      uid = 65534;
    }
    if (c.otherGroup) {
      gid = OtherGroup();
      if (gid == static_cast<gid_t>(-1)) GTEST_SKIP() << "the process has no other group";
    }
    ASSERT_EQ(chown(file.c_str(), uid, gid), 0);
    ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
  }
  const std::set<std::string> before = Entries(dir.Path());
  struct stat end {};
  const bool endExists = stat(Path("Saved.QVLM").c_str(), &end) == 0;
  struct stat st {};
  ASSERT_EQ(lstat(Path("Saved.QVLM").c_str(), &st), 0);
  const bool wasLink = S_ISLNK(st.st_mode);
  const std::string link = LinkText(Path("Saved.QVLM"));

  level_.SetFileName("Saved.QVLM");
  SharedString reason;
  const bool saved = level_.Save(&reason);

  EXPECT_EQ(Entries(dir.Path()), before);  // nothing made, nothing left behind
  ASSERT_EQ(lstat(Path("Saved.QVLM").c_str(), &st), 0);
  EXPECT_EQ(S_ISLNK(st.st_mode), wasLink);
  EXPECT_EQ(LinkText(Path("Saved.QVLM")), link);
  if (!c.finalFile) {
    // What the chain ends at is the very node it was (/dev/null too), and
    // nothing was made beside it.
    struct stat after {};
    ASSERT_EQ(stat(Path("Saved.QVLM").c_str(), &after) == 0, endExists);
    if (endExists) {
      EXPECT_EQ(after.st_ino, end.st_ino);
      EXPECT_EQ(after.st_mode, end.st_mode);
    }
    EXPECT_FALSE(PathExists("/dev/QVL1.TMP"));
    EXPECT_FALSE(saved);
    EXPECT_STREQ(reason.CStr(), c.reason);
    EXPECT_EQ(TakeMessages(), (std::vector<RingMessage>{{c.reason, 0}}));
    return;
  }
  ASSERT_TRUE(saved) << reason.CStr();
  ASSERT_EQ(lstat(Path(c.finalFile).c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, c.mode);
  EXPECT_EQ(st.st_uid, uid);
  EXPECT_EQ(st.st_gid, gid);
  DemoLevel back;
  ASSERT_TRUE(LoadsBack(c.finalFile, back));
  EXPECT_EQ(back.GetSimulationManager().ObjectCount(), 3);
  EXPECT_EQ(back.GetGridData().NumCol, kSampleColumns);
}

INSTANTIATE_TEST_SUITE_P(Targets, LevelSaveTargetTest, ::testing::ValuesIn(kSaveTargetCases),
                         [](const ::testing::TestParamInfo<SaveTargetCase>& info) {
                           std::string name;
                           for (const char* p = info.param.what; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

// A save killed half way (by a file-size limit, say) leaves its temporary
// file. One that an earlier run of the program left, a regular file of ours
// at exactly our name, is taken back; nothing else at a temporary name is.
TEST_F(LevelSaveTest, ATemporaryFileAnEarlierRunLeftIsTakenBackAndNothingElse) {
  const qv::test::TempDir& dir = work_.dir();
  ASSERT_TRUE(dir.WriteFile("victim", "not to be written"));
  ASSERT_EQ(symlink("victim", Path("QVL1.TMP").c_str()), 0);
  ASSERT_TRUE(dir.MakeDir("QVL2.TMP"));
  ASSERT_TRUE(dir.WriteFile("QVL3.TMP", "a save still going on"));  // newer than the program
  ASSERT_TRUE(dir.WriteFile("qvl4.tmp", "another spelling"));
  ASSERT_TRUE(dir.WriteFile("QVL5.TMP", "someone else's"));
  ASSERT_TRUE(dir.WriteFile("QVL6.TMP", std::string(100000, 'x')));  // an earlier run's
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(Path("QVL5.TMP").c_str(), 65534, 65534), 0);
  }
  // Every entry but QVL3.TMP is from long before the program started.
  const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  for (const char* name : {"QVL1.TMP", "QVL2.TMP", "qvl4.tmp", "QVL5.TMP", "QVL6.TMP"}) {
    ASSERT_EQ(utimensat(AT_FDCWD, Path(name).c_str(), old, AT_SYMLINK_NOFOLLOW), 0) << name;
  }
  level_.SetFileName("Saved.QVLM");
  ASSERT_TRUE(level_.Save());
  DemoLevel back;
  ASSERT_TRUE(LoadsBack("Saved.QVLM", back));
  EXPECT_EQ(back.GetSimulationManager().ObjectCount(), 3);

  EXPECT_EQ(LinkText(Path("QVL1.TMP")), "victim");
  EXPECT_EQ(ReadWholeFile(Path("victim")), "not to be written");
  EXPECT_TRUE(std::filesystem::is_directory(Path("QVL2.TMP")));
  EXPECT_EQ(ReadWholeFile(Path("QVL3.TMP")), "a save still going on");
  EXPECT_EQ(ReadWholeFile(Path("qvl4.tmp")), "another spelling");
  // A file of another owner is left alone, and QVL6.TMP is taken back, used
  // and renamed over the target; where no such file can be made, QVL5.TMP is
  // ours: both are taken back, and QVL5.TMP's number used.
  if (root) {
    EXPECT_EQ(ReadWholeFile(Path("QVL5.TMP")), "someone else's");
  } else {
    EXPECT_FALSE(PathExists(Path("QVL5.TMP")));
  }
  EXPECT_FALSE(PathExists(Path("QVL6.TMP")));
  EXPECT_FALSE(PathExists(Path("QVL7.TMP")));
}

// A link whose chain passes a folder the saver may not search says so, and
// makes nothing. Root searches every folder, so it plays another user.
TEST_F(LevelSaveTest, ALinkThatCannotBeFollowedForWantOfPermissionSaysSo) {
  const qv::test::TempDir& dir = work_.dir();
  ASSERT_TRUE(dir.MakeDir("locked"));
  ASSERT_TRUE(dir.WriteFile("locked/Real.QVLM", "old bytes"));
  ASSERT_EQ(chmod(Path("locked").c_str(), 0600), 0);
  ASSERT_EQ(symlink("locked/Real.QVLM", Path("Saved.QVLM").c_str()), 0);
  level_.SetFileName("Saved.QVLM");
  const auto save = [&] {
    SharedString reason;
    EXPECT_FALSE(level_.Save(&reason));
    EXPECT_STREQ(reason.CStr(),
                 "Unable to follow link:Saved.QVLM\nAccess is denied: a folder on the way may not be searched.");
  };
  if (qv::test::CanRunAsOtherUser()) {
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    EXPECT_EQ(qv::test::RunAsOtherUser(save), 0);
  } else {
    save();
  }
  EXPECT_FALSE(PathExists(Path(kTempName)));
  ASSERT_EQ(chmod(Path("locked").c_str(), 0700), 0);
  EXPECT_EQ(ReadWholeFile(Path("locked/Real.QVLM")), "old bytes");
  EXPECT_FALSE(PathExists(Path("locked/QVL1.TMP")));
}

// A folder whose entries may be written but which cannot be opened (mode
// 0300) cannot be synced after the rename: the save has happened all the
// same, is reported as done with a warning in the ring, and nothing is
// removed. Root opens every folder, so it plays the folder's owner.
TEST_F(LevelSaveTest, AFolderThatCannotBeSyncedAfterTheRenameLeavesASuccessfulSaveAndAWarning) {
  const qv::test::TempDir& dir = work_.dir();
  ASSERT_TRUE(dir.MakeDir("shared"));
  ASSERT_TRUE(dir.WriteFile("shared/Saved.QVLM", "old bytes"));
  level_.GetCinematicData().m_fScenarioInterval = 23.0f;
  level_.SetFileName("shared\\Saved.QVLM");
  const auto save = [&] {
    ASSERT_EQ(chmod("shared", 0300), 0);
    SharedString reason;
    EXPECT_TRUE(level_.Save(&reason)) << reason.CStr();
    const std::vector<RingMessage> messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text,
              "Saved, but the folder could not be synced to the disk:shared\\Saved.QVLM\nAccess is denied.");
    EXPECT_EQ(messages[0].code, MessageRing::kCodeWarning);
  };
  if (qv::test::CanRunAsOtherUser()) {
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    ASSERT_EQ(chown(Path("shared").c_str(), qv::test::kOtherUser, qv::test::kOtherGroup), 0);
    ASSERT_EQ(chown(Path("shared/Saved.QVLM").c_str(), qv::test::kOtherUser, qv::test::kOtherGroup), 0);
    EXPECT_EQ(qv::test::RunAsOtherUser(save), 0);
  } else {
    save();
  }
  ASSERT_EQ(chmod(Path("shared").c_str(), 0700), 0);
  EXPECT_EQ(Entries(Path("shared")), (std::set<std::string>{"Saved.QVLM"}));
  DemoLevel back;
  ASSERT_TRUE(LoadsBack("shared/Saved.QVLM", back));
  EXPECT_EQ(back.GetCinematicData().m_fScenarioInterval, 23.0f);
}

}  // namespace
}  // namespace qv::level_test
