#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pathfinding/core/core_memory.h"
#include "pathfinding/core/pathfinding_core.h"

namespace qv::testing {

// Every test starts and ends with the core in its start-up state, so test order does
// not matter. Maps made through MakeMap are destroyed at the end.
class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qv::core::SetAllocationFailureAfter(-1);
    qv::ResetPathfindingCore();
  }
  void TearDown() override {
    qv::core::SetAllocationFailureAfter(-1);
    qv::ResetPathfindingCore();
    for (Grid2D* map : maps_) DestroyGrid2D(map);
    for (IntArray* array : arrays_) DestroyIntArray(array);
  }

  // A rows x columns map with every cell set to fill.
  Grid2D* MakeMap(int32_t rows, int32_t columns, uint32_t fill = 0) {
    Grid2D* map = CreateGrid2D(rows, columns);
    EXPECT_NE(map, nullptr);
    for (int64_t i = 0; i < int64_t{rows} * columns; ++i) map->cells[i] = fill;
    maps_.push_back(map);
    return map;
  }
  // A map drawn as text rows: '#' is obstruction 0x20000000, anything else free.
  Grid2D* MakeMap(const std::vector<const char*>& rows) {
    const int32_t columns = static_cast<int32_t>(std::char_traits<char>::length(rows[0]));
    Grid2D* map = MakeMap(static_cast<int32_t>(rows.size()), columns);
    for (size_t r = 0; r < rows.size(); ++r) {
      for (int32_t c = 0; c < columns; ++c) map->cells[r * columns + c] = rows[r][c] == '#' ? 0x20000000u : 0u;
    }
    return map;
  }
  IntArray* MakeArray(std::initializer_list<int32_t> values = {}) {
    IntArray* array = CreateIntArray(0);
    for (int32_t v : values) IntArrayPush(array, v);
    arrays_.push_back(array);
    return array;
  }
  static std::vector<int32_t> Cells(const IntArray* array) {
    return std::vector<int32_t>(array->data, array->data + array->count);
  }

  std::vector<Grid2D*> maps_;
  std::vector<IntArray*> arrays_;
};

}  // namespace qv::testing
