#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/datatree/data_tree.h"
#include "graphics/resources/grid_data.h"
#include "tests/graphics/texture_test_support.h"

namespace {

using qv::texlib_test::Image;
using qv::texlib_test::Message;
using qv::texlib_test::TakeMessages;

class GridDataTest : public ::testing::Test {
 protected:
  void SetUp() override { TakeMessages(); }
  void TearDown() override { TakeMessages(); }

  static std::vector<uint32_t> Pattern(int64_t count, uint32_t seed) {
    std::vector<uint32_t> cells(static_cast<size_t>(count));
    uint32_t x = seed;
    for (auto& c : cells) {
      x = x * 1664525u + 1013904223u;
      c = x;
    }
    return cells;
  }

  // A grid whose cells are a known pattern.
  static void Fill(GridData& grid, int32_t rows, int32_t columns, uint32_t seed) {
    const std::vector<uint32_t> cells = Pattern(static_cast<int64_t>(rows) * columns, seed);
    ASSERT_TRUE(grid.SetCells(rows, columns, cells.data()));
  }

  static bool SameCells(const GridData& grid, const std::vector<uint32_t>& cells) {
    return grid.HasCells() && grid.CellCount() == static_cast<int64_t>(cells.size()) &&
           std::memcmp(grid.Cells(), cells.data(), cells.size() * 4) == 0;
  }

  // A section written by hand: any of the three values may be left out.
  static std::vector<uint8_t> Section(const double* rows, const double* columns, const std::vector<uint8_t>* blob) {
    DataTree tree;
    if (rows) tree.SetNumber("\\GridData\\NumRow", *rows);
    if (columns) tree.SetNumber("\\GridData\\NumCol", *columns);
    if (blob) tree.SetBlob("\\GridData\\Grid", blob->data(), static_cast<uint32_t>(blob->size()));
    tree.SetNumber("\\Other\\Value", 1.0);
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(qv::SaveDataTreeToBuffer(tree, bytes));
    return bytes;
  }
};

TEST_F(GridDataTest, NewGridIs256By256WithoutCellsAndCannotBeWritten) {
  GridData grid;
  EXPECT_EQ(grid.NumRow, 256);
  EXPECT_EQ(grid.NumCol, 256);
  EXPECT_EQ(grid.MaxHeight, 255);
  EXPECT_FALSE(grid.HasCells());

  DataTree tree;
  EXPECT_FALSE(grid.Write(tree));
  EXPECT_EQ(TakeMessages(), (std::vector<Message>{{"Error writing GridData", 0}}));
  EXPECT_EQ(tree.ChildCount(), 0);
}

TEST_F(GridDataTest, WriteThenReadKeepsDimensionsAndCellsBitForBit) {
  for (auto [rows, columns] : {std::pair{1, 1}, {128, 64}, {3, 257}, {256, 256}}) {
    GridData source;
    Fill(source, rows, columns, static_cast<uint32_t>(rows * 1000 + columns));
    DataTree tree;
    ASSERT_TRUE(source.Write(tree));
    Image image(tree);

    GridData loaded;
    ASSERT_TRUE(loaded.Read(image.reader())) << rows << " x " << columns;
    EXPECT_EQ(loaded.NumRow, rows);
    EXPECT_EQ(loaded.NumCol, columns);
    EXPECT_TRUE(SameCells(loaded, Pattern(static_cast<int64_t>(rows) * columns, rows * 1000u + columns)));
  }
  EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(GridDataTest, WriteStoresRowsColumnsAndLittleEndianBlob) {
  GridData grid;
  const uint32_t cells[] = {0x11223344u, 0xA0B0C0D0u};
  ASSERT_TRUE(grid.SetCells(1, 2, cells));
  DataTree tree;
  ASSERT_TRUE(grid.Write(tree));
  Image image(tree);
  double rows = 0, columns = 0;
  const void* blob = nullptr;
  uint32_t size = 0;
  ASSERT_TRUE(image.reader().GetNumber("\\GridData\\NumRow", rows));
  ASSERT_TRUE(image.reader().GetNumber("\\GridData\\NumCol", columns));
  ASSERT_TRUE(image.reader().GetBlob("\\GridData\\Grid", blob, size));
  EXPECT_EQ(rows, 1.0);
  EXPECT_EQ(columns, 2.0);
  const uint8_t expected[] = {0x44, 0x33, 0x22, 0x11, 0xD0, 0xC0, 0xB0, 0xA0};
  ASSERT_EQ(size, sizeof expected);
  EXPECT_EQ(std::memcmp(blob, expected, size), 0);
  // The maximum height is not stored.
  double ignored = 0;
  EXPECT_FALSE(image.reader().GetNumber("\\GridData\\MaxHeight", ignored));
}

TEST_F(GridDataTest, ReadsRowsOfColumnsAndRefusesAShortBlob) {
  const double rows = 128, columns = 64;
  std::vector<uint8_t> blob(32768);
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<uint8_t>(i * 7);
  Image good(Section(&rows, &columns, &blob));
  GridData grid;
  ASSERT_TRUE(grid.Read(good.reader()));
  EXPECT_EQ(grid.NumRow, 128);
  EXPECT_EQ(grid.NumCol, 64);
  EXPECT_EQ(std::memcmp(grid.Cells(), blob.data(), blob.size()), 0);

  // A 32764-byte blob fails and leaves the grid as it was.
  std::vector<uint8_t> shortBlob(32764, 0xEE);
  Image bad(Section(&rows, &columns, &shortBlob));
  EXPECT_FALSE(grid.Read(bad.reader()));
  EXPECT_EQ(TakeMessages(), (std::vector<Message>{{"GridData size doesn't match indicated grid dimensions", 0}}));
  EXPECT_EQ(grid.NumRow, 128);
  EXPECT_EQ(grid.NumCol, 64);
  EXPECT_EQ(std::memcmp(grid.Cells(), blob.data(), blob.size()), 0);
}

// Dimensions are file input: whatever they claim, nothing is read past the blob.
TEST_F(GridDataTest, HostileDimensionsFailWithTheSizeMessage) {
  const struct {
    double rows, columns;
    size_t blobBytes;
  } cases[] = {
      {-2, -2, 16},                            // negative x negative is positive
      {0, 5, 0},                               // no cells
      {5, 0, 0},          {65536, 65536, 16},  // 2^32 cells overflows 32 bits
      {2147483647, 2, 8},                      // overflows 32 bits to a small product
      {1, 4, 20},                              // a longer blob is no match either
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> blob(c.blobBytes, 0x5A);
    Image image(Section(&c.rows, &c.columns, &blob));
    GridData grid;
    EXPECT_FALSE(grid.Read(image.reader())) << c.rows << " x " << c.columns;
    EXPECT_EQ(TakeMessages(), (std::vector<Message>{{"GridData size doesn't match indicated grid dimensions", 0}}));
    EXPECT_FALSE(grid.HasCells());
    EXPECT_EQ(grid.NumRow, 256);
  }
}

TEST_F(GridDataTest, MissingOrUnreadableValuesFailWithTheElementMessage) {
  const double one = 1, nan = std::numeric_limits<double>::quiet_NaN(), huge = 1e12;
  std::vector<uint8_t> blob(4, 1);
  const struct {
    const double* rows;
    const double* columns;
    const std::vector<uint8_t>* blob;
  } cases[] = {
      {nullptr, &one, &blob}, {&one, nullptr, &blob}, {&one, &one, nullptr}, {&nan, &one, &blob}, {&one, &huge, &blob},
  };
  for (const auto& c : cases) {
    Image image(Section(c.rows, c.columns, c.blob));
    GridData grid;
    EXPECT_FALSE(grid.Read(image.reader()));
    EXPECT_EQ(TakeMessages(), (std::vector<Message>{{"GridData element not found in file", 0}}));
    EXPECT_FALSE(grid.HasCells());
  }
  // A Grid that is a number, not a blob, is missing too.
  DataTree tree;
  tree.SetNumber("\\GridData\\NumRow", 1);
  tree.SetNumber("\\GridData\\NumCol", 1);
  tree.SetNumber("\\GridData\\Grid", 7);
  Image image(tree);
  GridData grid;
  EXPECT_FALSE(grid.Read(image.reader()));
  EXPECT_EQ(TakeMessages(), (std::vector<Message>{{"GridData element not found in file", 0}}));
  // An empty file has no root at all.
  Image empty(std::vector<uint8_t>{});
  EXPECT_FALSE(grid.Read(empty.reader()));
  EXPECT_EQ(TakeMessages(), (std::vector<Message>{{"GridData element not found in file", 0}}));
}

TEST_F(GridDataTest, WriteFailsWhenTheGridPathRunsThroughANonTable) {
  GridData grid;
  Fill(grid, 2, 2, 9);
  DataTree tree;
  tree.SetNumber("\\GridData", 5);  // "GridData" is a number: no table to set into
  EXPECT_FALSE(grid.Write(tree));
  EXPECT_EQ(TakeMessages(), (std::vector<Message>{{"Error writing GridData", 0}}));
}

TEST_F(GridDataTest, WriteFailsWhenTheDimensionsNoLongerFitTheCells) {
  GridData grid;
  Fill(grid, 4, 4, 3);
  grid.NumRow = 8;  // the fields are public: a write must not read past the 16 cells
  DataTree tree;
  EXPECT_FALSE(grid.Write(tree));
  EXPECT_EQ(TakeMessages(), (std::vector<Message>{{"Error writing GridData", 0}}));
}

TEST_F(GridDataTest, CopyToTakesDimensionsAndCellsButNotTheMaximumHeight) {
  GridData source;
  Fill(source, 3, 5, 42);
  source.MaxHeight = 100;
  GridData target;
  Fill(target, 10, 10, 1);
  ASSERT_TRUE(source.CopyTo(target));
  EXPECT_EQ(target.NumRow, 3);
  EXPECT_EQ(target.NumCol, 5);
  EXPECT_EQ(target.MaxHeight, 255);
  EXPECT_TRUE(SameCells(target, Pattern(15, 42)));
  // The copy is its own.
  target.Cells()[0] ^= 1;
  EXPECT_TRUE(SameCells(source, Pattern(15, 42)));

  // Copying onto itself keeps the cells.
  ASSERT_TRUE(source.CopyTo(source));
  EXPECT_TRUE(SameCells(source, Pattern(15, 42)));
}

TEST_F(GridDataTest, CopyToFromAGridWithoutCellsGivesZeroedCells) {
  GridData source;
  source.NumRow = 7;
  source.NumCol = 9;
  GridData target;
  Fill(target, 2, 2, 5);
  ASSERT_TRUE(source.CopyTo(target));
  EXPECT_EQ(target.NumRow, 7);
  EXPECT_EQ(target.NumCol, 9);
  EXPECT_TRUE(SameCells(target, std::vector<uint32_t>(63, 0)));
}

TEST_F(GridDataTest, AllocateClearAndSetCells) {
  GridData grid;
  grid.NumRow = 4;
  grid.NumCol = 3;
  ASSERT_TRUE(grid.AllocateCells());
  EXPECT_TRUE(SameCells(grid, std::vector<uint32_t>(12, 0)));
  grid.Cells()[5] = 77;
  ASSERT_TRUE(grid.AllocateCells());  // fresh zeroes in place of the old cells
  EXPECT_TRUE(SameCells(grid, std::vector<uint32_t>(12, 0)));
  grid.Clear();
  EXPECT_FALSE(grid.HasCells());
  EXPECT_EQ(grid.NumRow, 4);

  grid.NumRow = -1;
  EXPECT_FALSE(grid.AllocateCells());
  EXPECT_FALSE(grid.HasCells());

  // SetCells with null cells gives zeroes; refused dimensions change nothing.
  ASSERT_TRUE(grid.SetCells(2, 2, nullptr));
  EXPECT_TRUE(SameCells(grid, std::vector<uint32_t>(4, 0)));
  EXPECT_FALSE(grid.SetCells(0, 3, nullptr));
  EXPECT_EQ(grid.NumRow, 2);
  EXPECT_TRUE(grid.HasCells());
}

}  // namespace
