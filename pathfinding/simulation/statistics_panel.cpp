/*
 * Turns a PathStatistics record into the panel's 31 texts. FormatStatisticsCount truncates and
 * clamps counts, FormatStatisticsTime writes seconds as padded milliseconds, and
 * FormatPathStatistics walks the bands in order, filling one slot per control after the agent
 * count.
 */
#include "pathfinding/simulation/statistics_panel.h"

#include <climits>

namespace qv {

const char* const kStatisticsBandCaptions[kPathStatsBandCount] = {
    "Short Paths (up to 15 nodes)",     "Medium Paths (16 to 50 nodes)", "Long Paths (51 to 100 nodes)",
    "Extra Long Paths (over 100 nodes)", "Obstructed Destination",
};

SharedString FormatStatisticsCount(double value) {
  // Written so that NaN fails both tests and shows 0; a plain cast would be undefined.
  int n = 0;
  if (value >= 2147483647.0) {
    n = INT_MAX;
  } else if (value <= -2147483648.0) {
    n = INT_MIN;
  } else if (value > -2147483649.0 && value < 2147483648.0) {
    // Reached only for finite values inside the int range, so the cast truncates toward zero, e.g.
    // -3.7 gives -3.
    n = static_cast<int>(value);
  }
  SharedString text;
  text.Format("%d", n);
  return text;
}

SharedString FormatStatisticsTime(double seconds) {
  SharedString text(seconds * 1000.0, 5, '0');
  int point = 0;
  // Keeps the point and at most four digits after it: "1.23456" has its point at 1, so six
  // characters stay, "1.2345"; text without a point stays whole.
  if (text.Find('.', point)) text.KeepMid(0, point + 5);
  return text;
}

StatisticsPanelTexts FormatPathStatistics(const PathStatistics& statistics) {
  StatisticsPanelTexts texts;
  texts[0].controlId = kStatisticsAgentCountControl;
  texts[0].text.Format("Agent Count: %d", statistics.agentCount);
  int slot = 1;
  for (int b = 0; b < kPathStatsBandCount; ++b) {
    const PathStatsBand& band = statistics.bands[b];
    const bool failed = b == kPathStatsFailedBand;
    const SharedString values[kStatisticsControlsPerBand] = {
        failed ? SharedString("N/A") : FormatStatisticsCount(band.nodesInPath.average),
        FormatStatisticsCount(band.nodesVisited.average),
        FormatStatisticsTime(band.time.average),
        failed ? SharedString("N/A") : FormatStatisticsCount(band.nodesInPath.mostRecent),
        FormatStatisticsCount(band.nodesVisited.mostRecent),
        FormatStatisticsTime(band.time.mostRecent),
    };
    for (int k = 0; k < kStatisticsControlsPerBand; ++k, ++slot) {
      // Band 4, the failed band, gets controls 63 + 24 .. 68 + 24, that is 87 .. 92.
      texts[slot].controlId = kStatisticsFirstBandControl + kStatisticsControlsPerBand * b + k;
      texts[slot].text = values[k];
    }
  }
  return texts;
}

}  // namespace qv
