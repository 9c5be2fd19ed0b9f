// Maps the process cannot hold and loads the program is asked to give up: a map over the
// memory the process can have is refused (told, skipped, left as it is) before any of it is
// made, its file not read whole when it tells its size; memory that runs out while a map is
// made is told the same way and leaves nothing; a load cut short because the program is to end
// leaves nothing, tells nothing and saves nothing, at whichever step it stops.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/scenario/map_memory.h"
#include "foundation/datatree/data_tree.h"
#include "foundation/mapped_file.h"
#include "foundation/path_name.h"
#include "foundation/quit_request.h"
#include "tests/app/grid_only_file.h"
#include "tests/app/level_test_support.h"

namespace qv::level_test {
namespace {

using qv::test::BoxCapture;
using qv::test::ReadWholeFile;
using qv::test::ScratchWorkDir;
using qv::test::TakeMessages;

// The sample level with a grid of rows x columns cells.
std::string ScenarioBytes(int32_t rows, int32_t columns, int paddingEntries = 0) {
  DemoLevel level;
  FillSampleLevel(level);
  GridData& grid = level.GetGridData();
  std::vector<uint32_t> cells(static_cast<size_t>(rows) * columns);
  for (size_t i = 0; i < cells.size(); ++i) cells[i] = grid.Cells()[i % grid.CellCount()];
  grid.SetCells(rows, columns, cells.data());
  DataTree tree;
  // Entries ahead of the sections: more than a look at the file's end goes through.
  for (int i = 0; i < paddingEntries; ++i) tree.SetNumber(("\\Pad" + std::to_string(i)).c_str(), i);
  level.SaveSections(tree);
  std::vector<uint8_t> bytes;
  if (!qv::SaveDataTreeToBuffer(tree, bytes)) return std::string();
  return std::string(bytes.begin(), bytes.end());
}

uint64_t SizeOf(const char* name) {
  struct stat st {};
  return stat(name, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// The files read whole since the last call.
std::vector<std::string> g_read;
void NoteRead(const SharedString& name) { g_read.push_back(PathName(name).GetFileName().CStr()); }

// The program is to end once this many checks have been answered (-1: never).
int g_checksLeft = -1;
int g_checksMade = 0;
bool QuitAfterChecks() {
  ++g_checksMade;
  if (g_checksLeft < 0) return false;
  if (g_checksLeft == 0) return true;
  --g_checksLeft;
  return false;
}

class BigMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(work_.entered());
    qv::SetApplicationPathOverride((work_.dir() / "no-program/quorvelin").c_str());
    qv::SetMappedFileReadSeam(NoteRead);
    g_read.clear();
    TakeMessages();
  }
  void TearDown() override {
    qv::SetProcessMemoryOverride(nullptr);
    qv::SetMappedFileReadSeam(nullptr);
    qv::SetQuitCheck(nullptr);
    qv::SetApplicationPathOverride("");
    TakeMessages();
  }

  // Memory with `room` bytes left for a map, before the window or after it.
  void LeaveRoom(uint64_t room, bool windowMade) {
    memory_ = ProcessMemory{};
    memory_.addressInUse = 300ull << 20;
    memory_.addressLimit = memory_.addressInUse + room + (windowMade ? 0 : WindowAddressBytes(memory_.renderThreads));
    qv::SetProcessMemoryOverride(&memory_);
  }
  std::string SkippedBox(const char* name, const std::string& why) {
    return std::string(qv::kUnableToLoadText) + name + "\n" + why + "\n" + qv::kSkippedText;
  }

  ScratchWorkDir work_;
  ProcessMemory memory_;
  DemoLevel level_;
  FakeHost host_{level_};
  qv::ScenarioFiles files_{level_, host_};
  BoxCapture boxes_;
};

TEST_F(BigMapTest, AMapThatCannotBeHeldIsToldAndSkippedAtStartUpWithoutItsFileBeingRead) {
  ASSERT_TRUE(work_.dir().WriteFile("A.QVLM", ScenarioBytes(64, 64)));
  ASSERT_TRUE(work_.dir().WriteFile("B.QVLM", ScenarioBytes(12, 16)));
  const std::string a = ReadWholeFile("A.QVLM");
  // Room for B's map, not for A's: the window's share is kept aside before the window is made.
  const uint64_t room = 1u << 20;
  ASSERT_GT(MapMemoryBytes(64, 64), room);
  ASSERT_LT(MapMemoryBytes(12, 16) + SizeOf("B.QVLM"), room);
  LeaveRoom(room, false);

  ASSERT_TRUE(files_.StartUp());
  EXPECT_STREQ(files_.CurrentFileName().CStr(), "B.QVLM");
  EXPECT_EQ(files_.CurrentScenario(), 1);
  EXPECT_EQ(level_.GetGridData().NumRow, 12);
  ASSERT_EQ(boxes_.boxes().size(), 1u);
  EXPECT_EQ(boxes_.boxes()[0].caption, qv::kSkippedCaption);
  EXPECT_EQ(boxes_.boxes()[0].text,
            SkippedBox("A.QVLM", MapTooLargeText(64, 64, MapMemoryBytes(64, 64) + SizeOf("A.QVLM"), room)));
  EXPECT_EQ(g_read, std::vector<std::string>{"B.QVLM"});

  // Passed over again without a second box (B's memory back is not enough); never written.
  LeaveRoom(room, true);
  ASSERT_TRUE(files_.NextLevel(false));
  EXPECT_STREQ(files_.CurrentFileName().CStr(), "B.QVLM");
  EXPECT_EQ(boxes_.boxes().size(), 1u);
  EXPECT_EQ(ReadWholeFile("A.QVLM"), a);

  // With more it is loaded.
  LeaveRoom(2 * MapMemoryBytes(64, 64), true);
  ASSERT_TRUE(files_.NextLevel(false));
  EXPECT_STREQ(files_.CurrentFileName().CStr(), "A.QVLM");
  EXPECT_EQ(level_.GetGridData().NumRow, 64);
}

// The look at the file's end reads rows and columns each as itself: a map that is not square
// is told as it is, before its file is read whole, however its dimensions lie.
TEST_F(BigMapTest, ANonSquareMapIsToldRowsByColumnsFromItsSizeAlone) {
  for (const auto& [rows, columns] : {std::pair{96, 40}, std::pair{40, 96}, std::pair{1, 300}}) {
    SCOPED_TRACE(std::to_string(rows) + " x " + std::to_string(columns));
    const std::string bytes = ScenarioBytes(rows, columns);
    ASSERT_TRUE(work_.dir().WriteFile("A.QVLM", bytes));
    ASSERT_TRUE(utimes("A.QVLM", nullptr) == 0);  // a new state: told again
    LeaveRoom(1u << 16, true);
    g_read.clear();
    const size_t told = boxes_.boxes().size();
    EXPECT_FALSE(files_.LoadLevel("A.QVLM"));
    EXPECT_TRUE(g_read.empty());
    ASSERT_EQ(boxes_.boxes().size(), told + 1);
    EXPECT_EQ(boxes_.boxes().back().text,
              SkippedBox("A.QVLM", MapTooLargeText(rows, columns, MapMemoryBytes(rows, columns) + bytes.size(), 1u << 16)));
  }
}

// A map of the largest size the format allows (its cells a hole in the file) is refused from
// its file's last bytes: the 4 GB are never read.
TEST_F(BigMapTest, TheLargestMapIsRefusedFromItsSizeAlone) {
  ASSERT_TRUE(qv::test::WriteGridOnlyScenario("Huge.QVLM", 32767, 32767));
  memory_.machineLimit = 64ull << 30;
  qv::SetProcessMemoryOverride(&memory_);
  EXPECT_FALSE(files_.LoadLevel("Huge.QVLM"));
  EXPECT_TRUE(g_read.empty());
  ASSERT_EQ(boxes_.boxes().size(), 1u);
  EXPECT_NE(boxes_.boxes()[0].text.find("Its map of 32767 x 32767 cells needs about 313 GB of memory"),
            std::string::npos)
      << boxes_.boxes()[0].text;
  EXPECT_FALSE(files_.IsScenarioLoaded());
  EXPECT_FALSE(files_.LoadWasCut());
}

// A file whose size the look at its end cannot find is refused once it is read, before its
// map is made.
TEST_F(BigMapTest, AMapWhoseSizeShowsOnlyOnceReadIsRefusedBeforeItIsMade) {
  const std::string bytes = ScenarioBytes(64, 64, 5000);
  ASSERT_TRUE(work_.dir().WriteFile("A.QVLM", bytes));
  const uint64_t room = 1u << 20;
  LeaveRoom(room, true);
  EXPECT_FALSE(files_.LoadLevel("A.QVLM"));
  EXPECT_EQ(g_read, std::vector<std::string>{"A.QVLM"});
  EXPECT_TRUE(host_.log.empty());
  ASSERT_EQ(boxes_.boxes().size(), 1u);
  EXPECT_EQ(boxes_.boxes()[0].text,
            SkippedBox("A.QVLM", MapTooLargeText(64, 64, MapMemoryBytes(64, 64) + bytes.size(), room + bytes.size())));
}

// At a switch the map being left gives its memory back to the one that replaces it.
TEST_F(BigMapTest, AtASwitchTheMapLeftBehindGivesItsMemoryBack) {
  ASSERT_TRUE(work_.dir().WriteFile("A.QVLM", ScenarioBytes(64, 64)));
  ASSERT_TRUE(work_.dir().WriteFile("B.QVLM", ScenarioBytes(64, 60)));
  ASSERT_TRUE(files_.StartUp());
  LeaveRoom(MapMemoryBytes(64, 64) / 4, true);
  EXPECT_TRUE(files_.NextLevel(false));
  EXPECT_STREQ(files_.CurrentFileName().CStr(), "B.QVLM");
  EXPECT_TRUE(boxes_.boxes().empty());
}

// Memory that runs out while the map is made (here the simulation's) is told as for a map that
// cannot be held; nothing of the scenario stays, start-up goes on to the next one, and the file
// is passed over without being made again until it changes.
TEST_F(BigMapTest, MemoryThatRunsOutWhileTheMapIsMadeIsToldAndLeavesNothing) {
  ASSERT_TRUE(work_.dir().WriteFile("A.QVLM", ScenarioBytes(12, 16)));
  ASSERT_TRUE(work_.dir().WriteFile("B.QVLM", ScenarioBytes(12, 16)));
  const std::string a = ReadWholeFile("A.QVLM");
  host_.runsOutOfMemory = true;
  EXPECT_FALSE(files_.LoadLevel("A.QVLM"));
  EXPECT_FALSE(files_.IsScenarioLoaded());
  EXPECT_FALSE(files_.LoadWasCut());
  EXPECT_FALSE(level_.GetGridData().HasCells());
  EXPECT_EQ(level_.GetSimulationManager().ObjectCount(), 0);
  EXPECT_EQ(level_.GetSimulationManager().Map(), nullptr);
  EXPECT_EQ(host_.log.back(), "CreateSceneObjects");  // a new scene, nothing bound to it
  EXPECT_EQ(host_.scene->level, nullptr);
  ASSERT_EQ(boxes_.boxes().size(), 1u);
  EXPECT_EQ(boxes_.boxes()[0].caption, qv::kSkippedCaption);
  EXPECT_EQ(boxes_.boxes()[0].text, SkippedBox("A.QVLM", MapRanOutText(12, 16, MapMemoryBytes(12, 16) + SizeOf("A.QVLM"))));
  EXPECT_FALSE(files_.SaveLevel());
  EXPECT_TRUE(files_.SaveForQuit());
  EXPECT_EQ(ReadWholeFile("A.QVLM"), a);

  host_.runsOutOfMemory = false;
  host_.log.clear();
  ASSERT_TRUE(files_.StartUp());
  EXPECT_STREQ(files_.CurrentFileName().CStr(), "B.QVLM");
  EXPECT_EQ(boxes_.boxes().size(), 1u);
  EXPECT_EQ(host_.log, (std::vector<std::string>{"SetLevel", "SetTerrainGrid", "AddModel", "OnLevelLoaded"}));

  // Changed, it is made again.
  ASSERT_TRUE(work_.dir().WriteFile("A.QVLM", a));
  ASSERT_EQ(utimes("A.QVLM", nullptr), 0);
  ASSERT_TRUE(files_.NextLevel(false));
  EXPECT_STREQ(files_.CurrentFileName().CStr(), "A.QVLM");
}

// A terrain the program could not make after the load: told the same way (the same need as
// when it is refused), no scenario is loaded from then on, nothing saves it, and it is passed
// over while it stays as it is.
TEST_F(BigMapTest, AScenarioWhoseTerrainCouldNotBeMadeIsToldNotSavedOverAndPassedOver) {
  ASSERT_TRUE(work_.dir().WriteFile("A.QVLM", ScenarioBytes(12, 16)));
  ASSERT_TRUE(work_.dir().WriteFile("UserScenario.qvlm", ScenarioBytes(20, 24)));
  const std::string user = ReadWholeFile("UserScenario.qvlm");
  ASSERT_TRUE(files_.StartUp());
  ASSERT_TRUE(files_.NextLevel(true));
  ASSERT_TRUE(files_.IsUserScenario());
  level_.GetCinematicData().m_fScenarioInterval = 77.0f;

  files_.RefuseCurrentMap();
  ASSERT_EQ(boxes_.boxes().size(), 1u);
  const uint64_t need = MapMemoryBytes(20, 24) + SizeOf("UserScenario.qvlm");
  EXPECT_EQ(boxes_.boxes()[0].text, SkippedBox("UserScenario.qvlm", MapRanOutText(20, 24, need)));
  EXPECT_FALSE(files_.IsScenarioLoaded());
  EXPECT_TRUE(files_.SaveForQuit());
  EXPECT_FALSE(files_.SaveLevel());
  EXPECT_FALSE(files_.SwitchLevel("UserScenario.qvlm"));
  EXPECT_EQ(boxes_.boxes().size(), 1u);  // told once while it stays as it is
  ASSERT_TRUE(files_.NextLevel(false));
  EXPECT_STREQ(files_.CurrentFileName().CStr(), "A.QVLM");
  EXPECT_EQ(ReadWholeFile("UserScenario.qvlm"), user);
  EXPECT_TRUE(files_.NextLevel(true));
  EXPECT_STREQ(files_.CurrentFileName().CStr(), "A.QVLM");
  EXPECT_EQ(boxes_.boxes().size(), 1u);
}

// Whichever check finds the program to end, the load gives up there: no box, nothing of the
// scenario in the level or the scene, no further entry tried, nothing saved.
TEST_F(BigMapTest, ALoadCutShortAtAnyStepLeavesNothingAndSavesNothing) {
  ASSERT_TRUE(work_.dir().WriteFile("UserScenario.qvlm", ScenarioBytes(20, 24)));
  ASSERT_TRUE(work_.dir().WriteFile("Z.QVLM", ScenarioBytes(12, 16)));
  const std::string user = ReadWholeFile("UserScenario.qvlm");
  qv::SetQuitCheck(QuitAfterChecks);
  int cuts = 0;
  for (int k = 0;; ++k) {
    SCOPED_TRACE(k);
    DemoLevel level;
    FakeHost host(level);
    qv::ScenarioFiles files(level, host);
    g_checksLeft = k;
    const bool loaded = files.StartUp();
    if (!files.LoadWasCut()) {
      // Every check passed: the load is whole.
      ASSERT_TRUE(loaded);
      EXPECT_STREQ(files.CurrentFileName().CStr(), "UserScenario.qvlm");
      break;
    }
    ++cuts;
    EXPECT_FALSE(loaded);
    EXPECT_FALSE(files.IsScenarioLoaded());
    EXPECT_FALSE(level.GetGridData().HasCells());
    EXPECT_EQ(level.GetSimulationManager().ObjectCount(), 0);
    EXPECT_EQ(level.GetSimulationManager().Map(), nullptr);
    EXPECT_EQ(host.scene->level, nullptr);
    EXPECT_FALSE(host.scene->terrain.HasCells());
    EXPECT_TRUE(files.SaveForQuit());
    EXPECT_TRUE(files.SaveUnlessDamaged());
    EXPECT_FALSE(files.SaveLevel());
    EXPECT_TRUE(boxes_.boxes().empty());
    EXPECT_EQ(ReadWholeFile("UserScenario.qvlm"), user);
    ASSERT_LT(k, 100);
  }
  // The file's read, its check, the level, the scene and the simulation's map each asked.
  EXPECT_GE(cuts, 6);
}

// The same during a switch: the round of entries ends, the scene objects are rebuilt around an
// empty level, and neither the scenario left nor the one loaded is written.
TEST_F(BigMapTest, ASwitchCutShortAtAnyStepEndsTheRoundAndSavesNothing) {
  ASSERT_TRUE(work_.dir().WriteFile("A.QVLM", ScenarioBytes(12, 16)));
  ASSERT_TRUE(work_.dir().WriteFile("UserScenario.qvlm", ScenarioBytes(20, 24)));
  ASSERT_TRUE(work_.dir().WriteFile("Z.QVLM", ScenarioBytes(12, 16)));
  const std::string user = ReadWholeFile("UserScenario.qvlm");
  qv::SetQuitCheck(QuitAfterChecks);
  int cuts = 0;
  for (int k = 0;; ++k) {
    SCOPED_TRACE(k);
    DemoLevel level;
    FakeHost host(level);
    qv::ScenarioFiles files(level, host);
    g_checksLeft = -1;
    ASSERT_TRUE(files.StartUp());
    host.log.clear();
    g_checksLeft = k;
    bool switched = true;
    const bool found = files.NextLevel(false, &switched);
    if (!files.LoadWasCut()) {
      ASSERT_TRUE(switched);
      EXPECT_TRUE(files.IsUserScenario());
      break;
    }
    ++cuts;
    EXPECT_FALSE(switched);
    EXPECT_TRUE(boxes_.boxes().empty());
    if (host.log.empty()) {
      // Cut while the file was read or checked: nothing was torn down.
      EXPECT_TRUE(found);
      EXPECT_STREQ(files.CurrentFileName().CStr(), "A.QVLM");
      EXPECT_EQ(level.GetGridData().NumRow, 12);
    } else {
      // Torn down, then rebuilt around an empty level.
      EXPECT_FALSE(found);
      EXPECT_EQ(host.log.back(), "RestoreAfterSwitch");
      EXPECT_FALSE(files.IsScenarioLoaded());
      EXPECT_FALSE(level.GetGridData().HasCells());
      EXPECT_EQ(level.GetSimulationManager().Map(), nullptr);
      EXPECT_EQ(host.scene->level, nullptr);
      EXPECT_TRUE(files.SaveForQuit());
    }
    EXPECT_EQ(ReadWholeFile("UserScenario.qvlm"), user);
    ASSERT_LT(k, 100);
  }
  EXPECT_GE(cuts, 6);
}

}  // namespace
}  // namespace qv::level_test
