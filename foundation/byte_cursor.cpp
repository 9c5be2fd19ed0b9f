#include "foundation/byte_cursor.h"

bool ByteCursor::ReadCountedString(SharedString& out) {
  out = SharedString();
  if (m_position == nullptr || m_position >= m_end) return false;
  const uint32_t remaining = Remaining();
  const uint32_t length = *m_position;
  // The count comes from a file: it is bounded by the bytes that remain.
  const uint32_t available = remaining - 1;
  const uint32_t take = length < available ? length : available;
  const char* text = reinterpret_cast<const char*>(m_position + 1);
  uint32_t n = 0;
  while (n < take && text[n] != 0) ++n;
  out = SharedString(text, static_cast<int>(n));
  const uint32_t advance = 1 + length + 1;
  if (advance > remaining) {
    m_position = m_end;
    return false;
  }
  m_position += advance;
  return true;
}
