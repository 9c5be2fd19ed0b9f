#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Little-endian encoding of the tagged data file's fields and a bounds-checked
// view over a file image. Every number read from a file is untrusted: offsets
// and counts are tested against the image's size before a byte is touched, and
// fields are copied out with memcpy since stored offsets need not be aligned.
namespace qv {

inline void StoreU32LE(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

inline uint32_t LoadU32LE(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline void StoreU64LE(uint8_t* p, uint64_t v) {
  StoreU32LE(p, static_cast<uint32_t>(v));
  StoreU32LE(p + 4, static_cast<uint32_t>(v >> 32));
}

inline uint64_t LoadU64LE(const uint8_t* p) {
  return static_cast<uint64_t>(LoadU32LE(p)) | static_cast<uint64_t>(LoadU32LE(p + 4)) << 32;
}

// IEEE 754 doubles travel as their 64-bit pattern, low byte first.
inline void StoreF64LE(uint8_t* p, double v) { StoreU64LE(p, std::bit_cast<uint64_t>(v)); }
inline double LoadF64LE(const uint8_t* p) { return std::bit_cast<double>(LoadU64LE(p)); }

// A read-only window {base, size} over a file image. Offsets are 64-bit so
// that a stored u32 plus a field size can never wrap.
class ByteView {
 public:
  ByteView() = default;
  ByteView(const void* base, size_t size)
      : m_base(static_cast<const uint8_t*>(base)), m_size(base ? size : 0) {}

  const uint8_t* Base() const { return m_base; }
  size_t Size() const { return m_size; }

  // True when bytes [offset, offset + count) lie inside the view. Written as a
  // subtraction so that no sum can overflow.
  bool Contains(uint64_t offset, uint64_t count) const {
    return offset <= m_size && m_size - offset >= count;
  }

  // The bytes at offset, or null when count bytes do not fit there.
  const uint8_t* At(uint64_t offset, uint64_t count) const {
    return Contains(offset, count) ? m_base + offset : nullptr;
  }

  bool ReadU32(uint64_t offset, uint32_t& value) const {
    const uint8_t* p = At(offset, 4);
    if (!p) return false;
    value = LoadU32LE(p);
    return true;
  }

  bool ReadF64(uint64_t offset, double& value) const {
    const uint8_t* p = At(offset, 8);
    if (!p) return false;
    value = LoadF64LE(p);
    return true;
  }

  // Length of the NUL-terminated text starting at offset; false when no NUL
  // lies between offset and the end of the view.
  bool TextLength(uint64_t offset, size_t& length) const {
    if (!Contains(offset, 1)) return false;
    const size_t available = m_size - static_cast<size_t>(offset);
    const void* nul = std::memchr(m_base + offset, 0, available);
    if (!nul) return false;
    length = static_cast<size_t>(static_cast<const uint8_t*>(nul) - (m_base + offset));
    return true;
  }

 private:
  const uint8_t* m_base = nullptr;
  size_t m_size = 0;
};

}  // namespace qv
