#include "pathfinding/core/path_finder.h"

#include <cstring>
#include <limits>

#include "pathfinding/core/core_memory.h"

// ---- OpenHeap ----

OpenHeap::OpenHeap(int32_t capacity) { Reset(capacity); }

OpenHeap::~OpenHeap() { qv::core::Free(entries_); }

void OpenHeap::Reset(int32_t capacity) {
  qv::core::Free(entries_);
  count_ = 0;
  capacity_ = 0;
  entries_ = nullptr;
  if (capacity < 1) return;
  entries_ = static_cast<OpenHeapEntry*>(qv::core::Allocate((static_cast<size_t>(capacity) + 1) * sizeof(OpenHeapEntry)));
  if (entries_) capacity_ = capacity;
}

bool OpenHeap::Push(uint32_t cell, float f, CellRecord* records) {
  if (count_ >= capacity_) {
    // Half again, but never by nothing: after a failed growth the capacity is 0.
    int64_t grown = static_cast<int64_t>(capacity_) + (capacity_ / 2 > 0 ? capacity_ / 2 : 1);
    if (grown > std::numeric_limits<int32_t>::max()) grown = std::numeric_limits<int32_t>::max();
    void* block = nullptr;
    if (grown > count_) block = qv::core::Allocate((static_cast<size_t>(grown) + 1) * sizeof(OpenHeapEntry));
    if (!block) {
      qv::core::Free(entries_);
      entries_ = nullptr;
      count_ = 0;
      capacity_ = 0;
      return false;
    }
    if (count_ > 0) std::memcpy(block, entries_, static_cast<size_t>(count_) * sizeof(OpenHeapEntry));
    qv::core::Free(entries_);
    entries_ = static_cast<OpenHeapEntry*>(block);
    capacity_ = static_cast<int32_t>(grown);
  }
  entries_[count_] = {cell, f};
  ++count_;
  SiftUp(count_ - 1, records);
  return true;
}

uint32_t OpenHeap::PopRoot(CellRecord* records) {
  const uint32_t cell = entries_[0].cell;
  --count_;
  if (count_ > 0) {
    entries_[0] = entries_[count_];
    SiftDown(0, records);
  }
  return cell;
}

int OpenHeap::DecreaseKey(uint32_t cell, float f, CellRecord* records) {
  const int32_t i = records[cell].heapIndex;
  if (i < 0 || i >= count_ || entries_[i].cell != cell) return 0;
  entries_[i].f = f;
  if (i > 0 && !(entries_[(i + 1) / 2 - 1].f < f)) {
    SiftUp(i, records);
  } else {
    SiftDown(i, records);
  }
  return 1;
}

void OpenHeap::SiftUp(int32_t i, CellRecord* records) {
  const OpenHeapEntry entry = entries_[i];
  while (i > 0) {
    const int32_t parent = (i + 1) / 2 - 1;
    if (!(entries_[parent].f > entry.f)) break;  // equal f stops the move
    entries_[i] = entries_[parent];
    records[entries_[i].cell].heapIndex = i;
    i = parent;
  }
  entries_[i] = entry;
  records[entry.cell].heapIndex = i;
}

void OpenHeap::SiftDown(int32_t i, CellRecord* records) {
  const OpenHeapEntry entry = entries_[i];
  // A sentinel behind the last entry stands in for a missing right child: the left
  // child wins against it, so the choice below needs no bounds test and no branch.
  entries_[count_].f = std::numeric_limits<float>::infinity();
  for (;;) {
    int32_t child = 2 * i + 1;
    if (child >= count_) break;
    child += entries_[child].f > entries_[child + 1].f ? 1 : 0;  // equal: left
    if (entries_[child].f >= entry.f) break;
    entries_[i] = entries_[child];
    records[entries_[i].cell].heapIndex = i;
    i = child;
  }
  entries_[i] = entry;
  records[entry.cell].heapIndex = i;
}

// ---- PathFinder ----

PathFinder::PathFinder() : heap_(kInitialHeapEntries) {}

PathFinder::~PathFinder() {
  Unbind();
  qv::core::Free(touched_.data);
}

int PathFinder::Bind(Grid2D* map) {
  const int64_t cellCount = static_cast<int64_t>(map->rows) * map->columns;
  if (!records_ || recordCount_ != cellCount) {
    Unbind();
    records_ = static_cast<CellRecord*>(qv::core::Allocate(static_cast<size_t>(cellCount) * sizeof(CellRecord)));
    flags_ = static_cast<uint8_t*>(qv::core::Allocate(static_cast<size_t>(cellCount)));
    if (!records_ || !flags_) {
      Unbind();
      return 0;
    }
    recordCount_ = cellCount;
  }
  // Every field gets a value, so that even a stale parent link stays inside the map.
  for (int64_t i = 0; i < cellCount; ++i) records_[i] = CellRecord{0.0f, 0, 0, -1};
  std::memset(flags_, 0, static_cast<size_t>(cellCount));
  map_ = map;
  cells_ = map->cells;
  cellCount_ = static_cast<int32_t>(cellCount);
  columns_ = map->columns;
  // ceil(2^64 / columns): the high half of cell x divider is cell / columns, exactly,
  // for every 32-bit cell (one column needs no division at all).
  columnDivider_ = columns_ > 1 ? UINT64_MAX / static_cast<uint64_t>(columns_) + 1 : 0;
  lastRow_ = map->rows - 1;
  lastColumn_ = map->columns - 1;
  for (int i = 0; i < 6; ++i) rowOffsets_[i] = i * map->columns;
  visitedLimit_ = cellCount_ + 1;
  depthLimit_ = cellCount_ + 1;
  return 1;
}

void PathFinder::Unbind() {
  qv::core::Free(records_);
  qv::core::Free(flags_);
  records_ = nullptr;
  flags_ = nullptr;
  recordCount_ = 0;
  map_ = nullptr;
  cells_ = nullptr;
  cellCount_ = 0;
  columns_ = 0;
  columnDivider_ = 0;
  lastRow_ = -1;
  lastColumn_ = -1;
  heap_.Clear();
  touched_.count = 0;
}

void PathFinder::ResetToStartup() {
  Unbind();
  qv::core::Free(touched_.data);
  touched_ = {0, 0, nullptr};
  heap_.Reset(kInitialHeapEntries);
  visitedLimit_ = 0;
  depthLimit_ = 0;
  searchesMade_ = 0;
  lastSuccess_ = 0;
  lastPathLength_ = 0;
  cellsVisited_ = 0;
  popObserver_ = nullptr;
  popContext_ = nullptr;
}

void PathFinder::GetLimits(int32_t* visitedLimit, int32_t* depthLimit) const {
  if (visitedLimit) *visitedLimit = visitedLimit_;
  if (depthLimit) *depthLimit = depthLimit_;
}

void PathFinder::SetLimits(int32_t visitedLimit, int32_t depthLimit) {
  visitedLimit_ = visitedLimit;
  depthLimit_ = depthLimit;
}

void PathFinder::GetStats(int32_t* searchesMade, int32_t* lastSuccess, int32_t* lastPathLength,
                          int32_t* cellsVisited) const {
  if (searchesMade) *searchesMade = static_cast<int32_t>(searchesMade_);
  if (lastSuccess) *lastSuccess = lastSuccess_;
  if (lastPathLength) *lastPathLength = lastPathLength_;
  if (cellsVisited) *cellsVisited = cellsVisited_;
}

bool PathFinder::AllFlagsClear() const {
  for (int64_t i = 0; i < recordCount_; ++i) {
    if (flags_[i] != 0) return false;
  }
  return true;
}

inline int32_t PathFinder::RowOf(int32_t cell) const {
  if (columnDivider_ == 0) return cell;
  return static_cast<int32_t>((static_cast<unsigned __int128>(columnDivider_) * static_cast<uint32_t>(cell)) >> 64);
}

inline float PathFinder::OctileDistance(int32_t row, int32_t column) const {
  const int32_t dr = row > targetRow_ ? row - targetRow_ : targetRow_ - row;
  const int32_t dc = column > targetColumn_ ? column - targetColumn_ : targetColumn_ - column;
  const int32_t high = dr > dc ? dr : dc;
  const int32_t low = dr > dc ? dc : dr;
  // The single-precision constant, widened: the sum is formed in double and then rounded.
  return static_cast<float>(static_cast<double>(high - low) + static_cast<double>(1.4142f) * static_cast<double>(low));
}

// Appends to the touched list without a call in the common case. Growth keeps the old
// storage until the new one exists: the list must survive a failed allocation, since
// it is what clears the flags afterwards.
inline bool PathFinder::Touch(int32_t cell) {
  if (touched_.count < touched_.capacity) {
    touched_.data[touched_.count++] = cell;
    return true;
  }
  IntArray grown = {0, touched_.capacity, nullptr};
  if (touched_.count == std::numeric_limits<int32_t>::max() || !GrowIntArray(&grown, touched_.count + 1)) return false;
  if (touched_.count > 0) std::memcpy(grown.data, touched_.data, static_cast<size_t>(touched_.count) * sizeof(int32_t));
  qv::core::Free(touched_.data);
  touched_.data = grown.data;
  touched_.capacity = grown.capacity;
  touched_.data[touched_.count++] = cell;
  return true;
}

template <int N>
__attribute__((always_inline)) inline bool PathFinder::FootprintFree(int32_t n) const {
  const uint32_t* base = cells_ + n;
  if constexpr (N > 0) {
#pragma GCC unroll 6
    for (int i = 0; i < N; ++i) {
      const uint32_t* row = base + rowOffsets_[i];
#pragma GCC unroll 6
      for (int j = 0; j < N; ++j) {
        if (row[j] & mask_) return false;
      }
    }
  } else {
    for (int32_t i = 0; i < size_; ++i, base += columns_) {
      for (int32_t j = 0; j < size_; ++j) {
        if (base[j] & mask_) return false;
      }
    }
  }
  return true;
}

// One neighbour n at (row, column) reached from the current cell with cost g and depth.
// false only when an allocation failed: the search must end.
template <int N>
__attribute__((always_inline)) inline bool PathFinder::Expand(int32_t n, int32_t row, int32_t column, float g, int32_t depth) {
  if constexpr (N == 1) {
    if (cells_[n] & mask_) return true;
  } else {
    const int64_t reach = (N > 0 ? N : size_) - 1;
    if (row + reach > lastRow_ || column + reach > lastColumn_) return true;
    if (!FootprintFree<N>(n)) return true;
  }
  const uint8_t flags = flags_[n];
  if (flags & (kCellOpen | kCellClosed)) {
    CellRecord& record = records_[n];
    if (!(g < record.g)) return true;
    record.g = g;
    record.parent = current_;
    record.depth = depth;
    const float f = g + OctileDistance(row, column);
    if (flags & kCellOpen) {
      heap_.DecreaseKey(static_cast<uint32_t>(n), f, records_);
      return true;
    }
    // Reopened: already on the touched list.
    flags_[n] = static_cast<uint8_t>(flags ^ (kCellOpen | kCellClosed));
    return heap_.Push(static_cast<uint32_t>(n), f, records_);
  }
  // First reached. It goes on the touched list before it gets a flag, so that no
  // flag can outlive the search whichever allocation fails.
  if (!Touch(n)) return false;
  CellRecord& record = records_[n];
  record.g = g;
  record.parent = current_;
  record.depth = depth;
  flags_[n] = static_cast<uint8_t>(flags | kCellOpen);
  return heap_.Push(static_cast<uint32_t>(n), g + OctileDistance(row, column), records_);
}

template <int N>
PathFinder::Outcome PathFinder::Run(int32_t& best, float& bestH) {
  CellRecord* const records = records_;
  uint8_t* const flags = flags_;
  const int32_t columns = columns_;
  const int64_t depthLimit = depthLimit_;
  while (heap_.Count() > 0) {
    const int32_t c = static_cast<int32_t>(heap_.PopRoot(records));
    current_ = c;
    if (popObserver_) popObserver_(c, popContext_);
    const uint8_t cellFlags = static_cast<uint8_t>(flags[c] ^ (kCellOpen | kCellClosed));
    flags[c] = cellFlags;
    const int32_t row = RowOf(c);
    const int32_t column = c - row * columns;
    const float h = OctileDistance(row, column);
    if (h < bestH) {  // strictly smaller: the earlier pop stays
      best = c;
      bestH = h;
    }
    if (cellFlags & kCellGoal) return Outcome::kGoal;
    const CellRecord& record = records[c];
    if (record.depth + int64_t{1} >= depthLimit) continue;
    if (touched_.count >= visitedLimit_) return Outcome::kVisitedLimit;
    if constexpr (N < 0) continue;  // sizes below 1 accept no neighbour

    const float g = record.g;
    const float straight = g + 1.0f;
    const float diagonal = g + 1.4142f;
    const int32_t depth = record.depth + 1;
    const bool up = row > 0;
    const bool down = row < lastRow_;
    const bool left = column > 0;
    const bool right = column < lastColumn_;
    // up, down, left, right, up-left, up-right, down-left, down-right; a diagonal needs
    // only its own footprint, not the two cells it passes between.
    if (up && !Expand<N>(c - columns, row - 1, column, straight, depth)) break;
    if (down && !Expand<N>(c + columns, row + 1, column, straight, depth)) break;
    if (left && !Expand<N>(c - 1, row, column - 1, straight, depth)) break;
    if (right && !Expand<N>(c + 1, row, column + 1, straight, depth)) break;
    if (up && left && !Expand<N>(c - columns - 1, row - 1, column - 1, diagonal, depth)) break;
    if (up && right && !Expand<N>(c - columns + 1, row - 1, column + 1, diagonal, depth)) break;
    if (down && left && !Expand<N>(c + columns - 1, row + 1, column - 1, diagonal, depth)) break;
    if (down && right && !Expand<N>(c + columns + 1, row + 1, column + 1, diagonal, depth)) break;
  }
  // Heap exhausted, or an allocation failed (the open list is lost either way).
  return Outcome::kExhausted;
}

void PathFinder::BuildPath(IntArray* path) const {
  const int32_t d = records_[current_].depth;
  if (d < 0 || !ReserveIntArray(path, d + 1)) return;
  int32_t cell = current_;
  for (int32_t k = d; k >= 0; --k) {
    path->data[k] = cell;
    const int32_t parent = records_[cell].parent;
    cell = (parent >= 0 && parent < cellCount_) ? parent : 0;
  }
  path->count = d + 1;
}

void PathFinder::ResetTouched(const IntArray* goals, int32_t target) {
  if (goals) {
    for (int32_t i = 0; i < goals->count; ++i) {
      const int32_t goal = goals->data[i];
      if (goal >= 0 && goal < cellCount_) flags_[goal] &= static_cast<uint8_t>(~kCellGoal);
    }
  }
  flags_[target] &= static_cast<uint8_t>(~kCellGoal);
  for (int32_t i = 0; i < touched_.count; ++i) flags_[touched_.data[i]] = 0;
  touched_.count = 0;
}

int PathFinder::SearchPath(int32_t size, uint32_t mask, const IntArray* starts, const IntArray* goals,
                           int32_t target, IntArray* path) {
  if (!path) return 0;
  path->count = 0;
  if (!starts) return 0;
  return Search(size, mask, starts->data, starts->count, goals, target, path);
}

int PathFinder::SearchPath(int32_t size, uint32_t mask, int32_t start, int32_t target, IntArray* path) {
  if (!path) return 0;
  path->count = 0;
  return Search(size, mask, &start, 1, nullptr, target, path);
}

int PathFinder::Search(int32_t size, uint32_t mask, const int32_t* starts, int32_t startCount,
                       const IntArray* goals, int32_t target, IntArray* path) {
  // A request the map cannot hold is refused before anything is written.
  if (!map_ || startCount < 1 || !starts || target < 0 || target >= cellCount_) return 0;
  for (int32_t i = 0; i < startCount; ++i) {
    if (starts[i] < 0 || starts[i] >= cellCount_) return 0;
  }

  heap_.Clear();
  size_ = size;
  mask_ = mask;
  targetRow_ = RowOf(target);
  targetColumn_ = target - targetRow_ * columns_;
  current_ = starts[0];

  bool started = true;
  for (int32_t i = 0; i < startCount; ++i) {
    const int32_t start = starts[i];
    if (!Touch(start)) {
      started = false;
      break;
    }
    CellRecord& record = records_[start];
    record.g = 0.0f;
    record.parent = 0;
    record.depth = 0;
    flags_[start] |= kCellOpen;
    const int32_t row = RowOf(start);
    if (!heap_.Push(static_cast<uint32_t>(start), OctileDistance(row, start - row * columns_), records_)) {
      started = false;
      break;
    }
  }

  int result = 0;
  int32_t length = 0;
  if (started) {
    if (goals) {
      for (int32_t i = 0; i < goals->count; ++i) {
        const int32_t goal = goals->data[i];
        if (goal >= 0 && goal < cellCount_) flags_[goal] |= kCellGoal;
      }
    }
    flags_[target] |= kCellGoal;

    int32_t best = starts[0];
    const int32_t bestRow = RowOf(best);
    float bestH = OctileDistance(bestRow, best - bestRow * columns_);
    Outcome outcome;
    switch (size) {
      case 1: outcome = Run<1>(best, bestH); break;
      case 2: outcome = Run<2>(best, bestH); break;
      case 3: outcome = Run<3>(best, bestH); break;
      case 4: outcome = Run<4>(best, bestH); break;
      case 5: outcome = Run<5>(best, bestH); break;
      case 6: outcome = Run<6>(best, bestH); break;
      default: outcome = size > 6 ? Run<0>(best, bestH) : Run<-1>(best, bestH); break;
    }

    if (outcome == Outcome::kExhausted && static_cast<int64_t>(depthLimit_) >= int64_t{cellCount_} + 1) {
      // Everything reachable was searched: the nearest cell to the target stands in.
      IntArrayPush(path, best);
      length = 0;
    } else {
      BuildPath(path);
      length = path->count;
    }
    result = outcome == Outcome::kGoal ? 1 : 0;
  }

  ++searchesMade_;
  lastSuccess_ = result;
  lastPathLength_ = length;
  cellsVisited_ = touched_.count;
  ResetTouched(goals, target);
  return result;
}
