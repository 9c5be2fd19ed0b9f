/*
 * Wraps a terrain renderer for the traversal: drawing goes to its Render and picking goes to its
 * edit grid's tile test. The last scene handed to the grid is remembered so the destructor can
 * undo that link.
 */
#include "graphics/sg_terrain_node.h"

#include "graphics/terrain_geometry.h"
#include "graphics/terrain_renderer.h"

SGTerrainNode::SGTerrainNode(CountedPtr<TerrainRenderer> terrain) : terrain_(std::move(terrain)) {}

SGTerrainNode::~SGTerrainNode() {
  if (!terrain_ || !pickedScene_) return;
  TerrainGeometry& geometry = terrain_->GetEditGrid();
  if (geometry.GetSceneGraph() == pickedScene_) geometry.SetSceneGraph(nullptr);
}

int32_t SGTerrainNode::GetType() const { return kTypeTerrain; }

bool SGTerrainNode::RenderLeaf(SceneGraph& scene) {
  if (terrain_) terrain_->Render(scene.Application());
  return true;
}

bool SGTerrainNode::PickEnter(SceneGraph& scene) { return (scene.pickMode & SceneGraph::kPickTerrain) != 0; }

bool SGTerrainNode::PickLeaf(SceneGraph& scene) {
  if (!terrain_) return false;
  TerrainGeometry& geometry = terrain_->GetEditGrid();
  // The scene is handed to the grid before the request kind is checked, so volume requests set it
  // too.
  geometry.SetSceneGraph(&scene);
  pickedScene_ = &scene;
  if (scene.pickKind != SceneGraph::kPickRay) return false;
  D3DXVECTOR3 point;
  int32_t row = 0;
  int32_t column = 0;
  if (!geometry.PickTile(scene.rayStart, scene.rayEnd, &point, &row, &column)) return false;
  scene.hit = true;
  scene.hitPoint = point;
  scene.hitRow = row;
  scene.hitColumn = column;
  // Tiles are numbered row-major: row 2, column 5 on a grid with NumCol 10 gives tile 25.
  scene.hitTile = row * geometry.NumCol + column;
  return true;
}

bool SGTerrainNode::PickLeave(SceneGraph&) { return true; }
