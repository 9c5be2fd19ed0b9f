#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/datatree/byte_view.h"

// A file image on the heap at its exact size, so that AddressSanitizer sees
// any read past its end.
class ImageBuffer {
 public:
  explicit ImageBuffer(const std::vector<uint8_t>& bytes, size_t size) : m_size(size) {
    if (m_size > bytes.size()) m_size = bytes.size();
    m_bytes.reset(new uint8_t[m_size ? m_size : 1]);
    if (m_size) std::memcpy(m_bytes.get(), bytes.data(), m_size);
  }
  explicit ImageBuffer(const std::vector<uint8_t>& bytes) : ImageBuffer(bytes, bytes.size()) {}
  const uint8_t* Data() const { return m_bytes.get(); }
  size_t Size() const { return m_size; }

 private:
  std::unique_ptr<uint8_t[]> m_bytes;
  size_t m_size;
};

inline void PutU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
  qv::StoreU32LE(bytes.data() + offset, value);
}

inline void PutF64(std::vector<uint8_t>& bytes, size_t offset, double value) {
  qv::StoreF64LE(bytes.data() + offset, value);
}
