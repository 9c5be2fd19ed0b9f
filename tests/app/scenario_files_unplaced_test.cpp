// What a load could not use as the file has it is told in the load's box, and the file stays as
// it is: units the load leaves off the map (how many, and why: a damaged texture section that
// leaves their ground rough, a size no place can hold), and reserved masks with bits no
// reservation can mark, which are left out so that the map's marks stay those of the units.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/demo_application.h"
#include "app/demo_scene_manager.h"
#include "app/editable_terrain.h"
#include "app/scenario/scenario_files.h"
#include "foundation/datatree/data_tree.h"
#include "foundation/datatree/data_tree_reader.h"
#include "tests/app/level_test_support.h"
#include "tests/app/demo_test_support.h"
#include "tests/pathfinding/simulation/map_marks.h"

namespace qv::demo_test {
namespace {

using UnplacedTest = DemoWorkDirTest;

// The boxes of one caption.
std::vector<test::CapturedBox> BoxesOf(const test::BoxCapture& capture, const char* caption) {
  std::vector<test::CapturedBox> found;
  for (const test::CapturedBox& box : capture.boxes()) {
    if (box.caption == caption) found.push_back(box);
  }
  return found;
}

int Unplaced(const SimulationManager& simulation) {
  int count = 0;
  for (int32_t i = 0; i < simulation.ObjectCount(); ++i) {
    const Agent* object = simulation.Object(i);
    count += object->m_boNotPlaced && object->m_nState != kAgentRemoved;
  }
  return count;
}

// A texture section whose first texture is named as none the folder has (its own pixels kept)
// leaves the ground of that texture's cells rough: every unit stands on it and none can be
// placed. The box says how many and why, with what the texture section said. Saved by the user
// as it is now and loaded again, the units are told again.
TEST_F(UnplacedTest, UnitsADamagedTextureSectionLeavesOffTheMapAreToldWithIt) {
  AddScenario("Source.QVLM");
  std::string bytes;
  {
    DataTreeReaderRef reader;
    ASSERT_TRUE(OpenScenarioFile(reader, "Source.QVLM"));
    DemoLevel level;
    level.Load(*reader, "UserScenario.qvlm");
    const TextureData& textures = level.GetTextureData();
    ASSERT_GT(textures.Count(), 2);
    // The section as the damage left it, ahead of the level's own (the first of a name wins).
    TextureData damaged;
    damaged.AddTexture(level_test::MakeTexture("grXss0", 0xff20a020u));
    for (int i = 1; i < textures.Count(); ++i) {
      damaged.AddTexture(level_test::MakeTexture(textures.Get(i)->GetName().CStr(), 0xff808080u));
    }
    DataTree tree;
    ASSERT_TRUE(damaged.Save(tree));
    level.SaveSections(tree);
    std::vector<uint8_t> saved;
    ASSERT_TRUE(qv::SaveDataTreeToBuffer(tree, saved));
    bytes.assign(saved.begin(), saved.end());
  }
  ASSERT_EQ(std::remove("Source.QVLM"), 0);
  ASSERT_TRUE(work_.dir().WriteFile("UserScenario.qvlm", bytes));

  {
    DemoApplication app;
    ASSERT_TRUE(app.IsScenarioLoaded());
    const SimulationManager& simulation = app.GetLevel().GetSimulationManager();
    const int off = Unplaced(simulation);
    ASSERT_GT(off, 30);
    const std::string box = std::string("Scenario UserScenario.qvlm") + qv::kUnplacedText + "\n" +
                            std::to_string(off) + " units could not be placed on the map and stay off it: " +
                            std::to_string(off) + " on rough or obstructed ground.\n" +
                            qv::kLoadAlsoSaidText + "\nCouldn't find required Texture grXss0.\n" +
                            qv::kKeptAsTheyAreText;
    auto told = BoxesOf(boxes_, qv::kUnplacedCaption);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].text, box);
    // Nothing of the file is lost: the quit saves it with the units as they were.
    EXPECT_FALSE(app.GetScenarioFiles().IsDamaged());
    ASSERT_TRUE(app.GetScenarioFiles().SaveLevel());
    ASSERT_TRUE(app.GetScenarioFiles().SwitchLevel("UserScenario.qvlm"));
    EXPECT_EQ(Unplaced(app.GetLevel().GetSimulationManager()), off);
    told = BoxesOf(boxes_, qv::kUnplacedCaption);
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[1].text, box);
  }
}

// Sizes no place on the map can hold are told with the units that have them; a reserved mask
// with bits that no reservation marks is told and left out, so that the map's marks are the
// units' own; the file is not saved over when the program quits.
TEST_F(UnplacedTest, ImpossibleSizesAndUncountedReservedBitsAreToldAndTheMarksStayTheUnits) {
  AddScenario("Source.QVLM");
  {
    DataTreeReaderRef reader;
    ASSERT_TRUE(OpenScenarioFile(reader, "Source.QVLM"));
    DemoLevel level;
    level.Load(*reader, "UserScenario.qvlm");
    SimulationManager& simulation = level.GetSimulationManager();
    ASSERT_GT(simulation.ObjectCount(), 4);
    simulation.Object(0)->m_nAgentSize = 1000000000;
    simulation.Object(1)->m_nAgentSize = -128;
    simulation.Object(2)->m_nAgentSize = 503;
    simulation.Object(3)->m_uAgentReservedMask = 0x30000000u;
    ASSERT_TRUE(level.Save());
  }
  ASSERT_EQ(std::remove("Source.QVLM"), 0);
  const std::string bytes = ReadWhole("UserScenario.qvlm");

  DemoApplication app;
  ASSERT_TRUE(app.IsScenarioLoaded());
  const SimulationManager& simulation = app.GetLevel().GetSimulationManager();
  EXPECT_EQ(Unplaced(simulation), 3);
  const auto told = BoxesOf(boxes_, qv::kDamagedCaption);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].text, std::string("Scenario UserScenario.qvlm") + qv::kNotAsSavedText +
                              "\n1 unit reserves its cells with bits no reservation can mark (0x10000000): they are "
                              "left out.\n3 units could not be placed on the map and stay off it: "
                              "3 of a size no place on this map can hold (1000000000, -128, 503).\n" +
                              qv::kNotSavedOverText);
  EXPECT_EQ(simulation.Object(3)->m_uAgentReservedMask & ~ObjectMarks::kCountedBits, 0u);
  EXPECT_TRUE(qv::test::MapIsTerrainPlusMarks(*simulation.Map(), app.GetSceneManager()->GetTerrain()->GetEditGrid().Cells(),
                                              simulation));
  EXPECT_TRUE(app.SaveForQuit(true));
  EXPECT_TRUE(ReadWhole("UserScenario.qvlm") == bytes);
}

}  // namespace
}  // namespace qv::demo_test
