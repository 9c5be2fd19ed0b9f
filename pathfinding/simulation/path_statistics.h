#pragma once
#include <cstdint>

namespace qv {

// A running figure: the latest sample and an average that is the plain mean of the
// first 999 samples and from then on moves by a thousandth of each difference.
struct RunningAverage {
  double mostRecent = 0.0;
  double average = 0.0;
  double weight = 1.0;

  void Add(double x) {
    mostRecent = x;
    average = ((weight - 1.0) * average + x) / weight;
    if (weight < 1000.0) weight += 1.0;
  }
};

}  // namespace qv

// Running figures of the path searches whose path length lies in [minimum, maximum].
struct PathStatsBand {
  int32_t minimum = 0;
  int32_t maximum = 0;
  qv::RunningAverage time;          // seconds
  qv::RunningAverage nodesInPath;
  qv::RunningAverage nodesVisited;

  PathStatsBand() = default;
  PathStatsBand(int32_t min, int32_t max) : minimum(min), maximum(max) {}

  void AddTime(double seconds) { time.Add(seconds); }
  void AddPathNodes(int32_t nodes) { nodesInPath.Add(nodes); }
  void AddVisitedNodes(int32_t nodes) { nodesVisited.Add(nodes); }
  bool Holds(int32_t pathNodes) const { return pathNodes >= minimum && pathNodes <= maximum; }
};

constexpr int kPathStatsBandCount = 5;
constexpr int kPathStatsFailedBand = 4;  // failed searches, whatever their length

// The figures of path searches in four bands of path length (1-15, 16-50, 51-100, 101
// and more) and one of failed searches, and the agent count. Copied by value.
struct PathStatistics {
  PathStatsBand bands[kPathStatsBandCount];
  int32_t agentCount = 0;

  PathStatistics();

  // A successful search: one sample into every band 0-3 whose range holds pathNodes.
  void AddSearch(int32_t pathNodes, double seconds, int32_t visitedNodes);
  // A failed search: one sample into band 4 (pathNodes is the partial result's length).
  void AddFailedSearch(int32_t pathNodes, double seconds, int32_t visitedNodes);
};
