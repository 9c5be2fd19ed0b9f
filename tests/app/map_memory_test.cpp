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

TEST(MapMemoryTest, AMapCostsAboutThreeHundredBytesACellAndNoneWithoutCells) {
  EXPECT_EQ(MapMemoryBytes(0, 100), 0u);
  EXPECT_EQ(MapMemoryBytes(100, -1), 0u);
  // The programs' own measure: about 260 bytes a cell loaded and drawn, 290 in use.
  const double perCell = static_cast<double>(MapMemoryBytes(2048, 2048)) / (2048.0 * 2048.0);
  EXPECT_GT(perCell, 290.0);
  EXPECT_LT(perCell, 320.0);
  // The largest map the format allows does not wrap; nor do dimensions no file can hold.
  EXPECT_GT(MapMemoryBytes(32767, 32767), 300 * kGB);
  EXPECT_GT(MapMemoryBytes(INT32_MAX, INT32_MAX), MapMemoryBytes(32767, 32767));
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
  ProcessMemory full = address;
  full.addressInUse = 5 * kGB;
  const RoomCase cases[] = {
      {"no limit", none, 0, true, kNoMemoryLimit},
      {"no limit, the window to come", none, 0, false, kNoMemoryLimit},
      {"the address space", address, 0, true, 2 * kGB},
      {"the address space, the window to come", address, 0, false, 2 * kGB - kWindowAddressBytes},
      {"the address space, a map given back", address, 300 * kMB, true, 2 * kGB + 300 * kMB},
      {"the data limit", data, 0, true, 924 * kMB},
      {"the data limit, the window to come", data, 0, false, 924 * kMB - kWindowDataBytes},
      {"physical memory and swap", machine, 0, true, 8 * kGB - 300 * kMB},
      {"physical memory and swap, the window to come", machine, 0, false, 8 * kGB - 300 * kMB - kWindowResidentBytes},
      {"the tightest of all three", all, 0, true, 924 * kMB},
      {"the tightest of all three, the window to come", all, 0, false, 2 * kGB - kWindowAddressBytes},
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
}

}  // namespace
}  // namespace qv
