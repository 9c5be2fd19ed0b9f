/*
 * Checks per-band search statistics: a new PathStatistics holds five bands of path-length limits,
 * each with fresh running averages for time, path nodes and visited nodes. AddSearch files a found
 * path only into the band whose limits hold its node count, and AddFailedSearch files into the
 * failed band. The expected numbers fit average += (sample - average) / weight, with weight
 * starting at 1 and growing by one per sample up to 1000. That gives the plain mean at first and a
 * fixed thousandth step later.
 */
#include "pathfinding/simulation/path_statistics.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace {

static_assert(std::is_trivially_copyable_v<PathStatistics>, "the record is copied by value");

void ExpectFresh(const qv::RunningAverage& figure) {
  EXPECT_EQ(figure.mostRecent, 0.0);
  EXPECT_EQ(figure.average, 0.0);
  EXPECT_EQ(figure.weight, 1.0);
}

TEST(PathStatistics, NewRecordHasTheFiveBandsAndNoAgents) {
  const PathStatistics stats;
  // The fifth band spans 0 to 2000000000 yet takes no found paths; only failed searches land
  // there.
  const int32_t expected[kPathStatsBandCount][2] = {{1, 15}, {16, 50}, {51, 100}, {101, 2000000000}, {0, 2000000000}};
  for (int b = 0; b < kPathStatsBandCount; ++b) {
    EXPECT_EQ(stats.bands[b].minimum, expected[b][0]) << b;
    EXPECT_EQ(stats.bands[b].maximum, expected[b][1]) << b;
    ExpectFresh(stats.bands[b].time);
    ExpectFresh(stats.bands[b].nodesInPath);
    ExpectFresh(stats.bands[b].nodesVisited);
  }
  EXPECT_EQ(stats.agentCount, 0);
}

TEST(RunningAverage, FirstSamplesGiveThePlainMean) {
  qv::RunningAverage figure;
  figure.Add(0.002);
  EXPECT_DOUBLE_EQ(figure.average, 0.002);
  EXPECT_EQ(figure.weight, 2.0);
  figure.Add(0.004);
  // 0.002 + (0.004 - 0.002) / 2 = 0.003, with weight 2 before the step.
  EXPECT_DOUBLE_EQ(figure.average, 0.003);
  EXPECT_DOUBLE_EQ(figure.mostRecent, 0.004);
  EXPECT_EQ(figure.weight, 3.0);
}

TEST(RunningAverage, WeightStopsAtOneThousand) {
  qv::RunningAverage figure;
  double sum = 0.0;
  for (int i = 1; i <= 999; ++i) {
    figure.Add(i);
    sum += i;
  }
  EXPECT_EQ(figure.weight, 1000.0);
  EXPECT_NEAR(figure.average, sum / 999.0, 1e-9);  // 500
  const double before = figure.average;
  // With weight at 1000, a sample 1000 above the average moves it by exactly 1.
  figure.Add(before + 1000.0);  // from here each sample moves it by a thousandth
  EXPECT_EQ(figure.weight, 1000.0);
  EXPECT_NEAR(figure.average, before + 1.0, 1e-9);
  figure.Add(0.0);
  EXPECT_EQ(figure.weight, 1000.0);
}

TEST(PathStatistics, SearchIsFiledInTheBandOfItsPathLengthOnly) {
  struct Case {
    int32_t pathNodes;
    int band;  // -1: no band
  };
  // Lengths of 0 and below fit no found-path band, and 2000000000 goes to band 3 even though the
  // fifth band's limits also hold it.
  const Case cases[] = {{1, 0},   {15, 0},  {16, 1},  {50, 1},         {51, 2},  {100, 2},
                        {101, 3}, {5000, 3}, {2000000000, 3}, {0, -1}, {-4, -1}};
  for (const Case& c : cases) {
    PathStatistics stats;
    stats.AddSearch(c.pathNodes, 0.5, 77);
    for (int b = 0; b < kPathStatsBandCount; ++b) {
      const PathStatsBand& band = stats.bands[b];
      if (b == c.band) {
        EXPECT_EQ(band.nodesInPath.mostRecent, c.pathNodes) << c.pathNodes;
        EXPECT_EQ(band.time.mostRecent, 0.5) << c.pathNodes;
        EXPECT_EQ(band.nodesVisited.mostRecent, 77.0) << c.pathNodes;
        // Weight 2 shows that exactly one sample reached the band.
        EXPECT_EQ(band.time.weight, 2.0) << c.pathNodes;
      } else {
        EXPECT_EQ(band.time.weight, 1.0) << "path " << c.pathNodes << " in band " << b;
        EXPECT_EQ(band.nodesInPath.weight, 1.0);
        EXPECT_EQ(band.nodesVisited.weight, 1.0);
      }
    }
  }
}

TEST(PathStatistics, FailedSearchesGoToTheFifthBandWhateverTheirLength) {
  PathStatistics stats;
  // Length 0 would fit no band as a found path, but a failed search is filed in the fifth band
  // regardless.
  stats.AddFailedSearch(0, 0.001, 16000);
  stats.AddFailedSearch(20, 0.003, 10);
  const PathStatsBand& failed = stats.bands[kPathStatsFailedBand];
  EXPECT_DOUBLE_EQ(failed.time.average, 0.002);
  EXPECT_EQ(failed.nodesInPath.mostRecent, 20.0);
  // (16000 + 10) / 2 = 8005, the same plain mean as for time.
  EXPECT_EQ(failed.nodesVisited.average, 8005.0);
  for (int b = 0; b < kPathStatsFailedBand; ++b) EXPECT_EQ(stats.bands[b].time.weight, 1.0) << b;
}

}  // namespace
