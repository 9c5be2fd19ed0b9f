/*
 * Changes a string's text: appends, insertion, erasure, keeping a middle part, setting one unit,
 * ASCII case mapping, and printf formatting. The + operators copy the left side and Append the
 * right. Most changes validate positions first, then call MakeUnique for their length plus one
 * terminator in the encoding they need, and write into m_buffer, setting length last. A failed
 * MakeUnique ends the call before any write. FormatV instead takes buffers from StringPool itself
 * and reuses the current one only when it is unshared.
 */
#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <climits>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "foundation/shared_string.h"
#include "foundation/string_convert.h"

// Changes to a string. Each one asks MakeUnique for room for its result and
// terminator, so a shared buffer is never written.

namespace {

inline bool Is16(const StringBuffer* buffer) { return buffer->encoding == SharedString::kEncodingUtf16; }

inline bool IsAsciiChar(char c) {
  unsigned u = static_cast<unsigned char>(c);
  // Zero is refused because it would end the text early; a single byte of 0x80 or above is not
  // valid UTF-8 on its own.
  return u >= 1 && u <= 0x7F;
}

// True when text points into the buffer's text area, so that a change which
// reallocates would pull the text from under the caller.
inline bool PointsInto(const StringBuffer* buffer, const void* text) {
  if (!buffer) return false;
  auto p = reinterpret_cast<uintptr_t>(text);
  auto begin = reinterpret_cast<uintptr_t>(buffer->Text8());
  // capacity is in bytes, so this covers the whole text area of either encoding.
  return p >= begin && p < begin + buffer->capacity;
}

// Units from `from` through `from + 25` shift to `to`: 'q' (0x71) becomes 0x71 - 0x61 + 0x41 =
// 'Q'. UTF-16 units above that range are left as they are.
template <typename U>
void MapAscii(U* text, int len, unsigned from, unsigned to) {
  for (int i = 0; i < len; ++i) {
    unsigned u = static_cast<std::make_unsigned_t<U>>(text[i]);
    if (u >= from && u < from + 26) text[i] = static_cast<U>(u - from + to);
  }
}

}  // namespace

void SharedString::AppendUnits8(const char* text, int64_t count) {
  int64_t len = Length();
  // Callers come here only when this string is empty or 8-bit, so no conversion happens and len
  // stays valid after MakeUnique.
  if (!MakeUnique(len + count + 1, kEncoding8Bit)) return;
  char* dst = m_buffer->Text8();
  std::memcpy(dst + len, text, static_cast<size_t>(count));
  dst[len + count] = 0;
  m_buffer->length = static_cast<uint32_t>(len + count);
}

void SharedString::AppendUnits16(const char16_t* text, int64_t count) {
  int64_t len = Length();
  // When this string is 8-bit, its byte count sizes the request. Decoding never yields more units
  // than bytes, so the room is enough: "é" is 2 bytes but 1 unit.
  if (!MakeUnique(len + count + 1, kEncodingUtf16)) return;
  len = Length();  // decoding 8-bit text may have shortened it
  char16_t* dst = m_buffer->Text16();
  std::memcpy(dst + len, text, static_cast<size_t>(count) * 2);
  dst[len + count] = 0;
  m_buffer->length = static_cast<uint32_t>(len + count);
}

void SharedString::Append(char c) {
  if (!IsAsciiChar(c)) return;
  uint32_t encoding = Encoding();
  int len = Length();
  // int64_t keeps len + 2 from overflowing int. The current encoding is kept, so nothing is
  // converted.
  if (!MakeUnique(int64_t{len} + 2, encoding)) return;
  if (encoding == kEncodingUtf16) {
    m_buffer->Text16()[len] = static_cast<char16_t>(c);
    m_buffer->Text16()[len + 1] = 0;
  } else {
    m_buffer->Text8()[len] = c;
    m_buffer->Text8()[len + 1] = 0;
  }
  m_buffer->length = static_cast<uint32_t>(len + 1);
}

void SharedString::Append(const char* text) {
  if (!text || !*text) return;
  // MakeUnique may move or release the buffer that text lies in, so the text is copied into its
  // own string first.
  if (PointsInto(m_buffer, text)) {
    SharedString copy(text);
    Append(copy);
    return;
  }
  size_t bytes = std::strlen(text);
  // The converters take int sizes.
  if (bytes > static_cast<size_t>(INT_MAX)) return;
  if (m_buffer && Is16(m_buffer)) {
    int64_t len = Length();
    // Counting before MakeUnique lets the request be exact: len units, plus the decoded units,
    // plus the terminator.
    int64_t units = qv::Utf16LengthOfUtf8(text, static_cast<int>(bytes));
    if (!MakeUnique(len + units + 1, kEncodingUtf16)) return;
    // Room in units is half the byte capacity less the current text: a 64-byte buffer holding 10
    // units leaves 22.
    int room = static_cast<int>(std::min<int64_t>(m_buffer->capacity / 2 - len, INT_MAX));
    int written = Utf8ToUtf16(text, static_cast<int>(bytes), m_buffer->Text16() + len, room);
    // Length moves only on a positive count; after a negative return the old length stands.
    if (written > 0) m_buffer->length = static_cast<uint32_t>(len + written);
    return;
  }
  AppendUnits8(text, static_cast<int64_t>(bytes));
}

void SharedString::Append(const SharedString& other) {
  if (other.Length() == 0) return;
  // The copy holds its own reference, so the buffer being read survives the reallocation done by
  // MakeUnique.
  if (&other == this) {
    SharedString copy(other);
    Append(copy);
    return;
  }
  const StringBuffer* src = other.m_buffer;  // stays alive: other holds a reference
  if (!Is16(src)) {
    if (m_buffer && Is16(m_buffer)) {
      int64_t len = Length();
      // The other string's 8-bit text is decoded straight into this buffer; the other string keeps
      // its encoding.
      int64_t units = qv::Utf16LengthOfUtf8(src->Text8(), static_cast<int>(src->length));
      if (!MakeUnique(len + units + 1, kEncodingUtf16)) return;
      int room = static_cast<int>(std::min<int64_t>(m_buffer->capacity / 2 - len, INT_MAX));
      int written = Utf8ToUtf16(src->Text8(), static_cast<int>(src->length), m_buffer->Text16() + len, room);
      if (written > 0) m_buffer->length = static_cast<uint32_t>(len + written);
    } else {
      AppendUnits8(src->Text8(), src->length);
    }
    return;
  }
  // Either side UTF-16: the result is UTF-16 (MakeUnique converts this side).
  AppendUnits16(src->Text16(), src->length);
}

void SharedString::Insert(int position, char c) {
  if (!IsAsciiChar(c)) return;
  uint32_t encoding = Encoding();
  int len = Length();
  // Out-of-range positions clamp: on "ab", Insert(-5, 'x') gives "xab" and Insert(99, 'x') gives
  // "abx".
  int pos = std::clamp(position, 0, len);
  if (!MakeUnique(int64_t{len} + 2, encoding)) return;
  if (encoding == kEncodingUtf16) {
    char16_t* text = m_buffer->Text16();
    // The move covers the tail and its terminator: on "ab" at position 1, 'b' and the NUL shift up
    // one unit before 'x' fills the gap.
    std::memmove(text + pos + 1, text + pos, (static_cast<size_t>(len - pos) + 1) * 2);
    text[pos] = static_cast<char16_t>(c);
  } else {
    char* text = m_buffer->Text8();
    std::memmove(text + pos + 1, text + pos, static_cast<size_t>(len - pos) + 1);
    text[pos] = c;
  }
  m_buffer->length = static_cast<uint32_t>(len + 1);
}

void SharedString::Erase(int position, int count) {
  int len = Length();
  // A position outside the text or a count below 1 leaves the string as it is.
  if (position < 0 || position >= len || count < 1) return;
  // The count is clipped to the tail: on "abcde", Erase(3, 10) removes 2 units and leaves "abc".
  int n = static_cast<int>(std::min<int64_t>(count, int64_t{len} - position));
  if (!MakeUnique(int64_t{len} + 1, Encoding())) return;
  size_t unitSize = Is16(m_buffer) ? 2 : 1;
  // The text is addressed as bytes for both encodings, with offsets scaled by unitSize.
  char* text = m_buffer->Text8();
  // The tail moves down with its terminator.
  std::memmove(text + position * unitSize, text + (position + n) * unitSize,
               (static_cast<size_t>(len - position - n) + 1) * unitSize);
  m_buffer->length = static_cast<uint32_t>(len - n);
}

void SharedString::KeepMid(int position, int count) {
  int64_t len = Length();
  // A negative position counts as 0. A negative count, or one past the end, runs to the end: on
  // "abcdef", KeepMid(2, -1) keeps "cdef" and KeepMid(10, 1) empties the string.
  int64_t pos = std::max(position, 0);
  int64_t n = count;
  if (n < 0 || pos + n > len) n = len - pos;
  if (pos >= len || n < 1) {
    SetEmpty();
    return;
  }
  if (!MakeUnique(len + 1, Encoding())) return;
  size_t unitSize = Is16(m_buffer) ? 2 : 1;
  char* text = m_buffer->Text8();
  // The source and destination overlap, so memmove is needed.
  std::memmove(text, text + pos * unitSize, static_cast<size_t>(n) * unitSize);
  // The terminator is one whole unit of zero bytes.
  std::memset(text + n * unitSize, 0, unitSize);
  m_buffer->length = static_cast<uint32_t>(n);
}

char SharedString::SetAt(int index, char c) {
  int len = Length();
  if (index < 0 || index >= len) return 0;
  bool wide = Is16(m_buffer);
  if (wide && static_cast<unsigned char>(c) >= 0x80) return 0;
  // The encoding does not change, so index still refers to the same unit after MakeUnique.
  if (!MakeUnique(int64_t{len} + 1, m_buffer->encoding)) return 0;
  if (wide) {
    m_buffer->Text16()[index] = static_cast<char16_t>(c);
  } else {
    m_buffer->Text8()[index] = c;
  }
  return c;
}

void SharedString::ToUpper() {
  int len = Length();
  // An empty string returns without allocating.
  if (len == 0 || !MakeUnique(int64_t{len} + 1, Encoding())) return;
  if (Is16(m_buffer)) {
    MapAscii(m_buffer->Text16(), len, 'a', 'A');
  } else {
    MapAscii(m_buffer->Text8(), len, 'a', 'A');
  }
}

void SharedString::ToLower() {
  int len = Length();
  if (len == 0 || !MakeUnique(int64_t{len} + 1, Encoding())) return;
  if (Is16(m_buffer)) {
    MapAscii(m_buffer->Text16(), len, 'A', 'a');
  } else {
    MapAscii(m_buffer->Text8(), len, 'A', 'a');
  }
}

int SharedString::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = FormatV(format, args);
  va_end(args);
  return n;
}

int SharedString::FormatV(const char* format, va_list args) {
  if (!format) format = "";
  // Most results are short: try a stack buffer before the full-size one.
  char small[512];
  va_list first;
  // args is read again by the second vsnprintf, so the first call works on a copy.
  va_copy(first, args);
  int n = std::vsnprintf(small, sizeof small, format, first);
  va_end(first);
  const char* text = small;
  StringBuffer* large = nullptr;
  // vsnprintf returns the full length it wanted: a 600-character result gives 600, which exceeds
  // the 511 that fit, so formatting runs again into the large buffer. A negative result stays on
  // this path and is handled as n < 1.
  if (n >= static_cast<int>(sizeof small)) {
    large = StringPool::Allocate(kFormatBufferBytes, kEncoding8Bit);
    if (!large) return -1;
    n = std::vsnprintf(large->Text8(), kFormatBufferBytes, format, args);
    // The return value can exceed what was written; only 32767 characters are in the buffer.
    n = std::min(n, kFormatBufferBytes - 1);  // longer results are truncated
    text = large->Text8();
  }
  if (n < 1) {
    SetEmpty();
    ReleaseBuffer(large);
    return n;
  }
  // The buffer is reused only when it is 8-bit, unshared and has room for n plus the terminator: n
  // = 20 fits a 32-byte buffer with refCount 1.
  bool reuse = m_buffer && !Is16(m_buffer) && m_buffer->capacity > static_cast<uint32_t>(n) &&
               std::atomic_ref<uint32_t>(m_buffer->refCount).load(std::memory_order_acquire) <= 1;
  if (!reuse) {
    StringBuffer* fresh = StringPool::Allocate(static_cast<uint64_t>(n) + 1, kEncoding8Bit);
    if (!fresh) {
      ReleaseBuffer(large);
      return -1;
    }
    // The old buffer is released only after a new one is obtained, so a failed allocation leaves
    // the text as it was and returns -1.
    SetEmpty();
    m_buffer = fresh;
  }
  std::memcpy(m_buffer->Text8(), text, static_cast<size_t>(n));
  m_buffer->Text8()[n] = 0;
  m_buffer->length = static_cast<uint32_t>(n);
  ReleaseBuffer(large);
  return n;
}

SharedString operator+(const SharedString& left, const SharedString& right) {
  // result shares left's buffer until Append makes it unique, so left is never written.
  SharedString result(left);
  result.Append(right);
  return result;
}

SharedString operator+(const SharedString& left, const char* right) {
  SharedString result(left);
  result.Append(right);
  return result;
}

SharedString operator+(const char* left, const SharedString& right) {
  // The left text starts as an 8-bit string; if right is UTF-16, Append makes the result UTF-16.
  SharedString result(left);
  result.Append(right);
  return result;
}
