// A look at a few values of a saved file without reading it whole: it finds what the reader
// finds, on whole files and on every damaged one, and tells no more.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/datatree/data_file_peek.h"
#include "foundation/datatree/data_tree.h"
#include "foundation/datatree/data_tree_reader.h"
#include "tests/platform/win32/temp_dir.h"

namespace {

using Path = std::vector<std::string_view>;

const std::string kLongName = "ANameOfFortyCharactersThatIsCutTo31xxxx";

std::vector<uint8_t> SampleFile() {
  DataTree tree;
  const uint8_t blob[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  tree.SetNumber("\\A\\B", 1.5);
  tree.SetBlob("\\A\\Blob", blob, sizeof blob);
  tree.SetString("\\A\\S", "text");
  tree.SetNumber("\\A\\A2\\Deep", 7);
  tree.SetNumber("\\A\\B", 2.5);  // a second B: the first wins
  tree.SetNumber("\\Top", 3);
  tree.SetNumber(("\\" + kLongName).c_str(), 4);
  tree.SetNumber("\\{5}\\X", 5);  // indexed: not looked up by the peek, only passed over
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(qv::SaveDataTreeToBuffer(tree, bytes));
  return bytes;
}

// The reader's path for the peek's components.
SharedString ReaderPath(const Path& path) {
  std::string text;
  for (std::string_view name : path) text.append("\\").append(name);
  return text.c_str();
}

struct Found {
  bool number = false;
  double value = 0;
  bool blob = false;
  uint32_t size = 0;
  // The same number bit for bit (a damaged one may be NaN).
  bool operator==(const Found& o) const {
    return number == o.number && std::bit_cast<uint64_t>(value) == std::bit_cast<uint64_t>(o.value) &&
           blob == o.blob && size == o.size;
  }
};

Found ByPeek(DataFilePeek& peek, const Path& path) {
  Found found;
  found.number = peek.GetNumber(path, found.value);
  if (!found.number) found.value = 0;
  found.blob = peek.GetBlobSize(path, found.size);
  if (!found.blob) found.size = 0;
  return found;
}

Found ByReader(const std::vector<uint8_t>& bytes, const Path& path) {
  DataTreeReader reader(bytes.data(), bytes.size());
  Found found;
  found.number = reader.GetNumber(ReaderPath(path), found.value);
  if (!found.number) found.value = 0;
  const void* data = nullptr;
  found.blob = reader.GetBlob(ReaderPath(path), data, found.size);
  if (!found.blob) found.size = 0;
  return found;
}

const std::vector<Path> kPaths = {{"A", "B"},     {"A", "Blob"}, {"A", "S"},   {"A", "A2", "Deep"},
                                  {"Top"},        {"Missing"},   {"A", "Nope"}, {"Top", "X"},
                                  {"A"},          {"A", "A2"},   {kLongName}};

TEST(DataFilePeekTest, FindsWhatTheReaderFindsInAWholeFile) {
  qv::test::TempDir dir;
  const std::vector<uint8_t> bytes = SampleFile();
  ASSERT_TRUE(dir.WriteFile("f.bin", std::string(bytes.begin(), bytes.end())));
  DataFilePeek peek((dir / "f.bin").c_str());
  ASSERT_TRUE(peek.IsOpen());
  EXPECT_EQ(peek.Size(), bytes.size());
  for (const Path& path : kPaths) EXPECT_EQ(ByPeek(peek, path), ByReader(bytes, path)) << ReaderPath(path).CStr();
  double value = 0;
  ASSERT_TRUE(peek.GetNumber({"A", "B"}, value));
  EXPECT_EQ(value, 1.5);
  uint32_t size = 0;
  ASSERT_TRUE(peek.GetBlobSize({"A", "Blob"}, size));
  EXPECT_EQ(size, 10u);
  EXPECT_FALSE(peek.GetNumber({kLongName}, value));
}

// Cut at every length, or with one byte changed anywhere, the file tells the peek what it
// tells the reader.
TEST(DataFilePeekTest, FindsWhatTheReaderFindsInEveryDamagedFile) {
  qv::test::TempDir dir;
  const std::vector<uint8_t> whole = SampleFile();
  std::vector<std::vector<uint8_t>> damaged;
  for (size_t length = 0; length < whole.size(); ++length) damaged.emplace_back(whole.begin(), whole.begin() + length);
  for (size_t at = 0; at < whole.size(); ++at) {
    for (uint8_t value : {uint8_t{0x00}, uint8_t{0xff}, uint8_t{0x7f}}) {
      damaged.push_back(whole);
      damaged.back()[at] = value;
    }
  }
  for (size_t i = 0; i < damaged.size(); ++i) {
    const std::vector<uint8_t>& bytes = damaged[i];
    ASSERT_TRUE(dir.WriteFile("f.bin", std::string(bytes.begin(), bytes.end())));
    DataFilePeek peek((dir / "f.bin").c_str());
    for (const Path& path : kPaths) {
      ASSERT_EQ(ByPeek(peek, path), ByReader(bytes, path)) << "file " << i << ", " << ReaderPath(path).CStr();
    }
  }
}

// A table of more entries than a look goes through: what lies beyond them is not found (the
// caller then reads the file), what lies before them is.
TEST(DataFilePeekTest, LooksThroughTheFirstEntriesOfATableOnly) {
  qv::test::TempDir dir;
  DataTree tree;
  tree.SetNumber("\\First", 1);
  for (uint32_t i = 0; i < DataFilePeek::kMaxScannedEntries; ++i) tree.SetNumber(("\\N" + std::to_string(i)).c_str(), i);
  tree.SetNumber("\\Last", 2);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(qv::SaveDataTreeToBuffer(tree, bytes));
  ASSERT_TRUE(dir.WriteFile("f.bin", std::string(bytes.begin(), bytes.end())));
  DataFilePeek peek((dir / "f.bin").c_str());
  double value = 0;
  EXPECT_TRUE(peek.GetNumber({"First"}, value));
  EXPECT_FALSE(peek.GetNumber({"Last"}, value));
}

TEST(DataFilePeekTest, FindsNothingWhereThereIsNoFile) {
  qv::test::TempDir dir;
  ASSERT_TRUE(dir.MakeDir("folder"));
  for (const std::string& name : {dir / "missing.bin", dir / "folder"}) {
    DataFilePeek peek(name.c_str());
    EXPECT_FALSE(peek.IsOpen());
    double value = 0;
    EXPECT_FALSE(peek.GetNumber({"A", "B"}, value)) << name;
  }
}

}  // namespace
