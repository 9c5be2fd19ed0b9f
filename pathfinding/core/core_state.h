#pragma once
#include "pathfinding/core/path_finder.h"
#include "pathfinding/core/tile_mask_grid.h"

// The process-wide parts of the core, for its own files and for tests.
namespace qv::core {

TileMaskGrid& CoreTileMaskGrid();
PathFinder& CorePathFinder();
// The map bound by the last successful SetMap (null when unbound).
Grid2D* CoreMap();

// Movement side (movement_machine.cpp).
Grid2D* MovementMap();
void UnbindMovementMap();
void ReleaseMovementScratch();

}  // namespace qv::core
