#pragma once
#include <cstdint>

#include "pathfinding/core/pathfinding_core.h"

// Per-cell search record, laid out for the expansion loop: the three flags live in a
// byte array of their own (most neighbours need only them and the map cell), and h is
// not stored but recomputed from the cell's row and column, which gives the same f32.
// f is not stored either: g + h in f32 is the value the heap entry was pushed with.
// Between searches every flag byte is 0; the records keep stale values and are
// rewritten when a cell is first reached. heapIndex is the cell's position in the open
// heap, valid while the cell is open (checked on use).
struct alignas(16) CellRecord {
  float g;            // cost from the start
  int32_t parent;     // cell index
  int32_t depth;      // steps from a start
  int32_t heapIndex;  // position in the open heap
};

constexpr uint8_t kCellOpen = 1u;
constexpr uint8_t kCellClosed = 2u;
constexpr uint8_t kCellGoal = 4u;

struct OpenHeapEntry {
  uint32_t cell;
  float f;
};

// Binary min-heap on f, root at 0, children of i at 2i + 1 and 2i + 2. Equal f never
// moves an entry up or down, so ties keep heap order. Every move of an entry updates
// its cell's heapIndex, which makes DecreaseKey a lookup instead of a scan.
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
  const OpenHeapEntry* Entries() const { return entries_; }

  // Appends and sifts up. A full heap grows by half its capacity (at least one entry);
  // when that fails the heap is emptied (storage freed) and the push fails.
  bool Push(uint32_t cell, float f, CellRecord* records);
  // Removes the root; the last entry moves to the root and sifts down. Count must be > 0.
  uint32_t PopRoot(CellRecord* records);
  // Gives the cell's entry the smaller f and restores the order. 0 when the cell has no
  // entry (after a failed growth, for instance): nothing changes.
  int DecreaseKey(uint32_t cell, float f, CellRecord* records);

 private:
  void SiftUp(int32_t i, CellRecord* records);
  void SiftDown(int32_t i, CellRecord* records);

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

  // One search; starts must hold startCount cells. See FindPathMulti.
  int SearchPath(int32_t size, uint32_t mask, const IntArray* starts, const IntArray* goals, int32_t target,
                 IntArray* path);
  int SearchPath(int32_t size, uint32_t mask, int32_t start, int32_t target, IntArray* path);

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

  int Search(int32_t size, uint32_t mask, const int32_t* starts, int32_t startCount, const IntArray* goals,
             int32_t target, IntArray* path);
  template <int N> Outcome Run(int32_t& best, float& bestH);
  template <int N> bool Expand(int32_t n, int32_t row, int32_t column, float g, int32_t depth);
  int32_t RowOf(int32_t cell) const;
  template <int N> bool FootprintFree(int32_t n) const;
  float OctileDistance(int32_t row, int32_t column) const;
  bool Touch(int32_t cell);
  void BuildPath(IntArray* path) const;
  void ResetTouched(const IntArray* goals, int32_t target);

  Grid2D* map_ = nullptr;
  const uint32_t* cells_ = nullptr;
  int32_t cellCount_ = 0;
  int32_t columns_ = 0;
  int32_t lastRow_ = -1;
  int32_t lastColumn_ = -1;
  int32_t rowOffsets_[6] = {0, 0, 0, 0, 0, 0};  // 0 .. 5 rows below
  int32_t visitedLimit_ = 0;
  int32_t depthLimit_ = 0;
  int32_t size_ = 0;
  uint32_t mask_ = 0;
  int32_t targetRow_ = 0;
  int32_t targetColumn_ = 0;
  int32_t current_ = 0;
  uint64_t columnDivider_ = 0;  // exact division of a cell index by the column count
  CellRecord* records_ = nullptr;
  uint8_t* flags_ = nullptr;
  int64_t recordCount_ = 0;
  IntArray touched_ = {0, 0, nullptr};
  OpenHeap heap_;
  uint32_t searchesMade_ = 0;
  int32_t lastSuccess_ = 0;
  int32_t lastPathLength_ = 0;
  int32_t cellsVisited_ = 0;
  PopObserver popObserver_ = nullptr;
  void* popContext_ = nullptr;
};
