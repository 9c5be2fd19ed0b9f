#pragma once
#include <cstdarg>
#include <cstdint>

#include "foundation/string_pool.h"

// The system's text type: one pointer to a pooled, reference-counted buffer.
// Copies share the buffer; every change first makes it unique to the changing
// string (copy-on-write). A buffer holds 8-bit text (read as UTF-8 wherever it
// is converted) or UTF-16 text; CStr and WStr switch the string's own buffer to
// the asked encoding. A null buffer is the empty string.
//
// Positions and counts are signed code units (bytes for 8-bit text, 16-bit
// units for UTF-16); characters passed singly are 8-bit. Allocation failure
// never raises: the string concerned becomes empty.
class SharedString {
 public:
  static constexpr uint32_t kEncoding8Bit = 0;
  static constexpr uint32_t kEncodingUtf16 = 1;

  static constexpr int kCompareExact = 0;    // bytes as unsigned values, or units
  static constexpr int kCompareNoCase = 1;   // on ASCII-lower-cased copies
  static constexpr int kCompareCollate = 2;  // strcoll / wcscoll

  static constexpr int kFormatBufferBytes = 32768;

  SharedString() noexcept : m_buffer(nullptr) {}
  SharedString(const SharedString& other) noexcept;
  SharedString(SharedString&& other) noexcept : m_buffer(other.m_buffer) { other.m_buffer = nullptr; }
  SharedString(const char* text);                       // null gives the empty string
  SharedString(const char* text, int count);            // at most the first count bytes
  SharedString(const char16_t* text);                   // UTF-16 buffer
  explicit SharedString(char c);                        // length 1, 8-bit
  SharedString(int value, int minWidth, char fill);     // "%d", fill inserted at the front
  SharedString(double value, int minWidth, char fill);  // "%1.10g", fill inserted at the front
  ~SharedString() { ReleaseBuffer(m_buffer); }

  SharedString& operator=(const SharedString& other) noexcept;
  SharedString& operator=(SharedString&& other) noexcept;
  // Replaces the text with an 8-bit copy, reusing an unshared 8-bit buffer
  // that is large enough.
  SharedString& operator=(const char* text);

  // Reading.
  int Length() const { return m_buffer ? static_cast<int>(m_buffer->length) : 0; }
  bool IsEmpty() const { return Length() == 0; }
  // kEncoding8Bit or kEncodingUtf16; the empty string has no buffer and
  // reports 8-bit.
  uint32_t Encoding() const { return m_buffer ? m_buffer->encoding : kEncoding8Bit; }
  const StringBuffer* Buffer() const { return m_buffer; }
  // 0 outside the text; in UTF-16 text the low 8 bits of the unit, or 0xFF
  // when those are 0x80 or above.
  char CharAt(int index) const;
  // 8-bit text; a UTF-16 string is converted to UTF-8 in place first.
  const char* CStr() const;
  // UTF-16 text; an 8-bit string is converted from UTF-8 in place first.
  const char16_t* WStr() const;

  // First / last occurrence of c (below 0x80); NUL finds the terminator.
  bool Find(char c, int& position) const;
  bool ReverseFind(char c, int& position) const;

  SharedString Mid(int position, int count) const;
  SharedString Left(int count) const { return Mid(0, count); }
  SharedString Right(int count) const { return Mid(Length() - count, 65535); }

  // Skips blanks and any further non-digit non-sign, then an optional sign and
  // decimal digits. Wraps on overflow.
  int ToInt() const;
  uint32_t ParseHex() const;     // sscanf "%x"; 0 when nothing converts
  double ParseDouble() const;    // sscanf "%lg"; 0 when nothing converts

  // Changing.
  void Append(char c);                    // 1..0x7F only
  void Append(const char* text);          // UTF-8, converted when the string is UTF-16
  void Append(const SharedString& other); // UTF-16 when either side is
  void Insert(int position, char c);      // 1..0x7F only; position clamped
  void Erase(int position, int count);
  // Keeps Mid(position, count) in place; empty (buffer released) when nothing remains.
  void KeepMid(int position, int count);
  // Returns c when set, 0 when refused (outside the text, or c of 0x80 or
  // above in UTF-16 text).
  char SetAt(int index, char c);
  void ToUpper();  // ASCII letters only
  void ToLower();
  void ConvertTo(uint32_t encoding);
  // printf-style, into a 32768-byte buffer (longer results are truncated to
  // 32767 characters). n >= 1 characters replace the text (8-bit) and n is
  // returned; a result below 1 empties the string and is returned; -1 when no
  // buffer can be obtained (the text is then unchanged).
  int Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  int FormatV(const char* format, va_list args);

  // Comparing.
  bool Equals(const SharedString& other) const;
  bool Equals(const char* text) const;
  // Negative, 0 or positive; any mode other than the three gives 0. The empty
  // string sorts before every non-empty one.
  int Compare(const SharedString& other, int mode) const;

  // Gives the string an unshared buffer of the asked encoding with room for
  // `units` units, converting the text when the encoding changes. False when
  // no buffer could be had: after an allocation failure the string is empty;
  // a request above the largest buffer leaves it unchanged.
  bool MakeUnique(int64_t units, uint32_t encoding);

  // Drops one reference; at zero the buffer goes back to the pool.
  static void ReleaseBuffer(StringBuffer* buffer);

 private:
  explicit SharedString(StringBuffer* adopted) noexcept : m_buffer(adopted) {}
  void AppendUnits8(const char* text, int64_t count);
  void AppendUnits16(const char16_t* text, int64_t count);
  void SetEmpty();

  // Mutable: CStr and WStr switch the encoding of a const string's own
  // buffer (through MakeUnique); the text itself never changes there.
  mutable StringBuffer* m_buffer;
};

SharedString operator+(const SharedString& left, const SharedString& right);
SharedString operator+(const SharedString& left, const char* right);
SharedString operator+(const char* left, const SharedString& right);
