#include "pathfinding/simulation/unit_planner.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "foundation/profiler.h"
#include "pathfinding/core/core_state.h"
#include "pathfinding/core/octile_distance.h"
#include "pathfinding/simulation/cell_flood.h"
#include "pathfinding/simulation/map_regions.h"

namespace {

struct IntArrayDeleter {
  void operator()(IntArray* array) const { DestroyIntArray(array); }
};
using OwnedIntArray = std::unique_ptr<IntArray, IntArrayDeleter>;

// Floods reach every cell of the map they may: where a unit comes to rest does not depend on
// any search limit.
int32_t WholeMapCells(const Grid2D& map) {
  const int64_t cells = int64_t{map.rows} * map.columns;
  return cells > INT32_MAX ? INT32_MAX : static_cast<int32_t>(cells);
}

}  // namespace

UnitPlanner::Way UnitPlanner::FindWay(const Walk& walk, int32_t start, int32_t target, IntArray* path) {
  qv::ProfileScope scope(Profiler::kPathFinder);
  Sample sample;
  const int64_t workLeft = regions_ ? regions_->WorkLeft(walk.size, walk.mask) : 0;
  if (workLeft > 0) {
    const int64_t cap = std::max<int64_t>(1, workLeft / kNumberingWorkPerSearchCell);
    const SearchLimits capped = {static_cast<int32_t>(std::min<int64_t>(cap, limits_.visitedCells)), limits_.depth};
    const bool found = TimedSearch(walk, start, target, target, capped, path, &sample);
    // Done before the cap: the answer as without the regions (a failed search saw everything
    // the unit can reach).
    if (found || sample.visited < capped.visitedCells) {
      File(sample);
      return found ? Way::kTarget : WayToNearest(walk, start, path);
    }
    // Cut: a try, not the order's search, which follows with the regions made.
    regions_->Prepare(walk.size, walk.mask, std::numeric_limits<int64_t>::max());
    fallback_ = -1;
  }
  if (log_) log_->StartSearchClock();
  const int32_t standIn = StandIn(walk, start, target);
  // The target's failed search, answered without one: its result is the stand-in.
  const Sample answer{false, 1, log_ ? log_->SearchClockSeconds() : 0.0, 0};
  if (standIn >= 0 && standIn == start) {
    // Already the nearest place it can reach.
    fallback_ = standIn;
    File(answer);
    path->count = 0;
    return Way::kNone;
  }
  if (standIn >= 0) {
    // Only the way there is searched. Should units wall the place in after all, the search
    // has seen everything the unit can reach, and its result is the cell nearest the target.
    if (TimedSearch(walk, start, standIn, target, limits_, path, &sample)) {
      fallback_ = standIn;
      File(answer);
      File(sample);
      return Way::kStandIn;
    }
  } else if (TimedSearch(walk, start, target, target, limits_, path, &sample)) {
    File(sample);
    return Way::kTarget;
  }
  File(sample);
  return WayToNearest(walk, start, path);
}

UnitPlanner::Way UnitPlanner::WayToNearest(const Walk& walk, int32_t start, IntArray* path) {
  // Only the failed search's result names a place: without one there is none to go to.
  if (path->count == 0) return Way::kNone;
  const int32_t nearest = fallback_;
  Sample sample;
  const bool found = TimedSearch(walk, start, nearest, nearest, limits_, path, &sample);
  File(sample);
  return found ? Way::kNearest : Way::kNone;
}

bool UnitPlanner::TimedSearch(const Walk& walk, int32_t start, int32_t goal, int32_t nearest, SearchLimits limits,
                              IntArray* path, Sample* sample) {
  int32_t searchesBefore = 0;
  GetSearchStats(&searchesBefore, nullptr, nullptr, nullptr);
  if (log_) log_->StartSearchClock();
  const bool found = Search(walk, start, goal, nearest, limits, path);
  sample->seconds = log_ ? log_->SearchClockSeconds() : 0.0;
  int32_t searchesAfter = 0;
  int32_t visited = 0;
  GetSearchStats(&searchesAfter, nullptr, nullptr, &visited);
  // A goal outside the map is refused without a search: no cells were visited.
  sample->visited = searchesAfter == searchesBefore ? 0 : visited;
  sample->success = found;
  sample->pathNodes = path->count;
  return found;
}

void UnitPlanner::File(const Sample& sample) {
  if (log_) log_->FileSearch(sample.success, sample.pathNodes, sample.seconds, sample.visited);
}

bool UnitPlanner::Search(const Walk& walk, int32_t start, int32_t goal, int32_t nearest, IntArray* path) {
  return Search(walk, start, goal, nearest, limits_, path);
}

bool UnitPlanner::Search(const Walk& walk, int32_t start, int32_t goal, int32_t nearest, SearchLimits limits,
                         IntArray* path) {
  bool found = FindPathFor({walk.size, walk.mask, &start, 1, nullptr, goal, nearest, 0, 0, limits}, path) != 0;
  // Searches never test the start's footprint, but every step must fit the whole footprint:
  // standing partly on blocked cells, the unit first walks out one cell wide.
  if (!found && walk.wayOut && !IsFootprintFree(start, static_cast<uint32_t>(walk.size), walk.mask)) {
    found = SearchFromWayOut(walk, start, goal, limits, path);
  }
  if (!found && path->count > 0) fallback_ = path->data[path->count - 1];
  return found;
}

bool UnitPlanner::SearchFromWayOut(const Walk& walk, int32_t start, int32_t goal, SearchLimits limits,
                                   IntArray* path) {
  const Grid2D* map = qv::core::MovementMap();
  if (!map) return false;
  // The ways out: to the nearest cells whose whole footprint is free (the exits), going on
  // past no exit.
  const uint32_t size = static_cast<uint32_t>(walk.size);
  OwnedIntArray exits(CreateIntArray(0));
  bool full = !exits;
  CellFlood& flood = CellFlood::Shared();
  const bool ran = !full && flood.Run(*map, walk.outMask, start, WholeMapCells(*map), [&](int32_t cell) {
    if (cell == start || !IsFootprintFree(cell, size, walk.mask)) return true;
    full = full || !IntArrayPush(exits.get(), cell);
    return false;
  });
  if (!ran || full || exits->count == 0) return false;
  // From every exit at once: the search takes the one that leads to the goal. A failed
  // search leaves its partial result, whose last cell is the fallback.
  if (!FindPathFor({walk.size, walk.mask, exits->data, exits->count, nullptr, goal, -1, 0, 0, limits}, path)) {
    return false;
  }
  return path->count > 0 && flood.PrependTo(path->data[0], path);
}

int32_t UnitPlanner::StandIn(const Walk& walk, int32_t start, int32_t target) {
  if (!regions_) return -1;
  return regions_->StandIn({walk.size, walk.mask, start, target, !walk.wayOut});
}

int32_t UnitPlanner::PlaceFor(const Walk& walk, const Fit& fit, int32_t start, int32_t target) {
  if (IsFootprintFree(target, static_cast<uint32_t>(fit.size), fit.mask)) return target;
  return StandIn(walk, start, target);
}

int32_t UnitPlanner::RestPlace(const Walk& walk, const Fit& fit, int32_t start, int32_t target, IntArray* way) {
  const Grid2D* map = qv::core::MovementMap();
  if (!map || target < 0 || int64_t{target} >= int64_t{map->rows} * map->columns) return -1;
  way->count = 0;
  // The regions of the walk know every cell it reaches, without visiting them; a search then
  // finds the way (the walk's mask holds no unit's mark, so there is one). Where they cannot
  // tell, the flood below finds it.
  if (regions_ && !(walk.mask & MapRegions::kPassingBits)) {
    const int32_t best = regions_->NearestFit(walk.size, walk.mask, fit.size, fit.mask, start, target);
    if (best == start) return best;
    if (best >= 0 && FindPathFor({walk.size, walk.mask, &start, 1, nullptr, best, -1, 0, 0, limits_}, way)) return best;
  }
  int32_t best = -1;
  float bestDistance = 0.0f;
  CellFlood& flood = CellFlood::Shared();
  const bool ran = flood.Run(*map, walk.mask, start, WholeMapCells(*map), [&](int32_t cell) {
    if (IsFootprintFree(cell, static_cast<uint32_t>(fit.size), fit.mask)) {
      const float distance = qv::core::OctileDistanceBetween(cell, target, map->columns);
      if (best < 0 || distance < bestDistance) {
        best = cell;
        bestDistance = distance;
      }
    }
    return true;
  });
  if (!ran || best < 0) return -1;
  if (best == start) return start;
  way->count = 0;
  if (!IntArrayPush(way, best) || !flood.PrependTo(best, way)) return -1;
  return best;
}

bool UnitPlanner::Detour(const Walk& walk, const Fit& fit, const IntArray* starts, const IntArray* goals,
                         int32_t target, IntArray* path) {
  return FindPathFor({walk.size, walk.mask, starts->data, starts->count, goals, target, -1, fit.size, fit.mask, limits_},
                     path) != 0;
}
