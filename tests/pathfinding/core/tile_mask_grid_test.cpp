#include <random>

#include "pathfinding/core/core_state.h"
#include "tests/pathfinding/core/core_fixture.h"

namespace qv::testing {
namespace {

using FootprintTest = CoreTest;

TEST_F(FootprintTest, SizeOneTestsOnlyTheIndexRange) {
  Grid2D* map = MakeMap(10, 10);
  ASSERT_EQ(SetMap(map), 1);
  map->cells[99] = 0x20000000u;
  EXPECT_EQ(IsFootprintFree(99, 1, 0x10000000u), 1);
  EXPECT_EQ(IsFootprintFree(99, 1, 0x20000000u), 0);
  EXPECT_EQ(IsFootprintFree(100, 1, 0), 0);  // one past the end: refused without a read
  EXPECT_EQ(IsFootprintFree(-1, 1, 0), 0);
  EXPECT_EQ(IsFootprintFree(9, 1, 0), 1);    // last column: no row test needed for one cell
}

TEST_F(FootprintTest, FootprintsNeverWrapOrLeaveTheMap) {
  Grid2D* map = MakeMap(10, 10);
  ASSERT_EQ(SetMap(map), 1);
  EXPECT_EQ(IsFootprintFree(8 * 10 + 8, 2, 0xffffffffu), 1);
  EXPECT_EQ(IsFootprintFree(9 * 10 + 8, 2, 0), 0);  // last row
  EXPECT_EQ(IsFootprintFree(8 * 10 + 9, 2, 0), 0);  // last column: would wrap into the next row
  EXPECT_EQ(IsFootprintFree(0, 10, 0), 1);
  EXPECT_EQ(IsFootprintFree(0, 11, 0), 0);
  EXPECT_EQ(IsFootprintFree(1, 10, 0), 0);
  EXPECT_EQ(IsFootprintFree(0, 0xffffffffu, 0), 0);  // 64-bit bounds: a huge size never wraps
  EXPECT_EQ(IsFootprintFree(0, 0, 0), 0);            // no agent has size 0

  // The writers do nothing with such footprints.
  for (uint32_t size : {2u, 3u, 7u, 0xffffffffu}) {
    EXPECT_EQ(SetFootprintBits(9 * 10 + 9, size, 0x40000000u), 0);
    EXPECT_EQ(OccupyFootprint(8 * 10 + 9, size, 0x40000000u, 3), 0);
  }
  EXPECT_EQ(SetFootprintBits(100, 1, 0x40000000u), 0);
  EXPECT_EQ(SetFootprintBits(-5, 1, 0x40000000u), 0);
  EXPECT_EQ(SetFootprintBits(0, 0, 0x40000000u), 0);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(map->cells[i], 0u) << i;
}

TEST_F(FootprintTest, WritersMarkExactlyTheBlockBelowAndRightOfTheCell) {
  Grid2D* map = MakeMap(12, 12);
  ASSERT_EQ(SetMap(map), 1);
  for (uint32_t size = 1; size <= 8; ++size) {
    const int32_t cell = 2 * 12 + 3;
    ASSERT_EQ(OccupyFootprint(cell, size, 0x40000000u, 7), 1);
    for (int32_t r = 0; r < 12; ++r) {
      for (int32_t c = 0; c < 12; ++c) {
        const bool inside = r >= 2 && r < 2 + int32_t(size) && c >= 3 && c < 3 + int32_t(size);
        EXPECT_EQ(map->cells[r * 12 + c], inside ? 0x40000000u : 0u) << size << " " << r << "," << c;
        if (inside) {
          EXPECT_EQ(core::CoreTileMaskGrid().OwnerId(r * 12 + c), 7);
        }
      }
    }
    EXPECT_EQ(IsFootprintFree(cell, size, 0x40000000u), 0);
    EXPECT_EQ(IsFootprintFree(cell, size, 0xb0000000u), 1);
    // Vacate removes only the occupancy bit and forgets the owner, whatever id is passed.
    SetFootprintBits(cell, size, 0x80000000u);
    ASSERT_EQ(VacateFootprint(cell, size, 0xbfffffffu, 12345), 1);
    for (int32_t r = 2; r < 2 + int32_t(size); ++r) {
      for (int32_t c = 3; c < 3 + int32_t(size); ++c) {
        EXPECT_EQ(map->cells[r * 12 + c], 0x80000000u);
        EXPECT_EQ(core::CoreTileMaskGrid().OwnerId(r * 12 + c), -1);
      }
    }
    ASSERT_EQ(ClearFootprintBits(cell, size, 0x7fffffffu), 1);
    for (int i = 0; i < 144; ++i) ASSERT_EQ(map->cells[i], 0u);
  }
}

TEST_F(FootprintTest, MaskZeroMakesEveryValidFootprintFree) {
  Grid2D* map = MakeMap(6, 6, 0xffffffffu);
  ASSERT_EQ(SetMap(map), 1);
  for (uint32_t size = 1; size <= 6; ++size) {
    EXPECT_EQ(IsFootprintFree(0, size, 0), 1);
    EXPECT_EQ(IsFootprintFree(0, size, 0x1u), 0);
  }
}

TEST_F(FootprintTest, OwnerTableGrowsWithTheLargestMapAndIsKept) {
  Grid2D* small = MakeMap(64, 64);
  Grid2D* large = MakeMap(256, 256);
  ASSERT_EQ(SetMap(small), 1);
  EXPECT_EQ(core::CoreTileMaskGrid().OwnerTableEntries(), 64 * 64);
  OccupyFootprint(10, 1, 0x40000000u, 42);
  ASSERT_EQ(SetMap(large), 1);
  EXPECT_EQ(core::CoreTileMaskGrid().OwnerTableEntries(), 256 * 256);
  OccupyFootprint(20, 1, 0x40000000u, 43);
  ASSERT_EQ(SetMap(small), 1);
  EXPECT_EQ(core::CoreTileMaskGrid().OwnerTableEntries(), 256 * 256);
  EXPECT_EQ(core::CoreTileMaskGrid().OwnerId(20), 43);  // entries kept
}

// Counted marks: agents that share a cell keep the mark until the last one leaves, and a
// release never touches what nobody holds.
TEST_F(FootprintTest, HeldCellsKeepTheirBitUntilTheLastHolderLeaves) {
  constexpr uint32_t kOccupied = 0x40000000u;
  Grid2D* map = MakeMap(8, 8);
  ASSERT_EQ(SetMap(map), 1);
  TileMaskGrid& grid = core::CoreTileMaskGrid();
  map->cells[9] = 0x10000000u;  // rough ground stays through every hold and release

  // Two holders on one cell (collision detection off lets agents stand together).
  ASSERT_EQ(HoldFootprint(9, 1, kOccupied), 1);
  ASSERT_EQ(HoldFootprint(9, 1, kOccupied), 1);
  EXPECT_EQ(grid.Holders(9), 2u);
  EXPECT_EQ(map->cells[9], 0x50000000u);
  ASSERT_EQ(ReleaseFootprint(9, 1, kOccupied), 1);
  EXPECT_EQ(grid.Holders(9), 1u);
  EXPECT_EQ(map->cells[9], 0x50000000u);  // the other agent still stands there
  ASSERT_EQ(ReleaseFootprint(9, 1, kOccupied), 1);
  EXPECT_EQ(grid.Holders(9), 0u);
  EXPECT_EQ(map->cells[9], 0x10000000u);
  // Nobody holds it any more: a stray release changes nothing, not even an unheld mark.
  map->cells[9] |= kOccupied;
  ASSERT_EQ(ReleaseFootprint(9, 1, kOccupied), 1);
  EXPECT_EQ(grid.Holders(9), 0u);
  EXPECT_EQ(map->cells[9], 0x50000000u);
  map->cells[9] = 0;

  // Overlapping footprints of sizes 3 and 2: each cell counts its own holders.
  ASSERT_EQ(HoldFootprint(0, 3, kOccupied), 1);
  ASSERT_EQ(HoldFootprint(9, 2, kOccupied), 1);
  ASSERT_EQ(ReleaseFootprint(0, 3, kOccupied), 1);
  for (int32_t r = 0; r < 8; ++r) {
    for (int32_t c = 0; c < 8; ++c) {
      const bool held = r >= 1 && r <= 2 && c >= 1 && c <= 2;
      EXPECT_EQ(map->cells[r * 8 + c], held ? kOccupied : 0u) << r << "," << c;
      EXPECT_EQ(grid.Holders(r * 8 + c), held ? 1u : 0u) << r << "," << c;
    }
  }

  // Footprints outside the map are refused and write nothing.
  EXPECT_EQ(HoldFootprint(7 * 8 + 7, 2, kOccupied), 0);
  EXPECT_EQ(ReleaseFootprint(64, 1, kOccupied), 0);
  EXPECT_EQ(HoldFootprint(-1, 1, kOccupied), 0);
  EXPECT_EQ(HoldFootprint(0, 0, kOccupied), 0);
  EXPECT_EQ(grid.Holders(63), 0u);
  EXPECT_EQ(grid.Holders(64), 0u);
  EXPECT_EQ(map->cells[63], 0u);
}

// Holds belong to the bound map: binding it again (a refresh of its cells, a timing run)
// keeps them, any other map starts without.
TEST_F(FootprintTest, HoldersStayWithTheBoundMapOnly) {
  TileMaskGrid& grid = core::CoreTileMaskGrid();
  Grid2D* first = MakeMap(8, 8);
  Grid2D* second = MakeMap(4, 4);
  ASSERT_EQ(SetMap(first), 1);
  HoldFootprint(5, 1, 0x40000000u);
  HoldFootprint(5, 1, 0x40000000u);
  ASSERT_EQ(SetMap(first), 1);
  EXPECT_EQ(grid.Holders(5), 2u);
  ASSERT_EQ(SetMap(second), 1);  // a smaller map: the table is kept, its counts are not
  EXPECT_EQ(grid.Holders(5), 0u);
  ASSERT_EQ(ReleaseFootprint(5, 1, 0x40000000u), 1);
  HoldFootprint(6, 1, 0x40000000u);
  ASSERT_EQ(SetMap(first), 1);
  EXPECT_EQ(grid.Holders(6), 0u);
  HoldFootprint(7, 1, 0x40000000u);
  // A destroyed map's holds are gone, even for a new map at the same address.
  DestroyGrid2D(first);
  maps_.erase(maps_.begin());
  EXPECT_EQ(HoldFootprint(0, 1, 0x40000000u), 0);  // unbound: nothing is held or released
  EXPECT_EQ(ReleaseFootprint(0, 1, 0x40000000u), 0);
  EXPECT_EQ(grid.Holders(7), 0u);
  Grid2D* third = MakeMap(8, 8);
  ASSERT_EQ(SetMap(third), 1);
  EXPECT_EQ(grid.Holders(7), 0u);
}

// The dedicated forms of sizes 1-6 against the generic loop, on random maps, masks and
// cells (including cells near the edges and outside the map).
TEST_F(FootprintTest, DedicatedFormsEqualTheGenericLoop) {
  std::mt19937 random(1234);
  TileMaskGrid& grid = core::CoreTileMaskGrid();
  for (int round = 0; round < 40; ++round) {
    const int32_t rows = 1 + static_cast<int32_t>(random() % 14);
    const int32_t columns = 1 + static_cast<int32_t>(random() % 14);
    Grid2D* a = MakeMap(rows, columns);
    std::vector<uint32_t> original(static_cast<size_t>(rows) * columns);
    for (uint32_t& cell : original) cell = (random() & 0xf0000000u) | (random() & 0xff);
    std::copy(original.begin(), original.end(), a->cells);
    ASSERT_EQ(SetMap(a), 1);
    for (int k = 0; k < 400; ++k) {
      const int32_t cell = static_cast<int32_t>(random() % (rows * columns + 4)) - 2;
      const uint32_t size = static_cast<uint32_t>(random() % 8);
      const uint32_t mask = random() & 0xf00000ffu;
      ASSERT_EQ(grid.IsFree(cell, size, mask), grid.IsFreeGeneric(cell, size, mask)) << cell << " " << size;

      const uint32_t bits = random() & 0xf0000000u;
      const int op = static_cast<int>(random() % 4);
      auto run = [&](bool generic) {
        std::copy(original.begin(), original.end(), a->cells);
        int result = 0;
        switch (op) {
          case 0: result = generic ? grid.OccupyGeneric(cell, size, bits, 9) : grid.Occupy(cell, size, bits, 9); break;
          case 1: result = generic ? grid.VacateGeneric(cell, size, ~bits) : grid.Vacate(cell, size, ~bits); break;
          case 2: result = generic ? grid.SetBitsGeneric(cell, size, bits) : grid.SetBits(cell, size, bits); break;
          default: result = generic ? grid.ClearBitsGeneric(cell, size, ~bits) : grid.ClearBits(cell, size, ~bits); break;
        }
        std::vector<int32_t> owners(original.size());
        for (size_t i = 0; i < owners.size(); ++i) owners[i] = grid.OwnerId(static_cast<int32_t>(i));
        return std::make_tuple(result, std::vector<uint32_t>(a->cells, a->cells + original.size()), owners);
      };
      // Owner ids are reset to a known state before each form.
      for (int32_t i = 0; i < rows * columns; ++i) grid.Occupy(i, 1, 0, 5);
      const auto dedicated = run(false);
      for (int32_t i = 0; i < rows * columns; ++i) grid.Occupy(i, 1, 0, 5);
      const auto generic = run(true);
      ASSERT_EQ(dedicated, generic) << "op " << op << " cell " << cell << " size " << size;
    }
  }
}

}  // namespace
}  // namespace qv::testing
