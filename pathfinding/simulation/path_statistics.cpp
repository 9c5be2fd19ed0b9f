#include "pathfinding/simulation/path_statistics.h"

PathStatistics::PathStatistics()
    : bands{{1, 15}, {16, 50}, {51, 100}, {101, 2000000000}, {0, 2000000000}} {}

void PathStatistics::AddSearch(int32_t pathNodes, double seconds, int32_t visitedNodes) {
  // The bands are disjoint today; the test stays per band so that overlapping ranges
  // would file a search in each of them.
  for (int b = 0; b < kPathStatsFailedBand; ++b) {
    PathStatsBand& band = bands[b];
    if (!band.Holds(pathNodes)) continue;
    band.AddPathNodes(pathNodes);
    band.AddTime(seconds);
    band.AddVisitedNodes(visitedNodes);
  }
}

void PathStatistics::AddFailedSearch(int32_t pathNodes, double seconds, int32_t visitedNodes) {
  PathStatsBand& band = bands[kPathStatsFailedBand];
  band.AddPathNodes(pathNodes);
  band.AddTime(seconds);
  band.AddVisitedNodes(visitedNodes);
}
