// A save at any moment loses, hides and stacks no unit: a tight order onto ground a unit
// cannot stand on is given a place it can stand on at once, so a save before its search is
// served keeps the unit on the map; and a file that puts a unit where it cannot stand
// (written so by an earlier version, or by hand) brings it back on the nearest free place.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "foundation/datatree/data_tree.h"
#include "foundation/datatree/data_tree_reader.h"
#include "pathfinding/simulation/simulation_manager.h"
#include "tests/pathfinding/simulation/map_marks.h"
#include "tests/pathfinding/simulation/saved_section.h"
#include "tests/pathfinding/simulation/simulation_fixture.h"

namespace {

constexpr uint32_t kRough = 0x10000000u;
constexpr uint32_t kWall = 0x20000000u;
constexpr int32_t kSide = 24;

using simtest::Bytes;

// What the ordered tile is: rough or obstructed ground, a building's footprint, or a tile
// where the unit's footprint runs over the map's edge.
enum class Ground { kRough, kObstruction, kBuilding, kEdge };

struct SaveCase {
  Ground ground;
  bool internal;
  bool walking;  // the unit is walking when ordered, and saved while it stops
};

std::string Describe(const SaveCase& c) {
  static const char* const kGround[] = {"Rough", "Obstruction", "Building", "Edge"};
  return std::string(kGround[static_cast<int>(c.ground)]) + (c.internal ? "Internal" : "Queued") +
         (c.walking ? "Walking" : "Idle");
}
std::string Name(const ::testing::TestParamInfo<SaveCase>& info) { return Describe(info.param); }
void PrintTo(const SaveCase& c, std::ostream* out) { *out << Describe(c); }

// Saves and reloads of the manager's section.
class SavedPlacesTest : public simtest::SimulationFixture {
 protected:
  // The manager's section as saved, loaded into a fresh manager and placed on the same
  // terrain, as a scenario load does (the core is then bound to the fresh map).
  std::unique_ptr<SimulationManager> Reload(const std::vector<uint8_t>& bytes) {
    DataTreeReader reader(bytes.data(), bytes.size());
    auto fresh = std::make_unique<SimulationManager>();
    fresh->SetSources(&sources);
    EXPECT_TRUE(fresh->Load(reader));
    EXPECT_TRUE(fresh->SetMap(kSide, kSide, terrain_.data(), CountedPtr<qv::TileOverlayTarget>()));
    EXPECT_TRUE(fresh->PlaceLoadedObjects().empty());
    return fresh;
  }

  // The target the saved section holds for the object with that id (-1: none).
  static double SavedTarget(const std::vector<uint8_t>& bytes, uint32_t id) {
    DataTreeReader reader(bytes.data(), bytes.size());
    for (int i = 0;; ++i) {
      SharedString table;
      table.Format("\\SimulationManager\\ObjectList\\{%d}\\", i);
      double value = 0.0;
      if (!reader.GetNumber(table + "m_uObjectID", value)) return -1.0;
      if (value == id && reader.GetNumber(table + "GetTileIDTarget", value)) return value;
    }
  }

  // Every object of the manager stands on the map, on its target and reserving it, clear of
  // terrain of its mask and, when apart, of every other object (a building's footprint
  // included).
  static void ExpectAllStandApart(const SimulationManager& objects, const std::vector<uint32_t>& terrain,
                                  bool apart = true) {
    for (int32_t i = 0; i < objects.ObjectCount(); ++i) {
      const Agent& a = *objects.Object(i);
      SCOPED_TRACE("object " + std::to_string(a.m_uObjectID));
      EXPECT_FALSE(a.m_boNotPlaced);
      EXPECT_NE(a.m_nState, kAgentRemoved);
      EXPECT_EQ(a.m_movement.currentCell, a.m_nTargetTile);
      EXPECT_EQ(a.ReservedTile(), a.m_nTargetTile);
      EXPECT_TRUE(objects.TerrainAllows(a.m_nTargetTile, a.m_nAgentSize, a.m_uAgentObstructedTestMask));
      for (int32_t k = 0; apart && k < i; ++k) {
        const Agent& b = *objects.Object(k);
        const bool over = Footprint{a.m_nTargetTile, a.m_nAgentSize}.Overlaps({b.m_nTargetTile, b.m_nAgentSize}, kSide);
        EXPECT_FALSE(over) << "on object " << b.m_uObjectID;
      }
    }
    EXPECT_TRUE(qv::test::MapIsTerrainPlusMarks(*objects.Map(), terrain.data(), objects));
  }
};

class SavedOrderTest : public SavedPlacesTest, public ::testing::WithParamInterface<SaveCase> {
 protected:
  // A 4 x 4 patch at rows 10-13, columns 14-17 of the ground asked for (nothing for a
  // building, which is placed on it, or for the edge).
  static std::vector<uint32_t> Map(Ground ground) {
    std::vector<uint32_t> cells(kSide * kSide, 0u);
    const uint32_t bits = ground == Ground::kRough ? kRough : ground == Ground::kObstruction ? kWall : 0u;
    for (int32_t r = 10; r < 14; ++r) {
      for (int32_t c = 14; c < 18; ++c) cells[static_cast<size_t>(r * kSide + c)] = bits;
    }
    return cells;
  }
};

TEST_P(SavedOrderTest, ATightOrderOntoBlockedGroundSavedBeforeItsSearchComesBackWhereTheOrderSentIt) {
  const SaveCase c = GetParam();
  MakeMap(kSide, kSide, Map(c.ground));
  manager->InternalPathMode = c.internal;
  if (c.ground == Ground::kBuilding) {
    ASSERT_NE(manager->PlaceObject(Tile(10, 14), 4, SimulationManager::ObjectKind::kImmobile, 0.0f), nullptr);
  }
  // A unit at rest by the blocked ground, where a stand-in might otherwise be put.
  Place(11, 13);
  Agent* unit = Place(11, 2, 2);
  const int32_t tile = c.ground == Ground::kEdge ? Tile(10, kSide - 1) : Tile(11, 15);

  if (c.walking) {
    Execute({unit}, Tile(2, 12));
    for (int i = 0; i < 20; ++i) {
      sources.now += 33;
      manager->Update(sources.now);
    }
    ASSERT_FALSE(unit->IsMovementDone());
  }
  manager->TargetGroupType = 1;
  ReadyRegions();
  Execute({unit}, tile);
  if (c.walking && !c.internal) {
    sources.now += 33;
    manager->Update(sources.now);
    ASSERT_EQ(unit->m_nState, kAgentStopping);
    ASSERT_TRUE(unit->m_boPathWanted);
  }
  // Saved now, before the order is served (or, in Internal Path Mode, right after it).
  DataTree tree;
  ASSERT_TRUE(manager->Save(tree));
  const std::vector<uint8_t> bytes = Bytes(tree);

  // The order served: the unit comes to rest where the reloaded one stands.
  RunUntilIdle({unit}, 33, 3000);
  ASSERT_TRUE(unit->IsMovementDone());
  // The file holds that place: the load has nothing to mend.
  EXPECT_EQ(SavedTarget(bytes, unit->m_uObjectID), unit->m_nTargetTile);
  const std::unique_ptr<SimulationManager> fresh = Reload(bytes);
  const Agent* back = fresh->FindObject(unit->m_uObjectID);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->m_nTargetTile, unit->m_nTargetTile);
  ExpectAllStandApart(*fresh, terrain_);
  EXPECT_EQ(fresh->Marks().Faults(), 0u);
}

std::vector<SaveCase> SaveCases() {
  std::vector<SaveCase> cases;
  for (Ground ground : {Ground::kRough, Ground::kObstruction, Ground::kBuilding, Ground::kEdge}) {
    for (bool internal : {false, true}) {
      for (bool walking : {false, true}) cases.push_back({ground, internal, walking});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Grounds, SavedOrderTest, ::testing::ValuesIn(SaveCases()), Name);

// ---- A save between an order into a closed pen and its searches ----

// A square wall round (12, 12), rows and columns 8 to 16: the seven by seven cells inside
// are free ground that no unit outside can reach.
constexpr int32_t kPenCentre = 12;
constexpr int32_t kPenHalfWidth = 4;

std::vector<uint32_t> PenMap() {
  std::vector<uint32_t> cells(kSide * kSide, 0u);
  for (int32_t r = kPenCentre - kPenHalfWidth; r <= kPenCentre + kPenHalfWidth; ++r) {
    for (int32_t c = kPenCentre - kPenHalfWidth; c <= kPenCentre + kPenHalfWidth; ++c) {
      if (std::abs(r - kPenCentre) == kPenHalfWidth || std::abs(c - kPenCentre) == kPenHalfWidth) {
        cells[static_cast<size_t>(r * kSide + c)] = kWall;
      }
    }
  }
  return cells;
}

struct PenCase {
  bool tight;
  bool walking;  // the group is walking when ordered
  bool collision;
  bool internal;
};

std::string Describe(const PenCase& c) {
  return std::string(c.tight ? "Tight" : "Ring") + (c.walking ? "Walking" : "Idle") +
         (c.collision ? "CollisionOn" : "CollisionOff") + (c.internal ? "Internal" : "Queued");
}
std::string PenName(const ::testing::TestParamInfo<PenCase>& info) { return Describe(info.param); }
void PrintTo(const PenCase& c, std::ostream* out) { *out << Describe(c); }

class PenTest : public SavedPlacesTest {
 protected:
  // The cells a unit's machine reaches from start in one-cell steps over ground free of its
  // mask's terrain bits: wherever it could ever walk (a search of its footprint reaches no
  // more).
  std::vector<bool> Walkable(int32_t start, uint32_t mask) const {
    std::vector<bool> reached(kSide * kSide, false);
    std::vector<int32_t> queue = {start};
    reached[static_cast<size_t>(start)] = true;
    for (size_t head = 0; head < queue.size(); ++head) {
      const int32_t r = queue[head] / kSide, c = queue[head] % kSide;
      for (int32_t dr = -1; dr <= 1; ++dr) {
        for (int32_t dc = -1; dc <= 1; ++dc) {
          const int32_t nr = r + dr, nc = c + dc;
          if (nr < 0 || nr >= kSide || nc < 0 || nc >= kSide) continue;
          const int32_t next = nr * kSide + nc;
          if (reached[static_cast<size_t>(next)] || (terrain_[static_cast<size_t>(next)] & mask)) continue;
          reached[static_cast<size_t>(next)] = true;
          queue.push_back(next);
        }
      }
    }
    return reached;
  }
};

class PenSaveTest : public PenTest, public ::testing::WithParamInterface<PenCase> {};

// Sent into the pen, ring by ring or tight onto its middle, a group outside is saved before
// the order's searches are served: in the order's own frame, idle, or still finishing its
// step. Left to run, the saving session's units end outside the pen. Reloaded into a fresh
// manager, each unit stands where it could have walked from where it stood, or there, on
// ground it can stand on; with collision detection off, apart from the others.
TEST_P(PenSaveTest, AUnitSavedBeforeItsOrderIntoAClosedPenIsServedComesBackWhereItCouldWalk) {
  const PenCase c = GetParam();
  MakeMap(kSide, kSide, PenMap());
  manager->InternalPathMode = c.internal;
  manager->SetCollisionDetect(c.collision);
  std::vector<Agent*> group = {Place(11, 2), Place(13, 2, 2), Place(16, 3)};
  if (c.walking) {
    Execute({group[0], group[1], group[2]}, Tile(20, 2));
    for (int i = 0; i < 20; ++i) {
      sources.now += 33;
      manager->Update(sources.now);
    }
    for (const Agent* unit : group) ASSERT_FALSE(unit->IsMovementDone());
  }
  manager->TargetGroupType = c.tight ? 1 : 0;
  Execute({group[0], group[1], group[2]}, Tile(kPenCentre, kPenCentre));
  std::vector<int32_t> stood;
  for (const Agent* unit : group) stood.push_back(unit->m_movement.currentCell);

  DataTree tree;
  ASSERT_TRUE(manager->Save(tree));
  const std::vector<uint8_t> bytes = Bytes(tree);
  // The save leaves the map as it found it, and the session goes on: its units end outside.
  EXPECT_TRUE(qv::test::MapIsTerrainPlusMarks(*manager->Map(), terrain_.data(), *manager));
  RunUntilIdle(group, 33, 3000);
  for (size_t i = 0; i < group.size(); ++i) {
    EXPECT_TRUE(Walkable(stood[i], group[i]->m_uAgentObstructedTestMask)[static_cast<size_t>(group[i]->m_nTargetTile)]);
  }
  EXPECT_TRUE(qv::test::MapIsTerrainPlusMarks(*manager->Map(), terrain_.data(), *manager));

  const std::unique_ptr<SimulationManager> fresh = Reload(bytes);
  for (size_t i = 0; i < group.size(); ++i) {
    const Agent* back = fresh->FindObject(group[i]->m_uObjectID);
    ASSERT_NE(back, nullptr);
    SCOPED_TRACE("unit " + std::to_string(back->m_uObjectID) + " (size " + std::to_string(back->m_nAgentSize) +
                 ") back at (" + std::to_string(back->m_nTargetTile / kSide) + ", " +
                 std::to_string(back->m_nTargetTile % kSide) + ")");
    const int32_t place = back->m_movement.currentCell;
    EXPECT_TRUE(place == stood[i] || Walkable(stood[i], back->m_uAgentObstructedTestMask)[static_cast<size_t>(place)]);
  }
  // With collision detection on, reservations keep no unit from another's place.
  ExpectAllStandApart(*fresh, terrain_, !c.collision);
}

std::vector<PenCase> PenCases() {
  std::vector<PenCase> cases;
  for (bool tight : {false, true}) {
    for (bool walking : {false, true}) {
      for (bool collision : {false, true}) {
        for (bool internal : {false, true}) cases.push_back({tight, walking, collision, internal});
      }
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Orders, PenSaveTest, ::testing::ValuesIn(PenCases()), PenName);

// Two units sent into the pen, saved before their searches: the first's nearest place
// outside, (17, 12), is where the second stands, whose own place lies elsewhere; both stand on
// that cell (a tight group's members stopped short of its tile); or both, of size 2, stand on
// (17, 11) and are sent tight, the first's place overlapping where they stand. Reloaded, each
// stands where it could walk and apart from the other, whichever was given its place first.
using PenPlacesTest = PenTest;

TEST_F(PenPlacesTest, UnitsSavedBeforeTheirSearchesAreGivenPlacesApart) {
  const struct {
    int32_t firstRow, firstColumn, secondRow, secondColumn, size;
    bool tight;
  } cases[] = {{20, 12, 17, 12, 1, false}, {17, 12, 17, 12, 1, false}, {17, 11, 17, 11, 2, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE("first at (" + std::to_string(c.firstRow) + ", " + std::to_string(c.firstColumn) + "), size " +
                 std::to_string(c.size) + (c.tight ? ", tight" : ""));
    TearDown();
    SetUp();
    MakeMap(kSide, kSide, PenMap());
    Agent* first = Place(c.firstRow, c.firstColumn, c.size);
    Agent* second = Place(c.secondRow, c.secondColumn, c.size);
    manager->TargetGroupType = c.tight ? 1 : 0;
    Execute({first, second}, Tile(kPenCentre, kPenCentre));
    ASSERT_TRUE(first->m_boPathWanted && second->m_boPathWanted);
    DataTree tree;
    ASSERT_TRUE(manager->Save(tree));
    const std::unique_ptr<SimulationManager> fresh = Reload(Bytes(tree));
    const Agent* a = fresh->FindObject(first->m_uObjectID);
    const Agent* b = fresh->FindObject(second->m_uObjectID);
    ASSERT_TRUE(a && b);
    const int32_t firstStood = Tile(c.firstRow, c.firstColumn), secondStood = Tile(c.secondRow, c.secondColumn);
    EXPECT_TRUE(Walkable(firstStood, a->m_uAgentObstructedTestMask)[static_cast<size_t>(a->m_nTargetTile)]);
    EXPECT_TRUE(Walkable(secondStood, b->m_uAgentObstructedTestMask)[static_cast<size_t>(b->m_nTargetTile)]);
    ExpectAllStandApart(*fresh, terrain_);
  }
}

// A unit standing on another's place (as a tight group's members may) and sent into the pen
// is saved before its search: the regions cannot tell where its search ends, as it walks out
// from among the other's marks first. It comes back where that way out leads, the nearest
// place beside the other where it stands alone, and the other on its own place. Sent tight,
// a unit the pen's middle cannot take keeps meanwhile the target it had, where it stands on
// the other: a save asks for the order's tile all the same, and its search would bring it
// beside the pen, the nearest place clear of the other, (12, 17).
TEST_F(PenPlacesTest, AUnitSavedOnAnothersPlaceComesBackWhereItsSearchWouldBringIt) {
  const struct {
    int32_t size;
    bool tight;
    int32_t row, column;  // where it comes back (-1: beside where it stood)
  } cases[] = {{1, false, -1, -1}, {5, true, 12, 17}};
  for (const auto& c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size) + (c.tight ? ", tight" : ""));
    TearDown();
    SetUp();
    MakeMap(kSide, kSide, PenMap());
    manager->SetCollisionDetect(false);
    Agent* resting = Place(18, 11, 2);
    Agent* unit = Place(19, 12, c.size);
    manager->TargetGroupType = c.tight ? 1 : 0;
    Execute({unit}, Tile(kPenCentre, kPenCentre));
    ASSERT_TRUE(unit->m_boPathWanted);
    DataTree tree;
    ASSERT_TRUE(manager->Save(tree));
    const std::unique_ptr<SimulationManager> fresh = Reload(Bytes(tree));
    const Agent* back = fresh->FindObject(unit->m_uObjectID);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(fresh->FindObject(resting->m_uObjectID)->m_nTargetTile, Tile(18, 11));
    EXPECT_TRUE(Walkable(Tile(19, 12), back->m_uAgentObstructedTestMask)[static_cast<size_t>(back->m_nTargetTile)]);
    if (c.row >= 0) {
      EXPECT_EQ(back->m_nTargetTile, Tile(c.row, c.column));
    } else {
      EXPECT_LE(std::abs(back->m_nTargetTile / kSide - 19) + std::abs(back->m_nTargetTile % kSide - 12), 2);
    }
    ExpectAllStandApart(*fresh, terrain_);
  }
}

// A tight group sent to the map's corner: the member the tile can take is sent there, and
// the one whose footprint would run over the edge is sent beside it at once, not over it,
// whichever comes first in the group.
using TightGroupTest = simtest::SimulationFixture;

TEST_F(TightGroupTest, TheMemberTheTileFitsTakesItAndTheOthersStandBesideIt) {
  for (const bool largeFirst : {true, false}) {
    SCOPED_TRACE(largeFirst ? "large first" : "small first");
    TearDown();
    SetUp();
    MakeMap(kSide, kSide);
    manager->TargetGroupType = 1;
    Agent* large = Place(2, 2, 3);
    Agent* small = Place(2, 8);
    const int32_t corner = Tile(kSide - 1, kSide - 1);
    ReadyRegions();
    Execute(largeFirst ? std::initializer_list<Agent*>{large, small} : std::initializer_list<Agent*>{small, large},
            corner);
    EXPECT_EQ(small->m_nTargetTile, corner);
    EXPECT_EQ(small->ReservedTile(), corner);
    const bool over = Footprint{large->m_nTargetTile, 3}.Overlaps({corner, 1}, kSide);
    EXPECT_FALSE(over);
    EXPECT_TRUE(manager->TerrainAllows(large->m_nTargetTile, 3, large->m_uAgentObstructedTestMask));
    const int32_t sent = large->m_nTargetTile;
    RunUntilIdle({large, small}, 33, 3000);
    EXPECT_EQ(small->m_movement.currentCell, corner);
    EXPECT_EQ(large->m_movement.currentCell, sent);
    EXPECT_TRUE(qv::test::MapIsTerrainPlusMarks(*manager->Map(), terrain_.data(), *manager));
  }
}

// A member that cannot take the tile is sent at the order to a place beside it, which here
// closes the tile off (the tile ends a room three cells high). That place holds for saves
// and other orders, and keeps no mate from the tile, whichever goes first: the mate that can
// take the tile reaches it and the larger one stands beside it, its request served before
// or after the mate's (an earlier order, not yet served, keeps one request ahead), or in
// Internal Path Mode planned before or after it (listed first or second).
struct GroupOrder {
  bool internal;
  bool largeFirst;
};
std::string GroupOrderName(const ::testing::TestParamInfo<GroupOrder>& info) {
  return std::string(info.param.internal ? "Internal" : "Queued") + (info.param.largeFirst ? "LargeFirst" : "SmallFirst");
}
class RoomTest : public simtest::SimulationFixture, public ::testing::WithParamInterface<GroupOrder> {};

TEST_P(RoomTest, AMatesPlaceBesideTheTileDoesNotCloseItOff) {
  std::vector<uint32_t> cells(kSide * kSide, 0u);
  for (int32_t c = 12; c < kSide; ++c) cells[static_cast<size_t>(20 * kSide + c)] = kWall;
  MakeMap(kSide, kSide, cells);
  manager->InternalPathMode = GetParam().internal;
  Agent* small = Place(2, 2);
  Agent* large = Place(2, 8, 3);
  Agent* first = GetParam().largeFirst ? large : small;
  Agent* second = GetParam().largeFirst ? small : large;
  const int32_t tile = Tile(kSide - 1, kSide - 1);
  ReadyRegions();
  Execute({first}, Tile(10, 10));
  manager->TargetGroupType = 1;
  Execute({first, second}, tile);
  ASSERT_EQ(small->ReservedTile(), tile);
  const int32_t beside = large->ReservedTile();
  ASSERT_EQ(beside, Tile(21, 20));  // across the room, next to the tile
  RunUntilIdle({small, large}, 33, 3000);
  EXPECT_EQ(small->m_movement.currentCell, tile);
  EXPECT_EQ(large->m_movement.currentCell, beside);
  EXPECT_TRUE(qv::test::MapIsTerrainPlusMarks(*manager->Map(), terrain_.data(), *manager));
}

INSTANTIATE_TEST_SUITE_P(Orders, RoomTest,
                         ::testing::Values(GroupOrder{false, false}, GroupOrder{false, true}, GroupOrder{true, false},
                                           GroupOrder{true, true}),
                         GroupOrderName);

// The same room, the larger member served first and on its way to its place beside the tile
// when an edit puts rough ground on its way: it searches again for that place, and its place
// still keeps no mate from the tile.
using RoomEditTest = simtest::SimulationFixture;

TEST_F(RoomEditTest, AMatesPlaceBesideTheTileDoesNotCloseItOffWhenAnEditSendsTheMateRound) {
  std::vector<uint32_t> cells(kSide * kSide, 0u);
  for (int32_t c = 12; c < kSide; ++c) cells[static_cast<size_t>(20 * kSide + c)] = kWall;
  MakeMap(kSide, kSide, cells);
  Agent* small = Place(2, 2);
  Agent* large = Place(2, 8, 3);
  const int32_t tile = Tile(kSide - 1, kSide - 1);
  ReadyRegions();
  // An earlier order, not yet served, keeps the larger one's request ahead.
  Execute({large}, Tile(10, 10));
  manager->TargetGroupType = 1;
  Execute({large, small}, tile);
  const int32_t beside = large->ReservedTile();
  ASSERT_EQ(beside, Tile(21, 20));
  sources.requestsPerUpdate = 1;
  sources.now += 33;
  manager->Update(sources.now);
  ASSERT_FALSE(large->m_boPathWanted);
  ASSERT_TRUE(small->m_boPathWanted);
  const IntArray& path = large->m_movement.path;
  ASSERT_GT(path.count, 8);
  terrain_[static_cast<size_t>(path.data[path.count / 2])] = kRough;
  manager->ApplyTerrainEdit(kSide, kSide, terrain_.data());
  ASSERT_TRUE(large->m_boPathWanted);
  ASSERT_NE(large->m_nRequestedTarget, tile);

  sources.requestsPerUpdate = -1;
  RunUntilIdle({small, large}, 33, 3000);
  EXPECT_EQ(small->m_movement.currentCell, tile);
  EXPECT_EQ(large->m_movement.currentCell, beside);
  EXPECT_TRUE(qv::test::MapIsTerrainPlusMarks(*manager->Map(), terrain_.data(), *manager));
}

// ---- Files that put units where they cannot stand ----

using simtest::SectionBuilder;

using LoadedPlaceTest = simtest::SimulationFixture;

// A 12 x 12 map with rough ground at rows 4-6, columns 4-6 and a building (size 2) at
// (8, 4); each unit saved where it cannot stand comes back on the nearest free place: on
// square rings round its tile, straight neighbours before corners, never on another object.
TEST_F(LoadedPlaceTest, UnitsSavedWhereTheyCannotStandComeBackOnTheNearestFreePlace) {
  std::vector<uint32_t> cells(12 * 12, 0u);
  for (int32_t r = 4; r <= 6; ++r) {
    for (int32_t c = 4; c <= 6; ++c) cells[static_cast<size_t>(r * 12 + c)] = kRough;
  }
  SectionBuilder file;
  file.Add(2, 8 * 12 + 4, 2, 0.0);  // the building
  file.Add(3, 3 * 12 + 5);          // a unit just north of the rough ground
  file.Add(4, 5 * 12 + 5);          // on the rough ground: ring 2, straight up is taken
  file.Add(5, 5 * 12 + 5);          // the same tile: the next straight place
  file.Add(6, 9 * 12 + 5);          // in the building
  file.Add(7, 3 * 12 + 11, 2);      // its footprint over the map's right edge
  file.Add(8, 500);                 // beyond the map's last row: the last row below it
  file.Add(9, -5);                  // before the map: the first row
  file.Add(10, 5 * 12 + 5, 2, 0.0);  // a building on rough ground stays off the map
  file.Add(11, 0, 13);              // no place of the map takes a footprint of 13
  const std::vector<uint8_t> bytes = file.Finish();
  DataTreeReader reader(bytes.data(), bytes.size());
  ASSERT_TRUE(manager->Load(reader));
  MakeMap(12, 12, cells);
  const std::vector<Agent*> unplaced = manager->PlaceLoadedObjects();
  EXPECT_EQ(unplaced, (std::vector<Agent*>{manager->FindObject(10), manager->FindObject(11)}));

  const struct {
    uint32_t id;
    int32_t row, column;
  } expected[] = {{3, 3, 5}, {4, 5, 7}, {5, 7, 5}, {6, 9, 6}, {7, 3, 10}, {8, 11, 8}, {9, 0, 7}};
  for (const auto& e : expected) {
    const Agent* unit = manager->FindObject(e.id);
    SCOPED_TRACE("unit " + std::to_string(e.id));
    ASSERT_NE(unit, nullptr);
    EXPECT_FALSE(unit->m_boNotPlaced);
    EXPECT_EQ(unit->m_nState, kAgentIdle);
    EXPECT_EQ(unit->m_nTargetTile, Tile(e.row, e.column));
    EXPECT_EQ(unit->m_movement.currentCell, Tile(e.row, e.column));
    EXPECT_EQ(unit->ReservedTile(), Tile(e.row, e.column));
    EXPECT_EQ(unit->HeldCell(), Tile(e.row, e.column));
  }
  EXPECT_TRUE(qv::test::MapIsTerrainPlusMarks(*manager->Map(), terrain_.data(), *manager));

  // Saved where they came back, they load there again.
  DataTree saved;
  ASSERT_TRUE(manager->Save(saved));
  const std::vector<uint8_t> again = Bytes(saved);
  DataTreeReader check(again.data(), again.size());
  double value = 0.0;
  ASSERT_TRUE(check.GetNumber("\\SimulationManager\\ObjectList\\{2}\\GetTileIDTarget", value));
  EXPECT_EQ(value, static_cast<double>(Tile(5, 7)));
}

}  // namespace
