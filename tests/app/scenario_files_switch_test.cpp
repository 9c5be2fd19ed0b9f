// Scenario files: the listing, the start-up load, the directory fallbacks,
// and switching to the next scenario and to the user scenario.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "foundation/datatree/data_tree_reader.h"
#include "tests/app/level_test_support.h"

namespace qv::level_test {
namespace {

using qv::test::BoxCapture;
using qv::test::CurrentDir;
using qv::test::ReadWholeFile;
using qv::test::ScratchWorkDir;
using qv::test::TakeMessages;

using Log = std::vector<std::string>;

const Log kLoadCalls = {"SetLevel", "SetTerrainGrid", "AddModel", "OnLevelLoaded"};

Log SwitchCalls() {
  Log log = {"ReleaseForSwitch", "CreateSceneObjects"};
  log.insert(log.end(), kLoadCalls.begin(), kLoadCalls.end());
  log.push_back("RestoreAfterSwitch");
  return log;
}

// A scenario file whose scenario interval tells it apart.
bool WriteScenario(const char* name, float interval) {
  DemoLevel level;
  FillSampleLevel(level);
  level.GetCinematicData().m_fScenarioInterval = interval;
  level.SetFileName(name);
  return level.Save();
}

float StoredInterval(const std::string& path) {
  DataTreeReaderRef reader;
  if (!OpenScenarioFile(reader, path.c_str())) return -1.0f;
  DemoLevel level;
  level.Load(*reader, path.c_str());
  TakeMessages();
  return level.GetCinematicData().m_fScenarioInterval;
}

std::vector<std::string> Listed(const qv::ScenarioFiles& files) {
  std::vector<std::string> out;
  for (int i = 0; i < files.ScenarioList().Count(); ++i) out.push_back(files.ScenarioList().At(i).fileName.CStr());
  return out;
}

class ScenarioFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(work_.entered());
    // The fallbacks stay inside the scratch directory.
    qv::SetApplicationPathOverride((work_.dir() / "no-program/quorvelin").c_str());
    TakeMessages();
  }
  void TearDown() override {
    qv::SetApplicationPathOverride("");
    TakeMessages();
  }

  // Three scenarios: A (interval 1), b (2) and the user's (3).
  void WriteThree() {
    ASSERT_TRUE(WriteScenario("A.QVLM", 1.0f));
    ASSERT_TRUE(WriteScenario("b.qvlm", 2.0f));
    ASSERT_TRUE(WriteScenario("UserScenario.qvlm", 3.0f));
  }
  float Interval() { return level_.GetCinematicData().m_fScenarioInterval; }
  // Loaded at start, then moved to entry `index` without a switch.
  void StartAt(int index) {
    ASSERT_TRUE(files_.StartUp());
    if (index != 0) {
      files_.SetCurrentScenario(index);
      ASSERT_TRUE(files_.SwitchLevel(files_.ScenarioList().At(index).fileName));
    }
    host_.log.clear();
  }

  ScratchWorkDir work_;
  DemoLevel level_;
  FakeHost host_{level_};
  qv::ScenarioFiles files_{level_, host_};
  BoxCapture boxes_;
};

TEST_F(ScenarioFilesTest, TheListingFindsEveryCaseOfTheExtensionSortedAndStartUpLoadsTheFirst) {
  WriteThree();
  ASSERT_TRUE(work_.dir().WriteFile("notes.txt", "x"));
  ASSERT_TRUE(work_.dir().MakeDir("folder.QVLM"));
  ASSERT_TRUE(work_.dir().MakeDir("sub"));
  ASSERT_TRUE(work_.dir().WriteFile("sub/Deeper.QVLM", "x"));

  EXPECT_TRUE(files_.StartUp());
  EXPECT_EQ(Listed(files_), (std::vector<std::string>{"A.QVLM", "b.qvlm", "UserScenario.qvlm"}));
  EXPECT_EQ(files_.CurrentScenario(), 0);
  EXPECT_TRUE(files_.IsScenarioLoaded());
  EXPECT_STREQ(files_.CurrentFileName().CStr(), "A.QVLM");
  EXPECT_STREQ(level_.GetFileName().CStr(), "A.QVLM");
  EXPECT_EQ(Interval(), 1.0f);
  EXPECT_EQ(host_.log, kLoadCalls);
  EXPECT_EQ(host_.scene->level, &level_);
  // The host bound the terrain to the simulation and the agents stand on it.
  ASSERT_NE(level_.GetSimulationManager().Map(), nullptr);
  EXPECT_NE(level_.GetSimulationManager().Map()->cells[2 * kSampleColumns + 2] & kAgentOccupyBit, 0u);
  EXPECT_TRUE(boxes_.boxes().empty());
}

// Scenario names that end at no regular file (a FIFO, directly or through a
// link, the null device) are listed, but never waited for: each gets the
// open failure's box and start-up goes on to the next entry that loads.
TEST_F(ScenarioFilesTest, ScenariosThatAreNoFilesAreNeverWaitedForAndStartUpSkipsThem) {
  WriteThree();
  ASSERT_EQ(mkfifo("0fifo.QVLM", 0644), 0);
  ASSERT_TRUE(work_.dir().MakeDir("pipes"));
  ASSERT_EQ(mkfifo("pipes/pipe", 0644), 0);
  ASSERT_EQ(symlink("pipes/pipe", "1link.QVLM"), 0);
  ASSERT_EQ(symlink("/dev/null", "2null.QVLM"), 0);
  alarm(60);  // a wait on a FIFO would never end
  const bool started = files_.StartUp();
  alarm(0);
  ASSERT_TRUE(started);
  EXPECT_EQ(Listed(files_),
            (std::vector<std::string>{"0fifo.QVLM", "1link.QVLM", "2null.QVLM", "A.QVLM", "b.qvlm", "UserScenario.qvlm"}));
  ASSERT_EQ(boxes_.boxes().size(), 3u);
  EXPECT_EQ(boxes_.boxes()[0].text, "Unable to open file:0fifo.QVLM Possible Read-Only?");
  EXPECT_EQ(boxes_.boxes()[1].text, "Unable to open file:1link.QVLM Possible Read-Only?");
  EXPECT_EQ(boxes_.boxes()[2].text, "Unable to open file:2null.QVLM Possible Read-Only?");
  EXPECT_EQ(files_.CurrentScenario(), 3);
  EXPECT_STREQ(files_.CurrentFileName().CStr(), "A.QVLM");
  EXPECT_EQ(Interval(), 1.0f);
  EXPECT_EQ(CurrentDir(), work_.dir().Path());

  // Switched to later, such an entry fails the same way, at once.
  alarm(60);
  EXPECT_FALSE(files_.LoadLevel("0fifo.QVLM"));
  alarm(0);
  EXPECT_EQ(boxes_.boxes().size(), 4u);
  EXPECT_STREQ(files_.CurrentFileName().CStr(), "A.QVLM");
}

TEST_F(ScenarioFilesTest, ADirectoryWithoutScenariosLoadsNothing) {
  EXPECT_FALSE(files_.StartUp());
  EXPECT_EQ(files_.ScenarioList().Count(), 0);
  EXPECT_TRUE(host_.log.empty());
  EXPECT_TRUE(boxes_.boxes().empty());
  EXPECT_EQ(CurrentDir(), work_.dir().Path());  // only a failed listing moves to the program's directory
}

TEST_F(ScenarioFilesTest, AFileMissingHereIsLoadedFromTheProgramsDirectory) {
  ASSERT_TRUE(work_.dir().MakeDir("program"));
  ASSERT_TRUE(work_.dir().MakeDir("elsewhere"));
  ASSERT_EQ(chdir("program"), 0);
  ASSERT_TRUE(WriteScenario("There.QVLM", 5.0f));
  ASSERT_EQ(chdir("../elsewhere"), 0);
  qv::SetApplicationPathOverride((work_.dir() / "program/quorvelin").c_str());

  EXPECT_TRUE(files_.LoadLevel("There.QVLM"));
  EXPECT_EQ(Interval(), 5.0f);
  EXPECT_EQ(CurrentDir(), work_.dir() / "program");
  EXPECT_TRUE(boxes_.boxes().empty());
}

TEST_F(ScenarioFilesTest, AFileMissingEverywhereShowsFinalFailAndMovesIntoAssets) {
  ASSERT_TRUE(work_.dir().MakeDir("program"));
  ASSERT_TRUE(work_.dir().MakeDir("program/Assets"));
  qv::SetApplicationPathOverride((work_.dir() / "program/quorvelin").c_str());

  EXPECT_FALSE(files_.LoadLevel("Nowhere.QVLM"));
  ASSERT_EQ(boxes_.boxes().size(), 2u);
  EXPECT_EQ(boxes_.boxes()[0].text, "FINAL FAIL");
  EXPECT_EQ(boxes_.boxes()[0].caption, "");
  EXPECT_EQ(boxes_.boxes()[1].text, "Unable to open file:Nowhere.QVLM Possible Read-Only?");
  EXPECT_EQ(CurrentDir(), work_.dir() / "program/Assets");
  EXPECT_FALSE(files_.IsScenarioLoaded());
  EXPECT_TRUE(host_.log.empty());
}

TEST_F(ScenarioFilesTest, AFileThatCannotBeOpenedLeavesTheLoadedLevelAlone) {
  WriteThree();
  ASSERT_TRUE(files_.StartUp());
  host_.log.clear();
  struct Case {
    const char* what;
    const char* name;
  };
  ASSERT_TRUE(work_.dir().WriteFile("Empty.QVLM", ""));
  for (const Case& c : {Case{"empty", "Empty.QVLM"}}) {
    EXPECT_FALSE(files_.LoadLevel(c.name)) << c.what;
    ASSERT_FALSE(boxes_.boxes().empty());
    EXPECT_EQ(boxes_.boxes().back().text, std::string("Unable to open file:") + c.name + " Possible Read-Only?");
    EXPECT_STREQ(files_.CurrentFileName().CStr(), "A.QVLM") << c.what;
    EXPECT_STREQ(level_.GetFileName().CStr(), "A.QVLM") << c.what;
    EXPECT_EQ(Interval(), 1.0f) << c.what;
    EXPECT_TRUE(host_.log.empty()) << c.what;
  }
}

TEST_F(ScenarioFilesTest, NextScenarioCyclesAndSavesTheUserScenarioWhenLeavingIt) {
  WriteThree();
  StartAt(0);
  ASSERT_TRUE(files_.NextLevel(false));
  EXPECT_EQ(files_.CurrentScenario(), 1);
  EXPECT_EQ(Interval(), 2.0f);
  EXPECT_EQ(host_.log, SwitchCalls());
  // The level was cleared before the load: nothing doubled.
  EXPECT_EQ(level_.GetSimulationManager().ObjectCount(), 3);
  EXPECT_EQ(level_.GetTextureData().Count(), 3);
  EXPECT_EQ(level_.GetCinematicData().GetKeyCount(), 1);

  ASSERT_TRUE(files_.NextLevel(false));
  EXPECT_TRUE(files_.IsUserScenario());
  EXPECT_EQ(Interval(), 3.0f);

  // A change made in the user scenario is saved when it is left; the other
  // scenarios are never written.
  level_.GetCinematicData().m_fScenarioInterval = 42.0f;
  ASSERT_TRUE(files_.NextLevel(false));
  EXPECT_EQ(files_.CurrentScenario(), 0);
  EXPECT_EQ(Interval(), 1.0f);
  EXPECT_EQ(StoredInterval(work_.dir() / "UserScenario.qvlm"), 42.0f);
  level_.GetCinematicData().m_fScenarioInterval = 77.0f;
  ASSERT_TRUE(files_.NextLevel(false));
  EXPECT_EQ(StoredInterval(work_.dir() / "A.QVLM"), 1.0f);
}

// Scenarios are opened and mapped for reading only: write-protected ones load
// and switch. Leaving the user scenario whose save fails shows the reason in a
// box and still switches; no file changes.
TEST_F(ScenarioFilesTest, ReadOnlyScenariosLoadAndAFailedSaveWhenLeavingIsShown) {
  WriteThree();
  for (const char* name : {"A.QVLM", "b.qvlm", "UserScenario.qvlm"}) {
    ASSERT_EQ(chmod((work_.dir() / name).c_str(), 0444), 0);
  }
  const std::string user = ReadWholeFile(work_.dir() / "UserScenario.qvlm");
  StartAt(2);
  ASSERT_TRUE(files_.IsUserScenario());
  EXPECT_EQ(Interval(), 3.0f);
  EXPECT_TRUE(boxes_.boxes().empty());

  level_.GetCinematicData().m_fScenarioInterval = 42.0f;
  ASSERT_TRUE(files_.NextLevel(false));
  EXPECT_EQ(files_.CurrentScenario(), 0);
  EXPECT_EQ(Interval(), 1.0f);
  EXPECT_EQ(host_.log, SwitchCalls());
  ASSERT_EQ(boxes_.boxes().size(), 1u);
  EXPECT_EQ(boxes_.boxes()[0].caption, "Save failed");
  EXPECT_EQ(boxes_.boxes()[0].text,
            "Unable to rename tempfile to: UserScenario.qvlm\nPermission denied\n"
            "The scenario was left without saving your changes.");
  EXPECT_EQ(ReadWholeFile(work_.dir() / "UserScenario.qvlm"), user);
  ASSERT_TRUE(files_.NextLevel(false));
  EXPECT_EQ(Interval(), 2.0f);
  EXPECT_EQ(boxes_.boxes().size(), 1u);  // only the user scenario is saved
  for (const char* name : {"QVL1.TMP", "QVL2.TMP"}) EXPECT_FALSE(qv::test::PathExists(work_.dir() / name));
}

TEST_F(ScenarioFilesTest, ExperimentStepsForwardToTheUserScenarioWithoutSaving) {
  ASSERT_TRUE(WriteScenario("A.QVLM", 1.0f));
  ASSERT_TRUE(WriteScenario("C.QVLM", 2.0f));
  ASSERT_TRUE(WriteScenario("userscenario.QVLM", 3.0f));
  ASSERT_TRUE(WriteScenario("Z.QVLM", 4.0f));
  StartAt(3);
  const std::string before = ReadWholeFile(work_.dir() / "Z.QVLM");
  ASSERT_TRUE(files_.NextLevel(true));  // wraps past the end
  EXPECT_EQ(files_.CurrentScenario(), 2);
  EXPECT_TRUE(files_.IsUserScenario());
  EXPECT_EQ(Interval(), 3.0f);
  EXPECT_EQ(host_.log, SwitchCalls());
  EXPECT_EQ(ReadWholeFile(work_.dir() / "Z.QVLM"), before);

  // Already there: nothing happens.
  host_.log.clear();
  EXPECT_TRUE(files_.NextLevel(true));
  EXPECT_EQ(files_.CurrentScenario(), 2);
  EXPECT_TRUE(host_.log.empty());
}

TEST_F(ScenarioFilesTest, ExperimentWithoutAUserScenarioReloadsTheCurrentOne) {
  ASSERT_TRUE(WriteScenario("A.QVLM", 1.0f));
  ASSERT_TRUE(WriteScenario("B.QVLM", 2.0f));
  ASSERT_TRUE(WriteScenario("C.QVLM", 3.0f));
  StartAt(1);
  level_.GetCinematicData().m_fScenarioInterval = 50.0f;  // not saved: B is not the user's
  ASSERT_TRUE(files_.NextLevel(true));
  EXPECT_EQ(files_.CurrentScenario(), 1);
  EXPECT_EQ(Interval(), 2.0f);
  EXPECT_EQ(host_.log, SwitchCalls());
}

TEST_F(ScenarioFilesTest, ASwitchWhoseFileIsGoneFailsWithoutRebuilding) {
  WriteThree();
  StartAt(0);
  ASSERT_EQ(unlink((work_.dir() / "b.qvlm").c_str()), 0);
  EXPECT_FALSE(files_.NextLevel(false));
  EXPECT_EQ(host_.log, (Log{"ReleaseForSwitch", "CreateSceneObjects"}));
  ASSERT_FALSE(boxes_.boxes().empty());
  EXPECT_EQ(boxes_.boxes().back().text, "Unable to open file:b.qvlm Possible Read-Only?");
}

TEST_F(ScenarioFilesTest, NextScenarioWithAnEmptyListDoesNothing) {
  EXPECT_FALSE(files_.NextLevel(false));
  EXPECT_FALSE(files_.NextLevel(true));
  EXPECT_TRUE(host_.log.empty());
}

TEST_F(ScenarioFilesTest, TheCameraMotionBecomesTheTemplateOfTheLoadedCameraKeys) {
  WriteThree();
  host_.motion.X.value = 12.5f;
  ASSERT_TRUE(files_.StartUp());
  EXPECT_EQ(level_.GetCinematicData().X.value, 12.5f);
}

TEST(ApplicationDirectoryTest, IsTheDirectoryOfTheProgramPath) {
  qv::SetApplicationPathOverride("/opt/quorvelin/bin/quorvelin");
  EXPECT_STREQ(GetApplicationDirectory().CStr(), "/opt/quorvelin/bin/");
  qv::SetApplicationPathOverride("");
  const std::string running = GetApplicationDirectory().CStr();
  ASSERT_FALSE(running.empty());
  EXPECT_EQ(running.back(), '/');
  struct stat st;
  EXPECT_EQ(stat(running.c_str(), &st), 0);
}

}  // namespace
}  // namespace qv::level_test
