// The simulation's overlay interface reaching the terrain: every call lands on the terrain
// geometry's overlay operations, and a detached adapter does nothing.
#include <gtest/gtest.h>

#include <vector>

#include "graphics/scene_manager.h"
#include "graphics/sg_switch_node.h"
#include "graphics/terrain_overlay_target.h"
#include "graphics/terrain_renderer.h"
#include "tests/graphics/terrain_test_support.h"

namespace qv::terrain_test {
namespace {

// The adapter is driven only through its TileOverlayTarget base, so each call is checked by its
// effect on the scene graph's overlay switch node.
TEST(TerrainOverlayTargetTest, TheSimulationsOverlaysLandOnTheTerrain) {
  CountedPtr<SceneManager> scene = CountedPtr<SceneManager>::Create();
  SGSwitchNode& overlays = *scene->GetSceneGraph().OverlaySwitch();
  CountedPtr<TerrainRenderer> terrain(new TerrainRenderer(scene->GetDeviceObjects(), false));
  // A 4 x 4 grid of height-0 cells with a built mesh, tied to the scene graph so that overlays
  // have a switch node to land on.
  SetGrid(terrain->GetEditGrid(), std::vector<std::vector<uint32_t>>(4, std::vector<uint32_t>(4, Cell(0))));
  ASSERT_TRUE(terrain->GetEditGrid().BuildMesh());
  terrain->GetEditGrid().SetSceneGraph(&scene->GetSceneGraph());

  CountedPtr<TileOverlayTarget> target(new TerrainOverlayTarget(terrain));
  const int32_t path[] = {0, 1, 5};
  // Three cell indices (0, 1 and 5) with their count and a colour; each overlay call adds one
  // child to the switch, two in all after the next call.
  target->AddTileListOverlay(path, 3, 0xff00ff00u);
  std::vector<uint32_t> cells(16, 0x80000000u);
  target->AddMaskedTileOverlay(cells.data(), 5, 1, 0x80000000u, 0xffff0000u);
  ASSERT_EQ(overlays.ChildCount(), 2);
  // Stepping from no selection picks the first overlay, so the answer and the switch's selection
  // are both 0.
  EXPECT_EQ(target->NextTileOverlay(), 0);
  EXPECT_EQ(overlays.Selected(), 0);
  // Clearing removes every child and resets the selection to -1.
  target->ClearTileOverlays();
  EXPECT_EQ(overlays.ChildCount(), 0);
  EXPECT_EQ(overlays.Selected(), -1);

  // The adapter keeps the terrain alive; detached, it does nothing.
  auto* adapter = static_cast<TerrainOverlayTarget*>(target.Get());
  EXPECT_EQ(adapter->Terrain(), terrain.Get());
  // Once detached, the adapter holds no terrain, so each call below has no effect, NextTileOverlay
  // answers -1 and the switch stays empty.
  adapter->Detach();
  EXPECT_EQ(adapter->Terrain(), nullptr);
  target->AddTileListOverlay(path, 3, 0xff00ff00u);
  target->AddMaskedTileOverlay(cells.data(), 5, 1, 0x80000000u, 0xffff0000u);
  target->ClearTileOverlays();
  EXPECT_EQ(target->NextTileOverlay(), -1);
  EXPECT_EQ(overlays.ChildCount(), 0);
}

// The terrain is owned by the device list and by the adapter's counted pointer; the local pointer
// goes at the end of the block.
TEST(TerrainOverlayTargetTest, TheAdapterHoldsTheTerrainAfterTheListLetsItGo) {
  DeviceObjectList list;
  CountedPtr<TileOverlayTarget> target;
  {
    CountedPtr<TerrainRenderer> terrain(new TerrainRenderer(list, false));
    target = CountedPtr<TileOverlayTarget>(new TerrainOverlayTarget(terrain));
  }
  // Clearing the list drops its reference, leaving the adapter's as the only one, hence the count
  // of 1 below.
  list.Clear();
  // Still alive and answering (no scene: nothing to select).
  EXPECT_EQ(target->NextTileOverlay(), -1);
  EXPECT_EQ(static_cast<TerrainOverlayTarget*>(target.Get())->Terrain()->ReferenceCount(), 1u);
}

}  // namespace
}  // namespace qv::terrain_test
