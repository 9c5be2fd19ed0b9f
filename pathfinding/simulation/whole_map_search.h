#pragma once
#include <cstdint>

#include "pathfinding/core/core_state.h"
#include "pathfinding/core/pathfinding_core.h"

// Lifts the visited-cell limit to the bound map's whole size while it lives (when lift is
// true). The limit may bound what a search costs, never where a unit that cannot reach its
// target comes to rest: a search it cut short ends anywhere on its way, and only one that saw
// every cell it can reach knows the nearest.
class WholeMapSearch {
 public:
  explicit WholeMapSearch(bool lift = true) {
    if (!lift) return;
    GetSearchLimits(&visited_, &depth_);
    const Grid2D* map = qv::core::CoreMap();
    if (!map) return;
    const int64_t whole = int64_t{map->rows} * map->columns + 1;
    if (visited_ >= whole || whole > INT32_MAX) return;
    SetSearchLimits(static_cast<int32_t>(whole), depth_);
    lifted_ = true;
  }
  ~WholeMapSearch() {
    if (lifted_) SetSearchLimits(visited_, depth_);
  }
  WholeMapSearch(const WholeMapSearch&) = delete;
  WholeMapSearch& operator=(const WholeMapSearch&) = delete;
  // The limit was below the map's size and is lifted now.
  bool Lifted() const { return lifted_; }

 private:
  int32_t visited_ = 0;
  int32_t depth_ = 0;
  bool lifted_ = false;
};
