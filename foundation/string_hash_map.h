#pragma once
#include <cstdint>

#include "foundation/chunked_array.h"
#include "foundation/shared_string.h"

struct NamedValue {
  SharedString key;
  uint32_t value = 0;
};

// One bucket: entries in insertion order, duplicate keys allowed.
using HashBucket = ChunkedArray<NamedValue>;

// SharedString keys to 32-bit values through 1024 buckets. Insert never looks
// for an existing entry; Find returns the first entry with an equal key.
class StringHashMap {
 public:
  static constexpr int kBucketCount = 1024;

  StringHashMap();

  bool Find(const SharedString& key, uint32_t& value) const;
  // The same on an ASCII-upper-cased copy of the key.
  bool FindUpperCase(SharedString key, uint32_t& value) const;
  bool ContainsUpperCase(SharedString key) const;
  // Appends {key, value} to the key's bucket. False only when the map has no
  // buckets (cleared, or construction ran out of memory) or the bucket
  // could not grow.
  bool Insert(const SharedString& key, uint32_t value);

  // h = 16h + c over the key's bytes (signed), the top nibble folded back,
  // masked to 10 bits. A UTF-16 key is hashed through its UTF-8 form, so it
  // lands in the same bucket as the equal 8-bit key.
  static int BucketIndex(const SharedString& key);

  ChunkedArray<HashBucket>& Buckets() { return m_buckets; }
  const ChunkedArray<HashBucket>& Buckets() const { return m_buckets; }

 private:
  ChunkedArray<HashBucket> m_buckets;
};
