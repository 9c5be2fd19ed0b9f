// Scene-graph walks over many object nodes against a plain loop making the same node calls on
// a flat array: what the link walking itself costs. Update and render walk groups of 10 under
// group nodes; picking (which never enters a group) walks the nodes as direct children of the
// root, as the demonstration's boxes are.
#include <benchmark/benchmark.h>

#include <vector>

#include "graphics/camera.h"
#include "graphics/device_object.h"
#include "graphics/scene_graph.h"
#include "graphics/sg_basic_nodes.h"
#include "graphics/sg_object_node.h"

namespace {

// Every device hook of this node object returns true and does no work, so the benchmarks time the
// traversal and the visibility test. IsInVolume asks whether a sphere of radius 1 around the
// stored centre lies inside the given volume.
class Drawable : public DeviceObject {
 public:
  explicit Drawable(DeviceObjectList& list, D3DXVECTOR3 centre) : DeviceObject(list, false), centre_(centre) {}
  bool OnInit(qv::GraphicsHost*) override { return true; }
  bool OnCreateDevice(qv::GraphicsHost*) override { return true; }
  bool OnDestroyDevice(qv::GraphicsHost*) override { return true; }
  bool OnResetDevice(qv::GraphicsHost*) override { return true; }
  bool OnLostDevice(qv::GraphicsHost*) override { return true; }
  bool OnExit(qv::GraphicsHost*) override { return true; }
  bool Render(qv::GraphicsHost*) override { return true; }
  bool IsInVolume(const Frustum& volume) override { return volume.IsSphereInside(centre_, 1.0f); }

 private:
  D3DXVECTOR3 centre_;
};

struct Scene {
  // With grouped, a fresh group node is appended under the root at i = 0, 10, 20, …, so 2000
  // objects make 200 groups of 10. Without grouped, the root cursor is taken only once, at i = 0,
  // and every object sits directly under the root.
  Scene(int count, bool grouped) {
    camera.UpdateFrustum();
    graph.SetContext(nullptr, &camera);
    SGCursor cursor;
    for (int i = 0; i < count; ++i) {
      if (i == 0 || (grouped && i % 10 == 0)) {
        graph.GetRootCursor(cursor);
        if (grouped) {
          cursor.AppendChild();
          cursor.SetNode(CountedPtr<SGNode>(new SGGroupNode));
        }
      }
      // Half in front of the camera, half behind it.
      const float z = (i % 2) ? 20.0f : -20.0f;
      // x = i % 7 spreads the centres over 0 to 6, and z alternates with i, so the volume tests
      // give mixed answers.
      auto* object = new Drawable(objects, D3DXVECTOR3(static_cast<float>(i % 7), 0.0f, z));
      CountedPtr<SGNode> node(new SGObjectNode(CountedPtr<DeviceObject>(object)));
      if (i == 0 || (grouped && i % 10 == 0)) {
        cursor.AppendChild();
      } else {
        cursor.InsertSibling();
      }
      cursor.SetNode(node);
      // These are raw pointers for the flat loops. They are only used while the Scene, and so its
      // graph, is alive.
      nodes.push_back(node.Get());
    }
  }
  Camera camera;
  DeviceObjectList objects;
  // Members are destroyed in reverse order of declaration, so the graph goes before the object
  // list and the camera.
  SceneGraph graph{nullptr};
  std::vector<SGNode*> nodes;
};

void BM_UpdateWalk(benchmark::State& state) {
  Scene scene(static_cast<int>(state.range(0)), true);
  for (auto _ : state) benchmark::DoNotOptimize(scene.graph.Update());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_UpdateFlatLoop(benchmark::State& state) {
  Scene scene(static_cast<int>(state.range(0)), true);
  for (auto _ : state) {
    for (SGNode* node : scene.nodes) {
      const int32_t r = node->UpdateEnter(scene.graph);
      // This records the UpdateEnter result in flag bit 2, then makes the leaf and leave calls.
      // Only object nodes are in the vector, so no group node is visited and no links are
      // followed.
      if (r == 0) node->flags |= 2; else node->flags &= ~2u;
      node->UpdateLeaf(scene.graph);
      node->UpdateLeave(scene.graph);
    }
    // ClobberMemory keeps the flag writes from being optimised away between iterations.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_RenderWalk(benchmark::State& state) {
  Scene scene(static_cast<int>(state.range(0)), true);
  // One Update runs before the timed loop, so the render loop times Render alone on updated nodes.
  scene.graph.Update();
  for (auto _ : state) benchmark::DoNotOptimize(scene.graph.Render());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_VolumePickWalk(benchmark::State& state) {
  Scene scene(static_cast<int>(state.range(0)), false);
  Frustum volume;
  scene.camera.GetRectVolume(400, 300, 600, 500, volume);
  // Both pick benchmarks set the same volume and pick mode, so the walk and the flat loop test the
  // same state.
  scene.graph.SetPickVolume(volume);
  scene.graph.pickMode = SceneGraph::kPickObjects;
  for (auto _ : state) benchmark::DoNotOptimize(scene.graph.Pick(1, 4));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_VolumePickFlatLoop(benchmark::State& state) {
  Scene scene(static_cast<int>(state.range(0)), false);
  Frustum volume;
  scene.camera.GetRectVolume(400, 300, 600, 500, volume);
  scene.graph.SetPickVolume(volume);
  scene.graph.pickMode = SceneGraph::kPickObjects;
  for (auto _ : state) {
    for (SGNode* node : scene.nodes) {
      // Because && short-circuits, PickLeaf runs only when PickEnter succeeds. Bit 4 is set only
      // when both succeed, and PickLeave runs for every node.
      if (node->PickEnter(scene.graph) && node->PickLeaf(scene.graph)) node->flags |= 4; else node->flags &= ~4u;
      node->PickLeave(scene.graph);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Each benchmark runs at 2,000 and 20,000 nodes. The item count is iterations times nodes, so the
// rates compare per node.
BENCHMARK(BM_UpdateWalk)->Arg(2000)->Arg(20000);
BENCHMARK(BM_UpdateFlatLoop)->Arg(2000)->Arg(20000);
BENCHMARK(BM_RenderWalk)->Arg(2000)->Arg(20000);
BENCHMARK(BM_VolumePickWalk)->Arg(2000)->Arg(20000);
BENCHMARK(BM_VolumePickFlatLoop)->Arg(2000)->Arg(20000);

}  // namespace
