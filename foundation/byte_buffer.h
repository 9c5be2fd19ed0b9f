#pragma once
#include <cstdint>

// A plain byte block: data, size in use, capacity. Not copyable.
class ByteBuffer {
 public:
  ByteBuffer() = default;
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ~ByteBuffer();

  // n in 1 .. capacity keeps the storage; a larger n replaces it (the old
  // bytes are not kept); 0 leaves 16 bytes of capacity. The first n bytes
  // are zeroed. False when no storage could be had (then size and capacity
  // are 0). `reserved` is unused.
  bool Resize(uint32_t n, uint32_t reserved = 0);

  uint8_t* Data() { return m_data; }
  const uint8_t* Data() const { return m_data; }
  uint32_t Size() const { return m_size; }
  uint32_t Capacity() const { return m_capacity; }

 private:
  uint8_t* m_data = nullptr;
  uint32_t m_size = 0;
  uint32_t m_capacity = 0;
};
