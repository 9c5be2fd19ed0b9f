#pragma once
#include <cstdint>

// UTF-16 <-> UTF-8 conversion of the string type. Each UTF-16 unit is encoded
// by itself (surrogates give three bytes each); the decoder yields U+FFFD for
// a byte it cannot use and never produces units above U+FFFF.
//
// Return values: the units written (terminator not counted), -1 when the
// result and its terminator would not fit the destination, -2 on bad
// arguments (null pointers, negative sizes).

// Bytes that Utf16ToUtf8 produces for `units` units, terminator not counted.
int64_t Utf8Length(const char16_t* src, int units);

// Writes the UTF-8 form of `units` units and a NUL into dst (dstBytes bytes).
int Utf16ToUtf8(const char16_t* src, int units, char* dst, int dstBytes);

// Writes the UTF-16 form of `bytes` bytes and a NUL unit into dst (dstUnits units).
int Utf8ToUtf16(const char* src, int bytes, char16_t* dst, int dstUnits);

namespace qv {
// Units that Utf8ToUtf16 produces for `bytes` bytes, terminator not counted.
int64_t Utf16LengthOfUtf8(const char* src, int bytes);
}  // namespace qv
