// What a map costs and what the process can have: the room left under each limit, the map
// being replaced given back, the window's share kept aside until it is made; sizes told as a
// person reads them; the process's own limits read.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>

#include "app/scenario/map_memory.h"

namespace qv {
namespace {

constexpr uint64_t kMB = 1ull << 20;
constexpr uint64_t kGB = 1ull << 30;

TEST(MapMemoryTest, AMapCostsWhatItsPartsWereMeasuredAtAndNothingWithoutCells) {
  EXPECT_EQ(MapMemoryBytes(0, 100), 0u);
  EXPECT_EQ(MapMemoryBytes(100, -1), 0u);
  // The program's own measure: about 254 bytes a cell once loaded and drawn, then the regions'
  // numberings (131.5, 67.0, 38.3 bytes a cell in all on maps of 512, 1024, 2048 cells square;
  // no more than eight of them on larger maps), a save's and a stroke's copies of the grid.
  // The estimate covers each with a small margin.
  const struct {
    int64_t side;
    double numbering;
  } measured[] = {{512, 131.5}, {1024, 67.0}, {2048, 38.3}, {4096, 38.3}};
  for (const auto& m : measured) {
    SCOPED_TRACE(m.side);
    const double perCell = static_cast<double>(MapMemoryBytes(m.side, m.side)) / static_cast<double>(m.side * m.side);
    EXPECT_GE(perCell, 254.0 + m.numbering + 8.0);
    EXPECT_LE(perCell, 254.0 + m.numbering + 8.0 + 32.0);
  }
  // A map that is not square costs as much as the square of as many cells.
  EXPECT_NEAR(static_cast<double>(MapMemoryBytes(512, 2048)), static_cast<double>(MapMemoryBytes(1024, 1024)),
              0.01 * static_cast<double>(MapMemoryBytes(1024, 1024)));
  // The largest map the format allows does not wrap; nor do dimensions no file can hold.
  EXPECT_GT(MapMemoryBytes(32767, 32767), 300 * kGB);
  EXPECT_GT(MapMemoryBytes(INT32_MAX, INT32_MAX), MapMemoryBytes(32767, 32767));
}

// The window's share of the address space: about 140 MB for each of the software renderer's
// threads on top of about 430 MB (measured: 597 MB to run a map of 256 x 256 cells with one
// thread, 737 with two, 1020 with four, 1575 with eight); a count beyond the renderer's 16, or
// below 1, is taken as that.
TEST(MapMemoryTest, TheWindowsAddressSpaceFollowsTheRenderersThreads) {
  const struct {
    int threads;
    uint64_t measured;  // the limit the 256 x 256 scenario ran under, less its map and what was in use
  } cases[] = {{1, 597 - 48}, {2, 737 - 48}, {4, 1020 - 48}, {8, 1575 - 48}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.threads);
    EXPECT_GE(WindowAddressBytes(c.threads), c.measured * kMB);
    EXPECT_LE(WindowAddressBytes(c.threads), c.measured * kMB + 64 * kMB);
  }
  EXPECT_EQ(WindowAddressBytes(0), WindowAddressBytes(1));
  EXPECT_EQ(WindowAddressBytes(64), WindowAddressBytes(16));
}

struct RoomCase {
  const char* what;
  ProcessMemory memory;
  uint64_t freed;
  bool windowMade;
  uint64_t room;
};

TEST(MapMemoryTest, TheRoomIsWhatTheTightestLimitLeaves) {
  ProcessMemory none;
  ASSERT_EQ(none.renderThreads, 8);
  ProcessMemory address;
  address.addressLimit = 4 * kGB;
  address.addressInUse = 2 * kGB;
  ProcessMemory data;
  data.dataLimit = 1 * kGB;
  data.dataInUse = 100 * kMB;
  ProcessMemory machine;
  machine.machineLimit = 8 * kGB;
  machine.residentInUse = 300 * kMB;
  ProcessMemory all = address;
  all.dataLimit = data.dataLimit;
  all.dataInUse = data.dataInUse;
  all.machineLimit = machine.machineLimit;
  all.residentInUse = machine.residentInUse;
  ProcessMemory twoThreads = address;
  twoThreads.renderThreads = 2;
  ProcessMemory full = address;
  full.addressInUse = 5 * kGB;
  const RoomCase cases[] = {
      {"no limit", none, 0, true, kNoMemoryLimit},
      {"no limit, the window to come", none, 0, false, kNoMemoryLimit},
      {"the address space", address, 0, true, 2 * kGB},
      {"the address space, the window to come", address, 0, false, 2 * kGB - WindowAddressBytes(8)},
      {"the address space, the window to come with two threads", twoThreads, 0, false, 2 * kGB - WindowAddressBytes(2)},
      {"the address space, a map given back", address, 300 * kMB, true, 2 * kGB + 300 * kMB},
      {"the data limit", data, 0, true, 924 * kMB},
      {"the data limit, the window to come", data, 0, false, 924 * kMB - kWindowDataBytes},
      {"physical memory and swap", machine, 0, true, 8 * kGB - 300 * kMB},
      {"physical memory and swap, the window to come", machine, 0, false, 8 * kGB - 300 * kMB - kWindowResidentBytes},
      {"the tightest of all three", all, 0, true, 924 * kMB},
      {"the tightest of all three, the window to come", all, 0, false, 2 * kGB - WindowAddressBytes(8)},
      {"more in use than the limit", full, 0, true, 0},
      {"more in use than the limit, a map given back", full, 2 * kGB, true, 1 * kGB},
  };
  for (const RoomCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(MemoryRoom(c.memory, c.freed, c.windowMade), c.room);
  }
}

TEST(MapMemoryTest, SizesAreToldAsAPersonReadsThem) {
  const std::pair<uint64_t, const char*> cases[] = {
      {0, "0 MB"},
      {1, "1 MB"},
      {820 * kMB, "820 MB"},
      {999 * kMB, "999 MB"},
      {1000 * kMB, "1.0 GB"},
      {4 * kGB + 800 * kMB, "4.8 GB"},
      {306 * kGB + 200 * kMB, "306 GB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(MemoryText(bytes), text) << bytes;
}

TEST(MapMemoryTest, TheProcessLimitsAreRead) {
  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &old), 0);
  // Far above what is in use (a sanitized build maps terabytes), so that nothing fails meanwhile.
  struct rlimit lower = old;
  lower.rlim_cur = 2 * ReadProcessMemory().addressInUse + 64 * kGB;
  if (old.rlim_max != RLIM_INFINITY && old.rlim_max < lower.rlim_cur) lower.rlim_cur = old.rlim_max;
  ASSERT_EQ(setrlimit(RLIMIT_AS, &lower), 0);
  const ProcessMemory memory = ReadProcessMemory();
  ASSERT_EQ(setrlimit(RLIMIT_AS, &old), 0);
  EXPECT_EQ(memory.addressLimit, lower.rlim_cur);
  EXPECT_GT(memory.addressInUse, 0u);
  EXPECT_GT(memory.dataInUse, 0u);
  EXPECT_GT(memory.residentInUse, 0u);
  EXPECT_NE(memory.machineLimit, kNoMemoryLimit);
  EXPECT_GT(memory.machineLimit, memory.residentInUse);
  EXPECT_GE(memory.renderThreads, 1);
}

}  // namespace
}  // namespace qv
