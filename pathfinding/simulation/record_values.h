#pragma once
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "foundation/datatree/checked_number.h"

// Checked conversions of numbers read from agent and command records.
namespace qv {

// A stored 32-bit word: its unsigned magnitude (how it is saved) or, as older files wrote
// signed fields, a negative value standing for the same bits. False (out unchanged) for
// NaN and anything outside -2^31 .. 2^32 - 1 after truncation.
inline bool StoredWordToUInt32(double value, uint32_t& out) {
  if (DoubleToUInt32(value, out)) return true;
  int32_t signedValue = 0;
  if (!DoubleToInt32(value, signedValue)) return false;
  out = static_cast<uint32_t>(signedValue);
  return true;
}

// A number a float can hold; NaN, infinities and magnitudes above FLT_MAX are refused.
inline bool StoredNumberToFloat(double value, float& out) {
  if (!(std::fabs(value) <= static_cast<double>(FLT_MAX))) return false;
  out = static_cast<float>(value);
  return true;
}

}  // namespace qv
