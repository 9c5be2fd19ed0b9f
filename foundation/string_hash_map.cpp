/*
 * Maps SharedString keys to 32-bit values through a fixed array of buckets, each a ChunkedArray of
 * NamedValue. The constructor sizes the bucket array once. Find and Insert both refuse to work
 * while it holds fewer than kBucketCount buckets, so a map whose construction failed finds nothing
 * and accepts nothing. BucketIndex picks the bucket and Equals decides matches within it.
 */
#include "foundation/string_hash_map.h"

namespace {

inline void Mix(uint32_t& h, unsigned char byte) {
  // The byte is sign-extended before it is added: from h = 0, byte 0xC3 gives 0xFFFFFFC3. The top
  // nibble is folded to give 0xFFFFFF33, then cleared to give 0x0FFFFF33.
  h = (h << 4) + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(byte)));
  uint32_t g = h & 0xF0000000u;
  if (g != 0) h ^= g >> 24;
  h &= ~g;
}

}  // namespace

StringHashMap::StringHashMap() {
  m_buckets.Grow(kBucketCount);
  // The count is set only when Grow reached full capacity; otherwise Find and Insert refuse.
  if (m_buckets.Capacity() >= kBucketCount) m_buckets.SetCount(kBucketCount);
}

int StringHashMap::BucketIndex(const SharedString& key) {
  uint32_t h = 0;
  const StringBuffer* buffer = key.Buffer();
  int len = key.Length();
  if (buffer && buffer->encoding == SharedString::kEncodingUtf16) {
    // Encoded on the fly (as Utf16ToUtf8 does) so the key is not converted.
    const char16_t* text = buffer->Text16();
    for (int i = 0; i < len; ++i) {
      unsigned u = text[i];
      if (u < 0x80) {
        Mix(h, static_cast<unsigned char>(u));
      } else if (u < 0x800) {
        Mix(h, static_cast<unsigned char>(0xC0 | (u >> 6)));
        Mix(h, static_cast<unsigned char>(0x80 | (u & 0x3F)));
      } else {
        Mix(h, static_cast<unsigned char>(0xE0 | (u >> 12)));
        Mix(h, static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F)));
        Mix(h, static_cast<unsigned char>(0x80 | (u & 0x3F)));
      }
    }
  } else if (buffer) {
    const char* text = buffer->Text8();
    for (int i = 0; i < len; ++i) Mix(h, static_cast<unsigned char>(text[i]));
  }
  // kBucketCount is a power of two, so the mask keeps the low 10 bits.
  return static_cast<int>(h & (kBucketCount - 1));
}

bool StringHashMap::Find(const SharedString& key, uint32_t& value) const {
  if (m_buckets.Count() < kBucketCount) return false;
  const HashBucket& bucket = m_buckets.At(BucketIndex(key));
  for (int i = 0; i < bucket.Count(); ++i) {
    const NamedValue& entry = bucket.At(i);
    // The bucket is scanned in insertion order, so the earliest equal key wins over later
    // duplicates.
    if (entry.key.Equals(key)) {
      value = entry.value;
      return true;
    }
  }
  return false;
}

bool StringHashMap::FindUpperCase(SharedString key, uint32_t& value) const {
  // key is passed by value, so only this copy is made unique and upper-cased; the caller's string
  // keeps its case.
  key.ToUpper();
  return Find(key, value);
}

bool StringHashMap::ContainsUpperCase(SharedString key) const {
  uint32_t ignored = 0;
  return FindUpperCase(key, ignored);
}

bool StringHashMap::Insert(const SharedString& key, uint32_t value) {
  if (m_buckets.Count() < kBucketCount) return false;
  HashBucket& bucket = m_buckets.At(BucketIndex(key));
  int before = bucket.Count();
  bucket.Append(NamedValue{key, value});
  // Success is judged by whether the bucket grew.
  return bucket.Count() > before;
}
