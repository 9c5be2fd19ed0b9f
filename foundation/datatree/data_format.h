#pragma once
#include <cstdint>
#include <cstring>
#include <string_view>

#include "foundation/datatree/byte_view.h"

// The on-disk layout of a tagged data file. All integers are little-endian
// u32 and every offset is an absolute byte position in the file.
//
//   header (28 bytes at 0): signature "BramblethFileFMT" (16 bytes, no NUL),
//     version 1, reserved 0, offset of the root table record
//   a table, in file order: the bodies of its children (a child table is its
//     whole layout), the named-entry array, the indexed-entry array, then its
//     16-byte record {named count, named offset, indexed count, indexed offset}
//   named entry (40 bytes): name (at most 31 bytes, NUL, zero fill), type, offset
//   indexed entry (12 bytes): index, type, offset
//   bodies: number f64; string u32 count + text + NUL; blob u32 size + bytes;
//     array: element bodies, then at the array's offset u32 count and one
//     {kind, offset} pair per element
//
// Every body precedes the entry that points at it, so a file is written in one
// forward pass; only the header is written twice (first with root 0xFFFFFFFF).

enum class DataValueType : uint32_t {
  Number = 0,
  String = 1,
  Array = 2,
  Table = 3,
  Blob = 4,
};

// Kinds of array elements (the same codes as the value types they mirror).
constexpr uint32_t kDataElementNumber = 0;
constexpr uint32_t kDataElementString = 1;

namespace qv {

inline constexpr char kDataFileSignature[16] = {'B', 'r', 'a', 'm', 'b', 'l', 'e', 't',
                                                'h', 'F', 'i', 'l', 'e', 'F', 'M', 'T'};
constexpr uint32_t kDataFileVersion = 1;
constexpr uint32_t kDataHeaderSize = 28;
constexpr uint32_t kDataRootOffsetPosition = 24;
constexpr uint32_t kDataNoRoot = 0xFFFFFFFFu;  // the root offset of an unfinished save
constexpr uint32_t kDataTableRecordSize = 16;
constexpr uint32_t kDataNamedEntrySize = 40;
constexpr uint32_t kDataNameBytes = 32;
constexpr uint32_t kDataMaxNameLength = 31;
constexpr uint32_t kDataIndexedEntrySize = 12;
constexpr uint32_t kDataArrayPairSize = 8;
// Every byte of a file lies below this offset: a position of 0xFFFFFFFF would
// read as the unfinished-save marker.
constexpr uint64_t kDataMaxFileSize = 0xFFFFFFFFull;

}  // namespace qv

// The fixed records, with their little-endian encodings.
struct DataFileHeader {
  uint32_t version = qv::kDataFileVersion;
  uint32_t reserved = 0;
  uint32_t rootOffset = qv::kDataNoRoot;

  void Encode(uint8_t* out) const {  // 28 bytes
    std::memcpy(out, qv::kDataFileSignature, 16);
    qv::StoreU32LE(out + 16, version);
    qv::StoreU32LE(out + 20, reserved);
    qv::StoreU32LE(out + 24, rootOffset);
  }
};

struct DataTable {
  uint32_t namedCount = 0;
  uint32_t namedOffset = 0;
  uint32_t indexedCount = 0;
  uint32_t indexedOffset = 0;

  void Encode(uint8_t* out) const {  // 16 bytes
    qv::StoreU32LE(out, namedCount);
    qv::StoreU32LE(out + 4, namedOffset);
    qv::StoreU32LE(out + 8, indexedCount);
    qv::StoreU32LE(out + 12, indexedOffset);
  }
  static DataTable Decode(const uint8_t* in) {
    return {qv::LoadU32LE(in), qv::LoadU32LE(in + 4), qv::LoadU32LE(in + 8), qv::LoadU32LE(in + 12)};
  }
};

struct DataNamedEntry {
  // The name is cut to its first 31 bytes; the bytes after its NUL are zero.
  static void Encode(uint8_t* out, std::string_view name, uint32_t type, uint32_t offset) {  // 40 bytes
    const size_t n = name.size() < qv::kDataMaxNameLength ? name.size() : qv::kDataMaxNameLength;
    std::memset(out, 0, qv::kDataNameBytes);
    if (n) std::memcpy(out, name.data(), n);
    qv::StoreU32LE(out + 32, type);
    qv::StoreU32LE(out + 36, offset);
  }
};

struct DataIndexedEntry {
  static void Encode(uint8_t* out, uint32_t index, uint32_t type, uint32_t offset) {  // 12 bytes
    qv::StoreU32LE(out, index);
    qv::StoreU32LE(out + 4, type);
    qv::StoreU32LE(out + 8, offset);
  }
};
