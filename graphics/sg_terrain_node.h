#pragma once
// The terrain's node: draws the terrain renderer and answers ray picks through the terrain
// geometry, recording the hit tile and point in the scene's pick results. The first ray pick
// also gives the geometry the scene its tile overlays go to.
#include "foundation/counted_object.h"
#include "graphics/scene_graph.h"

class TerrainRenderer;

class SGTerrainNode : public SGNode {
 public:
  explicit SGTerrainNode(CountedPtr<TerrainRenderer> terrain);
  // A geometry that still names the scene this node gave it forgets it: the scene goes with
  // its nodes, the terrain may live on.
  ~SGTerrainNode() override;

  int32_t GetType() const override;
  // The terrain's Render. True.
  bool RenderLeaf(SceneGraph& scene) override;
  // Takes part in picking only in terrain mode.
  bool PickEnter(SceneGraph& scene) override;
  // Gives the geometry this scene; for a ray request, the nearest tile under the ray: on a
  // hit, hit, hitPoint, hitRow, hitColumn and hitTile are set and the answer is true; a miss
  // (or a volume request) leaves them as they were.
  bool PickLeaf(SceneGraph& scene) override;
  bool PickLeave(SceneGraph& scene) override;

  TerrainRenderer* Terrain() const { return terrain_.Get(); }

 private:
  CountedPtr<TerrainRenderer> terrain_;
  SceneGraph* pickedScene_ = nullptr;
};
