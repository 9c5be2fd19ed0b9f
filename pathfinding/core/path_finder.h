#pragma once
#include <bit>
#include <cstdint>
#include <limits>

#include "pathfinding/core/pathfinding_core.h"

// Per-cell search record, laid out for the expansion loop: the three flags live in a
// byte array of their own (most neighbours need only them and the map cell), and h is
// not stored but recomputed from the cell's row and column, which gives the same f32.
// f is not stored either: g + h in f32 is the value the heap entry was pushed with.
// Between searches every flag byte is 0; the records keep stale values and are
// rewritten when a cell is first reached. A cell's position in the open heap lives in
// a compact array of its own (the heap's moves write it for every entry they move),
// valid while the cell is open and checked on use.
struct CellRecord {
  float g;         // cost from the start
  int32_t parent;  // cell index
  int32_t depth;   // steps from a start
};

constexpr uint8_t kCellOpen = 1u;
constexpr uint8_t kCellClosed = 2u;
constexpr uint8_t kCellGoal = 4u;

// f is kept as its IEEE bits: f = g + h is never negative (nor NaN), and for such
// values the bits order exactly like the values, equal values included. Integer
// compares are cheaper on the heap's chain of dependent steps.
struct OpenHeapEntry {
  uint32_t cell;
  uint32_t key;  // bits of f
};

inline uint32_t HeapKey(float f) { return std::bit_cast<uint32_t>(f); }
constexpr uint32_t kHeapKeyInfinity = 0x7f800000u;

// Built as one 64-bit value so that it is stored and reloaded as a whole (two 32-bit
// stores read back as one 64-bit load would stall the store forwarding).
inline OpenHeapEntry MakeHeapEntry(uint32_t cell, uint32_t key) {
  return std::bit_cast<OpenHeapEntry>(static_cast<uint64_t>(cell) | static_cast<uint64_t>(key) << 32);
}

// The heap's moves on raw storage, shared by OpenHeap and the search loop (which keeps
// the heap's count in a register). The entry being placed travels in registers while a
// hole moves through the storage; every moved entry updates its cell's position.
// Equal f never moves an entry up or down, so ties keep heap order.

// Places entry at the hole i or above it, moving parents with a greater f down.
__attribute__((always_inline)) inline void SiftUpAt(OpenHeapEntry* __restrict entries, int32_t i, OpenHeapEntry entry,
                                                    int32_t* __restrict positions) {
  while (i > 0) {
    const int32_t parent = (i + 1) / 2 - 1;
    if (!(entries[parent].key > entry.key)) break;
    entries[i] = entries[parent];
    positions[entries[i].cell] = i;
    i = parent;
  }
  entries[i] = entry;
  positions[entry.cell] = i;
}

// Places entry at the hole i or below it: the child is the left one unless the right
// one has a smaller f; the move stops when that child's f is at least the entry's. The
// slot at count must exist (storage has one spare): it takes a sentinel that loses
// every comparison, so the choice of the child needs neither a bounds test nor a branch.
__attribute__((always_inline)) inline void SiftDownAt(OpenHeapEntry* __restrict entries, int32_t count, int32_t i,
                                                      OpenHeapEntry entry, int32_t* __restrict positions) {
  entries[count].key = kHeapKeyInfinity;
  for (;;) {
    int32_t child = 2 * i + 1;
    if (child >= count) break;
    child += entries[child].key > entries[child + 1].key ? 1 : 0;
    if (entries[child].key >= entry.key) break;
    entries[i] = entries[child];
    positions[entries[i].cell] = i;
    i = child;
  }
  entries[i] = entry;
  positions[entry.cell] = i;
}

// Gives the cell's entry the smaller f: sifted up when it has a parent whose f is not
// below the new f, else down. The index is checked, so a cell without an entry (after a
// failed growth, for instance) changes nothing: false.
__attribute__((always_inline)) inline bool DecreaseKeyAt(OpenHeapEntry* __restrict entries, int32_t count,
                                                         uint32_t cell, float f, int32_t* __restrict positions) {
  const int32_t i = positions[cell];
  if (i < 0 || i >= count || entries[i].cell != cell) return false;
  const OpenHeapEntry entry = MakeHeapEntry(cell, HeapKey(f));
  if (i > 0 && !(entries[(i + 1) / 2 - 1].key < entry.key)) {
    SiftUpAt(entries, i, entry, positions);
  } else {
    SiftDownAt(entries, count, i, entry, positions);
  }
  return true;
}

// Binary min-heap on f, root at 0, children of i at 2i + 1 and 2i + 2. The cell-to-
// position index makes DecreaseKey a lookup instead of a scan.
class OpenHeap {
 public:
  explicit OpenHeap(int32_t capacity);
  ~OpenHeap();
  OpenHeap(const OpenHeap&) = delete;
  OpenHeap& operator=(const OpenHeap&) = delete;

  // Frees the storage and allocates `capacity` entries again (0 when that fails). One
  // more slot is kept behind the last entry for the sift-down's sentinel.
  void Reset(int32_t capacity);
  void Clear() { count_ = 0; }
  int32_t Count() const { return count_; }
  int32_t Capacity() const { return capacity_; }
  OpenHeapEntry* Entries() const { return entries_; }
  void SetCount(int32_t count) { count_ = count; }

  // Half again as many entries (at least one more); when that fails the heap is
  // emptied (storage freed) and the result is false.
  bool Grow();
  // Appends and sifts up; grows first when full (failure: false, heap emptied).
  bool Push(uint32_t cell, float f, int32_t* positions);
  // Removes the root; the last entry moves to the root and sifts down. Count must be > 0.
  uint32_t PopRoot(int32_t* positions);
  int DecreaseKey(uint32_t cell, float f, int32_t* positions);

 private:
  int32_t count_ = 0;
  int32_t capacity_ = 0;
  OpenHeapEntry* entries_ = nullptr;
};

// The core's A* search over the bound map (one process-wide instance).
class PathFinder {
 public:
  static constexpr int32_t kInitialHeapEntries = 1024;

  PathFinder();
  ~PathFinder();
  PathFinder(const PathFinder&) = delete;
  PathFinder& operator=(const PathFinder&) = delete;

  // New records for the map (all flags clear), limits rows x columns + 1, statistics
  // kept. 0 when the records cannot be allocated (then nothing is bound).
  int Bind(Grid2D* map);
  // Drops the binding and frees the records.
  void Unbind();
  // Back to the start-up state: unbound, heap of 1024 entries, zero statistics.
  void ResetToStartup();
  Grid2D* BoundMap() const { return map_; }

  // One search under the process-wide limits. See FindPath and FindPathMulti.
  int SearchPath(int32_t size, uint32_t mask, const IntArray* starts, const IntArray* goals, int32_t target,
                 IntArray* path);
  int SearchPath(int32_t size, uint32_t mask, int32_t start, int32_t target, IntArray* path);
  // One search under its own limits. See FindPathFor.
  int Search(const PathQuery& query, IntArray* path);

  void GetLimits(int32_t* visitedLimit, int32_t* depthLimit) const;
  void SetLimits(int32_t visitedLimit, int32_t depthLimit);
  void GetStats(int32_t* searchesMade, int32_t* lastSuccess, int32_t* lastPathLength, int32_t* cellsVisited) const;

  // For tests: every popped cell is reported to the observer while one is set.
  using PopObserver = void (*)(int32_t cell, void* context);
  void SetPopObserver(PopObserver observer, void* context) {
    popObserver_ = observer;
    popContext_ = context;
  }
  // For tests: no record carries a flag; the open heap's capacity.
  bool AllFlagsClear() const;
  int32_t HeapCapacity() const { return heap_.Capacity(); }

 private:
  enum class Outcome { kGoal, kVisitedLimit, kExhausted };

  // A larger footprint each cell stepped on must also take (size below 1: none).
  struct Fit {
    int32_t size;
    uint32_t mask;
  };
  // N: the footprint size (0: any size above 6, -1: below 1); kFit: the fit is tested too.
  template <int N, bool kFit = false> Outcome Run(int32_t& best, float& bestH);
  int32_t RowOf(int32_t cell) const;
  // The fit's footprint at cell (row, column) lies on the map and is free of its mask.
  bool Fits(int32_t cell, int32_t row, int32_t column) const;
  // The distance from (row, column) to the target, or to another cell.
  float OctileDistance(int32_t row, int32_t column) const { return OctileDistance(row, column, targetRow_, targetColumn_); }
  static float OctileDistance(int32_t row, int32_t column, int32_t toRow, int32_t toColumn);
  bool Touch(int32_t cell);
  void BuildPath(IntArray* path) const;
  void ResetTouched(const IntArray* goals, int32_t target);

  Grid2D* map_ = nullptr;
  const uint32_t* cells_ = nullptr;
  int32_t cellCount_ = 0;
  int32_t columns_ = 0;
  int32_t lastRow_ = -1;
  int32_t lastColumn_ = -1;
  int32_t rowOffsets_[7] = {0, 0, 0, 0, 0, 0, 0};  // 0 .. 6 rows below
  SearchLimits limits_ = {0, 0};   // the process-wide ones
  SearchLimits running_ = {0, 0};  // the running search's
  int32_t size_ = 0;
  uint32_t mask_ = 0;
  int32_t targetRow_ = 0;
  int32_t targetColumn_ = 0;
  int32_t nearRow_ = 0;  // where the best cell is judged from: the target unless told
  int32_t nearColumn_ = 0;
  int32_t current_ = 0;
  uint64_t columnDivider_ = 0;  // exact division of a cell index by the column count
  CellRecord* records_ = nullptr;
  uint8_t* flags_ = nullptr;
  int32_t* positions_ = nullptr;  // open heap position of each cell
  int64_t recordCount_ = 0;
  IntArray touched_ = {0, 0, nullptr};
  OpenHeap heap_;
  uint32_t searchesMade_ = 0;
  int32_t lastSuccess_ = 0;
  int32_t lastPathLength_ = 0;
  int32_t cellsVisited_ = 0;
  PopObserver popObserver_ = nullptr;
  void* popContext_ = nullptr;
  Fit fit_ = {0, 0};  // of the running search
};
