#include "pathfinding/core/path_finder.h"

#include <cstring>
#include <limits>

#include "pathfinding/core/core_memory.h"
#include "pathfinding/core/octile_distance.h"
#include "pathfinding/core/walk_rules.h"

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

bool OpenHeap::Grow() {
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
  return true;
}

bool OpenHeap::Push(uint32_t cell, float f, int32_t* positions) {
  if (count_ >= capacity_ && !Grow()) return false;
  SiftUpAt(entries_, count_, MakeHeapEntry(cell, HeapKey(f)), positions);
  ++count_;
  return true;
}

uint32_t OpenHeap::PopRoot(int32_t* positions) {
  const uint32_t cell = entries_[0].cell;
  --count_;
  if (count_ > 0) {
    SiftDownAt(entries_, count_, 0, entries_[count_], positions);
  }
  return cell;
}

int OpenHeap::DecreaseKey(uint32_t cell, float f, int32_t* positions) {
  return DecreaseKeyAt(entries_, count_, cell, f, positions) ? 1 : 0;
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
    positions_ = static_cast<int32_t*>(qv::core::Allocate(static_cast<size_t>(cellCount) * sizeof(int32_t)));
    if (!records_ || !flags_ || !positions_) {
      Unbind();
      return 0;
    }
    recordCount_ = cellCount;
  }
  // Every field gets a value, so that even a stale parent link stays inside the map.
  for (int64_t i = 0; i < cellCount; ++i) {
    records_[i] = CellRecord{0.0f, 0, 0};
    positions_[i] = -1;
  }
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
  for (int i = 0; i < 7; ++i) rowOffsets_[i] = i * map->columns;
  limits_ = {cellCount_ + 1, cellCount_ + 1};
  return 1;
}

void PathFinder::Unbind() {
  qv::core::Free(records_);
  qv::core::Free(flags_);
  qv::core::Free(positions_);
  records_ = nullptr;
  flags_ = nullptr;
  positions_ = nullptr;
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
  limits_ = {0, 0};
  searchesMade_ = 0;
  lastSuccess_ = 0;
  lastPathLength_ = 0;
  cellsVisited_ = 0;
  popObserver_ = nullptr;
  popContext_ = nullptr;
}

void PathFinder::GetLimits(int32_t* visitedLimit, int32_t* depthLimit) const {
  if (visitedLimit) *visitedLimit = limits_.visitedCells;
  if (depthLimit) *depthLimit = limits_.depth;
}

void PathFinder::SetLimits(int32_t visitedLimit, int32_t depthLimit) {
  limits_ = {visitedLimit, depthLimit};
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

inline float PathFinder::OctileDistance(int32_t row, int32_t column, int32_t toRow, int32_t toColumn) {
  return qv::core::OctileDistance(row - toRow, column - toColumn);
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

// Read from the members: only the rare searches with a fit pay for it.
inline bool PathFinder::Fits(int32_t cell, int32_t row, int32_t column) const {
  return qv::core::FootprintOnMap(row, column, fit_.size, lastRow_ + 1, lastColumn_ + 1) &&
         qv::core::FootprintClear(cells_ + cell, columns_, fit_.size, fit_.mask);
}

// The search loop keeps everything it touches per neighbour in locals: the records,
// flags and heap storage are written through pointers, and members read back after
// each such store would cost a load every time.
template <int N, bool kFit>
PathFinder::Outcome PathFinder::Run(int32_t& bestOut, float& bestHOut) {
  CellRecord* __restrict const records = records_;
  uint8_t* __restrict const flags = flags_;
  int32_t* __restrict const positions = positions_;
  const uint32_t* __restrict const cells = cells_;
  const uint32_t mask = mask_;
  const int32_t columns = columns_;
  const int32_t lastRow = lastRow_;
  const int32_t lastColumn = lastColumn_;
  const int64_t reach = (N > 0 ? N : size_) - 1;  // footprint rows and columns below and right
  const int32_t size = N > 0 ? N : size_;
  const int64_t depthLimit = running_.depth;
  const int32_t visitedLimit = running_.visitedCells;
  const PopObserver observer = popObserver_;
  int32_t rowOffsets[7];
  for (int i = 0; i < 7; ++i) rowOffsets[i] = rowOffsets_[i];

  OpenHeapEntry* heap = heap_.Entries();
  int32_t heapCount = heap_.Count();
  int32_t heapCapacity = heap_.Capacity();
  int32_t* touched = touched_.data;
  int32_t touchedCount = touched_.count;
  int32_t touchedCapacity = touched_.capacity;
  int32_t best = bestOut;
  float bestH = bestHOut;
  const int32_t nearRow = nearRow_;
  const int32_t nearColumn = nearColumn_;
  int32_t current = current_;
  Outcome outcome = Outcome::kExhausted;

  auto footprintFree = [&](int32_t n) __attribute__((always_inline)) {
    const uint32_t* base = cells + n;
    if constexpr (N == 1) {
      return (base[0] & mask) == 0;
    } else if constexpr (N > 1) {
#pragma GCC unroll 6
      for (int i = 0; i < N; ++i) {
        const uint32_t* row = base + rowOffsets[i];
#pragma GCC unroll 6
        for (int j = 0; j < N; ++j) {
          if (row[j] & mask) return false;
        }
      }
      return true;
    } else {
      for (int32_t i = 0; i < size; ++i, base += columns) {
        for (int32_t j = 0; j < size; ++j) {
          if (base[j] & mask) return false;
        }
      }
      return true;
    }
  };

  // Growth goes through the members; the locals are reloaded afterwards.
  auto push = [&](int32_t cell, float f) __attribute__((always_inline)) {
    if (heapCount >= heapCapacity) {
      heap_.SetCount(heapCount);
      const bool grown = heap_.Grow();
      heap = heap_.Entries();
      heapCount = heap_.Count();
      heapCapacity = heap_.Capacity();
      if (!grown) return false;
    }
    SiftUpAt(heap, heapCount, MakeHeapEntry(static_cast<uint32_t>(cell), HeapKey(f)), positions);
    ++heapCount;
    return true;
  };
  auto touch = [&](int32_t cell) __attribute__((always_inline)) {
    if (touchedCount < touchedCapacity) {
      touched[touchedCount++] = cell;
      return true;
    }
    touched_.count = touchedCount;
    const bool added = Touch(cell);
    touched = touched_.data;
    touchedCount = touched_.count;
    touchedCapacity = touched_.capacity;
    return added;
  };

  // One neighbour n at (row, column) with a free footprint, reached from the current
  // cell with cost g and depth. false only when an allocation failed: the search must end.
  auto expandFree = [&](int32_t n, int32_t row, int32_t column, float g, int32_t depth) __attribute__((always_inline)) {
    const uint8_t cellFlags = flags[n];
    if (cellFlags & (kCellOpen | kCellClosed)) {
      CellRecord& record = records[n];
      if (!(g < record.g)) return true;
      record.g = g;
      record.parent = current;
      record.depth = depth;
      const float f = g + OctileDistance(row, column);
      if (cellFlags & kCellOpen) {
        DecreaseKeyAt(heap, heapCount, static_cast<uint32_t>(n), f, positions);
        return true;
      }
      // Reopened: already on the touched list.
      flags[n] = static_cast<uint8_t>(cellFlags ^ (kCellOpen | kCellClosed));
      return push(n, f);
    }
    // First reached. It goes on the touched list before it gets a flag, so that no
    // flag can outlive the search whichever allocation fails.
    if (!touch(n)) return false;
    CellRecord& record = records[n];
    record.g = g;
    record.parent = current;
    record.depth = depth;
    flags[n] = static_cast<uint8_t>(cellFlags | kCellOpen);
    return push(n, g + OctileDistance(row, column));
  };
  // The same after the neighbour's own bounds and footprint test.
  auto expand = [&](int32_t n, int32_t row, int32_t column, float g, int32_t depth) __attribute__((always_inline)) {
    if constexpr (N != 1) {
      if (row + reach > lastRow || column + reach > lastColumn) return true;
    }
    if (!footprintFree(n)) return true;
    // A cell reached before has passed the fit already (a start is never entered again: its
    // cost is 0).
    if constexpr (kFit) {
      if (!(flags[n] & (kCellOpen | kCellClosed)) && !Fits(n, row, column)) return true;
    }
    return expandFree(n, row, column, g, depth);
  };

  while (heapCount > 0) {
    const int32_t c = static_cast<int32_t>(heap[0].cell);
    --heapCount;
    if (heapCount > 0) {
      SiftDownAt(heap, heapCount, 0, heap[heapCount], positions);
    }
    current = c;
    if (observer) observer(c, popContext_);
    const uint8_t cellFlags = static_cast<uint8_t>(flags[c] ^ (kCellOpen | kCellClosed));
    flags[c] = cellFlags;
    const int32_t row = RowOf(c);
    const int32_t column = c - row * columns;
    const float h = OctileDistance(row, column, nearRow, nearColumn);
    if (h < bestH) {  // strictly smaller: the earlier pop stays
      best = c;
      bestH = h;
    }
    if (cellFlags & kCellGoal) {
      outcome = Outcome::kGoal;
      break;
    }
    const CellRecord& record = records[c];
    if (record.depth + int64_t{1} >= depthLimit) continue;
    if (touchedCount >= visitedLimit) {
      outcome = Outcome::kVisitedLimit;
      break;
    }
    if constexpr (N < 0) continue;  // sizes below 1 accept no neighbour

    const float g = record.g;
    const float straight = g + 1.0f;
    const float diagonal = g + qv::core::kDiagonalStep;
    const int32_t depth = record.depth + 1;
    if constexpr (N >= 2 && N <= 6 && !kFit) {
      // Every expanded cell's own footprint is free, except perhaps a start's (starts
      // are not tested). A neighbour's footprint then shares all but one strip with
      // it: the row above or below, the column left or right, or for a diagonal an
      // L of both. So only those strips are read, once, as bit masks of blocked
      // cells; the footprint rule itself is unchanged.
      if (record.depth > 0 || (row + reach <= lastRow && column + reach <= lastColumn && footprintFree(c))) {
        constexpr uint32_t kRun = (1u << N) - 1;       // N cells
        constexpr uint32_t kShortRun = (1u << (N - 1)) - 1;  // N - 1 cells
        const bool up = row > 0;
        const bool down = row + N <= lastRow;
        const bool left = column > 0;
        const bool right = column + N <= lastColumn;
        // Bit j of above / below: column - 1 + j of the row above / below (missing
        // cells count as blocked); bit i of leftSide / rightSide: row + i.
        uint32_t above = ~0u, below = ~0u, leftSide = ~0u, rightSide = ~0u;
        auto strip = [&](const uint32_t* rowCells) __attribute__((always_inline)) {
          uint32_t blocked = left ? static_cast<uint32_t>((rowCells[0] & mask) != 0) : 1u;
#pragma GCC unroll 6
          for (int j = 1; j <= N; ++j) blocked |= static_cast<uint32_t>((rowCells[j] & mask) != 0) << j;
          blocked |= (right ? static_cast<uint32_t>((rowCells[N + 1] & mask) != 0) : 1u) << (N + 1);
          return blocked;
        };
        if (up) above = strip(cells + c - columns - 1);
        if (down) below = strip(cells + c + rowOffsets[N] - 1);
        if (left) {
          leftSide = 0;
#pragma GCC unroll 6
          for (int i = 0; i < N; ++i) leftSide |= static_cast<uint32_t>((cells[c + rowOffsets[i] - 1] & mask) != 0) << i;
        }
        if (right) {
          rightSide = 0;
#pragma GCC unroll 6
          for (int i = 0; i < N; ++i) rightSide |= static_cast<uint32_t>((cells[c + rowOffsets[i] + N] & mask) != 0) << i;
        }
        if (up && ((above >> 1) & kRun) == 0 && !expandFree(c - columns, row - 1, column, straight, depth)) break;
        if (down && ((below >> 1) & kRun) == 0 && !expandFree(c + columns, row + 1, column, straight, depth)) break;
        if (left && (leftSide & kRun) == 0 && !expandFree(c - 1, row, column - 1, straight, depth)) break;
        if (right && (rightSide & kRun) == 0 && !expandFree(c + 1, row, column + 1, straight, depth)) break;
        if (up && left && (above & kRun) == 0 && (leftSide & kShortRun) == 0 &&
            !expandFree(c - columns - 1, row - 1, column - 1, diagonal, depth)) break;
        if (up && right && ((above >> 2) & kRun) == 0 && (rightSide & kShortRun) == 0 &&
            !expandFree(c - columns + 1, row - 1, column + 1, diagonal, depth)) break;
        if (down && left && (below & kRun) == 0 && ((leftSide >> 1) & kShortRun) == 0 &&
            !expandFree(c + columns - 1, row + 1, column - 1, diagonal, depth)) break;
        if (down && right && ((below >> 2) & kRun) == 0 && ((rightSide >> 1) & kShortRun) == 0 &&
            !expandFree(c + columns + 1, row + 1, column + 1, diagonal, depth)) break;
        continue;
      }
    }
    const bool up = row > 0;
    const bool down = row < lastRow;
    const bool left = column > 0;
    const bool right = column < lastColumn;
    // up, down, left, right, up-left, up-right, down-left, down-right; a diagonal needs
    // only its own footprint, not the two cells it passes between.
    if (up && !expand(c - columns, row - 1, column, straight, depth)) break;
    if (down && !expand(c + columns, row + 1, column, straight, depth)) break;
    if (left && !expand(c - 1, row, column - 1, straight, depth)) break;
    if (right && !expand(c + 1, row, column + 1, straight, depth)) break;
    if (up && left && !expand(c - columns - 1, row - 1, column - 1, diagonal, depth)) break;
    if (up && right && !expand(c - columns + 1, row - 1, column + 1, diagonal, depth)) break;
    if (down && left && !expand(c + columns - 1, row + 1, column - 1, diagonal, depth)) break;
    if (down && right && !expand(c + columns + 1, row + 1, column + 1, diagonal, depth)) break;
  }
  // Heap exhausted, or an allocation failed (the open list is lost either way).
  heap_.SetCount(heapCount);
  touched_.count = touchedCount;
  current_ = current;
  bestOut = best;
  bestHOut = bestH;
  return outcome;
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
  if (!starts) {
    if (path) path->count = 0;
    return 0;
  }
  return Search({size, mask, starts->data, starts->count, goals, target, -1, 0, 0, limits_}, path);
}

int PathFinder::SearchPath(int32_t size, uint32_t mask, int32_t start, int32_t target, IntArray* path) {
  return Search({size, mask, &start, 1, nullptr, target, -1, 0, 0, limits_}, path);
}

int PathFinder::Search(const PathQuery& query, IntArray* path) {
  if (!path) return 0;
  path->count = 0;
  const int32_t size = query.size;
  const uint32_t mask = query.mask;
  const int32_t* starts = query.starts;
  const int32_t startCount = query.startCount;
  const IntArray* goals = query.goals;
  const int32_t target = query.target;
  int32_t nearest = query.nearest;
  const Fit fit = {query.fitSize, query.fitMask};
  // A request the map cannot hold is refused before anything is written.
  if (!map_ || startCount < 1 || !starts || target < 0 || target >= cellCount_) return 0;
  for (int32_t i = 0; i < startCount; ++i) {
    if (starts[i] < 0 || starts[i] >= cellCount_) return 0;
  }

  heap_.Clear();
  size_ = size;
  mask_ = mask;
  fit_ = fit;
  running_ = query.limits;
  targetRow_ = RowOf(target);
  targetColumn_ = target - targetRow_ * columns_;
  // A cell off the map judges the best cell from the target, as a plain search does.
  if (nearest < 0 || nearest >= cellCount_) nearest = target;
  nearRow_ = RowOf(nearest);
  nearColumn_ = nearest - nearRow_ * columns_;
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
    if (!heap_.Push(static_cast<uint32_t>(start), OctileDistance(row, start - row * columns_), positions_)) {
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
    float bestH = OctileDistance(bestRow, best - bestRow * columns_, nearRow_, nearColumn_);
    Outcome outcome;
    // The fit needs a test of its own unless the footprint's test already covers it.
    const bool fitTested =
        size >= 1 && fit.size >= 1 && fit.mask != 0 && (fit.size > size || (fit.mask & ~mask) != 0);
    if (fitTested) {
      // Local detours of one-cell walks; any other size takes the generic loop.
      outcome = size == 1 ? Run<1, true>(best, bestH) : Run<0, true>(best, bestH);
    } else {
      switch (size) {
        case 1: outcome = Run<1>(best, bestH); break;
        case 2: outcome = Run<2>(best, bestH); break;
        case 3: outcome = Run<3>(best, bestH); break;
        case 4: outcome = Run<4>(best, bestH); break;
        case 5: outcome = Run<5>(best, bestH); break;
        case 6: outcome = Run<6>(best, bestH); break;
        default: outcome = size > 6 ? Run<0>(best, bestH) : Run<-1>(best, bestH); break;
      }
    }

    if (outcome == Outcome::kExhausted && static_cast<int64_t>(running_.depth) >= int64_t{cellCount_} + 1) {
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
