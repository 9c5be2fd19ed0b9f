/*
 * Checks how an agent writes its record into a data tree and reads it back. Each test builds a
 * tree, saves it to bytes through SavedTree and loads it into an agent from the fixture, so Load
 * always reads a serialized copy rather than the live tree. StoredAgent writes every key by
 * default and lets a test drop or change one. That isolates each rule on its own: the older signed
 * test-mask key winning, a missing reserved mask derived from velocity, the removed marker in the
 * target, and per-key failures that still leave the other fields read.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "pathfinding/simulation/agent.h"
#include "tests/pathfinding/simulation/agent_fixture.h"

namespace {

using qv::testing::AgentTest;
using qv::testing::SavedTree;

// Save and Load take this as the table prefix, and Write appends each key name to it, so it keeps
// its trailing separator.
const char* const kTable = "\\SimulationManager\\ObjectList\\{0}\\";

// A stored agent record with every key; tests then change or drop one.
struct StoredAgent {
  // These defaults (id 7, size 2, velocity 1.5, target 33) differ from a new agent's, so a test
  // can tell a field that was read from one left at its constructor value.
  double id = 7;
  double size = 2;
  // Equal to the constructor's test mask 0xb0000000, so a test expecting that mask passes whether
  // or not this key was read.
  double testMask = 2952790016.0;
  // Equal to the constructor's reserved mask 0x80000000.
  double reservedMask = 2147483648.0;
  double velocity = 1.5;
  double target = 33;
  bool withId = true, withSize = true, withTestMask = true, withReservedMask = true, withVelocity = true,
       withTarget = true;
  // Off by default; only the older-key test writes the signed key name.
  bool withOldTestMask = false;
  double oldTestMask = 0;

  // A key whose flag is off is absent from the tree, not written as zero.
  void Write(DataTree& tree) const {
    const SharedString prefix(kTable);
    if (withId) tree.SetNumber(prefix + "m_uObjectID", id);
    if (withSize) tree.SetNumber(prefix + "m_nAgentSize", size);
    if (withTestMask) tree.SetNumber(prefix + "m_uAgentObstructedTestMask", testMask);
    if (withOldTestMask) tree.SetNumber(prefix + "m_nAgentObstructedTestMask", oldTestMask);
    if (withReservedMask) tree.SetNumber(prefix + "m_uAgentReservedMask", reservedMask);
    if (withVelocity) tree.SetNumber(prefix + "m_fAgentVelocity", velocity);
    if (withTarget) tree.SetNumber(prefix + "GetTileIDTarget", target);
  }
};

class AgentRecordTest : public AgentTest {
 protected:
  // Loads the record into a fresh agent; returns Load's result.
  bool Load(const StoredAgent& stored, Agent*& agent) {
    DataTree tree;
    stored.Write(tree);
    SavedTree saved(tree);
    agent = MakeAgent();
    return agent->Load(saved.Reader(), kTable, 1);
  }
};

TEST_F(AgentRecordTest, SaveWritesSixNumbersWithUnsignedMagnitudes) {
  Agent* agent = MakeAgent();
  agent->m_nAgentSize = 4;
  agent->m_uAgentReservedMask = 0xa0000000u;
  agent->m_fAgentVelocity = 0.25f;
  agent->m_nTargetTile = 1234;
  DataTree tree;
  ASSERT_TRUE(agent->Save(tree, kTable));
  SavedTree saved(tree);
  // The id is 1 because SetUp resets the counter and this is the test's first agent.
  EXPECT_EQ(saved.Number("\\SimulationManager\\ObjectList\\{0}\\m_uObjectID"), 1.0);
  EXPECT_EQ(saved.Number("\\SimulationManager\\ObjectList\\{0}\\m_nAgentSize"), 4.0);
  // The test mask was never set, so the constructor's 0xb0000000 is saved as 2952790016.
  EXPECT_EQ(saved.Number("\\SimulationManager\\ObjectList\\{0}\\m_uAgentObstructedTestMask"), 2952790016.0);
  // The 0xa0000000 set above is saved as 2684354560, its unsigned value, not a negative number.
  EXPECT_EQ(saved.Number("\\SimulationManager\\ObjectList\\{0}\\m_uAgentReservedMask"), 2684354560.0);
  EXPECT_EQ(saved.Number("\\SimulationManager\\ObjectList\\{0}\\m_fAgentVelocity"), 0.25);
  EXPECT_EQ(saved.Number("\\SimulationManager\\ObjectList\\{0}\\GetTileIDTarget"), 1234.0);
  // In that order.
  ASSERT_TRUE(saved.Reader().OpenTable(kTable));
  const char* keys[] = {"m_uObjectID", "m_nAgentSize", "m_uAgentObstructedTestMask", "m_uAgentReservedMask",
                        "m_fAgentVelocity", "GetTileIDTarget"};
  qv::DataEntry previous;
  for (int i = 0; i < 6; ++i) {
    qv::DataEntry entry;
    ASSERT_TRUE(saved.Reader().FindEntry(keys[i], entry)) << keys[i];
    if (i > 0) {
      // Each key's offset must exceed the previous one, which ties the saved entries to the order
      // of keys.
      EXPECT_GT(entry.offset, previous.offset) << keys[i];
    }
    previous = entry;
  }
}

TEST_F(AgentRecordTest, SaveIntoANonTableFails) {
  Agent* agent = MakeAgent();
  DataTree tree;
  tree.SetNumber("\\A", 1.0);
  // The prefix names a number rather than a table, so Save must fail.
  EXPECT_FALSE(agent->Save(tree, "\\A\\"));
}

TEST_F(AgentRecordTest, RoundTripKeepsEveryField) {
  Agent* original = MakeAgent();
  original->m_nAgentSize = 6;
  original->m_uAgentObstructedTestMask = 0xf0000000u;
  original->m_uAgentReservedMask = 0x20000000u;
  original->m_fAgentVelocity = 0.0f;
  original->m_nTargetTile = 65535;
  DataTree tree;
  ASSERT_TRUE(original->Save(tree, kTable));
  SavedTree saved(tree);
  Agent* loaded = MakeAgent();
  ASSERT_TRUE(loaded->Load(saved.Reader(), kTable, 1));
  EXPECT_EQ(loaded->m_uObjectID, original->m_uObjectID);
  EXPECT_EQ(loaded->m_nAgentSize, 6);
  EXPECT_EQ(loaded->m_uAgentObstructedTestMask, 0xf0000000u);
  EXPECT_EQ(loaded->m_uAgentReservedMask, 0x20000000u);
  EXPECT_EQ(loaded->m_fAgentVelocity, 0.0f);
  EXPECT_EQ(loaded->m_nTargetTile, 65535);
  // The target 65535 is an ordinary tile, not the removed marker, so the state stays idle.
  EXPECT_EQ(loaded->m_nState, kAgentIdle);
  // The machine keeps its one-cell set-up whatever the size.
  EXPECT_EQ(loaded->m_movement.size, 1);
}

TEST_F(AgentRecordTest, LoadedIdMovesTheCounterOnlyWhenNotBelowIt) {
  struct Case {
    double id;
    uint32_t counterAfter;
  };
  // The counter is 5 before each load: ids 3 and 4 leave it at 5, 5 moves it to 6, and 100 moves
  // it to 101, one past the loaded id.
  const Case cases[] = {{5, 6}, {3, 5}, {4, 5}, {100, 101}};
  for (const Case& c : cases) {
    qv::ResetAgentIdCounter(5);
    StoredAgent stored;
    stored.id = c.id;
    DataTree tree;
    stored.Write(tree);
    SavedTree saved(tree);
    Agent agent;  // takes id 5 and moves the counter to 6
    // Reset again so that the construction's own increment does not count towards the expected
    // value.
    qv::ResetAgentIdCounter(5);
    EXPECT_TRUE(agent.Load(saved.Reader(), kTable, 1));
    EXPECT_EQ(agent.m_uObjectID, static_cast<uint32_t>(c.id));
    EXPECT_EQ(qv::NextAgentId(), c.counterAfter) << c.id;
  }
}

TEST_F(AgentRecordTest, RemovedMarkerLoadsAsRemovedWithTargetZero) {
  // Written as the unsigned magnitude or, by a signed writer, as its negative twin.
  for (double marker : {3131961357.0, -1163005939.0}) {
    StoredAgent stored;
    stored.target = marker;
    Agent* agent = nullptr;
    EXPECT_TRUE(Load(stored, agent));
    EXPECT_EQ(agent->m_nState, kAgentRemoved) << marker;
    // The marker is never kept as a target tile; the target becomes 0.
    EXPECT_EQ(agent->m_nTargetTile, 0) << marker;
  }
}

TEST_F(AgentRecordTest, OlderMaskKeyWinsOverTheNewerOne) {
  struct Case {
    double oldValue;
    uint32_t expected;
  };
  // The older key held a signed field: negative values stand for the same bits.
  const Case cases[] = {{2952790016.0, 0xb0000000u}, {-1342177280.0, 0xb0000000u}, {268435456.0, 0x10000000u}};
  for (const Case& c : cases) {
    StoredAgent stored;
    stored.testMask = 4026531840.0;  // 0xf0000000
    stored.withOldTestMask = true;
    stored.oldTestMask = c.oldValue;
    Agent* agent = nullptr;
    EXPECT_TRUE(Load(stored, agent));
    EXPECT_EQ(agent->m_uAgentObstructedTestMask, c.expected) << c.oldValue;
  }
  // Without the older key the newer key's value is used.
  StoredAgent onlyNew;
  onlyNew.testMask = 4026531840.0;
  Agent* agent = nullptr;
  EXPECT_TRUE(Load(onlyNew, agent));
  EXPECT_EQ(agent->m_uAgentObstructedTestMask, 0xf0000000u);
}

TEST_F(AgentRecordTest, MissingReservedMaskFollowsTheVelocity) {
  struct Case {
    double velocity;
    uint32_t expected;
  };
  // Zero velocity gives 0xa0000000; each nonzero velocity tried gives the constructor's
  // 0x80000000.
  const Case cases[] = {{0.0, 0xa0000000u}, {1.0, 0x80000000u}, {0.5, 0x80000000u}};
  for (const Case& c : cases) {
    StoredAgent stored;
    stored.withReservedMask = false;
    stored.velocity = c.velocity;
    Agent* agent = nullptr;
    EXPECT_TRUE(Load(stored, agent)) << "a default older files rely on";
    EXPECT_EQ(agent->m_uAgentReservedMask, c.expected) << c.velocity;
  }
}

// A building or tree saved with the reservation bit alone (files of earlier versions) still
// obstructs its footprint once collision detection takes that bit away.
TEST_F(AgentRecordTest, ImmobileObjectsKeepTheObstructionBit) {
  struct Case {
    double velocity;
    double stored;
    uint32_t loaded;
    uint32_t collisionOn;
  };
  // A zero-velocity record gets 0x20000000 added to the stored mask: 0 becomes 0x20000000 and
  // 0x80000000 becomes 0xa0000000. Turning collision detection on then removes 0x80000000, which
  // leaves 0x20000000 for the immobile rows and 0 for the moving one.
  const Case cases[] = {{0.0, 2147483648.0, 0xa0000000u, 0x20000000u},
                        {0.0, 0.0, 0x20000000u, 0x20000000u},
                        {0.0, 2684354560.0, 0xa0000000u, 0x20000000u},
                        {1.0, 2147483648.0, 0x80000000u, 0x00000000u}};
  for (const Case& c : cases) {
    StoredAgent stored;
    stored.velocity = c.velocity;
    stored.reservedMask = c.stored;
    Agent* agent = nullptr;
    ASSERT_TRUE(Load(stored, agent));
    EXPECT_EQ(agent->m_uAgentReservedMask, c.loaded) << c.velocity << " " << c.stored;
    agent->SetCollisionDetect(true);
    EXPECT_EQ(agent->m_uAgentReservedMask, c.collisionOn) << c.velocity << " " << c.stored;
  }
}

TEST_F(AgentRecordTest, EachMissingKeyFailsButTheOthersAreRead) {
  StoredAgent stored;
  stored.withSize = false;
  stored.withTarget = false;
  Agent* agent = nullptr;
  // Load fails, yet id, test mask and velocity are still read; size keeps the constructor's 1 and
  // target its 0.
  EXPECT_FALSE(Load(stored, agent));
  EXPECT_EQ(agent->m_uObjectID, 7u);
  EXPECT_EQ(agent->m_nAgentSize, 1);
  EXPECT_EQ(agent->m_uAgentObstructedTestMask, 0xb0000000u);
  EXPECT_EQ(agent->m_fAgentVelocity, 1.5f);
  EXPECT_EQ(agent->m_nTargetTile, 0);

  // Id, test mask, velocity and size are each dropped alone, and any one missing fails Load. A
  // missing reserved mask does not fail, as the velocity test shows.
  for (int missing = 0; missing < 4; ++missing) {
    StoredAgent one;
    one.withId = missing != 0;
    one.withTestMask = missing != 1;
    one.withVelocity = missing != 2;
    one.withSize = missing != 3;
    EXPECT_FALSE(Load(one, agent)) << missing;
  }
}

TEST_F(AgentRecordTest, UnusableNumbersFailWithoutReachingAField) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    double StoredAgent::*field;
    double value;
  };
  // Each value lies just outside what its field can hold: 4294967296 is 2^32, one past the largest
  // u32, and 3e9 exceeds the i32 maximum of 2147483647.
  const Case cases[] = {
      {"NaN id", &StoredAgent::id, nan},
      {"id beyond u32", &StoredAgent::id, 4294967296.0},
      {"negative id", &StoredAgent::id, -1.0},
      {"NaN size", &StoredAgent::size, nan},
      {"size beyond i32", &StoredAgent::size, 3e9},
      {"mask beyond u32", &StoredAgent::testMask, 1e20},
      {"mask below i32", &StoredAgent::testMask, -3e9},
      {"reserved mask NaN", &StoredAgent::reservedMask, nan},
      {"velocity NaN", &StoredAgent::velocity, nan},
      {"velocity infinite", &StoredAgent::velocity, inf},
      {"velocity beyond float", &StoredAgent::velocity, 1e300},
      {"target NaN", &StoredAgent::target, nan},
      {"target beyond u32", &StoredAgent::target, -1e12},
  };
  for (const Case& c : cases) {
    // With the counter at 1 the agent takes id 1, which is the value expected when the stored id
    // is rejected.
    qv::ResetAgentIdCounter(1);
    StoredAgent stored;
    // Only the chosen field is changed, through a pointer to member, so every other key stays
    // valid.
    stored.*c.field = c.value;
    Agent* agent = nullptr;
    EXPECT_FALSE(Load(stored, agent)) << c.what;
    // The field keeps its constructor value; the others are read.
    EXPECT_EQ(agent->m_uObjectID, c.field == &StoredAgent::id ? 1u : 7u) << c.what;
    EXPECT_EQ(agent->m_nAgentSize, c.field == &StoredAgent::size ? 1 : 2) << c.what;
    EXPECT_EQ(agent->m_fAgentVelocity, c.field == &StoredAgent::velocity ? 1.0f : 1.5f) << c.what;
    // The stored and constructor masks are equal, so this holds whether or not the mask was read.
    EXPECT_EQ(agent->m_uAgentObstructedTestMask, 0xb0000000u) << c.what;
    EXPECT_EQ(agent->m_nTargetTile, c.field == &StoredAgent::target ? 0 : 33) << c.what;
  }
}

TEST_F(AgentRecordTest, NoRootOrNoTableReadsNothingAndSucceeds) {
  // Ten zero bytes give a reader with no root; Load returns true and leaves size 3 untouched.
  const uint8_t truncated[10] = {};
  DataTreeReader noRoot(truncated, sizeof truncated);
  Agent* agent = MakeAgent();
  agent->m_nAgentSize = 3;
  EXPECT_TRUE(agent->Load(noRoot, kTable, 1));
  EXPECT_EQ(agent->m_nAgentSize, 3);

  StoredAgent stored;
  DataTree tree;
  stored.Write(tree);
  SavedTree saved(tree);
  // The tree has no {1} table, so nothing is read and Load still succeeds; the id stays 1 from
  // MakeAgent.
  EXPECT_TRUE(agent->Load(saved.Reader(), "\\SimulationManager\\ObjectList\\{1}\\", 1));
  EXPECT_EQ(agent->m_nAgentSize, 3);
  EXPECT_EQ(agent->m_uObjectID, 1u);
}

}  // namespace
