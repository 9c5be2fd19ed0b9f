/*
 * Converts between UTF-16 units and UTF-8 bytes, one unit at a time. DecodeOne turns a one-, two-
 * or three-byte sequence into one unit and reports how many bytes it used. Utf8ToUtf16 and
 * qv::Utf16LengthOfUtf8 both walk their input through DecodeOne, so the counted length matches
 * what is written. EncodedSize does the same job in the other direction for Utf8Length and
 * Utf16ToUtf8.
 */
#include "foundation/string_convert.h"

namespace {

constexpr char16_t kReplacement = 0xFFFD;

inline bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Decodes one unit at src[i] (i < bytes) and returns the bytes it used.
inline int DecodeOne(const unsigned char* src, int i, int bytes, char16_t& unit) {
  unsigned b = src[i];
  if (b < 0x80) {
    unit = static_cast<char16_t>(b);
    return 1;
  }
  if ((b & 0xE0) == 0xC0) {
    // A zero payload (C0 80 and the like) would be an overlong NUL.
    if ((b & 0x1F) != 0 && i + 1 < bytes && IsContinuation(src[i + 1])) {
      unit = static_cast<char16_t>(((b & 0x1F) << 6) | (src[i + 1] & 0x3F));
      return 2;
    }
    unit = kReplacement;
    return 1;
  }
  if ((b & 0xF0) == 0xE0) {
    // Refuses the overlong forms E0 80..9F: E0 A4 80 decodes to U+0900, while E0 80 80 yields
    // U+FFFD and uses one byte.
    if (i + 1 < bytes && IsContinuation(src[i + 1]) && ((src[i + 1] & 0x20) != 0 || (b & 0x1F) != 0)) {
      unsigned c = src[i + 1];
      if (i + 2 < bytes && IsContinuation(src[i + 2])) {
        unit = static_cast<char16_t>(((b & 0x0F) << 12) | ((c & 0x3F) << 6) | (src[i + 2] & 0x3F));
        return 3;
      }
      unit = kReplacement;
      // A valid lead and second byte without a third use two bytes for one U+FFFD.
      return 2;
    }
    unit = kReplacement;
    return 1;
  }
  // Four-byte leads and above, and a continuation byte on its own.
  unit = kReplacement;
  return 1;
}

inline int EncodedSize(char16_t unit) { return unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3; }

}  // namespace

int64_t Utf8Length(const char16_t* src, int units) {
  if (!src || units < 0) return 0;
  int64_t n = 0;
  for (int i = 0; i < units; ++i) n += EncodedSize(src[i]);
  return n;
}

int Utf16ToUtf8(const char16_t* src, int units, char* dst, int dstBytes) {
  if (!src || !dst || units < 0 || dstBytes < 1) return -2;
  int out = 0;
  for (int i = 0; i < units; ++i) {
    unsigned u = src[i];
    int size = EncodedSize(src[i]);
    // One byte always stays free for the NUL: with dstBytes 4, a three-byte unit fits at out 0 but
    // not at out 1. On -1, the bytes already written stay in dst with no terminator.
    if (out + size >= dstBytes) return -1;  // keep room for the terminator
    if (size == 1) {
      dst[out++] = static_cast<char>(u);
    } else if (size == 2) {
      dst[out++] = static_cast<char>(0xC0 | (u >> 6));
      dst[out++] = static_cast<char>(0x80 | (u & 0x3F));
    } else {
      dst[out++] = static_cast<char>(0xE0 | (u >> 12));
      dst[out++] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      dst[out++] = static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  dst[out] = 0;
  return out;
}

int Utf8ToUtf16(const char* src, int bytes, char16_t* dst, int dstUnits) {
  if (!src || !dst || bytes < 0 || dstUnits < 1) return -2;
  const auto* s = reinterpret_cast<const unsigned char*>(src);
  int out = 0;
  for (int i = 0; i < bytes;) {
    // Checks for room for this unit and the terminator together.
    if (out + 1 >= dstUnits) return -1;
    char16_t unit;
    i += DecodeOne(s, i, bytes, unit);
    dst[out++] = unit;
  }
  dst[out] = 0;
  return out;
}

namespace qv {

int64_t Utf16LengthOfUtf8(const char* src, int bytes) {
  if (!src || bytes < 0) return 0;
  const auto* s = reinterpret_cast<const unsigned char*>(src);
  int64_t n = 0;
  // n counts decoded units, so it moves once per DecodeOne call, whatever the bytes used.
  for (int i = 0; i < bytes; ++n) {
    char16_t unit;
    i += DecodeOne(s, i, bytes, unit);
  }
  return n;
}

}  // namespace qv
