// Saving a level through the temporary file: the target is replaced in one
// rename or left exactly as it was.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "foundation/datatree/data_tree_reader.h"
#include "tests/app/level_test_support.h"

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
  EXPECT_STREQ(reason.CStr(), "\nUnable to rename tempfile to: Locked.QVLM");
  EXPECT_EQ(TakeMessages(), (std::vector<RingMessage>{{"\nUnable to rename tempfile to: Locked.QVLM", 0}}));
  EXPECT_EQ(ReadWholeFile(Path("Locked.QVLM")), "precious");
  EXPECT_FALSE(PathExists(Path(kTempName)));
}

TEST_F(LevelSaveTest, ATargetInAMissingDirectoryFailsBeforeWriting) {
  level_.SetFileName("missing\\Saved.QVLM");
  SharedString reason;
  EXPECT_FALSE(level_.Save(&reason));
  EXPECT_STREQ(reason.CStr(), "Unable to create temp file:missing\\Saved.QVLM");
  EXPECT_EQ(TakeMessages(), (std::vector<RingMessage>{{"Unable to create temp file:missing\\Saved.QVLM", 0}}));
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
  EXPECT_STREQ(reason.CStr(), "Unable to write file:Saved.QVLM");
  EXPECT_EQ(TakeMessages(), (std::vector<RingMessage>{{"Unable to write file:Saved.QVLM", 0}}));
  EXPECT_EQ(ReadWholeFile(Path("Saved.QVLM")), "precious");
  EXPECT_FALSE(PathExists(Path(kTempName)));
}

TEST_F(LevelSaveTest, ALevelWithoutAFileNameIsNotSaved) {
  EXPECT_FALSE(level_.Save());
  EXPECT_EQ(TakeMessages(), (std::vector<RingMessage>{{"\nUnable to rename tempfile to: ", 0}}));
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

}  // namespace
}  // namespace qv::level_test
