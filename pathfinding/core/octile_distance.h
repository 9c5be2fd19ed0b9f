#pragma once
#include <cstdint>

namespace qv::core {

// The path finder's diagonal step: the single-precision constant 1.4142, not the square
// root of two.
inline constexpr float kDiagonalStep = 1.4142f;

// The path finder's distance over a difference of rows and one of columns (either sign):
// straight steps for what the larger exceeds the smaller by, diagonal steps for the smaller.
// The sum is formed in double and rounded to f32, as the search forms its heuristic, so
// that whoever compares distances with it agrees with the search to the last bit.
inline float OctileDistance(int32_t rowDifference, int32_t columnDifference) {
  const int32_t dr = rowDifference < 0 ? -rowDifference : rowDifference;
  const int32_t dc = columnDifference < 0 ? -columnDifference : columnDifference;
  const int32_t high = dr > dc ? dr : dc;
  const int32_t low = dr > dc ? dc : dr;
  return static_cast<float>(static_cast<double>(high - low) +
                            static_cast<double>(kDiagonalStep) * static_cast<double>(low));
}

// The same between two cells of a map with that many columns (columns >= 1).
inline float OctileDistanceBetween(int32_t a, int32_t b, int32_t columns) {
  return OctileDistance(a / columns - b / columns, a % columns - b % columns);
}

}  // namespace qv::core
