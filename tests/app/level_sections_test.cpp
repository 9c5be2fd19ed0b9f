// The level's sections: load and save order, a bad or missing section, the
// UI tree state, rough-terrain flags and the hand-over to the scene.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/datatree/byte_view.h"
#include "foundation/datatree/data_tree.h"
#include "foundation/datatree/data_tree_reader.h"
#include "tests/app/level_test_support.h"

namespace qv::level_test {
namespace {

using qv::test::RingMessage;
using qv::test::SavedImage;
using qv::test::ScratchWorkDir;
using qv::test::TakeMessages;

// Returns true as soon as one message matches both the text and the code. A message with the right
// text but another code does not count, and an empty list gives false.
bool HasMessage(const std::vector<RingMessage>& messages, const std::string& text, uint32_t code) {
  for (const RingMessage& m : messages) {
    if (m.text == text && m.code == code) return true;
  }
  return false;
}

// The sample level's sections, as SaveSections writes them.
std::vector<uint8_t> SampleImage() {
  // Each call builds a fresh sample level and saves it through a DataTree. EXPECT_TRUE is used
  // because gtest's ASSERT macros need a void function. If a save fails, the test goes on with
  // whatever bytes were produced.
  DemoLevel level;
  FillSampleLevel(level);
  DataTree tree;
  EXPECT_TRUE(level.SaveSections(tree));
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(SaveDataTreeToBuffer(tree, bytes));
  return bytes;
}

// A tree-state blob: count, then {id, length, text, one byte}.
std::vector<uint8_t> TreeStateBlob(int32_t count, const std::vector<std::pair<int32_t, std::string>>& entries) {
  // Layout: a little-endian 4-byte count, then for each entry a little-endian 4-byte id, a
  // one-byte text length, the text bytes and a zero byte. For example, TreeStateBlob(1, {{7,
  // "Root"}}) is 4+4+1+4+1 = 14 bytes. The count is written exactly as given, so a blob can claim
  // more or fewer entries than it stores, or a negative count.
  std::vector<uint8_t> out(4);
  qv::StoreU32LE(out.data(), static_cast<uint32_t>(count));
  for (const auto& [id, text] : entries) {
    const size_t at = out.size();
    out.resize(at + 4);
    qv::StoreU32LE(out.data() + at, static_cast<uint32_t>(id));
    out.push_back(static_cast<uint8_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
  }
  return out;
}

std::vector<std::string> Texts(const Level::TreeStateList& list) {
  std::vector<std::string> out;
  // Each entry becomes "id:text" so that lists compare as plain strings. {7, "Root"} gives
  // "7:Root", and id -5 with an empty text gives "-5:".
  for (int i = 0; i < list.Count(); ++i) out.push_back(std::to_string(list.At(i).id) + ":" + list.At(i).text.CStr());
  return out;
}

// Every test runs inside a scratch working directory and drains the message ring at both ends, so
// the messages a test checks come only from that test.
class LevelSectionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // work_ is built before SetUp runs; if the directory could not be entered, the test stops
    // here.
    ASSERT_TRUE(work_.entered());
    TakeMessages();
  }
  void TearDown() override { TakeMessages(); }

  ScratchWorkDir work_;  // no image or effect files below it
};

TEST_F(LevelSectionsTest, EverySectionComesBackFromASavedLevel) {
  const std::vector<uint8_t> bytes = SampleImage();
  DataTreeReader reader(bytes.data(), bytes.size());
  DemoLevel level;
  ASSERT_TRUE(level.Load(reader, "Sample.QVLM"));

  EXPECT_STREQ(level.GetFileName().CStr(), "Sample.QVLM");
  TextureData& textures = level.GetTextureData();
  ASSERT_EQ(textures.Count(), 3);
  EXPECT_STREQ(textures.Get(0)->GetName().CStr(), "grass0");
  EXPECT_STREQ(textures.Get(2)->GetName().CStr(), "grass3");
  // The texture at index 1 is rock0, which the sample fills with 0xff808080, so its first
  // converted pixel must equal that value.
  EXPECT_EQ(textures.Get(1)->GetPixels()[0], 0xff808080u);

  CountedPtr<EffectEntry> effect;
  ASSERT_TRUE(level.GetEffectData().FindEffect("Sample.fx", effect));
  EXPECT_STREQ(effect->GetSource().CStr(), "technique T { }\n");
  ASSERT_EQ(level.GetModelData().Count(), 1);
  EXPECT_EQ(level.GetModelData().GetModel(0)->GetMesh().Vertices.Count(), 3);

  DemoLevel expected;
  FillSampleLevel(expected);
  const GridData& grid = level.GetGridData();
  ASSERT_TRUE(grid.HasCells());
  ASSERT_EQ(grid.NumRow, kSampleRows);
  ASSERT_EQ(grid.NumCol, kSampleColumns);
  // The grid is compared byte for byte with a freshly filled sample: 12 x 16 cells x 4 bytes = 768
  // bytes.
  EXPECT_EQ(0, std::memcmp(grid.Cells(), expected.GetGridData().Cells(), kSampleRows * kSampleColumns * 4));

  SimulationManager& simulation = level.GetSimulationManager();
  // Agents keep their creation order from FillSampleLevel: 0 is the small agent, 1 the large one
  // of size 3, and 2 the immobile one.
  ASSERT_EQ(simulation.ObjectCount(), 3);
  EXPECT_EQ(simulation.Object(1)->m_nAgentSize, 3);
  // The large agent's target is 6 * 16 + 8 = 104.
  EXPECT_EQ(simulation.Object(1)->m_nTargetTile, 6 * kSampleColumns + 8);
  EXPECT_EQ(simulation.Object(2)->m_fAgentVelocity, 0.0f);

  // The recorded command finds its agents: the cinematic data is read after
  // the simulation.
  CinematicData& cinematic = level.GetCinematicData();
  EXPECT_EQ(cinematic.GetKeyCount(), 1);
  EXPECT_EQ(cinematic.m_fScenarioInterval, 33.0f);
  ASSERT_EQ(cinematic.m_Commands.Count(), 1);
  const Command& move = *cinematic.m_Commands[0];
  ASSERT_EQ(move.m_sources.Count(), 2);
  // This compares pointers, so the loaded command must refer to the very agent object that the
  // loaded simulation holds.
  EXPECT_EQ(move.m_sources.At(1).Get(), simulation.Object(1));
  EXPECT_EQ(move.m_uTileIDTarget, 9 * kSampleColumns + 3);
}

TEST_F(LevelSectionsTest, SectionsAreSavedInTheirFixedOrderWithoutTheUiTreeState) {
  // Replaced just below by a save of the same sample that also carries a hierarchy tree-state
  // blob.
  std::vector<uint8_t> bytes = SampleImage();
  // The same file with tree-state blobs added.
  {
    DemoLevel level;
    FillSampleLevel(level);
    DataTree tree;
    level.SaveSections(tree);
    const std::vector<uint8_t> blob = TreeStateBlob(1, {{7, "Root"}});
    // The blob is set after SaveSections, because SaveSections itself writes no UI tree state.
    tree.SetBlob(qv::kHierListPath, blob.data(), static_cast<uint32_t>(blob.size()));
    ASSERT_TRUE(SaveDataTreeToBuffer(tree, bytes));
  }
  DataTreeReader reader(bytes.data(), bytes.size());
  DemoLevel level;
  // The return value is not checked here. The point is that the blob reaches HierList as "7:Root".
  level.Load(reader, "x");
  EXPECT_EQ(Texts(level.HierList()), std::vector<std::string>{"7:Root"});

  DataTree saved;
  ASSERT_TRUE(level.SaveSections(saved));
  std::vector<std::string> sections;
  for (int i = 0; i < saved.ChildCount(); ++i) sections.push_back(saved.Child(i).Name().CStr());
  // Exactly six children come back, in this fixed order. The tree state loaded above does not
  // appear among them.
  EXPECT_EQ(sections, (std::vector<std::string>{"TextureData", "EffectData", "ModelData", "GridData",
                                                "CinematicData", "SimulationManager"}));
}

TEST_F(LevelSectionsTest, AFileWithoutCinematicDataLoadsAndKeepsTheMessage) {
  DemoLevel source;
  FillSampleLevel(source);
  DataTree tree;
  // The sections are saved one by one, leaving out CinematicData.
  source.GetTextureData().Save(tree);
  source.GetEffectData().Save(tree);
  source.GetModelData().Save(tree);
  source.GetGridData().Write(tree);
  source.GetSimulationManager().Save(tree);
  SavedImage image(tree);
  // Drains the messages from building the image, so only the ones from Load remain.
  TakeMessages();

  DemoLevel level;
  EXPECT_TRUE(level.Load(image.reader(), "NoCinematic.QVLM"));
  // The missing section is reported with kCodeMissingElement, yet Load still returns true and the
  // other sections load.
  EXPECT_TRUE(HasMessage(TakeMessages(), "CinematicData element not found in file", MessageRing::kCodeMissingElement));
  EXPECT_EQ(level.GetSimulationManager().ObjectCount(), 3);
  EXPECT_TRUE(level.GetGridData().HasCells());
  EXPECT_EQ(level.GetCinematicData().GetKeyCount(), 0);
}

// Each section in turn is damaged (its table record points outside the
// file); every other section still loads.
struct DamagedCase {
  // Names the section whose table record is damaged. It also becomes the suffix of the instance
  // name.
  const char* section;
};

class DamagedSectionTest : public LevelSectionsTest, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedSectionTest, TheOtherSectionsStillLoad) {
  const std::string section = GetParam().section;
  // The section is addressed by its path, a backslash and its name. An empty result means the
  // table could not be damaged.
  const std::vector<uint8_t> damaged = qv::test::WithDamagedTable(SampleImage(), ("\\" + section).c_str());
  ASSERT_FALSE(damaged.empty());
  DataTreeReader reader(damaged.data(), damaged.size());
  DemoLevel level;
  EXPECT_TRUE(level.Load(reader, "Damaged.QVLM"));
  // Load still succeeds but leaves at least one message behind.
  EXPECT_FALSE(TakeMessages().empty());

  CountedPtr<EffectEntry> effect;
  // Pairs each section with whether its sample contents came back: 3 textures, 1 model, the
  // effect, the cells, 3 agents and 1 camera key.
  const std::vector<std::pair<std::string, bool>> loaded = {
      {"TextureData", level.GetTextureData().Count() == 3},
      {"ModelData", level.GetModelData().Count() == 1},
      {"EffectData", level.GetEffectData().FindEffect("Sample.fx", effect)},
      {"GridData", level.GetGridData().HasCells()},
      {"SimulationManager", level.GetSimulationManager().ObjectCount() == 3},
      {"CinematicData", level.GetCinematicData().GetKeyCount() == 1},
  };
  // Only the damaged section may be missing, and every other one must load.
  for (const auto& [name, ok] : loaded) EXPECT_EQ(ok, name != section) << name;
}

INSTANTIATE_TEST_SUITE_P(EachSection, DamagedSectionTest,
                         ::testing::Values(DamagedCase{"TextureData"}, DamagedCase{"ModelData"},
                                           DamagedCase{"EffectData"}, DamagedCase{"GridData"},
                                           DamagedCase{"SimulationManager"}, DamagedCase{"CinematicData"}),
                         [](const auto& info) { return std::string(info.param.section); });

// ---- Rough-terrain flags ----

void SetTextures(Level& level, std::initializer_list<const char*> names) {
  // Textures are indexed in the order they are added, so the first name is texture 0. Every pixel
  // is white.
  for (const char* name : names) level.GetTextureData().AddTexture(MakeTexture(name, 0xffffffffu));
}

// Packs the texture index into bits 8 and up and ORs in the other bits. For example, Cell(3,
// 0x00f00000) is 0x00f00300.
uint32_t Cell(uint32_t texture, uint32_t extra) { return texture << 8 | extra; }

TEST_F(LevelSectionsTest, RoughFlagsFollowTheTexturesOfTheTable) {
  DemoLevel level;
  SetTextures(level, {"grass0", "rough0", "Grass3", "rock0"});
  const uint32_t cells[] = {
      Cell(0, 0x10000000u | 17),  // grass0, flagged before: cleared
      Cell(1, 5),                 // rough0: rough
      Cell(2, 0x80000000u | 200), // grass3 (any case): smooth, other bits kept
      Cell(3, 0x00f00000u),       // rock0: rough, blend bits kept
      Cell(9, 0),                 // no such texture: rough
      Cell(63, 0x40000000u),
  };
  // 2 rows x 3 columns hold the six cells.
  ASSERT_TRUE(level.GetGridData().SetCells(2, 3, cells));
  FakeScene scene;
  // Because a scene is given, the updated grid is also handed to its terrain, which is checked
  // cell by cell below.
  level.UpdateRoughFlags(&scene);

  const uint32_t expected[] = {Cell(0, 17),        Cell(1, 0x10000000u | 5), Cell(2, 0x80000000u | 200),
                               Cell(3, 0x10f00000u), Cell(9, 0x10000000u),   Cell(63, 0x50000000u)};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(level.GetGridData().Cells()[i], expected[i]) << i;
    ASSERT_TRUE(scene.terrain.HasCells());
    EXPECT_EQ(scene.terrain.Cells()[i], expected[i]) << i;
  }
}

TEST_F(LevelSectionsTest, ANameTheLibraryLacksMatchesNoCell) {
  // Without a single table name in the library, texture 0 is rough too.
  DemoLevel level;
  SetTextures(level, {"rock0", "sand"});
  const uint32_t cells[] = {Cell(0, 0), Cell(1, 0), Cell(2, 0)};
  ASSERT_TRUE(level.GetGridData().SetCells(1, 3, cells));
  // A null scene is accepted; only the level's own grid is updated.
  level.UpdateRoughFlags(nullptr);
  // Even cell 0, whose texture 0 is rock0, gets the rough flag, like the cell with no texture at
  // index 2.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(level.GetGridData().Cells()[i], Cell(i, 0x10000000u)) << i;
}

TEST_F(LevelSectionsTest, ALevelWithoutCellsGetsAZeroedGrid) {
  struct Case {
    const char* texture0;
    uint32_t cell;
  };
  // The grid has dimensions but no cells. UpdateRoughFlags makes 5 x 7 = 35 zeroed cells and flags
  // them by texture 0: rock0 gives the flag, dirt4 leaves 0.
  for (const Case& c : {Case{"rock0", 0x10000000u}, Case{"dirt4", 0u}}) {
    DemoLevel level;
    SetTextures(level, {c.texture0});
    level.GetGridData().NumRow = 5;
    level.GetGridData().NumCol = 7;
    FakeScene scene;
    level.UpdateRoughFlags(&scene);
    ASSERT_TRUE(level.GetGridData().HasCells()) << c.texture0;
    for (int i = 0; i < 35; ++i) ASSERT_EQ(level.GetGridData().Cells()[i], c.cell) << c.texture0 << " " << i;
    EXPECT_EQ(scene.terrain.NumRow, 5);
    EXPECT_EQ(scene.terrain.NumCol, 7);
  }
}

// ---- UI tree state ----

TEST_F(LevelSectionsTest, TreeStateListsReadTheirCountedEntries) {
  struct Case {
    const char* what;
    std::vector<uint8_t> blob;
    bool ok;
    // The list after reading. A failed read leaves the seeded "1:old" as it was, while a
    // successful one replaces it.
    std::vector<std::string> list;  // afterwards; the list starts as {"1:old"}
  };
  std::vector<uint8_t> cut = TreeStateBlob(2, {{4, "four"}, {5, "five"}});
  // Drops the last three bytes: the zero byte and the letters "ve" of "five". The final text then
  // runs past the end.
  cut.resize(cut.size() - 3);
  // Claims three entries but stores two.
  std::vector<uint8_t> tooMany = TreeStateBlob(3, {{4, "four"}, {5, "five"}});
  const Case cases[] = {
      {"two entries", TreeStateBlob(2, {{4, "four"}, {-5, ""}}), true, {"4:four", "-5:"}},
      {"count 0", TreeStateBlob(0, {}), true, {}},
      {"negative count", TreeStateBlob(-3, {{4, "four"}}), true, {}},
      {"count beyond the blob", TreeStateBlob(0x7fffffff, {{4, "four"}}), false, {"1:old"}},
      {"more entries claimed than stored", tooMany, false, {"1:old"}},
      {"text cut by the end", cut, false, {"1:old"}},
      {"no count", {1, 0}, false, {"1:old"}},
  };
  for (const Case& c : cases) {
    Level::TreeStateList list(32);
    // Seeded so that each case shows whether the read replaced the list or left it alone.
    list.Append(TreeStateEntry{1, "old"});
    EXPECT_EQ(Level::ReadTreeStateList(c.blob.data(), static_cast<uint32_t>(c.blob.size()), list), c.ok) << c.what;
    EXPECT_EQ(Texts(list), c.list) << c.what;
  }
}

TEST_F(LevelSectionsTest, TreeStateBlobsFillTheirListsAndAMissingBlobLeavesItsList) {
  DataTree tree;
  const std::vector<uint8_t> bookmarks = TreeStateBlob(2, {{10, "a"}, {11, "bc"}});
  // Only the bookmark blob and a bad blob are stored; no hierarchy blob is present.
  tree.SetBlob(qv::kBookMarkPath, bookmarks.data(), static_cast<uint32_t>(bookmarks.size()));
  const std::vector<uint8_t> bad = TreeStateBlob(9, {{1, "x"}});
  tree.SetBlob("\\UI\\TreeState\\Other", bad.data(), static_cast<uint32_t>(bad.size()));
  SavedImage image(tree);

  DemoLevel level;
  // Since the file has no hierarchy blob, this entry must survive Load.
  level.HierList().Append(TreeStateEntry{3, "kept"});
  EXPECT_TRUE(level.Load(image.reader(), "ui.QVLM"));
  EXPECT_EQ(Texts(level.HierList()), std::vector<std::string>{"3:kept"});
  EXPECT_EQ(Texts(level.BookMark()), (std::vector<std::string>{"10:a", "11:bc"}));

  TakeMessages();
  Level::TreeStateList list(32);
  // The bad blob claims 9 entries but holds 1. The read fails and posts exactly one message, with
  // the path appended and code 5001.
  EXPECT_FALSE(level.ReadTreeStateBlob(image.reader(), list, "\\UI\\TreeState\\Other"));
  EXPECT_EQ(TakeMessages(), (std::vector<RingMessage>{
                                {"Level file not valid--UI tree state incorrect: \\UI\\TreeState\\Other", 5001}}));
}

// ---- Clear and the scene ----

TEST_F(LevelSectionsTest, ClearEmptiesTheSectionsAndKeepsTreeStateAndName) {
  DemoLevel level;
  FillSampleLevel(level);
  level.SetFileName("Kept.QVLM");
  level.HierList().Append(TreeStateEntry{1, "h"});
  // Clear empties every section but keeps the file name and the UI tree-state lists.
  level.Clear();
  EXPECT_EQ(level.GetTextureData().Count(), 0);
  EXPECT_EQ(level.GetEffectData().Count(), 0);
  EXPECT_EQ(level.GetModelData().Count(), 0);
  EXPECT_EQ(level.GetCinematicData().GetKeyCount(), 0);
  EXPECT_EQ(level.GetCinematicData().m_Commands.Count(), 0);
  EXPECT_EQ(level.GetSimulationManager().ObjectCount(), 0);
  EXPECT_FALSE(level.GetGridData().HasCells());
  EXPECT_STREQ(level.GetFileName().CStr(), "Kept.QVLM");
  EXPECT_EQ(level.HierList().Count(), 1);
}

TEST_F(LevelSectionsTest, BindingHandsTheSceneTheLevelTheGridAndEveryModel) {
  DemoLevel level;
  FillSampleLevel(level);
  CountedPtr<Model> second = CountedPtr<Model>::Create();
  second->SetName("second");
  // The second model makes binding call AddModel twice, in model order.
  level.GetModelData().AddModel(second);

  std::vector<std::string> log;
  FakeScene scene;
  scene.log = &log;
  level.BindToScene(&scene);
  // The scene receives the level first, then the terrain grid, then each model.
  EXPECT_EQ(log, (std::vector<std::string>{"SetLevel", "SetTerrainGrid", "AddModel", "AddModel"}));
  EXPECT_EQ(scene.level, &level);
  ASSERT_EQ(scene.models.size(), 2u);
  EXPECT_EQ(scene.models[1].Get(), second.Get());
  ASSERT_TRUE(scene.terrain.HasCells());
  // Cell 7 uses rock0: rough; cell 1 grass0: smooth.
  EXPECT_EQ(scene.terrain.Cells()[7] & 0x10000000u, 0x10000000u);
  EXPECT_EQ(scene.terrain.Cells()[1] & 0x10000000u, 0u);

  // An edit on the scene's terrain comes back with CopyGridFromScene.
  scene.terrain.Cells()[5] = 0x1234u;
  level.CopyGridFromScene(&scene);
  EXPECT_EQ(level.GetGridData().Cells()[5], 0x1234u);
}

}  // namespace
}  // namespace qv::level_test
