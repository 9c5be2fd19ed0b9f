#pragma once
#include <cstdint>

// Checked conversions of stored numbers (always doubles in a tagged data file)
// to the integer fields of the section readers. A file is outside input: a NaN
// or a value whose truncation does not fit would be undefined behaviour in a
// plain cast, so these fail instead and leave the output unchanged.
namespace qv {

// Truncates toward zero; true when the result fits in int32_t.
inline bool DoubleToInt32(double value, int32_t& out) {
  // Written so that NaN fails both comparisons.
  if (!(value > -2147483649.0 && value < 2147483648.0)) return false;
  out = static_cast<int32_t>(value);
  return true;
}

// Truncates toward zero; true when the result fits in uint32_t. Masks stored
// as numbers may exceed 2^31 (0xb0000000 = 2952790016).
inline bool DoubleToUInt32(double value, uint32_t& out) {
  if (!(value > -1.0 && value < 4294967296.0)) return false;
  out = static_cast<uint32_t>(value);
  return true;
}

}  // namespace qv
