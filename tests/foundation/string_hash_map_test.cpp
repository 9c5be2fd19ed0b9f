/*
 * Tests StringHashMap, which stores string keys with uint32_t values in kBucketCount buckets
 * chosen by BucketIndex. The hash is taken over a key's UTF-8 bytes, so the UTF-16 and 8-bit forms
 * of one text meet in the same bucket without converting the key, and lookups match across
 * encodings.
 */
#include <gtest/gtest.h>

#include "foundation/string_hash_map.h"

namespace {

// These numbers pin the hash, so changing it moves every stored key. "A" lands in bucket 65, its
// byte value.
TEST(StringHashMap, BucketOfKnownKeys) {
  struct Case {
    const char* key;
    int bucket;
  } cases[] = {
      {"", 0},
      {"A", 65},
      {"ab", 0x272},
      // Long enough for the top nibble to fold back.
      {"TextureLibraryEntry", 969},
      {"Assets\\Effects\\MaterialTextureLight.fx", 968},
      {"\xE9", 793},  // a byte above 0x7F counts as negative
  };
  for (const Case& c : cases) EXPECT_EQ(StringHashMap::BucketIndex(SharedString(c.key)), c.bucket) << c.key;
}

TEST(StringHashMap, Utf16KeyLandsInTheBucketOfItsUtf8Form) {
  SharedString wide(u"caf\u00e9");
  SharedString narrow("caf\xC3\xA9");
  EXPECT_EQ(StringHashMap::BucketIndex(wide), StringHashMap::BucketIndex(narrow));
  EXPECT_EQ(wide.Encoding(), SharedString::kEncodingUtf16);  // hashing converts nothing

  StringHashMap map;
  map.Insert(narrow, 5);
  uint32_t value = 0;
  EXPECT_TRUE(map.Find(wide, value));
  EXPECT_EQ(value, 5u);
}

TEST(StringHashMap, FirstInsertedDuplicateWins) {
  StringHashMap map;
  EXPECT_TRUE(map.Insert(SharedString("abc"), 1));
  // A duplicate insert succeeds and adds a second entry to the same bucket, but Find returns the
  // first one.
  EXPECT_TRUE(map.Insert(SharedString("abc"), 2));
  uint32_t value = 0;
  EXPECT_TRUE(map.Find(SharedString("abc"), value));
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(map.Buckets().At(StringHashMap::BucketIndex(SharedString("abc"))).Count(), 2);

  // A failed Find leaves the output value as it was.
  value = 77;
  EXPECT_FALSE(map.Find(SharedString("abd"), value));
  EXPECT_EQ(value, 77u);
}

TEST(StringHashMap, UpperCaseLookups) {
  StringHashMap map;
  map.Insert(SharedString("GRASS0"), 3);
  uint32_t value = 0;
  // The UpperCase lookups upper-case the query before searching, so they only find keys stored in
  // upper case, while plain Find stays exact.
  EXPECT_TRUE(map.FindUpperCase(SharedString("grass0"), value));
  EXPECT_EQ(value, 3u);
  EXPECT_TRUE(map.ContainsUpperCase(SharedString("Grass0")));
  EXPECT_FALSE(map.ContainsUpperCase(SharedString("grass1")));
  uint32_t exact = 0;
  EXPECT_FALSE(map.Find(SharedString("grass0"), exact));
}

TEST(StringHashMap, ThousandKeysAllFound) {
  StringHashMap map;
  for (int i = 0; i < 1000; ++i) {
    SharedString key;
    key.Format("Texture_%04d", i);
    ASSERT_TRUE(map.Insert(key, static_cast<uint32_t>(i)));
  }
  for (int i = 0; i < 1000; ++i) {
    SharedString key;
    key.Format("Texture_%04d", i);
    uint32_t value = 0;
    ASSERT_TRUE(map.Find(key, value)) << i;
    EXPECT_EQ(value, static_cast<uint32_t>(i));
  }
  // The bucket array keeps kBucketCount entries however many keys go in.
  EXPECT_EQ(map.Buckets().Count(), StringHashMap::kBucketCount);
}

TEST(StringHashMap, MapWithoutBucketsRefusesInsteadOfCrashing) {
  StringHashMap map;
  // With no buckets there is nothing to index, so both calls must check for that and return false.
  map.Buckets().Clear();
  uint32_t value = 0;
  EXPECT_FALSE(map.Insert(SharedString("a"), 1));
  EXPECT_FALSE(map.Find(SharedString("a"), value));
}

}  // namespace
