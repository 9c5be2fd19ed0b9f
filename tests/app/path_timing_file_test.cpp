// The path timing test: file numbering, rows per source, the map after the
// test, and files that cannot be created.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "app/cinematic_data.h"
#include "tests/app/cinematic_test_support.h"
#include "pathfinding/core/core_state.h"
#include "tests/pathfinding/simulation/map_marks.h"
#include "tests/pathfinding/simulation/simulation_fixture.h"
#include "tests/platform/win32/temp_dir.h"

namespace {

using cinetest::DrainMessages;
using qv::test::ReadWholeFile;

const std::string kHeader = "AgentSize, DirectDistance, PathFailed, InitialVectorSize, PathLength, PathTime";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

class TimingTest : public simtest::SimulationFixture {
 protected:
  void SetUp() override {
    SimulationFixture::SetUp();
    MakeMap(16, 16);
    qv::SetTimingFileNumber(0);
    DrainMessages();
    ASSERT_FALSE(dir.Path().empty());
    prefix = dir / "Level.qvlm";
  }
  void TearDown() override {
    qv::SetTimingFileNumber(0);
    DrainMessages();
    SimulationFixture::TearDown();
  }

  std::string FileName(int number) const {
    char name[32];
    std::snprintf(name, sizeof name, "PathTiming%03d.csv", number);
    return prefix + name;
  }

  void Run() { data.RunTimingTest(prefix.c_str(), *manager); }

  // The rows of a file without their times, checked to be a time each:
  // "size, distance, failed, capacity, length".
  std::vector<std::string> Rows(int number) const {
    const std::vector<std::string> lines = Lines(ReadWholeFile(FileName(number)));
    EXPECT_FALSE(lines.empty());
    if (lines.empty()) return {};
    EXPECT_EQ(lines[0], kHeader);
    std::vector<std::string> rows;
    for (size_t i = 1; i < lines.size(); ++i) {
      const size_t cut = lines[i].rfind(", ");
      EXPECT_NE(cut, std::string::npos) << lines[i];
      if (cut == std::string::npos) continue;
      double seconds = -1.0;
      EXPECT_EQ(std::sscanf(lines[i].c_str() + cut + 2, "%lf", &seconds), 1) << lines[i];
      EXPECT_GE(seconds, 0.0);
      rows.push_back(lines[i].substr(0, cut));
    }
    return rows;
  }

  void RecordMove(std::initializer_list<Agent*> sources, int32_t tile) {
    Command command;
    Move(command, sources, tile);
    data.RecordCommand(command);
  }

  // Obstructs the ring of cells around (row, column).
  void Enclose(int32_t row, int32_t column) {
    for (int32_t r = row - 1; r <= row + 1; ++r) {
      for (int32_t c = column - 1; c <= column + 1; ++c) {
        if (r != row || c != column) manager->Map()->cells[Tile(r, c)] |= 0x20000000u;
      }
    }
  }

  qv::test::TempDir dir;
  std::string prefix;
  CinematicData data;
};

TEST_F(TimingTest, WithoutRecordedCommandsTheFileHoldsTheHeaderOnly) {
  Run();
  EXPECT_EQ(ReadWholeFile(FileName(0)), kHeader + "\n");
  EXPECT_EQ(qv::TimingFileNumber(), 0);
  EXPECT_TRUE(DrainMessages().empty());
}

TEST_F(TimingTest, EachRunTakesTheFirstFreeNumberFromWhereTheLastStopped) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(dir.WriteFile("Level.qvlmPathTiming00" + std::to_string(i) + ".csv", "old"));
  Run();
  EXPECT_EQ(ReadWholeFile(FileName(3)), kHeader + "\n");
  EXPECT_EQ(qv::TimingFileNumber(), 3);
  Run();  // 003 is there now
  EXPECT_EQ(ReadWholeFile(FileName(4)), kHeader + "\n");
  EXPECT_EQ(qv::TimingFileNumber(), 4);
  EXPECT_EQ(ReadWholeFile(FileName(0)), "old");
}

// A number is taken by an entry of any kind; nothing there is opened or cut.
TEST_F(TimingTest, AnyEntryAtANumberTakesItAndIsLeftAsItWas) {
  ASSERT_TRUE(dir.WriteFile("Level.qvlmPathTiming000.csv", "write-only results"));
  ASSERT_EQ(chmod(FileName(0).c_str(), 0200), 0);
  ASSERT_EQ(symlink("gone.csv", FileName(1).c_str()), 0);
  ASSERT_TRUE(dir.MakeDir("Level.qvlmPathTiming002.csv"));
  Run();
  EXPECT_TRUE(DrainMessages().empty());
  EXPECT_EQ(qv::TimingFileNumber(), 3);
  EXPECT_EQ(ReadWholeFile(FileName(3)), kHeader + "\n");
  EXPECT_EQ(ReadWholeFile(FileName(0)), "write-only results");
  char target[32] = {};
  EXPECT_EQ(readlink(FileName(1).c_str(), target, sizeof target - 1), 8);
  EXPECT_FALSE(qv::test::PathExists(dir / "gone.csv"));
}

TEST_F(TimingTest, ASourceOnTheTileGivesOneCellPathsAtDistanceZero) {
  Agent* agent = Place(4, 4);
  RecordMove({agent}, Tile(4, 4));
  Run();
  EXPECT_EQ(Rows(0), (std::vector<std::string>{"1, 0.000000, 0, 0, 1", "1, 0.000000, 0, 1, 1"}));
}

TEST_F(TimingTest, TheRepeatedSearchStartsWithThePathArrayOfTheFirst) {
  Agent* straight = Place(2, 2);
  Agent* big = Place(8, 2, 2);
  RecordMove({straight}, Tile(2, 12));
  RecordMove({big}, Tile(5, 6));
  Run();
  EXPECT_EQ(Rows(0), (std::vector<std::string>{"1, 10.000000, 0, 0, 11", "1, 10.000000, 0, 11, 11",
                                               "2, 5.000000, 0, 0, 5", "2, 5.000000, 0, 5, 5"}));
}

TEST_F(TimingTest, AnEnclosedDestinationIsRetriedToTheBestCellReached) {
  Agent* agent = Place(2, 2);
  Enclose(10, 10);
  RecordMove({agent}, Tile(10, 10));
  Run();
  const std::vector<std::string> rows = Rows(0);
  ASSERT_EQ(rows.size(), 3u);
  // Failed: the partial result is the one best cell, next to the wall.
  EXPECT_EQ(rows[0], "1, 11.313708, 1, 0, 1");
  // The retry to that cell, (8, 10), 6 rows and 8 columns away, from the
  // one-cell array grown to 64; then the repeat.
  EXPECT_EQ(rows[1], "1, 10.000000, 0, 64, 9");
  EXPECT_EQ(rows[2], "1, 10.000000, 0, 64, 9");
}

TEST_F(TimingTest, OnlyMovesWithAValidTileAreTimed) {
  Agent* agent = Place(2, 2);
  Command other;
  Move(other, {agent}, Tile(3, 3));
  other.m_command = 2;
  data.RecordCommand(other);
  Command noTile;
  Move(noTile, {agent}, Tile(3, 3));
  noTile.m_boTileIDValid = false;
  data.RecordCommand(noTile);
  RecordMove({}, Tile(3, 3));
  Run();
  EXPECT_TRUE(Rows(0).empty());
}

TEST_F(TimingTest, AgentsStayPutAndKeepTheirReservations) {
  Agent* walker = Place(2, 2);
  Agent* standing = Place(8, 8, 2);
  Agent* removed = Place(12, 2);
  removed->RemoveFromMap();
  RecordMove({walker, removed}, Tile(8, 8));  // onto the standing agent's footprint
  RecordMove({standing}, Tile(14, 14));
  const std::vector<uint32_t> before(manager->Map()->cells, manager->Map()->cells + 16 * 16);

  Run();
  // The walker and the removed agent cannot reach the reserved footprint:
  // three rows each; the standing agent's two.
  EXPECT_EQ(Rows(0).size(), 8u);
  EXPECT_EQ(walker->m_movement.currentCell, Tile(2, 2));
  EXPECT_EQ(standing->m_movement.currentCell, Tile(8, 8));
  EXPECT_EQ(walker->m_nState, kAgentIdle);
  const std::vector<uint32_t> after(manager->Map()->cells, manager->Map()->cells + 16 * 16);
  EXPECT_EQ(after, before);

  // The searches bound the manager's map, with both limits at the whole map.
  int32_t visited = 0;
  int32_t depth = 0;
  GetSearchLimits(&visited, &depth);
  EXPECT_EQ(visited, 16 * 16 + 1);
  EXPECT_EQ(depth, 16 * 16 + 1);
}

// The searches clear and set reservation bits on a copy: the live map keeps every bit,
// those the terrain holds under a source and at a destination included, and its counts.
TEST_F(TimingTest, TheLiveMapAndItsPaintedBitsStayAsTheyWere) {
  std::vector<uint32_t> painted(16 * 16, 0u);
  painted[static_cast<size_t>(Tile(2, 2))] = kAgentReservationBit;    // under a source
  painted[static_cast<size_t>(Tile(12, 12))] = kAgentReservationBit;  // at a destination
  MakeMap(16, 16, painted);
  manager->SetCollisionDetect(true);  // the units' own reservations carry no bit 31
  Agent* source = Place(2, 2);
  Agent* other = Place(6, 6, 2);
  RecordMove({source, other}, Tile(12, 12));
  RecordMove({other}, Tile(2, 14));
  const std::vector<uint32_t> before(manager->Map()->cells, manager->Map()->cells + 16 * 16);

  Run();
  EXPECT_FALSE(Rows(0).empty());
  EXPECT_EQ(std::vector<uint32_t>(manager->Map()->cells, manager->Map()->cells + 16 * 16), before);
  EXPECT_TRUE(qv::test::MapIsTerrainPlusMarks(*manager->Map(), painted.data(), *manager));
  // The live map is bound again.
  EXPECT_EQ(qv::core::CoreMap(), manager->Map());
}

TEST_F(TimingTest, AFileThatCannotBeCreatedIsReportedAndNothingIsWritten) {
  Agent* agent = Place(2, 2);
  RecordMove({agent}, Tile(3, 3));

  prefix = dir / "missing/Level.qvlm";
  Run();
  EXPECT_EQ(DrainMessages(), std::vector<std::string>{"-1:Couldn't open timing file"});

  // Every number taken from where the counter stands: no earlier file is replaced.
  prefix = dir / "Level.qvlm";
  ASSERT_TRUE(dir.WriteFile("Level.qvlmPathTiming998.csv", "kept 998"));
  ASSERT_TRUE(dir.WriteFile("Level.qvlmPathTiming999.csv", "kept 999"));
  qv::SetTimingFileNumber(998);
  Run();
  EXPECT_EQ(DrainMessages(), std::vector<std::string>{"-1:Couldn't open timing file"});
  EXPECT_EQ(ReadWholeFile(FileName(999)), "kept 999");
  EXPECT_EQ(qv::TimingFileNumber(), 1000);
  Run();  // stays exhausted for the rest of the run
  EXPECT_EQ(DrainMessages(), std::vector<std::string>{"-1:Couldn't open timing file"});
  EXPECT_EQ(ReadWholeFile(FileName(999)), "kept 999");
}

TEST_F(TimingTest, WithoutAMapNoSearchRuns) {
  SimulationManager empty;
  Agent* agent = empty.CreateAgent();
  Command command;
  Move(command, {agent}, 3);
  data.RecordCommand(command);
  data.RunTimingTest(prefix.c_str(), empty);
  EXPECT_TRUE(Rows(0).empty());
}

}  // namespace
