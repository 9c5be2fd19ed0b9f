/*
 * Keeps each string as a pointer to a reference-counted pool buffer of 8-bit or UTF-16 units plus
 * a terminator; a null pointer means empty. Copies share a buffer by raising its count, and
 * ReleaseBuffer lowers it and recycles the buffer at the last holder. CStr and WStr convert in
 * place through ConvertTo and MakeUnique when the other encoding is asked for. MakeUnique is also
 * the step that gives a writer its own buffer with enough room before any change.
 */
#include "foundation/shared_string.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "foundation/string_convert.h"

// Construction, assignment, reading and the buffer management that every
// change goes through. Edits live in shared_string_edit.cpp, comparison in
// shared_string_compare.cpp.

namespace {

// WStr returns this for a null buffer, so callers always get a terminated text.
const char16_t kEmptyWide[1] = {0};

inline void AddRef(StringBuffer* buffer) {
  // The caller already holds a reference, so the increment needs no ordering with other memory.
  std::atomic_ref<uint32_t>(buffer->refCount).fetch_add(1, std::memory_order_relaxed);
}

inline bool IsUnshared(const StringBuffer* buffer) {
  // A count of 0 or 1 means only this holder sees the buffer, so it may be written in place.
  return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(buffer->refCount)).load(std::memory_order_acquire) <= 1;
}

inline bool Is16(const StringBuffer* buffer) { return buffer->encoding == SharedString::kEncodingUtf16; }

// A new buffer holding a copy of `count` units of the given encoding.
StringBuffer* NewBuffer(const void* units, int64_t count, uint32_t encoding) {
  uint64_t unitSize = encoding == SharedString::kEncodingUtf16 ? 2 : 1;
  // Room for count units plus one terminator unit: 3 UTF-16 units take 8 bytes.
  StringBuffer* buffer = StringPool::Allocate((static_cast<uint64_t>(count) + 1) * unitSize, encoding);
  if (!buffer) return nullptr;
  std::memcpy(buffer->Text8(), units, static_cast<size_t>(count * unitSize));
  std::memset(buffer->Text8() + count * unitSize, 0, unitSize);
  buffer->length = static_cast<uint32_t>(count);
  return buffer;
}

// Number text, then the fill character at the front up to the minimum width.
StringBuffer* NewPaddedNumber(const char* digits, int minWidth, char fill) {
  int64_t len = static_cast<int64_t>(std::strlen(digits));
  unsigned char f = static_cast<unsigned char>(fill);
  // Pads only with a fill from 1 to 127, and only when the digits are shorter than minWidth.
  // Example: "42" with width 5 and '0' gives "00042", while a fill of 0 pads nothing.
  int64_t pad = (f >= 1 && f <= 0x7F && minWidth > len) ? minWidth - len : 0;
  StringBuffer* buffer = StringPool::Allocate(static_cast<uint64_t>(pad + len + 1), SharedString::kEncoding8Bit);
  if (!buffer) return nullptr;
  char* text = buffer->Text8();
  std::memset(text, fill, static_cast<size_t>(pad));
  // len + 1 copies the digits' terminator too.
  std::memcpy(text + pad, digits, static_cast<size_t>(len + 1));
  buffer->length = static_cast<uint32_t>(pad + len);
  return buffer;
}

template <typename U>
int ParseInt(const U* s, int len) {
  auto isDigit = [](unsigned u) { return u >= '0' && u <= '9'; };
  // Units are read unsigned, so an 8-bit byte above 127 compares as a code and not as a negative
  // number.
  auto unit = [s](int i) { return static_cast<unsigned>(static_cast<std::make_unsigned_t<U>>(s[i])); };
  int i = 0;
  while (i < len && unit(i) == ' ') ++i;
  while (i < len && !isDigit(unit(i)) && unit(i) != '-' && unit(i) != '+') ++i;
  bool negative = false;
  if (i < len && unit(i) == '-') {
    negative = true;
    ++i;
  } else if (i < len && unit(i) == '+') {
    ++i;
  }
  // Unsigned so that overlong digit runs wrap instead of overflowing.
  uint32_t value = 0;
  for (; i < len && isDigit(unit(i)); ++i) value = value * 10u + (unit(i) - '0');
  // Negation happens in unsigned arithmetic before the cast back: "-2147483648" gives INT_MIN.
  return static_cast<int>(negative ? 0u - value : value);
}

}  // namespace

void SharedString::ReleaseBuffer(StringBuffer* buffer) {
  if (!buffer) return;
  // A count of 1 means this is the only holder, so nobody can copy it
  // meanwhile: the locked decrement is skipped.
  std::atomic_ref<uint32_t> count(buffer->refCount);
  // Otherwise fetch_sub returns the count before the decrement, so a previous count of 1 means
  // this was the last holder.
  if (count.load(std::memory_order_acquire) <= 1 || count.fetch_sub(1, std::memory_order_acq_rel) <= 1) {
    StringPool::Recycle(buffer);
  }
}

SharedString::SharedString(const SharedString& other) noexcept : m_buffer(other.m_buffer) {
  if (m_buffer) AddRef(m_buffer);
}

SharedString::SharedString(const char* text) : m_buffer(nullptr) {
  if (text) m_buffer = NewBuffer(text, static_cast<int64_t>(std::strlen(text)), kEncoding8Bit);
}

SharedString::SharedString(const char* text, int count) : m_buffer(nullptr) {
  // strnlen stops at an embedded terminator, so the copy takes at most count bytes and never runs
  // past a NUL.
  if (text && count > 0) m_buffer = NewBuffer(text, static_cast<int64_t>(strnlen(text, count)), kEncoding8Bit);
}

SharedString::SharedString(const char16_t* text) : m_buffer(nullptr) {
  if (!text) return;
  int64_t len = 0;
  while (text[len]) ++len;
  m_buffer = NewBuffer(text, len, kEncodingUtf16);
}

SharedString::SharedString(char c) : m_buffer(NewBuffer(&c, 1, kEncoding8Bit)) {}

SharedString::SharedString(int value, int minWidth, char fill) : m_buffer(nullptr) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%d", value);
  m_buffer = NewPaddedNumber(digits, minWidth, fill);
}

SharedString::SharedString(double value, int minWidth, char fill) : m_buffer(nullptr) {
  char digits[64];
  // %1.10g keeps up to ten significant digits: 0.1 prints "0.1" and 1e20 prints "1e+20".
  std::snprintf(digits, sizeof digits, "%1.10g", value);
  m_buffer = NewPaddedNumber(digits, minWidth, fill);
}

SharedString& SharedString::operator=(const SharedString& other) noexcept {
  if (m_buffer != other.m_buffer) {
    if (other.m_buffer) AddRef(other.m_buffer);
    ReleaseBuffer(m_buffer);
    m_buffer = other.m_buffer;
  }
  return *this;
}

SharedString& SharedString::operator=(SharedString&& other) noexcept {
  if (this != &other) {
    // The moved-from string is left empty with a null buffer.
    ReleaseBuffer(m_buffer);
    m_buffer = other.m_buffer;
    other.m_buffer = nullptr;
  }
  return *this;
}

SharedString& SharedString::operator=(const char* text) {
  if (!text) {
    SetEmpty();
    return *this;
  }
  size_t len = std::strlen(text);
  // The buffer is reused only when unshared, 8-bit and with capacity above len, which leaves room
  // for the terminator. Otherwise the new buffer is built before the old one is released, since
  // text may point into it.
  if (m_buffer && IsUnshared(m_buffer) && !Is16(m_buffer) && m_buffer->capacity > len) {
    // memmove: the text may be a tail of this very buffer.
    std::memmove(m_buffer->Text8(), text, len + 1);
    m_buffer->length = static_cast<uint32_t>(len);
    return *this;
  }
  StringBuffer* fresh = NewBuffer(text, static_cast<int64_t>(len), kEncoding8Bit);
  ReleaseBuffer(m_buffer);
  m_buffer = fresh;
  return *this;
}

void SharedString::SetEmpty() {
  ReleaseBuffer(m_buffer);
  m_buffer = nullptr;
}

char SharedString::CharAt(int index) const {
  if (index < 0 || index >= Length()) return 0;
  if (!Is16(m_buffer)) return m_buffer->Text8()[index];
  // Only the low byte counts: 0x0041 and 0x0141 both give 'A', and a low byte of 0x80 or more
  // gives 0xFF.
  unsigned low = m_buffer->Text16()[index] & 0xFFu;
  return static_cast<char>(low >= 0x80 ? 0xFF : low);
}

const char* SharedString::CStr() const {
  // The conversion to 8-bit happens in place, which is why this const method casts const away. A
  // later WStr converts it back.
  if (m_buffer && Is16(m_buffer)) const_cast<SharedString*>(this)->ConvertTo(kEncoding8Bit);
  return m_buffer ? m_buffer->Text8() : "";
}

const char16_t* SharedString::WStr() const {
  if (m_buffer && !Is16(m_buffer)) const_cast<SharedString*>(this)->ConvertTo(kEncodingUtf16);
  return m_buffer ? m_buffer->Text16() : kEmptyWide;
}

bool SharedString::Find(char c, int& position) const {
  unsigned u = static_cast<unsigned char>(c);
  if (!m_buffer || u >= 0x80) return false;
  int len = Length();
  // The loop includes i == len, the terminator, so searching for 0 finds the end.
  for (int i = 0; i <= len; ++i) {
    unsigned unit = Is16(m_buffer) ? m_buffer->Text16()[i] : static_cast<unsigned char>(m_buffer->Text8()[i]);
    if (unit == u) {
      position = i;
      return true;
    }
  }
  return false;
}

bool SharedString::ReverseFind(char c, int& position) const {
  unsigned u = static_cast<unsigned char>(c);
  if (!m_buffer || u >= 0x80) return false;
  for (int i = Length(); i >= 0; --i) {
    unsigned unit = Is16(m_buffer) ? m_buffer->Text16()[i] : static_cast<unsigned char>(m_buffer->Text8()[i]);
    if (unit == u) {
      position = i;
      return true;
    }
  }
  return false;
}

SharedString SharedString::Mid(int position, int count) const {
  int64_t len = Length();
  int64_t pos = std::max(position, 0);
  int64_t n = count;
  // Example: for length 5, Mid(3, 10) is trimmed to 2 units, Mid(-2, 1) starts at 0, and a
  // negative count takes the rest.
  if (n < 0 || pos + n > len) n = len - pos;
  if (pos >= len || n < 1) return SharedString();
  uint64_t unitSize = Is16(m_buffer) ? 2 : 1;
  return SharedString(NewBuffer(m_buffer->Text8() + pos * unitSize, n, m_buffer->encoding));
}

int SharedString::ToInt() const {
  if (Length() == 0) return 0;
  return Is16(m_buffer) ? ParseInt(m_buffer->Text16(), Length()) : ParseInt(m_buffer->Text8(), Length());
}

uint32_t SharedString::ParseHex() const {
  if (Length() == 0) return 0;
  // The copy shares the buffer, so its conversion has to allocate a new one, and this string keeps
  // its UTF-16 units.
  SharedString narrow(*this);  // UTF-16 text is parsed from an 8-bit copy
  unsigned value = 0;
  // %x skips leading space and accepts an optional 0x; text with no hex digit gives 0.
  return std::sscanf(narrow.CStr(), "%x", &value) == 1 ? value : 0;
}

double SharedString::ParseDouble() const {
  if (Length() == 0) return 0.0;
  SharedString narrow(*this);
  double value = 0.0;
  return std::sscanf(narrow.CStr(), "%lg", &value) == 1 ? value : 0.0;
}

bool SharedString::MakeUnique(int64_t units, uint32_t encoding) {
  if (encoding != kEncoding8Bit && encoding != kEncodingUtf16) return false;
  // Units become bytes by encoding, so 100 UTF-16 units need 200 bytes; a negative count asks for
  // 0.
  uint64_t bytes = static_cast<uint64_t>(std::max<int64_t>(units, 0)) * (encoding == kEncodingUtf16 ? 2 : 1);
  if (bytes > StringPool::kMaxBytes) return false;
  if (!m_buffer) {
    m_buffer = StringPool::Allocate(bytes, encoding);
    return m_buffer != nullptr;
  }
  StringBuffer* old = m_buffer;
  // When the buffer is already held alone, in the wanted encoding and large enough, no copy is
  // made.
  if (IsUnshared(old) && old->encoding == encoding && old->capacity >= bytes) return true;

  // The old capacity acts as a floor, so making a buffer unique never shrinks it.
  uint64_t capacity = std::max<uint64_t>(bytes, old->capacity);
  if (old->encoding != encoding) {
    // The capacity must also hold the converted text and its terminator. From UTF-16 that is the
    // UTF-8 length + 1 bytes; to UTF-16 it is 2 bytes per unit, so 10 8-bit units need 22.
    uint64_t converted = Is16(old) ? static_cast<uint64_t>(Utf8Length(old->Text16(), static_cast<int>(old->length))) + 1
                                   : 2 * (static_cast<uint64_t>(old->length) + 1);
    capacity = std::max(capacity, converted);
  }
  if (capacity > StringPool::kMaxBytes) return false;

  StringBuffer* fresh = StringPool::Allocate(capacity, encoding);
  if (!fresh) {
    // If allocation fails, the string is released and left empty, and the caller gets false.
    SetEmpty();
    return false;
  }
  int len = static_cast<int>(old->length);
  if (old->encoding == encoding) {
    uint64_t unitSize = encoding == kEncodingUtf16 ? 2 : 1;
    // Copying length + 1 units brings the terminator along.
    std::memcpy(fresh->Text8(), old->Text8(), static_cast<size_t>((old->length + uint64_t{1}) * unitSize));
    fresh->length = old->length;
  } else {
    int cap = static_cast<int>(std::min<uint64_t>(fresh->capacity, INT_MAX));
    int written = Is16(old) ? Utf16ToUtf8(old->Text16(), len, fresh->Text8(), cap)
                            : Utf8ToUtf16(old->Text8(), len, fresh->Text16(), cap / 2);
    if (written < 0) {
      // A conversion that does not fit leaves the text empty.
      written = 0;
      if (encoding == kEncodingUtf16) fresh->Text16()[0] = 0; else fresh->Text8()[0] = 0;
    }
    fresh->length = static_cast<uint32_t>(written);
  }
  // The old buffer is released only after it has been copied; other holders of a shared buffer
  // keep it.
  ReleaseBuffer(old);
  m_buffer = fresh;
  return true;
}

void SharedString::ConvertTo(uint32_t encoding) {
  if (encoding != kEncoding8Bit && encoding != kEncodingUtf16) return;
  if (!m_buffer) {
    // An empty string gets a buffer of one unit in the wanted encoding.
    m_buffer = StringPool::Allocate(encoding == kEncodingUtf16 ? 2 : 1, encoding);
    return;
  }
  // Length + 1 leaves room for the terminator.
  MakeUnique(int64_t{Length()} + 1, encoding);
}
