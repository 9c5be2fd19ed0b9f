#pragma once
// The reader fuzz harness, shared by the libFuzzer target and the corpus
// replay test. Input: u16 script length (little-endian), the script, then
// the file image. The image is copied into a heap block of its exact size so
// that AddressSanitizer sees any read past it. Script steps, one byte each
// choosing the call: OpenTable, GetNumber, GetInt, GetString, GetBlob, FindEntry
// (followed by a length byte and that many path bytes) or GetIndexedType
// (followed by a 4-byte index).
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/datatree/data_tree_reader.h"

namespace datatree_fuzz {

class ScriptBytes {
 public:
  ScriptBytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  bool Empty() const { return m_pos >= m_size; }
  uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
  uint32_t U32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(Byte()) << (8 * i);
    return v;
  }
  SharedString Path() {
    size_t n = Byte();
    if (n > m_size - m_pos) n = m_size - m_pos;
    const char* p = reinterpret_cast<const char*>(m_data + m_pos);
    m_pos += n;
    return n ? SharedString(p, static_cast<int>(n)) : SharedString();
  }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_pos = 0;
};

// Runs the script; false with a reason when a contract is broken (a fault
// outside the image is the sanitizer's to report).
inline bool RunReaderScript(const uint8_t* data, size_t size, std::string* failure) {
  auto fail = [&](const char* why) {
    if (failure) *failure = why;
    return false;
  };
  size_t scriptSize = size >= 2 ? (data[0] | data[1] << 8) : 0;
  const size_t header = size >= 2 ? 2 : size;
  if (scriptSize > size - header) scriptSize = size - header;
  ScriptBytes script(data + header, scriptSize);
  const size_t imageSize = size - header - scriptSize;
  std::unique_ptr<uint8_t[]> image(new uint8_t[imageSize ? imageSize : 1]);
  if (imageSize) std::memcpy(image.get(), data + header + scriptSize, imageSize);
  const uint8_t* base = image.get();

  DataTreeReader reader(imageSize ? base : nullptr, imageSize);
  uint32_t checksum = 0;
  while (!script.Empty()) {
    switch (script.Byte() % 7) {
      case 0: {
        const uint32_t before = reader.GetIndexedType(0) ^ reader.GetIndexedType(1) << 8;
        if (!reader.OpenTable(script.Path()) &&
            (reader.GetIndexedType(0) ^ reader.GetIndexedType(1) << 8) != before) {
          return fail("a failed OpenTable changed the current table");
        }
        break;
      }
      case 1: {
        double d = 1.0;
        if (!reader.GetNumber(script.Path(), d) && !(d == 0.0 && !std::signbit(d))) {
          return fail("GetNumber failed without resetting its output");
        }
        break;
      }
      case 2: {
        int v = 0x5eed;
        if (!reader.GetInt(script.Path(), v) && v != 0x5eed) return fail("GetInt failed and changed its output");
        break;
      }
      case 3: {
        SharedString s("stale");
        const bool ok = reader.GetString(script.Path(), s);
        if (!ok && !s.IsEmpty()) return fail("GetString failed without emptying its output");
        if (ok && static_cast<size_t>(s.Length()) >= imageSize) return fail("GetString longer than the image");
        break;
      }
      case 4: {
        const void* blob = base;
        uint32_t n = 77;
        if (!reader.GetBlob(script.Path(), blob, n)) {
          if (blob != nullptr || n != 0) return fail("GetBlob failed without resetting its outputs");
          break;
        }
        const uint8_t* p = static_cast<const uint8_t*>(blob);
        if (p < base || p > base + imageSize || n > static_cast<size_t>(base + imageSize - p)) {
          return fail("GetBlob points outside the image");
        }
        for (uint32_t i = 0; i < n; ++i) checksum += p[i];  // every byte read, for the sanitizer
        break;
      }
      case 5:
        checksum += reader.GetIndexedType(script.U32());
        break;
      case 6: {
        qv::DataEntry entry;
        checksum += reader.FindEntry(script.Path(), entry) ? entry.type : 0;
        break;
      }
    }
  }
  volatile uint32_t sink = checksum;
  (void)sink;
  return true;
}

}  // namespace datatree_fuzz
