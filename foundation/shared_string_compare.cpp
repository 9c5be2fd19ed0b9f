/*
 * Compares strings for equality and order. Equals settles identical buffers and a missing buffer
 * before looking at text. Compare puts empty strings first, compares two 8-bit strings in place,
 * and reads any pair that involves UTF-16 through WStr on local copies. CompareUnits serves both
 * exact and ASCII-case-folded comparison. Collation goes to strcoll, or to wcscoll after Widen
 * copies the units into wchar_t.
 */
#include <cstring>
#include <cwchar>
#include <string>
#include <type_traits>

#include "foundation/shared_string.h"

// Equality and ordering. Mixed encodings meet in UTF-16: the 8-bit side is
// decoded from UTF-8 on a copy, so neither string changes.

namespace {

inline bool Is16(const StringBuffer* buffer) { return buffer->encoding == SharedString::kEncodingUtf16; }

inline bool FirstUnitIsNul(const StringBuffer* buffer) {
  // A buffer matches the empty string when its first unit is the terminator; the length field is
  // not read.
  return Is16(buffer) ? buffer->Text16()[0] == 0 : buffer->Text8()[0] == 0;
}

inline unsigned FoldAscii(unsigned u) { return (u >= 'A' && u <= 'Z') ? u + ('a' - 'A') : u; }

// NUL-terminated comparison of units as unsigned values.
template <typename U>
int CompareUnits(const U* a, const U* b, bool foldCase) {
  using Unsigned = std::make_unsigned_t<U>;
  for (;; ++a, ++b) {
    unsigned x = static_cast<Unsigned>(*a);
    unsigned y = static_cast<Unsigned>(*b);
    if (foldCase) {
      x = FoldAscii(x);
      y = FoldAscii(y);
    }
    // Units compare as unsigned values, so a byte 0xC3 sorts after 'z' (0x7A). With folding, 'A'
    // (0x41) becomes 0x61 and matches 'a', and '_' (0x5F) then sorts before it.
    if (x != y) return x < y ? -1 : 1;
    // x equals y here, so a zero means both texts ended together.
    if (x == 0) return 0;
  }
}

std::wstring Widen(const char16_t* text) {
  std::wstring out;
  // Each char16_t becomes one wchar_t, so a surrogate pair stays two separate units.
  for (; *text; ++text) out.push_back(static_cast<wchar_t>(*text));
  return out;
}

}  // namespace

bool SharedString::Equals(const SharedString& other) const {
  // Also covers two empty strings with no buffer.
  if (m_buffer == other.m_buffer) return true;
  if (!m_buffer) return FirstUnitIsNul(other.m_buffer);
  if (!other.m_buffer) return FirstUnitIsNul(m_buffer);
  if (m_buffer->encoding == other.m_buffer->encoding) {
    return Is16(m_buffer) ? CompareUnits(m_buffer->Text16(), other.m_buffer->Text16(), false) == 0
                          : std::strcmp(m_buffer->Text8(), other.m_buffer->Text8()) == 0;
  }
  // Exactly one side is UTF-16 here; the 8-bit side is copied so that WStr converts the copy and
  // not the caller's string.
  const SharedString& narrow = Is16(m_buffer) ? other : *this;
  const SharedString& wide = Is16(m_buffer) ? *this : other;
  SharedString widened(narrow);
  return CompareUnits(widened.WStr(), wide.m_buffer->Text16(), false) == 0;
}

bool SharedString::Equals(const char* text) const {
  if (!text) text = "";
  if (!m_buffer) return *text == 0;
  if (!Is16(m_buffer)) return std::strcmp(m_buffer->Text8(), text) == 0;
  SharedString widened(text);
  return CompareUnits(widened.WStr(), m_buffer->Text16(), false) == 0;
}

int SharedString::Compare(const SharedString& other, int mode) const {
  // An unknown mode reports the two strings as equal.
  if (mode != kCompareExact && mode != kCompareNoCase && mode != kCompareCollate) return 0;
  bool empty = Length() == 0;
  bool otherEmpty = other.Length() == 0;
  // For example, empty.Compare("a") gives -1 and "a".Compare(empty) gives 1.
  if (empty || otherEmpty) return empty == otherEmpty ? 0 : (empty ? -1 : 1);

  if (!Is16(m_buffer) && !Is16(other.m_buffer)) {
    const char* a = m_buffer->Text8();
    const char* b = other.m_buffer->Text8();
    if (mode == kCompareCollate) return std::strcoll(a, b);
    return CompareUnits(a, b, mode == kCompareNoCase);
  }
  SharedString left(*this);
  SharedString right(other);
  const char16_t* a = left.WStr();
  const char16_t* b = right.WStr();
  // wcscoll needs wchar_t text, which Widen supplies.
  if (mode == kCompareCollate) return std::wcscoll(Widen(a).c_str(), Widen(b).c_str());
  return CompareUnits(a, b, mode == kCompareNoCase);
}
