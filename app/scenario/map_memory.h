#pragma once
// What a scenario's map costs in memory, and whether the process can have that much: a map
// that cannot be held is refused before any of its memory is taken.
#include <cstdint>
#include <string>

namespace qv {

inline constexpr uint64_t kNoMemoryLimit = UINT64_MAX;

// Bytes the program holds for a map of rows x columns once it is loaded, drawn, played and
// edited (see map_memory.cpp for the parts and the measurements), without the scenario
// file's own bytes. 0 for no cells.
uint64_t MapMemoryBytes(int64_t rows, int64_t columns);

// The process's memory as it stands: each limit with what counts against it now.
struct ProcessMemory {
  uint64_t addressLimit = kNoMemoryLimit;  // the address space (RLIMIT_AS)
  uint64_t addressInUse = 0;
  uint64_t dataLimit = kNoMemoryLimit;  // data and private mappings (RLIMIT_DATA)
  uint64_t dataInUse = 0;
  uint64_t machineLimit = kNoMemoryLimit;  // physical memory and swap
  uint64_t residentInUse = 0;
  int renderThreads = 8;  // the processors it may run on: the software renderer's threads
};

// The limits and use of this process now (an override's values in tests).
ProcessMemory ReadProcessMemory();
// Tests: ReadProcessMemory returns *memory from now on; null reads the system again.
void SetProcessMemoryOverride(const ProcessMemory* memory);

// What the window and its device take of each limit once they are made: measured with Mesa's
// software GL driver on X and off screen, as the smallest limits under which the program
// loads and draws a scenario of 256 x 256 cells, less that scenario's own share and what was in
// use before, with a margin of 10 to 60 MB. The address space grows by about 140 MB with each
// of the renderer's threads (its stack and its own allocation arena): that scenario ran under
// 597, 737, 1020 and 1575 MB with 1, 2, 4 and 8 threads headless (553 and 1557 MB with 1 and
// 8 on X), and under a data limit of 253 MB (231 on X).
inline constexpr uint64_t kWindowAddressBaseBytes = 432ull << 20;
inline constexpr uint64_t kWindowAddressPerThreadBytes = 144ull << 20;
inline constexpr uint64_t kWindowDataBytes = 256ull << 20;
inline constexpr uint64_t kWindowResidentBytes = 320ull << 20;
// The window's share of the address space with that many renderer threads (1 to 16).
uint64_t WindowAddressBytes(int renderThreads);

// The most a new map may take under every limit: what is left of each, with `freed` (the
// map it replaces) given back and, before the window is made, the window's share kept
// aside. 0 when nothing is left.
uint64_t MemoryRoom(const ProcessMemory& memory, uint64_t freed, bool windowMade);

// "820 MB", "4.8 GB", "306 GB": a number of bytes as a person reads it; with moreDigits,
// that many more decimals ("4.83 GB" for 1), to tell close figures apart.
std::string MemoryText(uint64_t bytes, int moreDigits = 0);

}  // namespace qv
