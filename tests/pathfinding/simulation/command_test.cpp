/*
 * Tests how a Command saves to and loads from a data-tree table: its kind, its tile-valid flag,
 * its target tile, and its source and target agent lists, each list stored as a count plus a blob
 * of 32-bit ids. The fixture makes agents and may register them with a local Finder, which Load
 * uses to turn ids back into agents. The fixture's Load helper writes only the keys a test picks,
 * saves the tree, opens the table and then calls Command::Load. The tests check which inputs make
 * Load return false while the remaining fields still load, and how copies hold counted references
 * to the same agents.
 */
#include "pathfinding/simulation/command.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <map>
#include <vector>

#include "tests/pathfinding/simulation/agent_fixture.h"

namespace {

using qv::testing::AgentTest;
using qv::testing::SavedTree;

// Every key the tests write or read is this prefix plus a field name. Save writes under it, and it
// is the table opened before each Load.
const char* const kTable = "\\CinematicData\\Commands\\{0}\\";

// Stands in for the simulation manager's id lookup.
class Finder {
 public:
  // Keyed by object id, so a second agent with the same id replaces the first.
  void Add(Agent* agent) { agents_[agent->m_uObjectID] = agent; }
  // Ids never added come back as nullptr, and Load then skips them rather than failing (see
  // UnknownIdsAreSkipped).
  Agent* FindObject(uint32_t id) const {
    auto it = agents_.find(id);
    return it == agents_.end() ? nullptr : it->second;
  }

 private:
  std::map<uint32_t, Agent*> agents_;
};

// Keeps list order, so comparisons check the order as well as which ids are present.
std::vector<uint32_t> Ids(const ChunkedArray<CountedPtr<Agent>>& list) {
  std::vector<uint32_t> ids;
  for (int i = 0; i < list.Count(); ++i) ids.push_back(list.At(i)->m_uObjectID);
  return ids;
}

// Copies the blob into whole 32-bit words with memcpy, so the blob's alignment does not matter. An
// empty blob gives an empty vector and copies nothing.
std::vector<uint32_t> BlobWords(SavedTree& saved, const char* path) {
  const void* data = nullptr;
  uint32_t size = 0;
  EXPECT_TRUE(saved.Reader().GetBlob(path, data, size)) << path;
  // size / 4 truncates: a 6-byte blob yields one word, and the check below reports the 2 leftover
  // bytes.
  std::vector<uint32_t> words(size / 4);
  if (size) std::memcpy(words.data(), data, size);
  EXPECT_EQ(size % 4, 0u);
  return words;
}

class CommandTest : public AgentTest {
 protected:
  // Only agents made here can be resolved by Load. The tests expect ids numbered 1, 2, 3, … in the
  // order agents are made, whether or not they are known.
  Agent* MakeKnownAgent() {
    Agent* agent = MakeAgent();
    finder_.Add(agent);
    return agent;
  }
  // A stored command table; counts and blobs given as raw values.
  struct Stored {
    // The defaults form a table Load accepts: kind 1, flag set, tile 515, empty lists and no
    // blobs. Each test changes only what it probes, and 515 shows the tile still loads when a list
    // fails.
    double kind = 1, valid = 1, tile = 515;
    bool withKind = true, withValid = true, withTile = true;
    bool withSourceCount = true, withTargetCount = true;
    double sourceCount = 0, targetCount = 0;
    std::vector<uint8_t> sourceBlob, targetBlob;
    bool withSourceBlob = false, withTargetBlob = false;
  };
  // Lays each id out low byte first, for example 3 becomes {3, 0, 0, 0}.
  static std::vector<uint8_t> Words(std::initializer_list<uint32_t> ids) {
    std::vector<uint8_t> bytes(ids.size() * 4);
    size_t i = 0;
    for (uint32_t id : ids) {
      for (int b = 0; b < 4; ++b) bytes[i++] = static_cast<uint8_t>(id >> (8 * b));
    }
    return bytes;
  }
  // Values are stored as doubles, so NaN, negative and over-32-bit counts can be written. The
  // table must be opened before Command::Load reads from it.
  bool Load(const Stored& s, Command& command) {
    DataTree tree;
    const SharedString p(kTable);
    if (s.withKind) tree.SetNumber(p + "m_command", s.kind);
    if (s.withValid) tree.SetNumber(p + "m_boTileIDValid", s.valid);
    if (s.withTile) tree.SetNumber(p + "m_uTileIDTarget", s.tile);
    if (s.withSourceCount) tree.SetNumber(p + "SourceCount", s.sourceCount);
    if (s.withTargetCount) tree.SetNumber(p + "TargetCount", s.targetCount);
    if (s.withSourceBlob) tree.SetBlob(p + "SourceBlob", s.sourceBlob.data(), static_cast<uint32_t>(s.sourceBlob.size()));
    if (s.withTargetBlob) tree.SetBlob(p + "TargetBlob", s.targetBlob.data(), static_cast<uint32_t>(s.targetBlob.size()));
    SavedTree saved(tree);
    EXPECT_TRUE(saved.Reader().OpenTable(kTable));
    return command.Load(saved.Reader(), 1, finder_);
  }
  Finder finder_;
};

TEST_F(CommandTest, FreshCommandSavesNoTileAndNoBlobs) {
  Command command;
  EXPECT_EQ(command.m_command, 0);
  EXPECT_FALSE(command.m_boTileIDValid);
  EXPECT_EQ(command.m_uTileIDTarget, -1);
  DataTree tree;
  ASSERT_TRUE(command.Save(tree, kTable));
  SavedTree saved(tree);
  EXPECT_EQ(saved.Number("\\CinematicData\\Commands\\{0}\\m_command"), 0.0);
  EXPECT_EQ(saved.Number("\\CinematicData\\Commands\\{0}\\m_boTileIDValid"), 0.0);
  // The unset tile -1 is saved as its unsigned 32-bit form, 2^32 - 1.
  EXPECT_EQ(saved.Number("\\CinematicData\\Commands\\{0}\\m_uTileIDTarget"), 4294967295.0);
  EXPECT_EQ(saved.Number("\\CinematicData\\Commands\\{0}\\SourceCount"), 0.0);
  EXPECT_EQ(saved.Number("\\CinematicData\\Commands\\{0}\\TargetCount"), 0.0);
  // With both counts zero, Save writes no blob keys at all.
  EXPECT_FALSE(saved.Has("\\CinematicData\\Commands\\{0}\\SourceBlob"));
  EXPECT_FALSE(saved.Has("\\CinematicData\\Commands\\{0}\\TargetBlob"));
}

TEST_F(CommandTest, RemovedObjectsAreLeftOutOfTheStoredIds) {
  Command command;
  command.m_command = kCommandMove;
  Agent* a = MakeAgent();
  Agent* removed = MakeAgent();
  Agent* c = MakeAgent();
  // Save leaves this agent out. Sources 1, 2, 3 are stored as count 2 with blob {1, 3}, and the
  // only target is dropped, leaving count 0 and no blob.
  removed->m_nState = kAgentRemoved;
  command.AddSource(a);
  command.AddSource(removed);
  command.AddSource(c);
  command.AddTarget(removed);
  DataTree tree;
  ASSERT_TRUE(command.Save(tree, kTable));
  SavedTree saved(tree);
  EXPECT_EQ(saved.Number("\\CinematicData\\Commands\\{0}\\SourceCount"), 2.0);
  EXPECT_EQ(BlobWords(saved, "\\CinematicData\\Commands\\{0}\\SourceBlob"), (std::vector<uint32_t>{1, 3}));
  EXPECT_EQ(saved.Number("\\CinematicData\\Commands\\{0}\\TargetCount"), 0.0);
  EXPECT_FALSE(saved.Has("\\CinematicData\\Commands\\{0}\\TargetBlob"));
}

TEST_F(CommandTest, RoundTripRestoresKindTileAndBothLists) {
  Command original;
  original.m_command = kCommandMove;
  original.m_boTileIDValid = true;
  original.m_uTileIDTarget = 70000;
  // These are ids 1 to 4. The sources are added as agents[2] then agents[0], so the loaded order
  // must be 3, 1.
  Agent* agents[4];
  for (Agent*& agent : agents) agent = MakeKnownAgent();
  original.AddSource(agents[2]);
  original.AddSource(agents[0]);
  original.AddTarget(agents[3]);
  DataTree tree;
  ASSERT_TRUE(original.Save(tree, kTable));
  SavedTree saved(tree);
  ASSERT_TRUE(saved.Reader().OpenTable(kTable));
  Command loaded;
  ASSERT_TRUE(loaded.Load(saved.Reader(), 1, finder_));
  EXPECT_EQ(loaded.m_command, kCommandMove);
  EXPECT_TRUE(loaded.m_boTileIDValid);
  EXPECT_EQ(loaded.m_uTileIDTarget, 70000);
  EXPECT_EQ(Ids(loaded.m_sources), (std::vector<uint32_t>{3, 1}));
  EXPECT_EQ(Ids(loaded.m_targets), (std::vector<uint32_t>{4}));
  EXPECT_EQ(agents[2]->ReferenceCount(), 3u);  // the fixture, the original, the loaded copy

  // A const lookup serves as well, and -1 comes back from its unsigned form.
  Command fresh;
  DataTree tree2;
  ASSERT_TRUE(fresh.Save(tree2, kTable));
  SavedTree saved2(tree2);
  ASSERT_TRUE(saved2.Reader().OpenTable(kTable));
  const Finder& constFinder = finder_;
  Command reloaded;
  // The preset 5 shows that Load overwrites the tile with the stored 2^32 - 1, which reads back as
  // -1.
  reloaded.m_uTileIDTarget = 5;
  EXPECT_TRUE(reloaded.Load(saved2.Reader(), 1, constFinder));
  EXPECT_EQ(reloaded.m_uTileIDTarget, -1);
  EXPECT_EQ(reloaded.m_sources.Count(), 0);
}

TEST_F(CommandTest, UnknownIdsAreSkippedAndTheLoadStillSucceeds) {
  MakeKnownAgent();  // 1
  // The blob {3, 2, 1} loads as {3, 1}: id 2 is dropped, and Load still returns true.
  MakeAgent();       // 2: not known to the finder
  MakeKnownAgent();  // 3
  Stored s;
  s.sourceCount = 3;
  s.withSourceBlob = true;
  s.sourceBlob = Words({3, 2, 1});
  Command command;
  EXPECT_TRUE(Load(s, command));
  EXPECT_EQ(Ids(command.m_sources), (std::vector<uint32_t>{3, 1}));
}

TEST_F(CommandTest, CountsThatDoNotMatchTheirBlobAppendNothing) {
  for (int i = 0; i < 3; ++i) MakeKnownAgent();
  struct Case {
    const char* what;
    double count;
    bool withBlob;
    std::vector<uint8_t> blob;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"12-byte blob for count 2", 2, true, Words({1, 2, 3})},
      {"4-byte blob for count 2", 2, true, Words({1})},
      {"no blob for count 1", 1, false, {}},
      // x4 wraps to 4 in 32 bits: the product is taken in 64 bits
      {"count 0x40000001 with a 4-byte blob", 1073741825.0, true, Words({1})},
      {"count 0x7fffffff", 2147483647.0, true, Words({1})},
      {"negative count", -1, true, Words({1})},
      {"count beyond i32", 4294967297.0, true, Words({1})},
      {"NaN count", nan, true, Words({1})},
      {"blob with a stray byte", 1, true, {1, 0, 0, 0, 0}},
  };
  // Each fault sits in one list while the other list holds id 2. Load must return false, leave the
  // faulty list empty, and still load the other list and the tile. Among the counts tried, 2^32 +
  // 1 lies beyond 32 bits, and the stray-byte blob is 5 bytes for count 1.
  for (const Case& c : cases) {
    // The same fault in either list; the other list still loads.
    for (bool sources : {true, false}) {
      Stored s;
      (sources ? s.sourceCount : s.targetCount) = c.count;
      (sources ? s.withSourceBlob : s.withTargetBlob) = c.withBlob;
      (sources ? s.sourceBlob : s.targetBlob) = c.blob;
      (sources ? s.targetCount : s.sourceCount) = 1;
      (sources ? s.withTargetBlob : s.withSourceBlob) = true;
      (sources ? s.targetBlob : s.sourceBlob) = Words({2});
      Command command;
      EXPECT_FALSE(Load(s, command)) << c.what;
      const auto& faulty = sources ? command.m_sources : command.m_targets;
      const auto& other = sources ? command.m_targets : command.m_sources;
      EXPECT_EQ(faulty.Count(), 0) << c.what;
      EXPECT_EQ(Ids(other), (std::vector<uint32_t>{2})) << c.what;
      EXPECT_EQ(command.m_uTileIDTarget, 515) << c.what;
    }
  }
}

TEST_F(CommandTest, MissingOrUnusableKeysFailButReadingGoesOn) {
  MakeKnownAgent();
  struct Case {
    const char* what;
    void (*change)(Stored&);
  };
  const Case cases[] = {
      {"no kind", [](Stored& s) { s.withKind = false; }},
      {"no valid flag", [](Stored& s) { s.withValid = false; }},
      {"no tile", [](Stored& s) { s.withTile = false; }},
      {"no source count", [](Stored& s) { s.withSourceCount = false; }},
      {"no target count", [](Stored& s) { s.withTargetCount = false; }},
      {"NaN kind", [](Stored& s) { s.kind = std::numeric_limits<double>::quiet_NaN(); }},
      {"kind beyond i32", [](Stored& s) { s.kind = 1e10; }},
      {"tile beyond u32", [](Stored& s) { s.tile = 5e9; }},
  };
  // Each case removes or spoils one key of an otherwise valid table whose sources hold id 1.
  for (const Case& c : cases) {
    Stored s;
    s.sourceCount = 1;
    s.withSourceBlob = true;
    s.sourceBlob = Words({1});
    c.change(s);
    Command command;
    EXPECT_FALSE(Load(s, command)) << c.what;
    // The source list still loads whenever its count key exists, so a bad kind, flag or tile does
    // not stop the lists being read. The kind case 1e10 exceeds 2^31 - 1, and the tile case 5e9
    // exceeds 2^32 - 1.
    EXPECT_EQ(command.m_sources.Count(), s.withSourceCount ? 1 : 0) << c.what;
  }
  // Any non-zero number is a valid flag.
  Stored flag;
  flag.valid = 0.25;
  Command command;
  EXPECT_TRUE(Load(flag, command));
  EXPECT_TRUE(command.m_boTileIDValid);
}

TEST_F(CommandTest, FilterSourcesDropsBuildingsFromMovesOnly) {
  Agent* unitA = MakeAgent();
  Agent* building = MakeAgent();
  Agent* unitB = MakeAgent();
  // A zero velocity makes this agent the building that FilterSources drops, and only from a move
  // command.
  building->m_fAgentVelocity = 0.0f;
  Command move;
  move.m_command = kCommandMove;
  move.AddSource(unitA);
  move.AddSource(building);
  move.AddSource(unitB);
  // The copy is made before filtering, so the building is held by the fixture, move and other.
  // After move drops it, its count falls from 3 to 2.
  Command other(move);
  other.m_command = 2;

  other.FilterSources();
  EXPECT_EQ(Ids(other.m_sources), (std::vector<uint32_t>{1, 2, 3}));
  move.FilterSources();
  EXPECT_EQ(Ids(move.m_sources), (std::vector<uint32_t>{1, 3}));
  // The dropped building lost this command's reference at once.
  EXPECT_EQ(building->ReferenceCount(), 2u);  // the fixture and `other`
}

TEST_F(CommandTest, CopyHoldsTheSameObjectsAsASeparateCountedObject) {
  Agent* source = MakeAgent();
  Agent* target = MakeAgent();
  {
    CountedPtr<Command> original = CountedPtr<Command>::Create();
    original->m_command = kCommandMove;
    original->m_boTileIDValid = true;
    original->m_uTileIDTarget = 42;
    original->AddSource(source);
    original->AddTarget(target);
    // A copy-constructed Command is a new counted object with a count of 1, and its lists hold the
    // same agents.
    CountedPtr<Command> copy = CountedPtr<Command>::Create(*original);
    EXPECT_EQ(copy->ReferenceCount(), 1u);
    EXPECT_EQ(copy->m_command, kCommandMove);
    EXPECT_TRUE(copy->m_boTileIDValid);
    EXPECT_EQ(copy->m_uTileIDTarget, 42);
    EXPECT_EQ(copy->m_sources.At(0).Get(), source);
    EXPECT_EQ(copy->m_targets.At(0).Get(), target);
    // The fixture, original and copy each hold the source. Releasing original drops the count to
    // 2, and leaving the scope drops it to 1.
    EXPECT_EQ(source->ReferenceCount(), 3u);
    original.Release();
    EXPECT_EQ(source->ReferenceCount(), 2u);
    EXPECT_EQ(copy->m_sources.At(0).Get(), source);
  }
  EXPECT_EQ(source->ReferenceCount(), 1u);
  EXPECT_EQ(target->ReferenceCount(), 1u);
}

TEST_F(CommandTest, BlobWordsNeedNoAlignment) {
  for (int i = 0; i < 3; ++i) MakeKnownAgent();
  DataTree tree;
  const SharedString p(kTable);
  tree.SetString(p + "Note", "x");  // 4 + 2 bytes: the blob's words start off a 4-byte boundary
  tree.SetNumber(p + "m_command", 1);
  tree.SetNumber(p + "m_boTileIDValid", 0);
  tree.SetNumber(p + "m_uTileIDTarget", 0);
  tree.SetNumber(p + "SourceCount", 2);
  tree.SetNumber(p + "TargetCount", 0);
  const uint8_t words[] = {3, 0, 0, 0, 1, 0, 0, 0};
  tree.SetBlob(p + "SourceBlob", words, sizeof words);
  SavedTree saved(tree);
  const void* data = nullptr;
  uint32_t size = 0;
  ASSERT_TRUE(saved.Reader().GetBlob(p + "SourceBlob", data, size));
  // This fails if the tree's layout ever puts the blob on a 4-byte boundary, so the test cannot
  // pass without actually reading unaligned words.
  ASSERT_NE(reinterpret_cast<uintptr_t>(data) % 4, 0u);
  ASSERT_TRUE(saved.Reader().OpenTable(kTable));
  Command command;
  EXPECT_TRUE(command.Load(saved.Reader(), 1, finder_));
  EXPECT_EQ(Ids(command.m_sources), (std::vector<uint32_t>{3, 1}));
}

TEST_F(CommandTest, SaveIntoANonTableFails) {
  Command command;
  DataTree tree;
  // "\C" holds a number, so "\C\" names a value rather than a table, and Save must return false.
  tree.SetNumber("\\C", 1.0);
  EXPECT_FALSE(command.Save(tree, "\\C\\"));
}

}  // namespace
