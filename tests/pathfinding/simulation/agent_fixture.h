#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/counted_object.h"
#include "foundation/datatree/data_tree.h"
#include "foundation/datatree/data_tree_reader.h"
#include "pathfinding/core/pathfinding_core.h"
#include "pathfinding/simulation/agent.h"
#include "pathfinding/simulation/object_marks.h"

namespace qv::testing {

// Each test starts with the core unbound, the id counter at 1, and ends with its maps
// destroyed. Agents made with MakeAgent are held by counted handles and mark the latest map
// bound through its counted marks, as the simulation manager's objects mark its map.
class AgentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qv::ResetPathfindingCore();
    qv::ResetAgentIdCounter(1);
  }
  void TearDown() override {
    agents_.clear();
    marks_.clear();
    qv::ResetPathfindingCore();
    for (Grid2D* map : maps_) DestroyGrid2D(map);
    qv::ResetAgentIdCounter(1);
  }

  // A rows x columns map of free cells, bound to the core.
  Grid2D* BindMap(int32_t rows, int32_t columns) {
    Grid2D* map = CreateGrid2D(rows, columns);
    EXPECT_NE(map, nullptr);
    for (int64_t i = 0; i < int64_t{rows} * columns; ++i) map->cells[i] = 0;
    maps_.push_back(map);
    EXPECT_EQ(SetMap(map), 1);
    marks_.push_back(std::make_unique<ObjectMarks>());
    EXPECT_TRUE(marks_.back()->Bind(map, map->cells));
    for (CountedPtr<Agent>& agent : agents_) {
      if (!agent->Marks()) agent->JoinMarks(marks_.back().get());
    }
    return map;
  }

  Agent* MakeAgent() {
    agents_.push_back(CountedPtr<Agent>::Create());
    if (!marks_.empty()) agents_.back()->JoinMarks(marks_.back().get());
    return agents_.back().Get();
  }
  ObjectMarks& Marks() { return *marks_.back(); }

  static int32_t Cell(const Grid2D* map, int32_t row, int32_t column) { return row * map->columns + column; }
  static uint32_t Word(const Grid2D* map, int32_t row, int32_t column) { return map->cells[Cell(map, row, column)]; }

  std::vector<Grid2D*> maps_;
  std::vector<std::unique_ptr<ObjectMarks>> marks_;
  std::vector<CountedPtr<Agent>> agents_;
};

// A saved tree, read back in place.
class SavedTree {
 public:
  explicit SavedTree(DataTree& tree) {
    EXPECT_TRUE(qv::SaveDataTreeToBuffer(tree, bytes_));
    reader_ = new DataTreeReader(bytes_.data(), bytes_.size());
  }
  ~SavedTree() { delete reader_; }
  SavedTree(const SavedTree&) = delete;
  SavedTree& operator=(const SavedTree&) = delete;

  DataTreeReader& Reader() { return *reader_; }
  double Number(const char* path) {
    double value = -12345.0;
    EXPECT_TRUE(reader_->GetNumber(path, value)) << path;
    return value;
  }
  bool Has(const char* path) {
    qv::DataEntry entry;
    return reader_->FindEntry(path, entry);
  }

 private:
  std::vector<uint8_t> bytes_;
  DataTreeReader* reader_ = nullptr;
};

}  // namespace qv::testing
