/*
 * Checks how the statistics panel turns numbers into text. Times in seconds become millisecond
 * strings that are cut to four decimals and padded to five characters. Counts truncate toward zero
 * and clamp to the int range. FormatPathStatistics turns a PathStatistics record into 31 texts for
 * controls 62 to 92: the agent count, then five bands of six cells. Each band shows its averages
 * first and its most recent values second, and the failed band shows N/A for path lengths.
 */
#include "pathfinding/simulation/statistics_panel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// Goes through CStr so EXPECT_EQ compares the characters, not two pointers.
std::string Text(const SharedString& s) { return s.CStr(); }

TEST(StatisticsPanelTime, MillisecondTextsCutAfterFourDecimals) {
  struct Case {
    double seconds;
    const char* text;
  };
  // Worked values: 0.00123456 s is 1.23456 ms, cut to "1.2345". 0.0125 s is 12.5 ms, padded to
  // "012.5". 0.001 s is 1 ms, whole, so it becomes "00001".
  const Case cases[] = {
      {0.00123456, "1.2345"},  // cut, not rounded
      {0.0125, "012.5"},       // padded on the left to five characters
      {0.0, "00000"},          // no point: stays whole
      {0.001, "00001"},
      {0.25, "00250"},
      {1.5, "01500"},
      {0.123456789, "123.4567"},
      {12.0, "12000"},
      {0.0000123, "0.0123"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Text(qv::FormatStatisticsTime(c.seconds)), c.text) << c.seconds;
  }
}

TEST(StatisticsPanelCount, TruncatesAndSaturates) {
  // 14.99 truncates to 14 and -0.5 to 0. 1e12 and infinity clamp to the int maximum, -1e12 clamps
  // to the minimum, and NaN gives 0.
  EXPECT_EQ(Text(qv::FormatStatisticsCount(14.99)), "14");
  EXPECT_EQ(Text(qv::FormatStatisticsCount(0.0)), "0");
  EXPECT_EQ(Text(qv::FormatStatisticsCount(-0.5)), "0");
  EXPECT_EQ(Text(qv::FormatStatisticsCount(1e12)), "2147483647");
  EXPECT_EQ(Text(qv::FormatStatisticsCount(-1e12)), "-2147483648");
  EXPECT_EQ(Text(qv::FormatStatisticsCount(std::nan(""))), "0");
  EXPECT_EQ(Text(qv::FormatStatisticsCount(std::numeric_limits<double>::infinity())), "2147483647");
}

TEST(StatisticsPanel, ControlIdsInOrderAndAgentCount) {
  PathStatistics stats;
  stats.agentCount = 7;
  const qv::StatisticsPanelTexts texts = qv::FormatPathStatistics(stats);
  // One agent-count text plus five bands of six cells, numbered without gaps from control 62.
  ASSERT_EQ(texts.size(), 31u);
  for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(texts[i].controlId, 62 + static_cast<int>(i));
  EXPECT_EQ(Text(texts[0].text), "Agent Count: 7");
}

TEST(StatisticsPanel, BandCellsAveragesThenMostRecent) {
  PathStatistics stats;
  stats.AddSearch(10, 0.002, 40);   // band 0
  // Band 0 first cell is the average of 10 and 12, which is 11. The second is the average of 40
  // and 61, which is 50.5 and is shown truncated as 50. The third is the average of 2 ms and 4 ms,
  // shown as "00003". Cells 4 to 6 repeat the last search: 12, 61 and 4 ms.
  stats.AddSearch(12, 0.004, 61);   // band 0: averages 11, 50.5, 0.003
  stats.AddSearch(60, 0.0125, 900); // band 2
  const qv::StatisticsPanelTexts texts = qv::FormatPathStatistics(stats);
  // Band 0: controls 63 .. 68.
  EXPECT_EQ(Text(texts[1].text), "11");
  EXPECT_EQ(Text(texts[2].text), "50");
  EXPECT_EQ(Text(texts[3].text), "00003");
  EXPECT_EQ(Text(texts[4].text), "12");
  EXPECT_EQ(Text(texts[5].text), "61");
  EXPECT_EQ(Text(texts[6].text), "00004");
  // Band 1 untouched: zeros.
  EXPECT_EQ(texts[7].controlId, 69);
  // A band with no searches shows "0" for counts and "00000" for times.
  EXPECT_EQ(Text(texts[7].text), "0");
  EXPECT_EQ(Text(texts[9].text), "00000");
  // Band 2: controls 75 .. 80.
  EXPECT_EQ(texts[13].controlId, 75);
  EXPECT_EQ(Text(texts[13].text), "60");
  EXPECT_EQ(Text(texts[14].text), "900");
  // With a single search in the band, the average and the most recent value are equal, so 12.5 ms
  // appears in both time cells, 15 and 18.
  EXPECT_EQ(Text(texts[15].text), "012.5");
  EXPECT_EQ(Text(texts[18].text), "012.5");
}

TEST(StatisticsPanel, FailedBandShowsNotApplicableForPathLengths) {
  PathStatistics stats;
  // Failed searches go to band 4 whatever their first argument is (33 or 0). Their path-length
  // cells read N/A, while the other two cells still show 16000 and 1.2345 ms.
  stats.AddFailedSearch(33, 0.00123456, 16000);
  stats.AddFailedSearch(0, 0.00123456, 16000);
  const qv::StatisticsPanelTexts texts = qv::FormatPathStatistics(stats);
  // Band 4: controls 87 .. 92.
  EXPECT_EQ(texts[25].controlId, 87);
  EXPECT_EQ(texts[30].controlId, 92);
  EXPECT_EQ(Text(texts[25].text), "N/A");
  EXPECT_EQ(Text(texts[26].text), "16000");
  EXPECT_EQ(Text(texts[27].text), "1.2345");
  EXPECT_EQ(Text(texts[28].text), "N/A");
  EXPECT_EQ(Text(texts[29].text), "16000");
  EXPECT_EQ(Text(texts[30].text), "1.2345");
}

TEST(StatisticsPanel, BandCaptions) {
  // Captions are indexed by band, in the same order as the cell groups.
  EXPECT_STREQ(qv::kStatisticsBandCaptions[0], "Short Paths (up to 15 nodes)");
  EXPECT_STREQ(qv::kStatisticsBandCaptions[4], "Obstructed Destination");
}

}  // namespace
