/*
 * Exercises DataTreeReader over byte images held in memory: golden images, copies with single
 * words patched at known offsets, truncated and corrupted images, and trees saved to a buffer.
 * ReaderOver owns a copy of the bytes and a reader over it. The tests patch words through the kAB_
 * offsets with PutU32 or PutF64, then check either the value found or, through ExpectNothingAt,
 * that every getter fails and resets its output. Images begin with a 28-byte header whose word at
 * 24 is the root offset, and the root record is the last 16 bytes. The checked conversions from
 * double to 32-bit integers are tested alongside.
 */
#include "foundation/datatree/data_tree_reader.h"

#include "foundation/datatree/checked_number.h"
#include "foundation/datatree/data_tree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "tests/foundation/datatree/golden_files.h"
#include "tests/foundation/datatree/image_buffer.h"

namespace {

// Offsets inside the golden files (see golden_files.h).
constexpr size_t kAB_Number = 28, kAB_EntryB = 36, kAB_RecordA = 76, kAB_EntryA = 92, kAB_Root = 132;

// m_image is declared before m_reader, so it is built first and the reader is handed the data and
// size of a constructed image; reordering the fields would break that.
class ReaderOver {
 public:
  explicit ReaderOver(const std::vector<uint8_t>& bytes) : m_image(bytes), m_reader(m_image.Data(), m_image.Size()) {}
  // Exposes only the first size bytes; the truncation test walks size up from 0.
  ReaderOver(const std::vector<uint8_t>& bytes, size_t size)
      : m_image(bytes, size), m_reader(m_image.Data(), m_image.Size()) {}
  DataTreeReader& operator*() { return m_reader; }
  DataTreeReader* operator->() { return &m_reader; }
  // Start of the image, for checking that blob pointers point into it rather than into a copy.
  const uint8_t* Base() const { return m_image.Data(); }

 private:
  ImageBuffer m_image;
  DataTreeReader m_reader;
};

// Every getter on path fails and leaves its output reset (GetInt: unchanged).
void ExpectNothingAt(DataTreeReader& r, const char* path) {
  SCOPED_TRACE(path);
  double d = 7.0;
  EXPECT_FALSE(r.GetNumber(path, d));
  EXPECT_EQ(d, 0.0);
  int i = 77;
  EXPECT_FALSE(r.GetInt(path, i));
  EXPECT_EQ(i, 77);
  SharedString s("old");
  EXPECT_FALSE(r.GetString(path, s));
  EXPECT_TRUE(s.IsEmpty());
  // data starts non-null and size non-zero so the test can see GetBlob reset both.
  const void* data = &d;
  uint32_t size = 5;
  EXPECT_FALSE(r.GetBlob(path, data, size));
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0u);
}

TEST(DataTreeReaderGolden, NumberByAbsolutePathAndMissesByKeyAndType) {
  ReaderOver r(golden::NumberAB());
  ASSERT_TRUE(r->HasRoot());
  double d = 0;
  EXPECT_TRUE(r->GetNumber("\\A\\B", d));
  EXPECT_EQ(d, 1.5);
  EXPECT_TRUE(r->GetNumber("A\\B", d));  // relative to the root, the current table
  EXPECT_EQ(d, 1.5);
  // d is set to 3 so the failed lookup is seen to reset it to 0.
  d = 3;
  EXPECT_FALSE(r->GetNumber("\\A\\C", d));
  EXPECT_EQ(d, 0.0);
  SharedString s("x");
  EXPECT_FALSE(r->GetString("\\A\\B", s));  // wrong type
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_FALSE(r->GetNumber("\\A", d));  // a table, not a number
  ExpectNothingAt(*r, "\\B");
  ExpectNothingAt(*r, "\\A\\B\\C");  // B is not a table
  ExpectNothingAt(*r, "\\A\\\\B");   // empty component
  ExpectNothingAt(*r, "");
}

// Before OpenTable the current table is the root, so "B" alone misses. After a successful open,
// relative paths start at A. Each failed open below leaves A current, as the lookup of "B"
// afterwards shows.
TEST(DataTreeReaderGolden, OpenTableMakesRelativeLookupsAndFailureKeepsIt) {
  ReaderOver r(golden::NumberAB());
  double d = 0;
  EXPECT_FALSE(r->GetNumber("B", d));
  ASSERT_TRUE(r->OpenTable("\\A"));
  EXPECT_TRUE(r->GetNumber("B", d));
  EXPECT_EQ(d, 1.5);
  EXPECT_FALSE(r->OpenTable("\\Z"));
  EXPECT_FALSE(r->OpenTable("\\A\\B"));  // a number
  EXPECT_FALSE(r->OpenTable("A\\\\"));   // empty component
  EXPECT_TRUE(r->GetNumber("B", d));
  EXPECT_EQ(d, 1.5);
  EXPECT_TRUE(r->GetNumber("\\A\\B", d));  // absolute while A is current
  // OpenTable always starts at the root, with or without the leading '\'.
  EXPECT_TRUE(r->OpenTable("A"));
  EXPECT_TRUE(r->OpenTable("A\\"));
  EXPECT_TRUE(r->GetNumber("B", d));
  // Opening "" or "\" makes the root current again, so "B" misses and "A\B" hits.
  for (const char* root : {"", "\\"}) {
    ASSERT_TRUE(r->OpenTable("A"));
    EXPECT_TRUE(r->OpenTable(root));
    EXPECT_FALSE(r->GetNumber("B", d));
    EXPECT_TRUE(r->GetNumber("A\\B", d));
  }
}

// Each case writes its double over B's 1.5 in a copy of the golden image. Fractions are dropped
// toward zero, so -2147483648.9 becomes INT32_MIN and fits. 2147483648.0 is one past INT32_MAX and
// is refused, and a refused read leaves value at 12345.
TEST(DataTreeReaderGolden, GetIntTruncatesTowardZeroAndRefusesWhatDoesNotFit) {
  struct Case {
    double stored;
    bool ok;
    int expected;
  } cases[] = {
      {-2.7, true, -2},
      {2.7, true, 2},
      {2147483647.9, true, 2147483647},
      {-2147483648.9, true, -2147483647 - 1},
      {2147483648.0, false, 0},
      {-2147483649.0, false, 0},
      {2952790016.0, false, 0},  // a mask above 2^31: read it with DoubleToUInt32
      {std::numeric_limits<double>::quiet_NaN(), false, 0},
      {std::numeric_limits<double>::infinity(), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    std::vector<uint8_t> bytes = golden::NumberAB();
    PutF64(bytes, kAB_Number, c.stored);
    ReaderOver r(bytes);
    int value = 12345;
    EXPECT_EQ(r->GetInt("\\A\\B", value), c.ok);
    EXPECT_EQ(value, c.ok ? c.expected : 12345);
  }
}

// The word at 28 is the string's count, ahead of its text at 32. Whatever it holds, the text read
// ends at the NUL, giving "abc".
TEST(DataTreeReaderGolden, StringReadsUpToItsNulWhateverTheCount) {
  for (uint32_t count : {3u, 0u, 99u, 0xFFFFFFFFu}) {
    std::vector<uint8_t> bytes = golden::StringS();
    PutU32(bytes, 28, count);
    ReaderOver r(bytes);
    SharedString s;
    EXPECT_TRUE(r->GetString("\\S", s));
    EXPECT_STREQ(s.CStr(), "abc");
  }
}

// The blob body sits at 28: its size word, then the bytes at 32. GetIndexedType reports 4 for the
// blob at index 1 and 0 for the absent index 0.
TEST(DataTreeReaderGolden, BlobPointsIntoTheImage) {
  ReaderOver r(golden::BlobIndexed1());
  const void* data = nullptr;
  uint32_t size = 0;
  ASSERT_TRUE(r->GetBlob("\\{1}", data, size));
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(data, r.Base() + 32);
  EXPECT_EQ(std::string(static_cast<const char*>(data), size), "xyz");
  EXPECT_EQ(r->GetIndexedType(1), 4u);
  EXPECT_EQ(r->GetIndexedType(0), 0u);
  ExpectNothingAt(*r, "\\{0}");
  ExpectNothingAt(*r, "\\1");  // a name, not an index

  // With the size word set to 0 the lookup still succeeds, with size 0 and data at 32.
  std::vector<uint8_t> empty = golden::BlobIndexed1();
  PutU32(empty, 28, 0);
  ReaderOver z(empty);
  data = nullptr;
  size = 9;
  ASSERT_TRUE(z->GetBlob("{1}", data, size));
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(data, z.Base() + 32);  // just after the size word
}

// The 24 bytes ahead of the root offset word are overwritten with a varying pattern, and the
// lookup still works.
TEST(DataTreeReaderGolden, SignatureVersionAndReservedWordAreNotExamined) {
  std::vector<uint8_t> bytes = golden::NumberAB();
  for (size_t i = 0; i < 24; ++i) bytes[i] = static_cast<uint8_t>(0xA5 ^ i);
  ReaderOver r(bytes);
  double d = 0;
  EXPECT_TRUE(r->GetNumber("\\A\\B", d));
  EXPECT_EQ(d, 1.5);
}

// Each named entry starts with a 32-byte name field, at kAB_EntryB for B, and 31 characters plus
// the NUL fill it. The match is exact: one character more or one fewer misses.
TEST(DataTreeReaderGolden, NamesOfUpTo31CharactersOnly) {
  // Store B's name as 31 characters (the most a file can hold).
  std::vector<uint8_t> bytes = golden::NumberAB();
  const std::string name31(31, 'n');
  std::memcpy(bytes.data() + kAB_EntryB, name31.data(), 31);
  ReaderOver r(bytes);
  double d = 0;
  EXPECT_TRUE(r->GetNumber(SharedString(("\\A\\" + name31).c_str()), d));
  EXPECT_FALSE(r->GetNumber(SharedString(("\\A\\" + name31 + "n").c_str()), d));
  EXPECT_FALSE(r->GetNumber(SharedString(("\\A\\" + name31.substr(1)).c_str()), d));

  // A name field with no NUL in its 32 bytes matches nothing, not even its
  // first 32 characters.
  std::memset(bytes.data() + kAB_EntryB, 'n', 32);
  ReaderOver u(bytes);
  EXPECT_FALSE(u->GetNumber(SharedString(("\\A\\" + name31).c_str()), d));
  EXPECT_FALSE(u->GetNumber(SharedString(("\\A\\" + name31 + "n").c_str()), d));
}

// A named entry is 40 bytes: the name, a type word at 32 and an offset word at 36. A copy of entry
// A, retyped as the number at 28, is inserted ahead of the root record, right after the original
// A. The root's named array at 92 now holds two A entries, and the record moves 40 bytes to 172.
TEST(DataTreeReaderGolden, FirstDuplicateWins) {
  // Root with two named entries A: make the table hold A twice by pointing
  // its named array at a copy where the second A is a number.
  std::vector<uint8_t> bytes = golden::NumberAB();
  std::vector<uint8_t> second(bytes.begin() + kAB_EntryA, bytes.begin() + kAB_EntryA + 40);
  PutU32(second, 32, 0);           // type number
  PutU32(second, 36, kAB_Number);  // the 1.5
  bytes.insert(bytes.begin() + kAB_Root, second.begin(), second.end());
  const size_t root = kAB_Root + 40;
  // The root's named count becomes 2, its indexed offset follows the moved record, and the root
  // offset word at 24 is repointed at it.
  PutU32(bytes, root, 2);
  PutU32(bytes, root + 12, static_cast<uint32_t>(root));
  PutU32(bytes, 24, static_cast<uint32_t>(root));
  ReaderOver r(bytes);
  double d = 0;
  EXPECT_TRUE(r->GetNumber("\\A\\B", d));  // the first A, a table
  EXPECT_FALSE(r->GetNumber("\\A", d));
}

// The saved L holds a table at {0} (type 3), a number at {1} (0), a string at {2} (1) and a blob
// at {4} (4). A number and an absent index both report 0.
TEST(DataTreeReaderGolden, IndexedTypesOfTheCurrentTable) {
  DataTree tree;
  tree.SetNumber("\\L\\{0}\\X", 1);
  tree.SetNumber("\\L\\{1}", 2);
  tree.SetString("\\L\\{2}", "s");
  tree.SetBlob("\\L\\{4}", "b", 1);
  // A second child at {1} is appended after the number, so index 1 still reads as a number.
  tree.SetString("\\L\\{1}", "later duplicate");
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(qv::SaveDataTreeToBuffer(tree, bytes));
  ReaderOver r(bytes);
  EXPECT_EQ(r->GetIndexedType(0), 0u);  // the root has no indexed entries
  ASSERT_TRUE(r->OpenTable("L"));
  EXPECT_EQ(r->GetIndexedType(0), 3u);
  EXPECT_EQ(r->GetIndexedType(1), 0u);
  EXPECT_EQ(r->GetIndexedType(2), 1u);
  EXPECT_EQ(r->GetIndexedType(3), 0u);  // none
  EXPECT_EQ(r->GetIndexedType(4), 4u);
}

TEST(CheckedNumbers, TruncateTowardZeroWhenTheResultFits) {
  struct Case {
    double value;
    bool i32ok;
    int32_t i32;
    bool u32ok;
    uint32_t u32;
  } cases[] = {
      {0.0, true, 0, true, 0},
      {-0.9, true, 0, true, 0},
      {-1.0, true, -1, false, 0},
      {2952790016.0, false, 0, true, 2952790016u},  // 0xb0000000, an obstruction mask
      {4294967295.9, false, 0, true, 4294967295u},
      {4294967296.0, false, 0, false, 0},
      {-2147483648.0, true, INT32_MIN, false, 0},
      {1e300, false, 0, false, 0},
      {-std::numeric_limits<double>::infinity(), false, 0, false, 0},
      {std::numeric_limits<double>::quiet_NaN(), false, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    int32_t i = 99;
    uint32_t u = 99;
    EXPECT_EQ(qv::DoubleToInt32(c.value, i), c.i32ok);
    EXPECT_EQ(i, c.i32ok ? c.i32 : 99);
    EXPECT_EQ(qv::DoubleToUInt32(c.value, u), c.u32ok);
    EXPECT_EQ(u, c.u32ok ? c.u32 : 99u);
  }
}

// Big tables are looked up through an index; it must answer as the scan does
// (first entry of a key wins), for more big tables than it keeps at once.
TEST(DataTreeReaderBigTables, FindTheFirstEntryOfAKeyLikeTheScan) {
  DataTree tree;
  // Six lists, each with 200 indexed and 200 named numbers followed by 20 duplicates of the first
  // keys holding 1e9. Index i of list l holds i + l, and name "n<i>" holds -i - l.
  const int kLists = 6;
  for (int l = 0; l < kLists; ++l) {
    DataTree* list = new DataTree;
    SharedString name;
    name.Format("L%d", l);
    tree.AddNamed(name, list);
    for (int i = 0; i < 200; ++i) list->AddIndexed(static_cast<uint32_t>(i), static_cast<double>(i + l));
    for (int i = 0; i < 200; ++i) {
      SharedString key;
      key.Format("n%d", i);
      list->AddNamed(key, static_cast<double>(-i - l));
    }
    for (int i = 0; i < 20; ++i) {  // later duplicates, never reached
      list->AddIndexed(static_cast<uint32_t>(i), 1e9);
      SharedString key;
      key.Format("n%d", i);
      list->AddNamed(key, 1e9);
    }
  }
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(qv::SaveDataTreeToBuffer(tree, bytes));
  ReaderOver r(bytes);
  // Two rounds, stepping i by 7 up to 203, so each list is looked up again after the other five.
  // 203 lies past the 200 keys and must miss with d reset.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 210; i += 7) {
      for (int l = 0; l < kLists; ++l) {
        SharedString path;
        double d = -5;
        path.Format("\\L%d\\{%d}", l, i);
        EXPECT_EQ(r->GetNumber(path, d), i < 200) << path.CStr();
        EXPECT_EQ(d, i < 200 ? i + l : 0.0) << path.CStr();
        path.Format("\\L%d\\n%d", l, i);
        EXPECT_EQ(r->GetNumber(path, d), i < 200) << path.CStr();
        EXPECT_EQ(d, i < 200 ? -i - l : 0.0) << path.CStr();
      }
    }
  }
}

TEST(DataTreeReaderBigTables, UnterminatedNamesMatchNothing) {
  DataTree tree;
  DataTree* list = new DataTree;
  tree.AddNamed("L", list);
  // L gets 100 numbers named k0 to k49 twice, the i-th holding i, so the second k7 holds 57.
  for (int i = 0; i < 100; ++i) {
    SharedString key;
    key.Format("k%d", i % 50);  // each name twice
    list->AddNamed(key, static_cast<double>(i));
  }
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(qv::SaveDataTreeToBuffer(tree, bytes));
  // L's named array follows its 100 doubles at 28; fill the first k7's name.
  const size_t firstK7 = 28 + 100 * 8 + 7 * 40;
  ASSERT_EQ(std::string(reinterpret_cast<const char*>(&bytes[firstK7])), "k7");
  std::memset(&bytes[firstK7], 'k', 32);
  ReaderOver r(bytes);
  double d;
  EXPECT_TRUE(r->GetNumber("\\L\\k7", d));
  EXPECT_EQ(d, 57.0);  // the second k7 is now the first that matches
  EXPECT_TRUE(r->GetNumber("\\L\\k8", d));
  EXPECT_EQ(d, 8.0);
  // Thirty-one 'k's do not match the 32-byte unterminated field either.
  EXPECT_FALSE(r->GetNumber(SharedString(("\\L\\" + std::string(31, 'k')).c_str()), d));
}

// --- corrupt files ---------------------------------------------------------

TEST(DataTreeReaderCorrupt, EveryTruncationOpensAsNoRootWithoutFault) {
  const std::vector<uint8_t> full = golden::NumberAB();
  for (size_t n = 0; n < full.size(); ++n) {
    SCOPED_TRACE(n);
    ReaderOver r(full, n);
    EXPECT_FALSE(r->HasRoot());  // the root record is the last 16 bytes
    EXPECT_FALSE(r->OpenTable("\\A"));
    EXPECT_FALSE(r->OpenTable(""));
    EXPECT_EQ(r->GetIndexedType(0), 0u);
    ExpectNothingAt(*r, "\\A\\B");
    ExpectNothingAt(*r, "B");
  }
  ReaderOver none(full, 0);
  // A null image pointer with a non-zero size has no root either.
  DataTreeReader null(nullptr, 100);
  EXPECT_FALSE(null.HasRoot());
  ExpectNothingAt(null, "\\A\\B");
}

TEST(DataTreeReaderCorrupt, RootOffsetOutsideTheFile) {
  // 148 is the file size, and 133 starts a record one byte short. 0xFFFFFFF0 plus the 16-byte
  // record is exactly 2^32. None of them yields a root.
  for (uint32_t root : {0xFFFFFFFFu, 0xFFFFFFF0u, 148u, 133u, 0x80000000u}) {
    SCOPED_TRACE(root);
    std::vector<uint8_t> bytes = golden::NumberAB();
    PutU32(bytes, 24, root);
    ReaderOver r(bytes);
    EXPECT_FALSE(r->HasRoot());
    EXPECT_FALSE(r->OpenTable(""));
    ExpectNothingAt(*r, "\\A\\B");
  }
}

// A table whose record or arrays do not fit counts as a missing entry.
TEST(DataTreeReaderCorrupt, TableRecordsAreCheckedAgainstTheRemainingBytes) {
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
  } cases[] = {
      {"A's named count 0xFFFFFFFF", kAB_RecordA, 0xFFFFFFFFu},
      {"A's named count 3", kAB_RecordA, 3},  // 36 + 3 * 40 > 148
      {"A's named array past the end", kAB_RecordA + 4, 140},
      {"A's named array at 0xFFFFFFFF", kAB_RecordA + 4, 0xFFFFFFFFu},
      {"A's indexed count 0xFFFFFFFF", kAB_RecordA + 8, 0xFFFFFFFFu},
      {"A's indexed count, array near the end", kAB_RecordA + 8, 12},  // 76 + 12*12 = 220
      {"entry A points past the end", kAB_EntryA + 36, 140},
      {"entry A points at 0xFFFFFFF8", kAB_EntryA + 36, 0xFFFFFFF8u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = golden::NumberAB();
    PutU32(bytes, c.at, c.value);
    ReaderOver r(bytes);
    // The damage is inside A or its entry, not the root record, so the root still opens while A
    // counts as missing.
    ASSERT_TRUE(r->HasRoot());
    ExpectNothingAt(*r, "\\A\\B");
    EXPECT_FALSE(r->OpenTable("\\A"));
  }
  // The root's own named count 0xFFFFFFFF: no root at all.
  std::vector<uint8_t> bytes = golden::NumberAB();
  // An impossible named count in the root record itself rejects the root.
  PutU32(bytes, kAB_Root, 0xFFFFFFFFu);
  ReaderOver r(bytes);
  EXPECT_FALSE(r->HasRoot());
  ExpectNothingAt(*r, "\\A\\B");
}

TEST(DataTreeReaderCorrupt, ValueBodiesMustFitTheFile) {
  {
    SCOPED_TRACE("number at the last 8 bytes fits, one further does not");
    std::vector<uint8_t> bytes = golden::NumberAB();
    // B's offset word is at kAB_EntryB + 36. 140 + 8 ends exactly at 148, 141 runs one byte over,
    // and 0xFFFFFFFC + 8 passes 2^32.
    PutU32(bytes, kAB_EntryB + 36, 140);
    ReaderOver fits(bytes);
    double d;
    EXPECT_TRUE(fits->GetNumber("\\A\\B", d));
    PutU32(bytes, kAB_EntryB + 36, 141);
    ReaderOver past(bytes);
    ExpectNothingAt(*past, "\\A\\B");
    PutU32(bytes, kAB_EntryB + 36, 0xFFFFFFFCu);
    ReaderOver wraps(bytes);
    ExpectNothingAt(*wraps, "\\A\\B");
  }
  {
    SCOPED_TRACE("blob sizes past the end");
    std::vector<uint8_t> last = golden::BlobIndexed1();
    PutU32(last, 28, 31);  // runs exactly to the end of the file
    ReaderOver fits(last);
    const void* data;
    uint32_t got;
    EXPECT_TRUE(fits->GetBlob("\\{1}", data, got));
    EXPECT_EQ(got, 31u);
    // 32 is one byte past the 63-byte file. The entry still reports a blob, but its body is
    // refused.
    for (uint32_t size : {32u, 0xFFFFFFFFu, 0xFFFFFFE0u}) {
      std::vector<uint8_t> bytes = golden::BlobIndexed1();
      PutU32(bytes, 28, size);
      ReaderOver r(bytes);
      EXPECT_EQ(r->GetIndexedType(1), 4u);
      ExpectNothingAt(*r, "\\{1}");
    }
    // The size word itself past the end.
    std::vector<uint8_t> bytes = golden::BlobIndexed1();
    // The indexed entry starts at 35, so its offset word is at 43. Pointing it at 61 puts the
    // 4-byte size word across the end of the 63-byte file.
    PutU32(bytes, 35 + 8, 61);
    ReaderOver r(bytes);
    ExpectNothingAt(*r, "\\{1}");
  }
  {
    SCOPED_TRACE("unterminated string at the end of the file");
    std::vector<uint8_t> bytes = golden::StringS();
    bytes.insert(bytes.end(), {'x', 'y', 'z'});
    // Entry S begins at 36, so its offset word is at 72. The count word moves to size - 7, leaving
    // only the three appended bytes as text, with no NUL among them.
    PutU32(bytes, 36 + 36, static_cast<uint32_t>(bytes.size() - 7));  // text = the last 3 bytes
    ReaderOver r(bytes);
    ExpectNothingAt(*r, "\\S");
    // With its NUL as the last byte it reads.
    bytes.back() = 0;
    ReaderOver t(bytes);
    SharedString s;
    EXPECT_TRUE(t->GetString("\\S", s));
    EXPECT_STREQ(s.CStr(), "xy");
    // The count word alone at the end, or past it.
    for (uint32_t offset : {static_cast<uint32_t>(bytes.size() - 4), static_cast<uint32_t>(bytes.size() - 2),
                            0xFFFFFFFEu}) {
      // size - 4 puts the count word flush with the end and leaves no text byte, size - 2 runs it
      // past the end, and 0xFFFFFFFE wraps.
      PutU32(bytes, 36 + 36, offset);
      ReaderOver u(bytes);
      ExpectNothingAt(*u, "\\S");
    }
  }
}

// Lookups check the view they are handed against the image. A forged named count of 1000 and five
// indexed entries at offset 0 both make the lookup fail, and a record starting one byte late
// overruns the file.
TEST(DataTreeReaderCorrupt, LookupsCheckTableViewsTheyAreHanded) {
  ReaderOver r(golden::NumberAB());
  qv::DataTableView root;
  ASSERT_TRUE(r->ReadTable(kAB_Root, root));
  qv::DataEntry entry;
  EXPECT_TRUE(r->FindNamedEntry(root, "A", entry));
  EXPECT_EQ(entry.type, 3u);
  EXPECT_EQ(entry.offset, kAB_RecordA);
  qv::DataTableView forged = root;
  forged.fields.namedCount = 1000;
  EXPECT_FALSE(r->FindNamedEntry(forged, "A", entry));
  forged = root;
  forged.fields.indexedCount = 5;
  forged.fields.indexedOffset = 0;
  EXPECT_FALSE(r->FindIndexedEntry(forged, 0, entry));
  EXPECT_FALSE(r->ReadTable(kAB_Root + 1, forged));
}

TEST(DataTreeReaderCorrupt, SelfReferencingTablesAndCyclesStayBounded) {
  // The root's entry A points at the root record itself.
  std::vector<uint8_t> bytes = golden::NumberAB();
  // Entry A now points at the root record, so each \A opens the root again. All eight succeed, and
  // \A\A\A\B misses because the root has no B.
  PutU32(bytes, kAB_EntryA + 36, kAB_Root);
  ReaderOver r(bytes);
  EXPECT_TRUE(r->OpenTable("\\A\\A\\A\\A\\A\\A\\A\\A"));
  ExpectNothingAt(*r, "\\A\\A\\A\\B");
  EXPECT_EQ(r->GetIndexedType(0), 0u);

  // A -> root via B: B becomes a table entry pointing at the root record.
  std::vector<uint8_t> cycle = golden::NumberAB();
  // B becomes a table entry pointing at the root, so each "\A\B" pair returns to the root. A path
  // of 1000 pairs opens, and adding X still ends in a miss.
  PutU32(cycle, kAB_EntryB + 32, 3);
  PutU32(cycle, kAB_EntryB + 36, kAB_Root);
  ReaderOver c(cycle);
  std::string path;
  for (int i = 0; i < 1000; ++i) path += "\\A\\B";
  EXPECT_TRUE(c->OpenTable(SharedString(path.c_str())));
  double d;
  EXPECT_FALSE(c->GetNumber(SharedString((path + "\\X").c_str()), d));
}

}  // namespace
