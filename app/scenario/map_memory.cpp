#include "app/scenario/map_memory.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// A map's memory, part by part (bytes; a map of R x C cells has (R + 1) x (C + 1) vertices).
// Measured with the program on maps of 256 x 256 to 4096 x 4096 cells, headless and on an X
// display: the address space, data and resident memory it takes grow by about 254 bytes a
// cell once the map is loaded and drawn; what follows in play (the regions' numberings, a
// save, the first stroke) comes on top.
//
// Per cell, loaded and drawn:
//   the level's grid and the terrain's own copy               4 + 4
//   the terrain's index list (6 x 4 bytes), kept between builds,
//   and the index buffers made from it (the device's copy of the
//   buffer and the driver's)                                   24 + 2 x 24
//   the simulation: its copy of the map, the marks of objects
//   (terrain, before, three counts), the path finder's records
//   (cost, parent, depth), flags and heap positions           4 + 5 x 4 + (12 + 1 + 4)
// and in play:
//   a save's copy of the grid, the stroke's snapshot           4 + 4
//   the regions' pocket marks, and the scratch of a numbering
//   (a label per column, up to 20 bytes per run of cells)     8 + 8
constexpr uint64_t kBytesPerCell = 4 + 4 + 24 + 2 * 24 + 4 + 5 * 4 + (12 + 1 + 4) + 4 + 4 + 8 + 8;
// Per vertex: the mesh (position, normal, colour, texture coordinate) and the vertex
// buffers made from it (position, normal, three texture coordinates), twice.
constexpr uint64_t kBytesPerVertex = 12 + 12 + 4 + 8 + 2 * (12 + 12 + 3 * 8);
// The regions keep up to this many numberings of 4 bytes a cell: 2^24 cells' worth, never
// fewer than 8 nor more than 32 (measured: 131.5, 67.0 and 38.3 bytes a cell in all on maps
// of 512, 1024 and 2048 cells square).
constexpr uint64_t kNumberedCells = 1ull << 24;
constexpr uint64_t kFewestNumberings = 8;
constexpr uint64_t kMostNumberings = 32;

// The software renderer draws with a thread for each processor, up to this many.
constexpr int kMostRenderThreads = 16;

const qv::ProcessMemory* g_override = nullptr;

uint64_t Left(uint64_t limit, uint64_t used) { return limit == qv::kNoMemoryLimit ? limit : limit > used ? limit - used : 0; }

uint64_t Plus(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

uint64_t LimitOf(int resource) {
  struct rlimit limit {};
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return qv::kNoMemoryLimit;
  return static_cast<uint64_t>(limit.rlim_cur);
}

// The processors this process may run on: the software renderer starts a thread for each.
int RenderThreads() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 && online < INT32_MAX ? static_cast<int>(online) : 1;
}

// VmSize, VmData and VmRSS of /proc/self/status, in bytes.
void ReadUse(qv::ProcessMemory& memory) {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return;
  char line[256];
  while (std::fgets(line, sizeof line, status) != nullptr) {
    unsigned long long kilobytes = 0;
    if (std::sscanf(line, "VmSize: %llu kB", &kilobytes) == 1) memory.addressInUse = kilobytes << 10;
    if (std::sscanf(line, "VmData: %llu kB", &kilobytes) == 1) memory.dataInUse = kilobytes << 10;
    if (std::sscanf(line, "VmRSS: %llu kB", &kilobytes) == 1) memory.residentInUse = kilobytes << 10;
  }
  std::fclose(status);
}

}  // namespace

namespace qv {

uint64_t MapMemoryBytes(int64_t rows, int64_t columns) {
  if (rows < 1 || columns < 1 || rows > INT32_MAX || columns > INT32_MAX) return 0;
  const uint64_t cells = static_cast<uint64_t>(rows) * static_cast<uint64_t>(columns);
  const uint64_t vertices = static_cast<uint64_t>(rows + 1) * static_cast<uint64_t>(columns + 1);
  const uint64_t numberings = std::clamp(kNumberedCells / cells, kFewestNumberings, kMostNumberings);
  const uint64_t perCell = kBytesPerCell + 4 * numberings;
  if (vertices > UINT64_MAX / (perCell + kBytesPerVertex)) return UINT64_MAX;
  return cells * perCell + vertices * kBytesPerVertex;
}

uint64_t WindowAddressBytes(int renderThreads) {
  const int threads = std::clamp(renderThreads, 1, kMostRenderThreads);
  return kWindowAddressBaseBytes + static_cast<uint64_t>(threads) * kWindowAddressPerThreadBytes;
}

void SetProcessMemoryOverride(const ProcessMemory* memory) { g_override = memory; }

ProcessMemory ReadProcessMemory() {
  if (g_override != nullptr) return *g_override;
  ProcessMemory memory;
  memory.addressLimit = LimitOf(RLIMIT_AS);
  memory.dataLimit = LimitOf(RLIMIT_DATA);
  struct sysinfo info {};
  if (sysinfo(&info) == 0) {
    const uint64_t unit = info.mem_unit != 0 ? info.mem_unit : 1;
    memory.machineLimit = (static_cast<uint64_t>(info.totalram) + info.totalswap) * unit;
  }
  ReadUse(memory);
  memory.renderThreads = RenderThreads();
  return memory;
}

uint64_t MemoryRoom(const ProcessMemory& memory, uint64_t freed, bool windowMade) {
  const auto room = [&](uint64_t limit, uint64_t used, uint64_t window) {
    if (limit == kNoMemoryLimit) return kNoMemoryLimit;
    return Left(Plus(limit, freed), Plus(used, windowMade ? 0 : window));
  };
  uint64_t least = room(memory.addressLimit, memory.addressInUse, WindowAddressBytes(memory.renderThreads));
  const uint64_t data = room(memory.dataLimit, memory.dataInUse, kWindowDataBytes);
  const uint64_t machine = room(memory.machineLimit, memory.residentInUse, kWindowResidentBytes);
  if (data < least) least = data;
  if (machine < least) least = machine;
  return least;
}

std::string MemoryText(uint64_t bytes, int moreDigits) {
  char text[48];
  const int more = moreDigits < 0 ? 0 : moreDigits > 6 ? 6 : moreDigits;
  const double megabytes = static_cast<double>(bytes) / (1 << 20);
  if (megabytes < 1000.0) {
    // Whole megabytes, none rounded away.
    std::snprintf(text, sizeof text, "%.*f MB", more, bytes != 0 && megabytes < 1.0 && more == 0 ? 1.0 : megabytes);
  } else {
    const double gigabytes = megabytes / 1024.0;
    std::snprintf(text, sizeof text, "%.*f GB", (gigabytes < 100.0 ? 1 : 0) + more, gigabytes);
  }
  return text;
}

}  // namespace qv
