/*
 * Checks how the simulation manager saves its object list into a data tree and loads it back. Each
 * test builds a tree, either through Save or key by key through SectionBuilder, turns it into
 * bytes with SaveDataTreeToBuffer, and reads those bytes through a DataTreeReader handed to Load.
 * The tests then inspect the manager's objects, settings, id counter, request queue and map marks.
 * Loops over cases call SetUp and TearDown by hand so that each case starts from a fresh fixture.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "foundation/datatree/data_tree.h"
#include "foundation/datatree/data_tree_reader.h"
#include "pathfinding/simulation/simulation_manager.h"
#include "tests/pathfinding/simulation/simulation_fixture.h"

namespace {

using SimulationRecordsTest = simtest::SimulationFixture;

// Load takes a reader over bytes, so every tree goes through this buffer first; a failed save is
// recorded as a test failure, and whatever bytes were written are still returned.
std::vector<uint8_t> Bytes(DataTree& tree) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(qv::SaveDataTreeToBuffer(tree, bytes));
  return bytes;
}

double Number(DataTreeReader& reader, const char* path) {
  // The sentinel -12345 makes a missing key show up in the value comparison too, besides the
  // failed expectation that names the path.
  double value = -12345.0;
  EXPECT_TRUE(reader.GetNumber(path, value)) << path;
  return value;
}

// A section written key by key, as another version of the program (or a damaged file)
// might hold it.
struct SectionBuilder {
  // Keys are written one at a time, so a test can leave out or distort any key that Save would
  // write.
  DataTree tree;
  void List(const char* key, double value) {
    SharedString path("\\SimulationManager\\ObjectList\\");
    path.Append(key);
    tree.SetNumber(path, value);
  }
  // Size and both masks are fixed; the defaults, tile 3 and velocity 1, are what the damaged-list
  // test expects every loaded object to carry.
  void Object(int index, double id, double tile = 3.0, double velocity = 1.0) {
    SharedString prefix;
    // Gives the same "{n}" table keys Save writes, e.g. index 1 becomes
    // \SimulationManager\ObjectList\{1}\.
    prefix.Format("\\SimulationManager\\ObjectList\\{%d}\\", index);
    tree.SetNumber(prefix + "m_uObjectID", id);
    tree.SetNumber(prefix + "m_nAgentSize", 1);
    tree.SetNumber(prefix + "m_uAgentObstructedTestMask", 2952790016.0);
    tree.SetNumber(prefix + "m_uAgentReservedMask", 2147483648.0);
    tree.SetNumber(prefix + "m_fAgentVelocity", velocity);
    tree.SetNumber(prefix + "GetTileIDTarget", tile);
  }
};

// Of three placed agents the middle one is removed, so the file holds a count of 2 and tables {0}
// and {1} for a and c, with no {2}: removed objects are skipped and the rest are numbered without
// gaps.
TEST_F(SimulationRecordsTest, SaveWritesTheSectionAndRenumbersLiveObjects) {
  MakeMap(8, 8);
  Agent* a = Place(1, 1, 2, 1.5f);
  Agent* removed = Place(4, 4);
  Agent* c = Place(6, 6, 1, 0.0f);
  removed->RemoveFromMap();
  manager->TargetGroupType = 1;
  manager->SimulationSpeed = 2.0f;
  manager->SetCollisionDetect(true);

  DataTree tree;
  ASSERT_TRUE(manager->Save(tree));
  EXPECT_EQ(manager->TargetGroupType, 0);  // saving resets the setting too
  std::vector<uint8_t> bytes = Bytes(tree);
  DataTreeReader reader(bytes.data(), bytes.size());
  EXPECT_EQ(Number(reader, "\\SimulationManager\\TargetGroupType"), 0.0);
  EXPECT_EQ(Number(reader, "\\SimulationManager\\ObjectList\\Version"), 1.0);
  EXPECT_EQ(Number(reader, "\\SimulationManager\\ObjectList\\ObjectCount"), 2.0);
  EXPECT_EQ(Number(reader, "\\SimulationManager\\ObjectList\\SimulationSpeed"), 2.0);
  EXPECT_EQ(Number(reader, "\\SimulationManager\\ObjectList\\CollisionDetect"), 1.0);
  EXPECT_EQ(Number(reader, "\\SimulationManager\\ObjectList\\{0}\\m_uObjectID"), a->m_uObjectID);
  EXPECT_EQ(Number(reader, "\\SimulationManager\\ObjectList\\{1}\\m_uObjectID"), c->m_uObjectID);
  double value = 0.0;
  EXPECT_FALSE(reader.GetNumber("\\SimulationManager\\ObjectList\\{2}\\m_uObjectID", value));
}

TEST_F(SimulationRecordsTest, RoundTripRestoresObjectsSettingsAndIds) {
  MakeMap(8, 8);
  Place(1, 1, 2, 1.5f);
  Place(6, 6, 1, 0.0f);
  manager->SimulationSpeed = 0.5f;
  manager->SetCollisionDetect(true);
  DataTree tree;
  ASSERT_TRUE(manager->Save(tree));
  std::vector<uint8_t> bytes = Bytes(tree);

  // The saved agents were placed after the fixture's spare agent and carry ids 2 and 3; the load
  // below finds them under those ids.
  SetUp();  // a fresh run: spare agent 1, counter 2
  DataTreeReader reader(bytes.data(), bytes.size());
  ASSERT_TRUE(manager->Load(reader));
  ASSERT_EQ(manager->ObjectCount(), 2);
  EXPECT_EQ(manager->Statistics().agentCount, 2);
  EXPECT_EQ(manager->SimulationSpeed, 0.5f);
  EXPECT_TRUE(manager->CollisionDetect());
  Agent* a = manager->FindObject(2);
  Agent* b = manager->FindObject(3);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->m_nAgentSize, 2);
  EXPECT_EQ(a->m_fAgentVelocity, 1.5f);
  // On the 8-wide map, target tile 9 is row 1, column 1 (1*8+1), and 54 is row 6, column 6
  // (6*8+6).
  EXPECT_EQ(a->m_nTargetTile, 9);
  EXPECT_EQ(a->m_uAgentReservedMask & 0x80000000u, 0u);  // collision detection applied
  EXPECT_EQ(b->m_nTargetTile, 54);
  // One past the largest loaded id, 3.
  EXPECT_EQ(qv::NextAgentId(), 4u);

  // Objects go on the map with it.
  MakeMap(8, 8);
  // Building the map after the load sets bit 30 on each loaded object's target tile.
  EXPECT_EQ(Cell(9) & 0x40000000u, 0x40000000u);
  EXPECT_EQ(Cell(54) & 0x40000000u, 0x40000000u);
}

TEST_F(SimulationRecordsTest, LoadReadsTheGroupTypeAndDefaults) {
  SectionBuilder file;
  // A stored 1.9 loads as 1, so the fraction is dropped.
  file.tree.SetNumber("\\SimulationManager\\TargetGroupType", 1.9);
  file.List("Version", 1);
  file.List("ObjectCount", 0);
  std::vector<uint8_t> bytes = Bytes(file.tree);
  DataTreeReader reader(bytes.data(), bytes.size());
  manager->SimulationSpeed = 3.0f;
  manager->SetCollisionDetect(true);
  ASSERT_TRUE(manager->Load(reader));
  EXPECT_EQ(manager->TargetGroupType, 1);
  // The file has no speed or collision keys, so Load sets 1.0 and off instead of keeping the 3.0
  // and on set above.
  EXPECT_EQ(manager->SimulationSpeed, 1.0f);
  EXPECT_FALSE(manager->CollisionDetect());
  EXPECT_EQ(manager->ObjectCount(), 0);
}

TEST_F(SimulationRecordsTest, DamagedListsFailWithoutInventingObjects) {
  struct Case {
    const char* what;
    double version;        // < 0: key missing
    double count;          // < -1e9: key missing
    int tables;            // object tables present, ids 10, 11, ...
    int expectedObjects;
  };
  // Every case must make Load fail. Only "count beyond the tables" keeps objects, the 2 tables
  // present; each other case loads none.
  const Case cases[] = {
      {"no version", -1, 1, 1, 0},
      {"version 0", 0, 1, 1, 0},
      {"no count", 1, -2e9, 2, 0},
      {"negative count", 1, -1, 2, 0},
      {"count beyond the tables", 1, 3, 2, 2},
      {"count the file cannot hold", 1, 4e9, 2, 0},
      {"count of a billion", 1, 1e9, 2, 0},
  };
  for (const Case& c : cases) {
    SetUp();
    SectionBuilder file;
    if (c.version >= 0) file.List("Version", c.version);
    if (c.count > -1e9) file.List("ObjectCount", c.count);
    // Object ids run 10, 11, ... in table order.
    for (int i = 0; i < c.tables; ++i) file.Object(i, 10 + i);
    std::vector<uint8_t> bytes = Bytes(file.tree);
    DataTreeReader reader(bytes.data(), bytes.size());
    EXPECT_FALSE(manager->Load(reader)) << c.what;
    EXPECT_EQ(manager->ObjectCount(), c.expectedObjects) << c.what;
    // Each object that did load carries the builder's default tile 3, so none was made up from
    // missing keys.
    for (int i = 0; i < manager->ObjectCount(); ++i) EXPECT_EQ(manager->Object(i)->m_nTargetTile, 3) << c.what;
    TearDown();
  }
}

TEST_F(SimulationRecordsTest, MissingSectionFails) {
  DataTree tree;
  tree.SetNumber("\\Other\\Value", 1);
  std::vector<uint8_t> bytes = Bytes(tree);
  DataTreeReader reader(bytes.data(), bytes.size());
  EXPECT_FALSE(manager->Load(reader));
  DataTreeReader empty(bytes.data(), 10);  // no root at all
  EXPECT_FALSE(manager->Load(empty));
  // Neither failed load leaves an object behind.
  EXPECT_EQ(manager->ObjectCount(), 0);
}

TEST_F(SimulationRecordsTest, HugeAndDuplicateIdsAreRefused) {
  struct Case {
    double secondId;
    bool ok;
  };
  const Case cases[] = {
      {16777216.0, true},       // 2^24: the largest id taken
      {16777217.0, false},      // above it
      {4294967295.0, false},    // id + 1 would wrap
      {4294967296.0, false},    // not a u32
      {10.0, false},            // taken by the first object
      {-1.0, false},
  };
  for (const Case& c : cases) {
    SetUp();
    SectionBuilder file;
    file.List("Version", 1);
    file.List("ObjectCount", 2);
    file.Object(0, 10);
    file.Object(1, c.secondId);
    std::vector<uint8_t> bytes = Bytes(file.tree);
    DataTreeReader reader(bytes.data(), bytes.size());
    // On refusal the first object, id 10, stays loaded and Load still returns false. The counter
    // then stays at 11 (10+1); on success it becomes 16777217 (2^24+1).
    EXPECT_EQ(manager->Load(reader), c.ok) << c.secondId;
    EXPECT_EQ(manager->ObjectCount(), c.ok ? 2 : 1) << c.secondId;
    EXPECT_EQ(manager->FindObject(10), manager->Object(0));
    // A refused id leaves the id counter alone.
    EXPECT_EQ(qv::NextAgentId(), c.ok ? 16777217u : 11u) << c.secondId;
    TearDown();
  }
}

TEST_F(SimulationRecordsTest, RemovedMarkerLoadsAsRemovedAndGetsNoMarks) {
  SectionBuilder file;
  file.List("Version", 1);
  file.List("ObjectCount", 2);
  // This target-tile value makes object 5 load in the removed state.
  file.Object(0, 5, 0xbaadf00d);
  file.Object(1, 6, 20);
  std::vector<uint8_t> bytes = Bytes(file.tree);
  DataTreeReader reader(bytes.data(), bytes.size());
  ASSERT_TRUE(manager->Load(reader));
  ASSERT_EQ(manager->ObjectCount(), 2);
  Agent* removed = manager->FindObject(5);
  Agent* live = manager->FindObject(6);
  EXPECT_EQ(removed->m_nState, kAgentRemoved);
  MakeMap(8, 8);
  EXPECT_EQ(Cell(0), 0u);  // the removed object's target tile 0 stays unmarked
  EXPECT_EQ(Cell(20), 0x40000000u);
  // Placing the loaded objects leaves the removed one off the map.
  EXPECT_TRUE(manager->PlaceLoadedObjects().empty());
  EXPECT_EQ(removed->m_nState, kAgentRemoved);
  EXPECT_FALSE(removed->HoldsCell());
  EXPECT_EQ(removed->ReservedTile(), -1);
  EXPECT_EQ(Cell(0), 0u);
  DataTree saved;
  ASSERT_TRUE(manager->Save(saved));
  std::vector<uint8_t> again = Bytes(saved);
  DataTreeReader check(again.data(), again.size());
  // The removed object is not written: the count is 1 and table {0} holds id 6.
  EXPECT_EQ(Number(check, "\\SimulationManager\\ObjectList\\ObjectCount"), 1.0);
  EXPECT_EQ(Number(check, "\\SimulationManager\\ObjectList\\{0}\\m_uObjectID"), 6.0);

  // So does an object deleted since, if the objects are placed again.
  live->RemoveFromMap();
  EXPECT_TRUE(manager->PlaceLoadedObjects().empty());
  EXPECT_EQ(live->m_nState, kAgentRemoved);
  EXPECT_EQ(Cell(20), 0u);
  // Removing, placing again and saving counted no mark faults.
  EXPECT_EQ(manager->Marks().Faults(), 0u);
}

TEST_F(SimulationRecordsTest, LoadEmptiesTheRequestQueue) {
  MakeMap(8, 8);
  Agent* agent = Place(0, 0);
  // This order queues one request, which Load must drop even though the file holds no objects.
  Execute({agent}, Tile(4, 4));
  ASSERT_EQ(manager->RequestQueue().Count(), 1);
  SectionBuilder file;
  file.List("Version", 1);
  file.List("ObjectCount", 0);
  std::vector<uint8_t> bytes = Bytes(file.tree);
  DataTreeReader reader(bytes.data(), bytes.size());
  EXPECT_TRUE(manager->Load(reader));
  EXPECT_EQ(manager->RequestQueue().Count(), 0);
}

}  // namespace

namespace {

// Objects a load brought belong to the manager like any other: placed, they take orders; a
// unit the file put off the map comes back on the nearest free place; a building that cannot
// stand where the file put it is named and stays out of orders.
TEST_F(SimulationRecordsTest, LoadedUnitsArePlacedAndTakeOrders) {
  SectionBuilder file;
  file.List("Version", 1);
  file.List("ObjectCount", 3);
  file.Object(0, 5, 20);
  file.Object(1, 6, 500);  // off the 8 x 8 map, below its column 4
  file.Object(2, 7, 600, 0.0);  // a building
  std::vector<uint8_t> bytes = Bytes(file.tree);
  DataTreeReader reader(bytes.data(), bytes.size());
  ASSERT_TRUE(manager->Load(reader));
  Agent* building = manager->FindObject(7);
  MakeMap(8, 8);
  Agent* placed = manager->FindObject(5);
  Agent* offMap = manager->FindObject(6);
  // Only the building comes back as unplaceable; the unit whose tile was off the map is put on it.
  EXPECT_EQ(manager->PlaceLoadedObjects(), std::vector<Agent*>{building});
  EXPECT_TRUE(building->m_boNotPlaced);
  EXPECT_FALSE(offMap->m_boNotPlaced);
  // Tile 500 on an 8-wide map is row 62, column 4 (500 = 62*8+4); the unit lands on row 7, the
  // map's last row, in that column.
  EXPECT_EQ(offMap->ReservedTile(), Tile(7, 4));
  EXPECT_EQ(placed->ReservedTile(), 20);

  Execute({placed, offMap, building}, Tile(2, 2));
  // The building is left out of the order: two requests are queued and it reserves nothing (-1).
  EXPECT_EQ(manager->RequestQueue().Count(), 2);
  EXPECT_EQ(building->ReservedTile(), -1);
  RunUntilIdle({placed, offMap}, 33, 600);
  EXPECT_EQ(placed->m_movement.currentCell, Tile(2, 2));
  // The unit from off the map comes to rest on its own target, not on the cell the loaded objects
  // were placed on.
  EXPECT_EQ(offMap->m_nTargetTile, offMap->m_movement.currentCell);
  EXPECT_NE(offMap->m_movement.currentCell, Tile(7, 4));
}

}  // namespace
