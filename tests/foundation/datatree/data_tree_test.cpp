#include "foundation/datatree/data_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/datatree/data_tree_reader.h"
#include "tests/foundation/datatree/golden_files.h"

namespace {

std::vector<uint8_t> Saved(DataTree& tree) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(qv::SaveDataTreeToBuffer(tree, bytes));
  return bytes;
}

std::string Name32At(const std::vector<uint8_t>& bytes, size_t offset) {
  return std::string(reinterpret_cast<const char*>(bytes.data() + offset), 32);
}

TEST(DataTreeGolden, EmptyTree) {
  DataTree tree;
  EXPECT_EQ(Saved(tree), golden::EmptyTree());
}

TEST(DataTreeGolden, OneNumberTwoTablesDeep) {
  DataTree tree;
  ASSERT_TRUE(tree.SetNumber("\\A\\B", 1.5));
  EXPECT_EQ(Saved(tree), golden::NumberAB());
  // The leading separator changes nothing for the setters.
  DataTree relative;
  ASSERT_TRUE(relative.SetNumber("A\\B", 1.5));
  EXPECT_EQ(Saved(relative), golden::NumberAB());
}

TEST(DataTreeGolden, StringArrayAndIndexedBlob) {
  DataTree s;
  ASSERT_TRUE(s.SetString("\\S", "abc"));
  EXPECT_EQ(Saved(s), golden::StringS());

  DataTree a;
  DataArray array;
  array.SetStringAndThreeNumbers("all", 0, 1, 2);
  ASSERT_TRUE(a.SetArray("\\G", array));
  EXPECT_EQ(Saved(a), golden::ArrayG());

  DataTree b;
  ASSERT_TRUE(b.SetBlob("\\{1}", "xyz", 3));
  EXPECT_EQ(Saved(b), golden::BlobIndexed1());
}

TEST(DataTreeGolden, SavingTwiceWritesTheSameBytesAndRecordsOffsets) {
  DataTree tree;
  tree.SetNumber("\\A\\B", 1.5);
  const std::vector<uint8_t> first = Saved(tree);
  EXPECT_EQ(Saved(tree), first);
  ASSERT_EQ(tree.ChildCount(), 1);
  EXPECT_EQ(tree.Child(0).FileOffset(), 76);                       // A's record
  EXPECT_EQ(tree.Child(0).Table()->Child(0).FileOffset(), 28);     // B's double
  DataValue unsaved("X", 1.0);
  EXPECT_EQ(unsaved.FileOffset(), -1);
}

TEST(DataTreeSetters, IndexedTableComponent) {
  DataTree tree;
  ASSERT_TRUE(tree.SetNumber("\\{2}\\X", 1));
  ASSERT_EQ(tree.ChildCount(), 1);
  const DataValue& t = tree.Child(0);
  EXPECT_FALSE(t.IsNamed());
  EXPECT_EQ(t.Index(), 2u);
  ASSERT_EQ(t.Type(), DataValueType::Table);
  ASSERT_EQ(t.Table()->ChildCount(), 1);
  EXPECT_TRUE(t.Table()->Child(0).IsNamed());
  EXPECT_STREQ(t.Table()->Child(0).Name().CStr(), "X");
  EXPECT_EQ(t.Table()->Child(0).Number(), 1.0);
}

TEST(DataTreeSetters, PathThroughANonTableFails) {
  DataTree tree;
  ASSERT_TRUE(tree.SetNumber("\\A", 1));
  EXPECT_FALSE(tree.SetNumber("\\A\\B", 2));
  EXPECT_FALSE(tree.SetString("\\A\\B\\C", "x"));
  EXPECT_EQ(tree.ChildCount(), 1);
  // Only the first child of a name counts, even when a later one is a table.
  tree.AddNamed("A", new DataTree);
  EXPECT_FALSE(tree.SetNumber("\\A\\B", 2));
  // The kinds are apart: an indexed {0} and a named "0".
  tree.AddNamed("0", 5.0);
  EXPECT_TRUE(tree.SetNumber("\\{0}\\B", 2));
}

TEST(DataTreeSetters, EmptyComponentsFailAndNothingIsCreated) {
  DataTree tree;
  for (const char* path : {"\\A\\\\B", "\\\\A", "A\\\\", "A//B", "\\/A"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(tree.SetNumber(path, 1));
    EXPECT_FALSE(tree.SetBlob(path, "x", 1));
  }
  EXPECT_EQ(tree.ChildCount(), 0);
  // '/' separates like '\'; a path ending in a separator names the key "*.*".
  EXPECT_TRUE(tree.SetNumber("A/B", 1));
  EXPECT_TRUE(tree.SetNumber("A\\", 2));
  const DataTree& a = *tree.Child(0).Table();
  ASSERT_EQ(a.ChildCount(), 2);
  EXPECT_STREQ(a.Child(0).Name().CStr(), "B");
  EXPECT_STREQ(a.Child(1).Name().CStr(), "*.*");
}

TEST(DataTreeSetters, SettingTwiceAppendsAndTheReaderFindsTheFirst) {
  DataTree tree;
  tree.SetNumber("\\K", 1);
  tree.SetNumber("\\K", 2);
  ASSERT_EQ(tree.ChildCount(), 2);
  EXPECT_EQ(tree.Child(0).Number(), 1.0);
  EXPECT_EQ(tree.Child(1).Number(), 2.0);
  std::vector<uint8_t> bytes = Saved(tree);
  DataTreeReader r(bytes.data(), bytes.size());
  double d;
  EXPECT_TRUE(r.GetNumber("\\K", d));
  EXPECT_EQ(d, 1.0);
}

TEST(DataTreeSetters, LongNamesAreStoredAsTheirFirst31Bytes) {
  const std::string key40 = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
  DataTree tree;
  tree.SetNumber(SharedString(("\\" + key40).c_str()), 4);
  std::vector<uint8_t> bytes = Saved(tree);
  // Root layout: the double at 28, the named entry at 36.
  EXPECT_EQ(Name32At(bytes, 36), key40.substr(0, 31) + std::string(1, '\0'));
  DataTreeReader r(bytes.data(), bytes.size());
  double d;
  EXPECT_FALSE(r.GetNumber(SharedString(("\\" + key40).c_str()), d));
  EXPECT_TRUE(r.GetNumber(SharedString(("\\" + key40.substr(0, 31)).c_str()), d));
  // The name bytes after the NUL are zero.
  DataTree shortName;
  shortName.SetNumber("\\ab", 1);
  EXPECT_EQ(Name32At(Saved(shortName), 36), std::string("ab") + std::string(30, '\0'));
}

TEST(DataTreeValues, CopiesShareTablesAndBlobs) {
  DataTree* table = new DataTree;
  {
    DataValue v("T", table);
    EXPECT_EQ(table->ReferenceCount(), 1u);
    DataValue copy(v);
    EXPECT_EQ(table->ReferenceCount(), 2u);
    DataValue b("B", "bytes", 5);
    DataValue bc = b;
    EXPECT_EQ(bc.BlobData(), b.BlobData());
    EXPECT_EQ(bc.BlobSize(), 5u);
    copy = bc;  // releases its table share
    EXPECT_EQ(table->ReferenceCount(), 1u);
    DataArray array;
    array.SetStringAndThreeNumbers("x", 1, 2, 3);
    DataValue av(7u, array);
    DataValue ac = av;
    EXPECT_EQ(ac.Array().Count(), 4);
    EXPECT_EQ(ac.Array().At(0).kind, kDataElementString);
    EXPECT_EQ(ac.Array().At(3).number, 3.0);
  }
  // The last holder deleted the table (LeakSanitizer checks the rest).
  DataValue defaulted;
  EXPECT_FALSE(defaulted.IsNamed());
  EXPECT_EQ(defaulted.Index(), 0u);
  EXPECT_EQ(defaulted.Type(), DataValueType::Number);
  EXPECT_EQ(defaulted.Number(), 0.0);
}

TEST(DataTreeValues, ZeroSizeBlobAndEmptyString) {
  DataTree tree;
  tree.SetBlob("\\Z", nullptr, 0);
  tree.SetString("\\E", "");
  std::vector<uint8_t> bytes = Saved(tree);
  // Z's body: the size word 0 at 28; E's body: count 0 and the NUL at 32.
  ASSERT_GE(bytes.size(), 37u);
  EXPECT_EQ(qv::LoadU32LE(&bytes[28]), 0u);
  EXPECT_EQ(qv::LoadU32LE(&bytes[32]), 0u);
  EXPECT_EQ(bytes[36], 0);
  DataTreeReader r(bytes.data(), bytes.size());
  const void* data = nullptr;
  uint32_t size = 1;
  EXPECT_TRUE(r.GetBlob("\\Z", data, size));
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(data, bytes.data() + 32);
  SharedString s("x");
  EXPECT_TRUE(r.GetString("\\E", s));
  EXPECT_TRUE(s.IsEmpty());
}

// A large list, built through setters (which look tables up by key) and built
// directly, saves to the same bytes; duplicates keep the first-wins rule.
TEST(DataTreeSetters, LargeTablesLookUpTheFirstChildOfAKey) {
  DataTree bySetters;
  DataTree direct;
  DataTree* list = new DataTree;
  direct.AddNamed("List", list);
  std::vector<DataTree*> elements;
  for (int i = 0; i < 300; ++i) {
    DataTree* e = new DataTree;
    list->AddIndexed(static_cast<uint32_t>(i), e);
    elements.push_back(e);
  }
  list->AddIndexed(7u, 99.0);  // a duplicate index later in the list: never reached
  bySetters.SetNumber("\\List\\{0}\\X", 0);  // creates List and {0}
  for (int i = 1; i < 300; ++i) {
    SharedString path;
    path.Format("\\List\\{%d}\\X", i);
    ASSERT_TRUE(bySetters.SetNumber(path, i));
  }
  ASSERT_TRUE(bySetters.SetNumber("\\List\\{7}", 99.0));
  for (int i = 299; i >= 0; --i) {
    SharedString path;
    path.Format("\\List\\{%d}\\Y", i);
    ASSERT_TRUE(bySetters.SetNumber(path, -i));
  }
  for (int i = 0; i < 300; ++i) elements[i]->AddNamed("X", static_cast<double>(i));
  for (int i = 299; i >= 0; --i) elements[i]->AddNamed("Y", static_cast<double>(-i));
  EXPECT_EQ(Saved(bySetters), Saved(direct));

  // A named key whose first child is a number blocks the path even in a big table.
  for (int i = 0; i < 40; ++i) {
    SharedString name;
    name.Format("N%d", i);
    list->AddNamed(name, static_cast<double>(i));
  }
  list->AddNamed("N3", new DataTree);
  EXPECT_FALSE(direct.SetNumber("\\List\\N3\\Z", 1));
  EXPECT_TRUE(direct.SetNumber("\\List\\N40\\Z", 1));
}

// A sink that keeps nothing: for files too large to hold.
class CountingSink : public qv::DataSink {
 public:
  bool Seek(uint32_t) override { return true; }
  bool Write(const void*, uint32_t size) override {
    written += size;
    return true;
  }
  bool Finish() override { return true; }
  uint64_t written = 0;
};

// One table of a big blob, held 64 times by the root: the file is
// 88 + pad + 64 x (blob + 72) bytes.
TEST(DataTreeSave, FailsRatherThanPassOffset0xFFFFFFFF) {
  const uint32_t blob = 64u * 1024 * 1024 - 74;
  DataTree* shared = new DataTree;
  shared->AddReference();  // kept across both roots
  shared->AddNamed("B", nullptr, blob);
  auto build = [&](DataTree& root, uint32_t pad) {
    root.AddNamed("P", nullptr, pad);
    for (uint32_t i = 0; i < 64; ++i) root.AddIndexed(i, shared);
  };
  {
    DataTree fits;
    build(fits, 39);  // exactly 0xFFFFFFFF bytes: the last at 0xFFFFFFFE
    CountingSink sink;
    EXPECT_TRUE(fits.Save(sink));
    EXPECT_EQ(sink.written, 0xFFFFFFFFull + 28);  // the header twice
  }
  {
    DataTree tooBig;
    build(tooBig, 40);
    CountingSink sink;
    EXPECT_FALSE(tooBig.Save(sink));
  }
  shared->ReleaseReference();
}

class FailingSink : public qv::DataSink {
 public:
  explicit FailingSink(uint64_t failAfter) : m_left(failAfter) {}
  bool Seek(uint32_t) override { return true; }
  bool Write(const void*, uint32_t size) override {
    if (size > m_left) return false;
    m_left -= size;
    return true;
  }
  bool Finish() override { return finishResult; }
  bool finishResult = true;

 private:
  uint64_t m_left;
};

TEST(DataTreeSave, ShortWritesAndFinishErrorsFail) {
  DataTree tree;
  tree.SetNumber("\\A\\B", 1.5);
  for (uint64_t n : {0ull, 27ull, 28ull, 35ull, 100ull, 147ull, 147ull + 27}) {
    FailingSink sink(n);
    EXPECT_FALSE(tree.Save(sink)) << n;
  }
  FailingSink ok(148 + 28);
  EXPECT_TRUE(tree.Save(ok));
  FailingSink error(1000);
  error.finishResult = false;
  EXPECT_FALSE(tree.Save(error));
}

}  // namespace
