/*
 * Holds the core's process-wide tile mask grid, path finder and bound map, and exposes them
 * through plain functions returning int status. SetMap binds a checked grid to the path finder,
 * the tile mask grid and the movement side together, and any failure unbinds all of them.
 * DestroyGrid2D unbinds whatever still refers to a grid before freeing it. The footprint, search
 * and stats functions forward to the two singletons, and ResetPathfindingCore returns everything
 * to its startup state.
 */
#include "pathfinding/core/core_state.h"

#include <limits>

#include "pathfinding/core/core_memory.h"

namespace {

// Built before the program's entry, in this order: the tile mask grid, then the path
// finder with its open heap of 1024 entries.
TileMaskGrid g_tileMaskGrid;
PathFinder g_pathFinder;
// Null until SetMap succeeds, and cleared again by UnbindAll.
Grid2D* g_coreMap = nullptr;

// Cell indices travel as i32, and the search limits are cell count + 1.
constexpr int64_t kMaxCells = std::numeric_limits<int32_t>::max() - 1;

// The product is taken in 64 bits so that a 50000 x 50000 grid (2.5e9 cells) is refused rather
// than wrapping past the i32 cell indices.
bool IsWellFormed(const Grid2D* map) {
  return map && map->rows >= 1 && map->columns >= 1 && map->cells &&
         static_cast<int64_t>(map->rows) * map->columns <= kMaxCells;
}

// Clears every binding at once, so no part keeps pointing at a map the others have let go.
void UnbindAll() {
  g_tileMaskGrid.Unbind();
  g_pathFinder.Unbind();
  qv::core::UnbindMovementMap();
  g_coreMap = nullptr;
}

}  // namespace

namespace qv::core {
TileMaskGrid& CoreTileMaskGrid() { return g_tileMaskGrid; }
PathFinder& CorePathFinder() { return g_pathFinder; }
Grid2D* CoreMap() { return g_coreMap; }
}  // namespace qv::core

Grid2D* CreateGrid2D(int32_t rows, int32_t columns) {
  // The same size limit as IsWellFormed, so any grid made here can be passed to SetMap. Cells are
  // not cleared.
  if (rows < 1 || columns < 1 || static_cast<int64_t>(rows) * columns > kMaxCells) return nullptr;
  Grid2D* map = static_cast<Grid2D*>(qv::core::Allocate(sizeof(Grid2D)));
  if (!map) return nullptr;
  map->cells = static_cast<uint32_t*>(
      qv::core::Allocate(static_cast<size_t>(static_cast<int64_t>(rows) * columns) * sizeof(uint32_t)));
  // The record is freed when its cells cannot be had, so a null result leaves nothing allocated.
  if (!map->cells) {
    qv::core::Free(map);
    return nullptr;
  }
  map->rows = rows;
  map->columns = columns;
  return map;
}

int DestroyGrid2D(Grid2D* map) {
  // A null map is accepted and reports 1, like a successful destroy.
  if (!map) return 1;
  // Never stay bound to freed cells.
  if (map == g_coreMap || map == g_tileMaskGrid.BoundMap() || map == g_pathFinder.BoundMap()) UnbindAll();
  // Checked on its own because SetMovementMap can bind a map apart from SetMap.
  if (map == qv::core::MovementMap()) qv::core::UnbindMovementMap();
  qv::core::Free(map->cells);
  qv::core::Free(map);
  return 1;
}

int SetMap(Grid2D* map) {
  if (!IsWellFormed(map)) return 0;
  // If the path finder binds but the tile mask grid fails, the path finder would stay on the new
  // map. Everything is therefore unbound, including any earlier map.
  if (!g_pathFinder.Bind(map) || !g_tileMaskGrid.Bind(map)) {
    UnbindAll();
    return 0;
  }
  // SetMovementMap applies the same row, column and cell-count checks that IsWellFormed has just
  // passed, so its result is not needed here.
  SetMovementMap(map);
  g_coreMap = map;
  return 1;
}

int IsFootprintFree(int32_t cell, uint32_t size, uint32_t mask) { return g_tileMaskGrid.IsFree(cell, size, mask); }

int OccupyFootprint(int32_t cell, uint32_t size, uint32_t bits, uint32_t ownerId) {
  return g_tileMaskGrid.Occupy(cell, size, bits, ownerId);
}

int VacateFootprint(int32_t cell, uint32_t size, uint32_t keepMask, uint32_t /*ownerId*/) {
  return g_tileMaskGrid.Vacate(cell, size, keepMask);
}

int HoldFootprint(int32_t cell, uint32_t size, uint32_t bits) { return g_tileMaskGrid.Hold(cell, size, bits); }

int ReleaseFootprint(int32_t cell, uint32_t size, uint32_t bits) { return g_tileMaskGrid.Release(cell, size, bits); }

int SetFootprintBits(int32_t cell, uint32_t size, uint32_t bits) { return g_tileMaskGrid.SetBits(cell, size, bits); }

int ClearFootprintBits(int32_t cell, uint32_t size, uint32_t keepMask) {
  return g_tileMaskGrid.ClearBits(cell, size, keepMask);
}

int GetSearchLimits(int32_t* visitedLimit, int32_t* depthLimit) {
  g_pathFinder.GetLimits(visitedLimit, depthLimit);
  return 1;
}

int SetSearchLimits(int32_t visitedLimit, int32_t depthLimit) {
  g_pathFinder.SetLimits(visitedLimit, depthLimit);
  return 1;
}

int FindPath(int32_t size, uint32_t mask, int32_t start, int32_t target, IntArray* path) {
  return g_pathFinder.SearchPath(size, mask, start, target, path);
}

int FindPathMulti(int32_t size, uint32_t mask, const IntArray* starts, const IntArray* goals, int32_t target,
                  IntArray* path) {
  return g_pathFinder.SearchPath(size, mask, starts, goals, target, path);
}

int FindPathFor(const PathQuery& query, IntArray* path) { return g_pathFinder.Search(query, path); }

SearchLimits WholeMapLimits(const Grid2D& map) {
  // Limits of cell count + 1 let a search cover every cell; a 3 x 4 map gives 13 for both limits.
  // The cap to the i32 maximum only applies to grids larger than IsWellFormed allows.
  const int64_t whole = int64_t{map.rows} * map.columns + 1;
  const int32_t limit = whole > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                                   : static_cast<int32_t>(whole);
  return {limit, limit};
}

int GetSearchStats(int32_t* searchesMade, int32_t* lastSuccess, int32_t* lastPathLength, int32_t* cellsVisited) {
  g_pathFinder.GetStats(searchesMade, lastSuccess, lastPathLength, cellsVisited);
  return 1;
}

namespace qv {

void ResetPathfindingCore() {
  // Unbinding first means no part refers to a map while the grid and the finder give back their
  // storage.
  UnbindAll();
  g_tileMaskGrid.Release();
  g_pathFinder.ResetToStartup();
  qv::core::ReleaseMovementScratch();
}

}  // namespace qv
