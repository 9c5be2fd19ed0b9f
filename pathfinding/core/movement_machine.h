#pragma once
#include <cstdint>

#include "pathfinding/core/pathfinding_core.h"

// Heading and length of one step between cells.
struct DirectionStep {
  float heading;     // atan2(-dRow, dColumn) on integers: the step (0, -1) has +pi
  int32_t distance;  // round(1000 x step length): 1000, 1414, 2000, 2236, 2828 inside the table
};

// The 5 x 5 table for steps of -2 .. 2 rows and columns (centre (0, 0)); longer steps,
// which only hand-made paths contain, get the same formula instead of a table read.
DirectionStep DirectionTable(int32_t dRow, int32_t dColumn);
