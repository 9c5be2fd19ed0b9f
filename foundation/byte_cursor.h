#pragma once
#include <cstdint>

#include "foundation/shared_string.h"

// Reads values out of a byte block [begin, end). Never reads past the end,
// whatever counts the bytes claim.
class ByteCursor {
 public:
  ByteCursor() = default;
  ByteCursor(const void* data, uint32_t size) { Reset(data, size); }

  void Reset(const void* data, uint32_t size) {
    m_begin = static_cast<const uint8_t*>(data);
    m_position = m_begin;
    m_end = m_begin != nullptr ? m_begin + size : nullptr;
  }

  // A counted string: a length byte L, L bytes of text, one terminator byte.
  // out = the text up to its first NUL; the position moves past the
  // terminator. A string cut by the end of the block yields the bytes that
  // are there and leaves the position at the end; the result is then false
  // (as it is at the end of the block, where out is empty).
  bool ReadCountedString(SharedString& out);

  const uint8_t* Begin() const { return m_begin; }
  const uint8_t* Position() const { return m_position; }
  const uint8_t* End() const { return m_end; }
  uint32_t Remaining() const { return static_cast<uint32_t>(m_end - m_position); }

 private:
  const uint8_t* m_begin = nullptr;
  const uint8_t* m_position = nullptr;
  const uint8_t* m_end = nullptr;
};
