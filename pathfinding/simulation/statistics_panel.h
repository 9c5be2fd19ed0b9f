#pragma once
#include <array>

#include "foundation/shared_string.h"
#include "pathfinding/simulation/path_statistics.h"

// The texts of the path statistics panel, made from a PathStatistics record without any
// GUI: the caller hands each (control id, text) pair to its dialog.
namespace qv {

struct StatisticsPanelText {
  int controlId = 0;
  SharedString text;
};

constexpr int kStatisticsAgentCountControl = 62;  // "Agent Count: %d"
constexpr int kStatisticsFirstBandControl = 63;   // band b uses 63 + 6b .. 68 + 6b
constexpr int kStatisticsControlsPerBand = 6;
constexpr int kStatisticsPanelTextCount = 1 + kPathStatsBandCount * kStatisticsControlsPerBand;  // 31

using StatisticsPanelTexts = std::array<StatisticsPanelText, kStatisticsPanelTextCount>;

// The row captions the dialog shows beside bands 0 .. 4.
extern const char* const kStatisticsBandCaptions[kPathStatsBandCount];

// "%d" of the value truncated toward zero; values beyond the int range show its limit,
// NaN shows 0.
SharedString FormatStatisticsCount(double value);

// A time in seconds as milliseconds: "%1.10g" of seconds x 1000.0 padded on the left with
// '0' to 5 characters, then cut after the point and at most four decimals (0.00123456 s
// shows 1.2345, 0.0125 s 012.5, 0.0 s 00000).
SharedString FormatStatisticsTime(double seconds);

// The 31 texts in control order: 62 the agent count, then for each band the averages of
// nodes in path, nodes visited and time, then the most recent values of the same three.
// The failed-search band (controls 87 .. 92) shows "N/A" for both path lengths.
StatisticsPanelTexts FormatPathStatistics(const PathStatistics& statistics);

}  // namespace qv
