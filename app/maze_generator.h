#pragma once
// The maze terrain: a random perfect maze carved on a coarse grid of maze cells, drawn as
// lines of text ("+", "-", "|" and spaces) and written into the grid as blocks of
// scale x scale cells, raised (max height >> 5) for wall characters and flat for spaces.
#include <cstdint>

#include "graphics/resources/grid_data.h"

namespace qv {

// Passage bits of a maze cell; a cell with any of them set is visited.
constexpr uint32_t kMazeNorth = 1;  // towards y - 1
constexpr uint32_t kMazeEast = 2;   // towards x + 1
constexpr uint32_t kMazeSouth = 4;  // towards y + 1
constexpr uint32_t kMazeWest = 8;   // towards x - 1

}  // namespace qv

// Carves passages into w x h zeroed maze cells (index y x w + x) from cell 0: a random walk to
// unvisited neighbours (north, east, south, west candidates, one picked by qv::Rand15() %
// count), stepping forward to the next visited cell when stuck, until every cell is joined.
// One cell, or w or h below 1: nothing.
void CarveMaze(uint32_t* cells, int32_t w, int32_t h);

namespace qv {

// Writes one text line into grid row `row`: each character covers `repeat` columns (stopping
// at the last column); spaces get height 0, other characters max height >> 5; other bits
// stay. Nothing for a row outside the grid.
void WriteMazeRow(GridData& grid, int32_t row, int32_t repeat, const char* text);

// Every height 0, then the maze of W = (NumCol / scale) / 2 - 1 by H = (NumRow / scale) / 2 - 1
// cells with its entrance (north of cell 0) and exit (south of the last cell), drawn from row
// and column 0 over (2H + 1) x scale rows and (2W + 1) x scale columns. False, and the grid
// unchanged, without cells, for a scale below 1, a grid too small for one maze cell (W or H
// below 1) or when the buffers cannot be allocated.
bool GenerateMaze(GridData& grid, int32_t scale);

}  // namespace qv
