#pragma once
// The parts of a demonstration scene that the agent boxes work with: a simulation over a
// 32 x 32 grid with varied heights, a scene whose root has a terrain link first and a GUI
// link last, the scene manager's device-object list, box list and model list, and a ground
// of one height that notes where it was asked.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/agent_boxes.h"
#include "foundation/chunked_array.h"
#include "foundation/dyn_array.h"
#include "foundation/profiler.h"
#include "graphics/device_object.h"
#include "graphics/resources/grid_data.h"
#include "graphics/resources/model_library.h"
#include "graphics/scene_graph.h"
#include "graphics/sg_basic_nodes.h"
#include "graphics/sg_object_node.h"
#include "pathfinding/simulation/agent.h"
#include "pathfinding/simulation/simulation_manager.h"

namespace qv::agent_boxes_test {

constexpr int32_t kRows = 32;
constexpr int32_t kColumns = 32;

// The height byte of every cell.
inline uint32_t HeightOf(int32_t row, int32_t column) { return static_cast<uint32_t>(row * 7 + column) & 0xffu; }

struct GroundQuery {
  float x, z;
  int section;  // the profiler section current while the ground was asked
};

class FlatGround final : public BoxGround {
 public:
  explicit FlatGround(float height) : height_(height) {}
  float GetGroundHeight(float x, float z) const override {
    queries.push_back({x, z, Profiler::Instance().CurrentSection()});
    return height_;
  }
  float CellSize() const override { return 1.0f; }

  mutable std::vector<GroundQuery> queries;

 private:
  float height_;
};

class AgentBoxesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    grid_.NumRow = kRows;
    grid_.NumCol = kColumns;
    ASSERT_TRUE(grid_.AllocateCells());
    for (int32_t r = 0; r < kRows; ++r) {
      for (int32_t c = 0; c < kColumns; ++c) grid_.Cells()[r * kColumns + c] = HeightOf(r, c);
    }
    scene_ = std::make_unique<SceneGraph>(nullptr);
    SGCursor cursor;
    scene_->GetRootCursor(cursor);
    cursor.PrependChild();
    terrainNode_ = new SGGroupNode;
    cursor.SetNode(CountedPtr<SGNode>(terrainNode_));
    scene_->GetRootCursor(cursor);
    cursor.AppendChild();
    guiNode_ = new SGGroupNode;
    cursor.SetNode(CountedPtr<SGNode>(guiNode_));
  }

  // A new simulation object standing for a loaded one: its footprint, speed and target tile.
  Agent* AddObject(int32_t size, float velocity, int32_t row, int32_t column) {
    Agent* agent = simulation_.CreateAgent();
    agent->m_nAgentSize = size;
    agent->m_fAgentVelocity = velocity;
    agent->m_nTargetTile = row * kColumns + column;
    return agent;
  }
  // The simulation's map, as after a scenario load (every object occupies its target).
  void BindMap() { ASSERT_TRUE(simulation_.SetMap(kRows, kColumns, grid_.Cells(), nullptr)); }

  uint32_t MapCell(int32_t row, int32_t column) const {
    return simulation_.Map()->cells[row * kColumns + column];
  }

  // The nodes of the root's children, in order.
  std::vector<SGNode*> RootChildren() const {
    std::vector<SGNode*> out;
    for (SGLink* link = scene_->Root()->FirstChild(); link; link = link->Next()) out.push_back(link->Node());
    return out;
  }

  // Destroyed in reverse order: the box list, then the scene, then the device objects.
  SimulationManager simulation_;
  GridData grid_;
  DeviceObjectList objects_;
  ChunkedArray<CountedPtr<Model>> models_{32};
  std::unique_ptr<SceneGraph> scene_;
  DynArray<BoxNodePair> boxes_;
  SGNode* terrainNode_ = nullptr;  // held by its link
  SGNode* guiNode_ = nullptr;
};

}  // namespace qv::agent_boxes_test
