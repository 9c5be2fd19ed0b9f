#include "foundation/byte_buffer.h"

#include <cstring>
#include <new>

ByteBuffer::~ByteBuffer() { delete[] m_data; }

bool ByteBuffer::Resize(uint32_t n, uint32_t /*reserved*/) {
  if (n > 0 && n <= m_capacity && m_data != nullptr) {
    m_size = n;
  } else {
    const uint32_t capacity = n == 0 ? 16 : n;
    delete[] m_data;
    m_data = new (std::nothrow) uint8_t[capacity];
    if (m_data == nullptr) {
      m_size = m_capacity = 0;
      return false;
    }
    m_size = n;
    m_capacity = capacity;
  }
  std::memset(m_data, 0, m_size);
  return true;
}
