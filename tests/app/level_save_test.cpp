// Saving a level through the temporary file: the target is replaced in one
// rename or left exactly as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

TEST_F(LevelSaveTest, SavingReplacesAnOlderFileAndReusesALeftoverTemporaryFile) {
  ASSERT_TRUE(work_.dir().WriteFile("Saved.QVLM", "old contents"));
  ASSERT_TRUE(work_.dir().WriteFile(kTempName, std::string(100000, 'x')));  // a failed save's remains
  level_.GetCinematicData().m_fScenarioInterval = 12.0f;
  level_.SetFileName("Saved.QVLM");
  ASSERT_TRUE(level_.Save());
  EXPECT_FALSE(PathExists(Path(kTempName)));

  DemoLevel back;
  ASSERT_TRUE(LoadsBack("Saved.QVLM", back));
  EXPECT_EQ(back.GetCinematicData().m_fScenarioInterval, 12.0f);
  EXPECT_LT(ReadWholeFile(Path("Saved.QVLM")).size(), 100000u);
}

// Each failure pushes its message (code 0), returns false, leaves the
// target's old bytes and removes the temporary file.
TEST_F(LevelSaveTest, AReadOnlyTargetKeepsItsContents) {
  ASSERT_TRUE(work_.dir().WriteFile("Locked.QVLM", "precious"));
  ASSERT_EQ(chmod(Path("Locked.QVLM").c_str(), 0444), 0);
  level_.SetFileName("Locked.QVLM");
  EXPECT_FALSE(level_.Save());
  EXPECT_EQ(TakeMessages(), (std::vector<RingMessage>{{"\nUnable to rename tempfile to: Locked.QVLM", 0}}));
  EXPECT_EQ(ReadWholeFile(Path("Locked.QVLM")), "precious");
  EXPECT_FALSE(PathExists(Path(kTempName)));
}

TEST_F(LevelSaveTest, ATemporaryNameThatCannotBeCreatedFailsBeforeWriting) {
  ASSERT_TRUE(work_.dir().WriteFile("Saved.QVLM", "precious"));
  ASSERT_TRUE(work_.dir().MakeDir(kTempName));  // a directory where the temporary file goes
  level_.SetFileName("Saved.QVLM");
  EXPECT_FALSE(level_.Save());
  EXPECT_EQ(TakeMessages(), (std::vector<RingMessage>{{"Unable to create temp file:Saved.QVLM", 0}}));
  EXPECT_EQ(ReadWholeFile(Path("Saved.QVLM")), "precious");
  EXPECT_TRUE(PathExists(Path(kTempName)));  // a directory is not removed
}

TEST_F(LevelSaveTest, AWriteFailureLeavesTheTargetAndRemovesTheTemporaryFile) {
  ASSERT_TRUE(work_.dir().WriteFile("Saved.QVLM", "precious"));
  ASSERT_EQ(symlink("/dev/full", Path(kTempName).c_str()), 0);  // every write fails: disk full
  level_.SetFileName("Saved.QVLM");
  EXPECT_FALSE(level_.Save());
  EXPECT_EQ(TakeMessages(), (std::vector<RingMessage>{{"Unable to write file:Saved.QVLM", 0}}));
  EXPECT_EQ(ReadWholeFile(Path("Saved.QVLM")), "precious");
  EXPECT_FALSE(PathExists(Path(kTempName)));
}

TEST_F(LevelSaveTest, ALevelWithoutAFileNameIsNotSaved) {
  EXPECT_FALSE(level_.Save());
  EXPECT_EQ(TakeMessages(), (std::vector<RingMessage>{{"\nUnable to rename tempfile to: ", 0}}));
  EXPECT_FALSE(PathExists(Path(kTempName)));
}

TEST_F(LevelSaveTest, ATargetInASubDirectoryIsReplacedThroughTheWorkingDirectory) {
  ASSERT_TRUE(work_.dir().MakeDir("maps"));
  level_.SetFileName("maps\\Deep.QVLM");
  ASSERT_TRUE(level_.Save());
  DemoLevel back;
  ASSERT_TRUE(LoadsBack("maps/Deep.QVLM", back));
  EXPECT_EQ(back.GetModelData().Count(), 1);
  EXPECT_FALSE(PathExists(Path(kTempName)));
}

}  // namespace
}  // namespace qv::level_test
