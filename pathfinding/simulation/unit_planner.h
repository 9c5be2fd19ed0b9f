#pragma once
#include <cstdint>

#include "pathfinding/core/pathfinding_core.h"

class MapRegions;

// Told of every search a plan runs for an order, so that its owner can time the searches and
// file them in its path statistics.
class SearchLog {
 public:
  // Starts timing the next search.
  virtual void StartSearchClock() = 0;
  // Seconds since StartSearchClock.
  virtual double SearchClockSeconds() = 0;
  // A search that ran (visited: the cells it visited), or one answered without a search.
  virtual void FileSearch(bool success, int32_t pathNodes, double seconds, int32_t visited) = 0;

 protected:
  ~SearchLog() = default;
};

// How a unit's way is planned, whatever asks for it: an order's way, queued or in Internal
// Path Mode; a waiting unit's way round what holds its next cell; the walk to a place to
// rest; the place an order sends it to until its search is served. A plan is given how the
// unit walks and the limits of its searches, and answers a way (a path, the start first, in
// the array it is given) or a place. It reads the map bound to the core as the unit's owner
// marks it (the caller lifts the unit's own marks first), and the owner's map regions where
// they are ready.
class UnitPlanner {
 public:
  // How a unit steps: the footprint each step takes and the bits that block it. With
  // wayOut, a unit standing where that footprint is partly blocked first walks out one cell
  // wide, over cells free of outMask, to the nearest cells where it fits (a unit's own
  // searches do; its machine's walks, one cell wide already, need not).
  struct Walk {
    int32_t size;
    uint32_t mask;
    bool wayOut;
    uint32_t outMask;
  };
  // Where the unit itself may stand: its whole footprint free of mask. Walks narrower than
  // the unit (its machine's) keep to such places where they come to rest, and its detours
  // on a way found for that footprint keep to it at every cell.
  struct Fit {
    int32_t size;
    uint32_t mask;
  };
  // Where an order's way leads.
  enum class Way {
    kNone,     // nowhere: no way, or none but to where it stands
    kTarget,   // to the target
    kStandIn,  // to the place the regions name, the target being out of reach
    kNearest,  // to the reachable cell nearest the target, as a failed search names it
  };

  // regions and log may be null: searches and floods then find every answer, untimed.
  UnitPlanner(MapRegions* regions, SearchLog* log, SearchLimits limits)
      : regions_(regions), log_(log), limits_(limits) {}

  // An order's way from start to target into path: to the target; to the place the regions
  // name when they show it out of reach, found by a search of the way there only; or, when
  // that search or the target's fails, to the reachable cell nearest the target, which the
  // failed search names. So one failing search at most, whatever units do. Each search (and
  // the regions' answer for the target's) is told to the log.
  //
  // Regions not ready for the walk are not waited for: the target is searched for as without
  // them, but no longer than making them would take (kNumberingWorkPerSearchCell cells of
  // their work for each cell the search visits). A search cut there has them made at once,
  // and then they answer: an order costs at most about twice the regions' making more than
  // its answer, however far the search would have gone.
  Way FindWay(const Walk& walk, int32_t start, int32_t target, IntArray* path);
  // What a search costs for each cell it visits, in cells of a numbering's work (measured:
  // about 170 ns against 6 to 7).
  static constexpr int64_t kNumberingWorkPerSearchCell = 24;
  // One search of walk from start towards goal into path, walking out first where walk says
  // so; true when it reached goal. A failed search that saw everything the unit can reach
  // leaves the reachable cell nearest to `nearest` as the path's last cell.
  bool Search(const Walk& walk, int32_t start, int32_t goal, int32_t nearest, IntArray* path);
  // The place the regions name for a search of walk from start to target that cannot reach
  // it, or -1 (reachable, or they cannot tell). The start counts as a place to end at as the
  // search counts it: whatever lies there, unless the walk walks out of a blocked start first
  // (by ways the regions do not know).
  int32_t StandIn(const Walk& walk, int32_t start, int32_t target);
  // Where an order to target sends a unit until its search is served: the target when fit
  // takes it now, else the regions' place for walk (StandIn); -1 when they cannot tell.
  int32_t PlaceFor(const Walk& walk, const Fit& fit, int32_t start, int32_t target);
  // The cell nearest to target (by the path finder's distance) where fit is free, among
  // those walk (one cell wide) reaches from start, the start included, and the way there
  // into way (when it is not the start). The regions tell it (of equals, the one nearest to
  // the start); without them, a flood (of equals, the first reached). -1 when none is found.
  int32_t RestPlace(const Walk& walk, const Fit& fit, int32_t start, int32_t target, IntArray* way);
  // A way round what holds a walking unit's next cell: from the starts to the first of the
  // goals popped, the heuristic aiming at target, every cell taking fit too (size below 1:
  // the walk alone).
  bool Detour(const Walk& walk, const Fit& fit, const IntArray* starts, const IntArray* goals, int32_t target,
              IntArray* path);

  // The place the latest FindWay or failed Search named as where to go instead (the stand-in,
  // or the last cell of a failed search's result); -1 when none did.
  int32_t Fallback() const { return fallback_; }

 private:
  struct Sample {
    bool success = false;
    int32_t pathNodes = 0;
    double seconds = 0.0;
    int32_t visited = 0;
  };
  // Search under limits, timed, its figures into sample.
  bool TimedSearch(const Walk& walk, int32_t start, int32_t goal, int32_t nearest, SearchLimits limits,
                   IntArray* path, Sample* sample);
  // After a failed search whose result names the reachable cell nearest the target: the way
  // there (kNearest), or kNone.
  Way WayToNearest(const Walk& walk, int32_t start, IntArray* path);
  // Search under limits, walking out first where walk says so.
  bool Search(const Walk& walk, int32_t start, int32_t goal, int32_t nearest, SearchLimits limits, IntArray* path);
  void File(const Sample& sample);
  // The way out to the nearest cells where the walk's footprint fits, then the search from
  // them to goal, into path; true when goal was reached.
  bool SearchFromWayOut(const Walk& walk, int32_t start, int32_t goal, SearchLimits limits, IntArray* path);

  MapRegions* regions_;
  SearchLog* log_;
  SearchLimits limits_;
  int32_t fallback_ = -1;
};
