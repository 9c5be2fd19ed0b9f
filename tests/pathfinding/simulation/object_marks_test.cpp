#include "pathfinding/simulation/object_marks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pathfinding/simulation/footprint.h"

namespace {

TEST(FootprintTest, OnMapOverlapAndCells) {
  struct Case {
    Footprint footprint;
    bool onMap;  // on a 4 x 5 map
  };
  for (const Case& c : {Case{{0, 1}, true}, Case{{0, 4}, true}, Case{{0, 5}, false}, Case{{3, 2}, true},
                        Case{{4, 2}, false}, Case{{15, 1}, true}, Case{{16, 2}, false}, Case{{19, 1}, true},
                        Case{{20, 1}, false}, Case{{-1, 1}, false}, Case{{0, 0}, false},
                        Case{{6, 0x7fffffff}, false}}) {
    EXPECT_EQ(c.footprint.OnMap(4, 5), c.onMap) << c.footprint.cell << " size " << c.footprint.size;
  }
  EXPECT_TRUE((Footprint{0, 2}.Overlaps(Footprint{6, 1}, 5)));
  EXPECT_FALSE((Footprint{0, 2}.Overlaps(Footprint{2, 2}, 5)));   // side by side
  EXPECT_FALSE((Footprint{0, 2}.Overlaps(Footprint{10, 1}, 5)));  // below
  EXPECT_FALSE((Footprint{-1, 2}.Overlaps(Footprint{0, 1}, 5)));
  std::vector<int32_t> cells;
  Footprint{13, 3}.ForEachCell(4, 5, [&](int32_t cell) { cells.push_back(cell); });
  EXPECT_EQ(cells, (std::vector<int32_t>{13, 14, 18, 19}));  // clipped at the map's edges
}

// Marks of one kind laid over each other are counted: the bit stays until the last goes,
// and a painted bit of the same kind stays under them all.
TEST(ObjectMarksTest, BitsFollowTheCountsOverTheTerrain) {
  std::vector<uint32_t> terrain(4 * 4, 0x05u);
  terrain[5] |= ObjectMarks::kObstruction;
  Grid2D map{};
  std::vector<uint32_t> cells = terrain;
  map.rows = 4;
  map.columns = 4;
  map.cells = cells.data();
  ObjectMarks marks;
  ASSERT_TRUE(marks.Bind(&map, terrain.data()));
  const uint32_t building = ObjectMarks::kReservation | ObjectMarks::kObstruction;
  marks.Add(Footprint{0, 2}, building);
  marks.Add(Footprint{5, 2}, ObjectMarks::kReservation);
  marks.Add(Footprint{5, 2}, ObjectMarks::kReservation);
  marks.Add(Footprint{3, 2}, ObjectMarks::kReservation);  // runs off the map: not marked
  EXPECT_EQ(cells[0], 0x05u | building);
  EXPECT_EQ(cells[5], 0x05u | building);
  EXPECT_EQ(marks.Count(5, ObjectMarks::kReservation), 3u);
  EXPECT_EQ(cells[3], 0x05u);

  marks.Remove(Footprint{0, 2}, building);
  EXPECT_EQ(cells[0], 0x05u);
  EXPECT_EQ(cells[5], 0x05u | building);  // painted obstruction, two reservations left
  marks.Remove(Footprint{5, 2}, ObjectMarks::kReservation);
  EXPECT_EQ(cells[10], 0x05u | ObjectMarks::kReservation);
  marks.Remove(Footprint{5, 2}, ObjectMarks::kReservation);
  EXPECT_EQ(marks.Faults(), 0u);
  // Nothing left to take: the counts stay at 0, and each cell's missing mark is a fault.
  marks.Remove(Footprint{5, 2}, ObjectMarks::kReservation);
  EXPECT_EQ(marks.Faults(), 4u);
  EXPECT_EQ(marks.Count(5, ObjectMarks::kReservation), 0u);
  EXPECT_EQ(cells, terrain);

  // New terrain keeps the marks and tells what it added.
  marks.Add(Footprint{10, 1}, ObjectMarks::kReservation);
  std::vector<uint32_t> edited = terrain;
  edited[15] = 0x07u;
  marks.UpdateTerrain(edited.data());
  EXPECT_EQ(marks.AddedTerrainBits(), 0x02u);
  EXPECT_EQ(cells[10], 0x05u | ObjectMarks::kReservation);
  EXPECT_EQ(cells[15], 0x07u);
  marks.Remove(Footprint{10, 1}, ObjectMarks::kReservation);
  EXPECT_EQ(cells, edited);
}

}  // namespace
