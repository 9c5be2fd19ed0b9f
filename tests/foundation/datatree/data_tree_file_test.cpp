// The writer and the reader over real files: a buffered file for saving, a
// mapped file for reading; and the key-path split against the path parser.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/datatree/data_tree.h"
#include "foundation/datatree/data_tree_reader.h"
#include "foundation/path_name.h"
#include "tests/foundation/datatree/golden_files.h"

namespace {

// Each test gets its own directory under the system temp path. SetUp makes it and TearDown deletes
// it with every file saved in it, so the helpers below only ever name files inside it.
class DataTreeFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the running test's name both go into the directory name, so two test
    // processes, or two tests of one run, never share a directory.
    m_dir = std::filesystem::temp_directory_path() /
            ("qv_datatree_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(m_dir);
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  SharedString PathOf(const char* name) const { return SharedString((m_dir / name).string().c_str()); }

  // Reads the whole file as raw bytes. A file that cannot be opened yields an empty vector.
  std::vector<uint8_t> Contents(const char* name) const {
    std::ifstream in(m_dir / name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Creates the file read-write with no sharing. A failed Create returns false before Save is
  // tried; otherwise the result is Save's.
  bool SaveAs(DataTree& tree, const char* name) const {
    FileRef file;
    if (!file.Create(PathOf(name), 0, FileRef::kAccessReadWrite, FileRef::kShareNone, 0, 4096)) return false;
    return tree.Save(file);
  }

  // OpenMapped's result is not checked, so a missing or unmappable file still yields a reader. The
  // no-root test relies on that reader reporting no root.
  DataTreeReaderRef OpenReader(const char* name) const {
    FileRef file;
    file.OpenMapped(PathOf(name), 0, 0);
    return DataTreeReaderRef(new DataTreeReader(file));
  }

  std::filesystem::path m_dir;
};

TEST_F(DataTreeFiles, SavedFileHoldsTheGoldenBytesAndMapsBack) {
  DataTree tree;
  tree.SetNumber("\\A\\B", 1.5);
  ASSERT_TRUE(SaveAs(tree, "ab.qvlm"));
  EXPECT_EQ(Contents("ab.qvlm"), golden::NumberAB());

  DataTreeReaderRef reader = OpenReader("ab.qvlm");
  ASSERT_TRUE(reader->HasRoot());
  double d = 0;
  EXPECT_TRUE(reader->GetNumber("\\A\\B", d));
  EXPECT_EQ(d, 1.5);
}

// The mapped file is counted twice once the reader exists: by the test's FileRef and by the
// reader. After the test's FileRef and the first reader handle are released, the second handle
// alone keeps the reader, and the reader keeps the mapping, so the blob still reads "abcdef".
TEST_F(DataTreeFiles, ReaderHandleKeepsTheMappingAndReleasesItLast) {
  DataTree tree;
  tree.SetBlob("\\Blob", "abcdef", 6);
  ASSERT_TRUE(SaveAs(tree, "b.qvlm"));
  FileRef file;
  ASSERT_TRUE(file.OpenMapped(PathOf("b.qvlm"), 0, 0));
  FileBase* raw = file.Get();
  DataTreeReaderRef first(new DataTreeReader(file));
  EXPECT_EQ(raw->ReferenceCount(), 2u);
  file.Release();
  // Copying the handle shares the one reader, so its own count goes to 2 instead of a second
  // reader being built.
  DataTreeReaderRef second = first;
  EXPECT_EQ(first->RefCount(), 2u);
  first.Release();
  const void* data = nullptr;
  uint32_t size = 0;
  ASSERT_TRUE(second->GetBlob("\\Blob", data, size));
  EXPECT_EQ(std::string(static_cast<const char*>(data), size), "abcdef");
  EXPECT_EQ(raw->ReferenceCount(), 1u);  // the reader's; LeakSanitizer sees the rest
}

// A zero-length file and a file that does not exist both give readers with no root. GetNumber
// fails and resets d from 1 to 0.
TEST_F(DataTreeFiles, UnmappableAndMissingFilesHaveNoRoot) {
  { std::ofstream empty(m_dir / "empty.qvlm"); }
  for (const char* name : {"empty.qvlm", "missing.qvlm"}) {
    SCOPED_TRACE(name);
    DataTreeReaderRef reader = OpenReader(name);
    EXPECT_FALSE(reader->HasRoot());
    EXPECT_FALSE(reader->OpenTable(""));
    double d = 1;
    EXPECT_FALSE(reader->GetNumber("\\A", d));
    EXPECT_EQ(d, 0.0);
  }
  // A reader built from an empty FileRef has no root either.
  DataTreeReader none{FileRef()};
  EXPECT_FALSE(none.HasRoot());
}

// Create fails because the subdirectory does not exist. Save then fails both on that handle and on
// a default-constructed one.
TEST_F(DataTreeFiles, SaveIntoAFailedOpenFails) {
  DataTree tree;
  tree.SetNumber("\\A", 1);
  FileRef bad;
  EXPECT_FALSE(bad.Create(PathOf("no_such_dir/x.qvlm"), 0, FileRef::kAccessReadWrite, 0, 0, 4096));
  EXPECT_FALSE(tree.Save(bad));
  EXPECT_FALSE(tree.Save(FileRef()));
}

// Each Write returns the offset where its own bytes begin, taken from the file position. Trace: 10
// raw bytes, then the string element from 10 to 17 and the double from 17 to 25. Next come the
// table's double from 25 to 33, its 12-byte indexed entry from 33 to 45, and its 16-byte record at
// 45, the value returned, ending at 61.
TEST_F(DataTreeFiles, WriteReturnsOffsetsFromTheFilePosition) {
  FileRef file;
  ASSERT_TRUE(file.Create(PathOf("w.bin"), 0, FileRef::kAccessReadWrite, 0, 0, 4096));
  uint32_t written;
  ASSERT_TRUE(file.Write("0123456789", 10, written));
  DataArrayElement e;
  e.kind = kDataElementString;
  e.text = "hi";
  EXPECT_EQ(e.Write(file), 10);  // count 2, "hi", NUL: 7 bytes
  DataValue v("N", 2.0);
  EXPECT_EQ(v.Write(file), 17);
  EXPECT_EQ(v.FileOffset(), 17);
  DataTree tree;
  tree.AddIndexed(3u, 1.0);
  EXPECT_EQ(tree.Write(file), 25 + 8 + 12);  // the double, its indexed entry, then the record
  // The bytes are read back only after the handle is released; by then the file holds all 61.
  file.Release();
  std::vector<uint8_t> bytes = Contents("w.bin");
  ASSERT_EQ(bytes.size(), 61u);
  // The string element: count 2 at 10, then "hi" and its NUL from 14 to 16.
  EXPECT_EQ(qv::LoadU32LE(&bytes[10]), 2u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[14]), 3), std::string("hi\0", 3));
  EXPECT_EQ(qv::LoadF64LE(&bytes[17]), 2.0);
  EXPECT_EQ(qv::LoadU32LE(&bytes[45]), 0u);   // named count
  EXPECT_EQ(qv::LoadU32LE(&bytes[49]), 33u);  // where the empty named array would start
  // One indexed entry, its array at 33, right after the table's double; with no named entries both
  // arrays start there.
  EXPECT_EQ(qv::LoadU32LE(&bytes[53]), 1u);
  EXPECT_EQ(qv::LoadU32LE(&bytes[57]), 33u);
}

// The setters' and the reader's split of a key path is the path parser's split
// of "dummy|" + path.
TEST(DataTreeKeyPaths, SplitLikeThePathParserOfTheVolumePath) {
  // The list covers leading, trailing and doubled separators, '/' in place of '\', indexed "{n}"
  // components, spaces and dots in names, and "*.*". A key path must be valid exactly when the
  // parser's result is not empty.
  const char* paths[] = {"",         "\\",        "A",         "\\A",        "\\A\\B",     "A\\B\\C",
                         "A\\",      "\\A\\B\\",  "\\\\A",     "A\\\\B",     "A//B",       "/A/B",
                         "{3}\\x",   "\\{12}",    "a b\\c.d",  "\\*.*",      "A\\B\\\\",   "\\/"};
  for (const char* text : paths) {
    SCOPED_TRACE(text);
    const PathName parsed(SharedString("dummy|") + text);
    const qv::KeyPath key = qv::KeyPath::ForValue(text);
    ASSERT_EQ(key.IsValid(), !parsed.IsEmpty());
    if (!key.IsValid()) continue;
    std::vector<std::string> dirs;
    size_t position = 0;
    qv::KeyComponent c;
    while (key.NextDirectory(position, c)) dirs.push_back(c.indexed ? "{" + std::to_string(c.index) + "}" : std::string(c.name));
    const ChunkedArray<SharedString>& components = parsed.GetComponents();
    ASSERT_EQ(dirs.size(), static_cast<size_t>(components.Count()));
    for (int i = 0; i < components.Count(); ++i) {
      const qv::KeyComponent expected = qv::MakeKeyComponent(components.At(i).CStr());
      EXPECT_EQ(dirs[i], expected.indexed ? "{" + std::to_string(expected.index) + "}" : std::string(expected.name));
    }
    // The final component, the key, must equal the parser's file name.
    EXPECT_EQ(std::string(key.KeyText()), parsed.GetFileName().CStr());
  }
}

// The inputs include leading spaces, trailing junk, lone and double signs, leading zeros, and
// values past the int and unsigned ranges. KeyTextToInt must give whatever ToInt gives for each.
TEST(DataTreeKeyPaths, IndexTextReadsLikeToInt) {
  for (const char* text : {"", "7", "  -42x", "abc12", "+5", "-", "+-5", "x-3y", "4294967295", "99999999999",
                           "2147483648", "-2147483648", "0012"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(qv::KeyTextToInt(text), SharedString(text).ToInt());
  }
}

// The path's last component is the key and is not created; the directories before it are. So
// "\Sim\{4}\key" and "Sim\{4}\other" reach one table, a path through the number X gives nullptr,
// and a key alone gives the root.
TEST(DataTreeKeyPaths, FindOrCreateTableByParsedPath) {
  DataTree tree;
  DataTree* t = tree.FindOrCreateTable(PathName(SharedString("dummy|\\Sim\\{4}\\key")));
  ASSERT_NE(t, nullptr);
  t->AddNamed("X", 1.0);
  EXPECT_EQ(tree.FindOrCreateTable(PathName(SharedString("dummy|Sim\\{4}\\other"))), t);
  EXPECT_EQ(tree.FindOrCreateTable(PathName(SharedString("dummy|Sim\\{4}\\X\\k"))), nullptr);  // X is a number
  EXPECT_EQ(tree.FindOrCreateTable(PathName(SharedString("dummy|key"))), &tree);
  std::vector<uint8_t> bytes;
  // Saving to a buffer and reading back finds X under the created Sim\{4}.
  ASSERT_TRUE(qv::SaveDataTreeToBuffer(tree, bytes));
  DataTreeReader r(bytes.data(), bytes.size());
  double d;
  EXPECT_TRUE(r.GetNumber("\\Sim\\{4}\\X", d));
}

}  // namespace
