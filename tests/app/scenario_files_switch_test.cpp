// Scenario files: the listing, the start-up load, the directory fallbacks,
// and switching to the next scenario and to the user scenario.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <string>
#include <vector>

#include "foundation/datatree/data_tree_reader.h"
#include "tests/app/level_test_support.h"
#include "platform/dxut/dxut.h"
#include "platform/win32/path_case.h"
#include "tests/platform/win32/other_user.h"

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
  // A folder is no scenario: it is told at start-up, and never listed.
  ASSERT_EQ(boxes_.boxes().size(), 1u);
  EXPECT_EQ(boxes_.boxes()[0].text, std::string("Unable to open file:folder.QVLM") + qv::kFolderText);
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
  EXPECT_EQ(boxes_.boxes().size(), 1u);
}

// Scenario names that end at no regular file (a FIFO, directly or through a
// link, the null device) are listed, but never waited for: each gets the
// open failure's box, saying what is there, and start-up goes on to the next
// entry that loads.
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
  EXPECT_EQ(boxes_.boxes()[0].text, std::string("Unable to open file:0fifo.QVLM") + qv::kFifoText);
  EXPECT_EQ(boxes_.boxes()[1].text, std::string("Unable to open file:1link.QVLM") + qv::kFifoText);
  EXPECT_EQ(boxes_.boxes()[2].text, std::string("Unable to open file:2null.QVLM") + qv::kDeviceText);
  EXPECT_EQ(files_.CurrentScenario(), 3);
  EXPECT_STREQ(files_.CurrentFileName().CStr(), "A.QVLM");
  EXPECT_EQ(Interval(), 1.0f);
  EXPECT_EQ(CurrentDir(), work_.dir().Path());

  // Switched to later, such an entry fails the same way, at once, and is not told again.
  alarm(60);
  EXPECT_FALSE(files_.LoadLevel("0fifo.QVLM"));
  alarm(0);
  EXPECT_EQ(boxes_.boxes().size(), 3u);
  EXPECT_STREQ(files_.CurrentFileName().CStr(), "A.QVLM");
}

// A scenario the user may not read is there all the same: it gets its box and
// start-up goes on to the next entry in the same folder. Only root can play
// another user (root reads everything).
TEST_F(ScenarioFilesTest, AnUnreadableScenarioIsSkippedAtStartUp) {
  if (!qv::test::CanRunAsOtherUser()) GTEST_SKIP() << "only root can play another user";
  WriteThree();
  ASSERT_TRUE(work_.dir().WriteFile("0Locked.QVLM", SampleScenarioBytes(kWithEverything)));
  ASSERT_EQ(chmod(work_.dir().Path().c_str(), 0755), 0);
  for (const char* name : {"A.QVLM", "b.qvlm", "UserScenario.qvlm"}) ASSERT_EQ(chmod(name, 0644), 0);
  ASSERT_EQ(chmod("0Locked.QVLM", 0600), 0);
  EXPECT_EQ(qv::test::RunAsOtherUser([&] {
              DemoLevel level;
              FakeHost host(level);
              qv::ScenarioFiles files(level, host);
              ASSERT_TRUE(files.StartUp());
              EXPECT_EQ(files.CurrentScenario(), 1);
              EXPECT_STREQ(files.CurrentFileName().CStr(), "A.QVLM");
              ASSERT_EQ(boxes_.boxes().size(), 1u);
              EXPECT_EQ(boxes_.boxes()[0].text, std::string("Unable to open file:0Locked.QVLM") + qv::kUnreadableText);
              EXPECT_EQ(CurrentDir(), work_.dir().Path());
            }),
            0);
}

// The box of a start that loads nothing: the folder searched, what is there, how to start.
std::string NothingLoadedBox(const std::string& folder, const std::string& found, const std::string& start) {
  return std::string(qv::kNothingLoadedText) + "\n" + folder + "\n" + found + "\n" + start + "\n" +
         qv::kOtherFolderText;
}

TEST_F(ScenarioFilesTest, ADirectoryWithoutScenariosLoadsNothingAndSaysWhy) {
  ASSERT_TRUE(work_.dir().WriteFile("notes.txt", "x"));
  EXPECT_FALSE(files_.StartUp());
  EXPECT_EQ(files_.ScenarioList().Count(), 0);
  EXPECT_TRUE(host_.log.empty());
  ASSERT_EQ(boxes_.boxes().size(), 1u);
  EXPECT_EQ(boxes_.boxes()[0].caption, qv::kNothingLoadedCaption);
  EXPECT_EQ(boxes_.boxes()[0].text, NothingLoadedBox(CurrentDir(), qv::kNoScenarioFileText, qv::kStartHelpText));
  EXPECT_EQ(CurrentDir(), work_.dir().Path());  // only a failed listing moves to the program's directory
}

// A folder the program may enter but not list is no empty folder: the box names it and says it
// could not be read (only root can play another user: root lists everything). A folder
// removed while the program stands in it is named too, and said to be removed.
TEST_F(ScenarioFilesTest, AFolderThatCannotBeListedOrHasBeenRemovedIsToldAsSuch) {
  ASSERT_TRUE(work_.dir().MakeDir("gone"));
  ASSERT_EQ(chdir("gone"), 0);
  const std::string gone = CurrentDir();
  ASSERT_EQ(rmdir(gone.c_str()), 0);
  EXPECT_FALSE(files_.StartUp());
  ASSERT_EQ(boxes_.boxes().size(), 1u);
  EXPECT_EQ(boxes_.boxes()[0].caption, qv::kNothingLoadedCaption);
  EXPECT_EQ(boxes_.boxes()[0].text, NothingLoadedBox(gone, qv::kFolderRemovedText, qv::kStartHelpText));
  ASSERT_EQ(chdir(work_.dir().Path().c_str()), 0);

  if (!qv::test::CanRunAsOtherUser()) GTEST_SKIP() << "only root can play another user";
  ASSERT_TRUE(work_.dir().MakeDir("locked"));
  ASSERT_TRUE(work_.dir().WriteFile("locked/A.QVLM", SampleScenarioBytes(kWithEverything)));
  const std::string locked = work_.dir().Path() + "/locked";
  ASSERT_EQ(chmod(work_.dir().Path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(locked.c_str(), 0311), 0);  // entered by anyone, listed by nobody but its owner
  EXPECT_EQ(qv::test::RunAsOtherUser([&] {
              ASSERT_EQ(chdir(locked.c_str()), 0);
              DemoLevel level;
              FakeHost host(level);
              qv::ScenarioFiles files(level, host);
              EXPECT_FALSE(files.StartUp());
              ASSERT_EQ(boxes_.boxes().size(), 2u);
              EXPECT_EQ(boxes_.boxes()[1].text, NothingLoadedBox(locked, qv::kFolderNotReadText, qv::kStartHelpText));
            }),
            0);
  ASSERT_EQ(chmod(locked.c_str(), 0755), 0);
}

// A start cut short by an end signal ends as asked: it does not claim that nothing could be
// loaded. In a child process, so that the signal's mark stays there.
TEST_F(ScenarioFilesTest, AStartAskedToEndDoesNotSayWhyNothingLoaded) {
  ASSERT_TRUE(work_.dir().WriteFile("Empty.QVLM", ""));
  // The child runs the test binary afresh: forked from a run with many threads it may not
  // get far.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        qv::DxutCatchEndSignals();
        std::raise(SIGTERM);
        const bool loaded = files_.StartUp();
        const bool told = boxes_.boxes().size() == 1 && boxes_.boxes()[0].caption == qv::kSkippedCaption;
        std::_Exit(!loaded && told ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Names like a scenario's with no file at them are told what is there, each once, before
// the files are tried; when nothing loads, the last box names everything found (the first
// few of a long list) and, for a program in its build tree, the run command beside it.
TEST_F(ScenarioFilesTest, NamesWithNoFileAreToldAndAStartThatLoadsNothingNamesWhatItFound) {
  ASSERT_TRUE(work_.dir().MakeDir("src"));
  ASSERT_TRUE(work_.dir().MakeDir("src/scripts"));
  ASSERT_TRUE(work_.dir().WriteFile("src/scripts/run.sh", "#!/bin/sh\n"));
  ASSERT_TRUE(work_.dir().MakeDir("src/build"));
  ASSERT_TRUE(work_.dir().MakeDir("src/build/app"));
  ASSERT_TRUE(work_.dir().MakeDir("start"));
  qv::SetApplicationPathOverride((work_.dir() / "src/build/app/quorvelin").c_str());
  ASSERT_EQ(chdir("start"), 0);
  ASSERT_TRUE(work_.dir().MakeDir("start/Dir.QVLM"));
  ASSERT_EQ(symlink("Dir.QVLM", "LinkToDir.qvlm"), 0);
  ASSERT_EQ(symlink("nowhere.QVLM", "Gone.QVLM"), 0);
  ASSERT_EQ(symlink("Loop.QVLM", "Loop.QVLM"), 0);
  std::vector<std::string> found = {"Dir.QVLM", "Gone.QVLM", "LinkToDir.qvlm", "Loop.QVLM"};
  for (int i = 0; i < 10; ++i) {
    const std::string name = "Empty" + std::to_string(i) + ".QVLM";
    ASSERT_TRUE(work_.dir().WriteFile("start/" + name, ""));
    found.push_back(name);
  }
  std::sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) { return qv::FileNameLess(a, b); });

  EXPECT_FALSE(files_.StartUp());
  EXPECT_EQ(Listed(files_).size(), 10u);  // the files only
  ASSERT_EQ(boxes_.boxes().size(), 15u);
  EXPECT_EQ(boxes_.boxes()[0].text, std::string("Unable to open file:Dir.QVLM") + qv::kFolderText);
  EXPECT_EQ(boxes_.boxes()[1].text, std::string("Unable to open file:Gone.QVLM") + qv::kDanglingLinkText);
  EXPECT_EQ(boxes_.boxes()[2].text, std::string("Unable to open file:LinkToDir.qvlm") + qv::kFolderText);
  EXPECT_EQ(boxes_.boxes()[3].text, "Unable to open file:Loop.QVLM The file name cannot be resolved.");
  for (int i = 4; i < 14; ++i) EXPECT_EQ(boxes_.boxes()[i].caption, qv::kSkippedCaption);
  std::string names;
  for (int i = 0; i < qv::kMaxBoxMessages; ++i) names += "\n" + found[i];
  const std::string source = work_.dir().Path() + "/src";
  EXPECT_EQ(boxes_.boxes()[14].caption, qv::kNothingLoadedCaption);
  EXPECT_EQ(boxes_.boxes()[14].text,
            NothingLoadedBox(CurrentDir(), qv::kNoneLoadedText + names + "\n(and 2 more)",
                             std::string(qv::kRunCommandText) + "\n" + source + "/scripts/run.sh"));
  EXPECT_FALSE(files_.IsScenarioLoaded());
  EXPECT_EQ(CurrentDir(), work_.dir() / "start");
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

// The fallbacks move only a load that succeeds: a failed one leaves the
// working directory where it was, so later names and saves resolve there.
TEST_F(ScenarioFilesTest, AFileMissingEverywhereShowsFinalFailAndLeavesTheDirectoryAlone) {
  ASSERT_TRUE(work_.dir().MakeDir("program"));
  ASSERT_TRUE(work_.dir().MakeDir("program/Assets"));
  qv::SetApplicationPathOverride((work_.dir() / "program/quorvelin").c_str());

  EXPECT_FALSE(files_.LoadLevel("Nowhere.QVLM"));
  ASSERT_EQ(boxes_.boxes().size(), 2u);
  EXPECT_EQ(boxes_.boxes()[0].text, "FINAL FAIL");
  EXPECT_EQ(boxes_.boxes()[0].caption, "");
  EXPECT_EQ(boxes_.boxes()[1].text, std::string("Unable to open file:Nowhere.QVLM") + qv::kNotFoundText);
  EXPECT_EQ(CurrentDir(), work_.dir().Path());
  EXPECT_FALSE(files_.IsScenarioLoaded());
  EXPECT_TRUE(host_.log.empty());
}

// Files that are no whole scenario: each gets a box naming it and what is
// wrong, is not loaded (at start-up the next entry is; a switch tears nothing
// down) and is left as it is.
struct BadFile {
  const char* what;
  std::string bytes;
  std::string why;  // the box's lines between the name and kSkippedText
};

std::vector<BadFile> BadFiles() {
  const std::string sample = SampleScenarioBytes(kWithEverything);
  return {
      {"empty", "", qv::kEmptyFileText},
      {"text", "This is a text file with a scenario's name, not a scenario.\n", qv::kNotAScenarioText},
      {"cut in its header", sample.substr(0, 20), qv::kNotAScenarioText},
      {"cut to 90 %", sample.substr(0, sample.size() * 9 / 10), qv::kCutShortText},
      {"cut by one byte", sample.substr(0, sample.size() - 1), qv::kCutShortText},
      {"without its grid", SampleScenarioBytes(kWithScript),
       std::string(qv::kNoGridText) + "\nGridData element not found in file."},
  };
}

std::string SkippedBox(const char* name, const std::string& why) {
  return std::string(qv::kUnableToLoadText) + name + "\n" + why + "\n" + qv::kSkippedText;
}

TEST_F(ScenarioFilesTest, AFileThatIsNoWholeScenarioIsSkippedWithItsReasonAndLeftAsItIs) {
  WriteThree();
  for (const BadFile& bad : BadFiles()) {
    SCOPED_TRACE(bad.what);
    // Listed first, it is passed over at start-up.
    ASSERT_TRUE(work_.dir().WriteFile("0Bad.QVLM", bad.bytes));
    DemoLevel level;
    FakeHost host(level);
    qv::ScenarioFiles files(level, host);
    const size_t boxes = boxes_.boxes().size();
    ASSERT_TRUE(files.StartUp());
    EXPECT_EQ(files.CurrentScenario(), 1);
    EXPECT_STREQ(files.CurrentFileName().CStr(), "A.QVLM");
    EXPECT_EQ(level.GetCinematicData().m_fScenarioInterval, 1.0f);
    ASSERT_EQ(boxes_.boxes().size(), boxes + 1);
    EXPECT_EQ(boxes_.boxes().back().caption, qv::kSkippedCaption);
    EXPECT_EQ(boxes_.boxes().back().text, SkippedBox("0Bad.QVLM", bad.why));

    // Switched to, it fails the same way before anything is torn down.
    host.log.clear();
    EXPECT_FALSE(files.SwitchLevel("0Bad.QVLM"));
    EXPECT_TRUE(host.log.empty());
    EXPECT_EQ(boxes_.boxes().back().text, SkippedBox("0Bad.QVLM", bad.why));
    EXPECT_STREQ(level.GetFileName().CStr(), "A.QVLM");
    EXPECT_EQ(level.GetCinematicData().m_fScenarioInterval, 1.0f);
    EXPECT_FALSE(files.IsDamaged());
    EXPECT_EQ(ReadWholeFile(work_.dir() / "0Bad.QVLM"), bad.bytes);
    TakeMessages();
  }
}

// A whole file without one of its sections loads what it has, says what is
// missing, and is saved over by nothing but "Save": not by leaving it, not by
// quitting, not by an escape.
TEST_F(ScenarioFilesTest, AScenarioThatLoadsWithoutAllItHeldIsToldAndOnlySaveWritesOverIt) {
  ASSERT_TRUE(WriteScenario("A.QVLM", 1.0f));
  const std::string damaged = SampleScenarioBytes(kWithGrid);
  ASSERT_TRUE(work_.dir().WriteFile("UserScenario.qvlm", damaged));
  StartAt(0);
  ASSERT_TRUE(files_.NextLevel(false));
  ASSERT_TRUE(files_.IsUserScenario());
  EXPECT_EQ(host_.log, SwitchCalls());
  EXPECT_TRUE(files_.IsDamaged());
  EXPECT_EQ(level_.GetSimulationManager().ObjectCount(), 3);
  ASSERT_EQ(boxes_.boxes().size(), 1u);
  EXPECT_EQ(boxes_.boxes()[0].caption, qv::kDamagedCaption);
  EXPECT_EQ(boxes_.boxes()[0].text, std::string("Scenario UserScenario.qvlm") + qv::kDamagedText +
                                        "\nCinematicData element not found in file.\n" + qv::kNotSavedOverText);

  level_.GetCinematicData().m_fScenarioInterval = 42.0f;
  EXPECT_TRUE(files_.SaveUnlessDamaged());
  EXPECT_TRUE(files_.SaveForQuit());
  ASSERT_TRUE(files_.NextLevel(false));  // leaving it
  EXPECT_EQ(Interval(), 1.0f);
  EXPECT_EQ(ReadWholeFile(work_.dir() / "UserScenario.qvlm"), damaged);
  EXPECT_FALSE(files_.IsDamaged());

  // "Save" writes it as it is now; from then on it is saved as any other. Back in it
  // unchanged, it is not told again.
  ASSERT_TRUE(files_.NextLevel(true));
  EXPECT_TRUE(files_.IsDamaged());
  EXPECT_EQ(boxes_.boxes().size(), 1u);
  level_.GetCinematicData().m_fScenarioInterval = 43.0f;
  ASSERT_TRUE(files_.SaveLevel());
  EXPECT_FALSE(files_.IsDamaged());
  EXPECT_EQ(StoredInterval(work_.dir() / "UserScenario.qvlm"), 43.0f);
  level_.GetCinematicData().m_fScenarioInterval = 44.0f;
  ASSERT_TRUE(files_.NextLevel(false));
  EXPECT_EQ(StoredInterval(work_.dir() / "UserScenario.qvlm"), 44.0f);
  ASSERT_TRUE(files_.NextLevel(true));
  EXPECT_FALSE(files_.IsDamaged());
  EXPECT_EQ(boxes_.boxes().size(), 1u);
}

// At run time a scenario that cannot be loaded is passed over for the next
// one that loads; when none does, the program stays on the level it has.
TEST_F(ScenarioFilesTest, NextScenarioPassesOverFilesThatCannotBeLoadedAndStaysWhenNoneLoads) {
  ASSERT_TRUE(WriteScenario("A.QVLM", 1.0f));
  ASSERT_TRUE(work_.dir().WriteFile("B.QVLM", "not a scenario"));
  ASSERT_TRUE(work_.dir().WriteFile("C.QVLM", ""));
  ASSERT_TRUE(WriteScenario("UserScenario.qvlm", 3.0f));
  StartAt(0);
  bool switched = false;
  ASSERT_TRUE(files_.NextLevel(false, &switched));
  EXPECT_TRUE(switched);
  EXPECT_EQ(files_.CurrentScenario(), 3);
  EXPECT_EQ(Interval(), 3.0f);
  EXPECT_EQ(host_.log, SwitchCalls());  // one switch, nothing torn down for the others
  ASSERT_EQ(boxes_.boxes().size(), 2u);
  EXPECT_EQ(boxes_.boxes()[0].text, SkippedBox("B.QVLM", qv::kNotAScenarioText));
  EXPECT_EQ(boxes_.boxes()[1].text, SkippedBox("C.QVLM", qv::kEmptyFileText));
  EXPECT_EQ(ReadWholeFile(work_.dir() / "B.QVLM"), "not a scenario");
  EXPECT_EQ(ReadWholeFile(work_.dir() / "C.QVLM"), "");

  // "Experiment" onto a user scenario deleted meanwhile: its box, and the program stays.
  ASSERT_TRUE(files_.NextLevel(false));
  ASSERT_EQ(files_.CurrentScenario(), 0);
  ASSERT_EQ(unlink("UserScenario.qvlm"), 0);
  host_.log.clear();
  const size_t boxes = boxes_.boxes().size();
  EXPECT_TRUE(files_.NextLevel(true, &switched));
  EXPECT_FALSE(switched);
  EXPECT_TRUE(host_.log.empty());
  EXPECT_EQ(files_.CurrentScenario(), 0);
  EXPECT_EQ(Interval(), 1.0f);
  ASSERT_GT(boxes_.boxes().size(), boxes);
  EXPECT_EQ(boxes_.boxes().back().text, std::string("Unable to open file:UserScenario.qvlm") + qv::kNotFoundText);

  // Every other file gone or broken, the current one too: the level in hand stays.
  ASSERT_EQ(unlink("A.QVLM"), 0);
  EXPECT_TRUE(files_.NextLevel(false, &switched));
  EXPECT_FALSE(switched);
  EXPECT_TRUE(host_.log.empty());
  EXPECT_EQ(files_.CurrentScenario(), 0);
  EXPECT_EQ(Interval(), 1.0f);
  EXPECT_EQ(level_.GetSimulationManager().ObjectCount(), 3);
  EXPECT_TRUE(files_.IsScenarioLoaded());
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

TEST_F(ScenarioFilesTest, ASwitchWhoseFileIsGoneTearsNothingDown) {
  WriteThree();
  StartAt(0);
  ASSERT_EQ(unlink((work_.dir() / "b.qvlm").c_str()), 0);
  EXPECT_FALSE(files_.SwitchLevel("b.qvlm"));
  EXPECT_TRUE(host_.log.empty());
  ASSERT_FALSE(boxes_.boxes().empty());
  EXPECT_EQ(boxes_.boxes().back().text, std::string("Unable to open file:b.qvlm") + qv::kNotFoundText);
  EXPECT_EQ(Interval(), 1.0f);
  // The next scenario is the one after it.
  ASSERT_TRUE(files_.NextLevel(false));
  EXPECT_TRUE(files_.IsUserScenario());
  EXPECT_EQ(host_.log, SwitchCalls());
}

// An unattended demonstration passes the same broken file at every interval:
// its box comes once, and again only once the file has changed on disk.
TEST_F(ScenarioFilesTest, ABadFileIsToldOnceAndAgainOnlyWhenItChangesOnDisk) {
  ASSERT_TRUE(WriteScenario("A.QVLM", 1.0f));
  ASSERT_TRUE(work_.dir().WriteFile("B.QVLM", "not a scenario"));
  ASSERT_TRUE(WriteScenario("C.QVLM", 3.0f));
  StartAt(0);
  const auto rounds = [&] {
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(files_.NextLevel(false));
  };
  rounds();
  ASSERT_EQ(boxes_.boxes().size(), 1u);
  EXPECT_EQ(boxes_.boxes()[0].text, SkippedBox("B.QVLM", qv::kNotAScenarioText));

  ASSERT_TRUE(work_.dir().WriteFile("B.QVLM", ""));
  rounds();
  ASSERT_EQ(boxes_.boxes().size(), 2u);
  EXPECT_EQ(boxes_.boxes()[1].text, SkippedBox("B.QVLM", qv::kEmptyFileText));

  // Gone, it is told once more (missing everywhere), then no more.
  ASSERT_EQ(unlink("B.QVLM"), 0);
  rounds();
  ASSERT_EQ(boxes_.boxes().size(), 4u);
  EXPECT_EQ(boxes_.boxes()[2].text, "FINAL FAIL");
  EXPECT_EQ(boxes_.boxes()[3].text, std::string("Unable to open file:B.QVLM") + qv::kNotFoundText);

  // Back whole, it loads; broken again, it is told again.
  ASSERT_TRUE(WriteScenario("B.QVLM", 2.0f));
  for (int i = 0; i < 3 && files_.CurrentScenario() != 1; ++i) ASSERT_TRUE(files_.NextLevel(false));
  ASSERT_EQ(files_.CurrentScenario(), 1);
  EXPECT_EQ(Interval(), 2.0f);
  EXPECT_EQ(boxes_.boxes().size(), 4u);
  ASSERT_TRUE(files_.NextLevel(false));
  ASSERT_TRUE(work_.dir().WriteFile("B.QVLM", "not a scenario"));
  rounds();
  EXPECT_EQ(boxes_.boxes().size(), 5u);
  EXPECT_EQ(boxes_.boxes().back().text, SkippedBox("B.QVLM", qv::kNotAScenarioText));
}

// What stands at a name that cannot be opened is what its box says; a name
// that holds a backslash is not looked for elsewhere ("FINAL FAIL").
TEST_F(ScenarioFilesTest, AFileThatCannotBeOpenedIsToldWhatWasFoundThere) {
  ASSERT_TRUE(work_.dir().MakeDir("Dir.QVLM"));
  ASSERT_EQ(symlink("nowhere.QVLM", "Dangling.QVLM"), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", "Sock.QVLM");
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // 5 GB with no bytes written: no scenario is that large.
  ASSERT_TRUE(work_.dir().WriteFile("Huge.QVLM", ""));
  ASSERT_EQ(truncate("Huge.QVLM", int64_t{5} << 30), 0);
  ASSERT_TRUE(work_.dir().WriteFile("A\\b.QVLM", SampleScenarioBytes(kWithEverything)));
  struct stat st {};
  ASSERT_EQ(lstat("A\\b.QVLM", &st), 0);  // a file with "\\" in its name

  const struct {
    const char* name;
    std::string end;
  } cases[] = {
      {"Dir.QVLM", qv::kFolderText},
      {"Dangling.QVLM", qv::kDanglingLinkText},
      {"Sock.QVLM", qv::kSocketText},
      {"Huge.QVLM", std::string(qv::kNotReadText) + " The file is too large."},
      {"A\\b.QVLM", qv::kBackslashNameText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t boxes = boxes_.boxes().size();
    EXPECT_FALSE(files_.LoadLevel(c.name));
    ASSERT_EQ(boxes_.boxes().size(), boxes + 1);
    EXPECT_EQ(boxes_.boxes().back().text, std::string("Unable to open file:") + c.name + c.end);
    // Its window is titled, as every box of a scenario passed over.
    EXPECT_EQ(boxes_.boxes().back().caption, qv::kSkippedCaption);
    EXPECT_EQ(CurrentDir(), work_.dir().Path());
  }
  close(sock);
  EXPECT_FALSE(files_.IsScenarioLoaded());
}

TEST_F(ScenarioFilesTest, NextScenarioWithAnEmptyListDoesNothing) {
  EXPECT_FALSE(files_.NextLevel(false));  // and nothing is loaded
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
