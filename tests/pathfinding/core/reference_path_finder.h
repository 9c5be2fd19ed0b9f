#pragma once
// The A* search written literally, for differential tests and as the benchmark's
// baseline: cell records {g, h, f, flags, parent, depth}, an open heap whose decrease-key
// finds the entry by a linear scan from index 0, and the same tie rules, limits and
// partial results as the core. It shares no search code with the core. Header-only so
// that the benchmarks can use it too.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "pathfinding/core/pathfinding_core.h"

namespace qv::testing {

class ReferencePathFinder {
 public:
  struct Stats {
    uint32_t searchesMade = 0;
    int32_t lastSuccess = 0;
    int32_t lastPathLength = 0;
    int32_t cellsVisited = 0;
  };

  void Bind(const Grid2D* map) {
    map_ = map;
    records_.assign(static_cast<size_t>(map->rows) * map->columns, Record{});
    lastRow_ = map->rows - 1;
    lastColumn_ = map->columns - 1;
    visitedLimit_ = depthLimit_ = map->rows * map->columns + 1;
    heap_.clear();
    heap_.reserve(1024);
  }
  void SetLimits(int32_t visited, int32_t depth) {
    visitedLimit_ = visited;
    depthLimit_ = depth;
  }
  const Stats& GetStats() const { return stats_; }
  // Every cell stepped on must also take a size x size footprint on the map free of mask
  // (size below 1 or mask 0: none), as FindPathFor's.
  void SetFit(int32_t size, uint32_t mask) {
    fitSize_ = mask != 0 ? size : 0;
    fitMask_ = mask;
  }
  // Every popped cell is appended here while set (null: not recorded).
  void RecordPops(std::vector<int32_t>* pops) { pops_ = pops; }
  bool AllFlagsClear() const {
    for (const Record& r : records_) {
      if (r.flags) return false;
    }
    return true;
  }

  int FindPath(int32_t size, uint32_t mask, int32_t start, int32_t target, std::vector<int32_t>* path) {
    return Search(size, mask, std::vector<int32_t>{start}, {}, target, path);
  }

  int Search(int32_t size, uint32_t mask, const std::vector<int32_t>& starts, const std::vector<int32_t>& goals,
             int32_t target, std::vector<int32_t>* path) {
    path->clear();
    const int32_t cellCount = map_->rows * map_->columns;
    if (starts.empty() || target < 0 || target >= cellCount) return 0;
    for (int32_t s : starts) {
      if (s < 0 || s >= cellCount) return 0;
    }
    heap_.clear();
    size_ = size;
    mask_ = mask;
    targetRow_ = target / map_->columns;
    targetColumn_ = target % map_->columns;
    for (int32_t s : starts) {
      Record& r = records_[s];
      r.g = 0;
      r.h = Octile(s);
      r.f = r.h;
      r.flags |= kOpen;
      r.parent = 0;
      r.depth = 0;
      Push(s, r.f);
      touched_.push_back(s);
    }
    for (int32_t g : goals) {
      if (g >= 0 && g < cellCount) records_[g].flags |= kGoal;
    }
    records_[target].flags |= kGoal;
    int32_t best = starts[0];
    while (!heap_.empty()) {
      const int32_t c = static_cast<int32_t>(heap_[0].cell);
      heap_[0] = heap_.back();
      heap_.pop_back();
      if (!heap_.empty()) SiftDown(0);
      current_ = c;
      if (pops_) pops_->push_back(c);
      records_[c].flags ^= kOpen | kClosed;
      if (records_[c].h < records_[best].h) best = c;
      if (records_[c].flags & kGoal) return Finish(1, Build(path), goals, target);
      if (records_[c].depth + 1 >= depthLimit_) continue;
      if (static_cast<int32_t>(touched_.size()) >= visitedLimit_) return Finish(0, Build(path), goals, target);
      const int32_t row = c / map_->columns, column = c % map_->columns, cols = map_->columns;
      if (row > 0) Expand(c - cols, false);
      if (row < lastRow_) Expand(c + cols, false);
      if (column > 0) Expand(c - 1, false);
      if (column < lastColumn_) Expand(c + 1, false);
      if (row > 0) {
        if (column > 0) Expand(c - cols - 1, true);
        if (column < lastColumn_) Expand(c - cols + 1, true);
      }
      if (row < lastRow_) {
        if (column > 0) Expand(c + cols - 1, true);
        if (column < lastColumn_) Expand(c + cols + 1, true);
      }
    }
    if (static_cast<int64_t>(depthLimit_) >= int64_t{cellCount} + 1) {
      path->push_back(best);
      return Finish(0, 0, goals, target);
    }
    return Finish(0, Build(path), goals, target);
  }

 private:
  static constexpr uint32_t kOpen = 1, kClosed = 2, kGoal = 4;
  struct Record {
    float g = 0, h = 0, f = 0;
    uint32_t flags = 0;
    int32_t parent = 0, depth = 0;
  };
  struct Entry {
    uint32_t cell;
    float f;
  };

  float Octile(int32_t cell) const {
    const int32_t dr = std::abs(cell / map_->columns - targetRow_);
    const int32_t dc = std::abs(cell % map_->columns - targetColumn_);
    const int32_t mx = std::max(dr, dc), mn = std::min(dr, dc);
    return static_cast<float>(double(mx - mn) + double(1.4142f) * double(mn));
  }

  template <int N>
  bool FreeFixed(int32_t n) const {
    for (int i = 0; i < N; ++i) {
      for (int j = 0; j < N; ++j) {
        if (map_->cells[n + i * map_->columns + j] & mask_) return false;
      }
    }
    return true;
  }
  bool Free(int32_t n) const {
    if (size_ < 1) return false;
    const int64_t row = n / map_->columns, column = n % map_->columns;
    if (row + size_ - 1 > lastRow_ || column + size_ - 1 > lastColumn_) return false;
    switch (size_) {
      case 1: return FreeFixed<1>(n);
      case 2: return FreeFixed<2>(n);
      case 3: return FreeFixed<3>(n);
      case 4: return FreeFixed<4>(n);
      case 5: return FreeFixed<5>(n);
      case 6: return FreeFixed<6>(n);
      default:
        for (int32_t i = 0; i < size_; ++i) {
          for (int32_t j = 0; j < size_; ++j) {
            if (map_->cells[n + i * map_->columns + j] & mask_) return false;
          }
        }
        return true;
    }
  }

  bool Fits(int32_t n) const {
    const int64_t row = n / map_->columns, column = n % map_->columns;
    if (row + fitSize_ - 1 > lastRow_ || column + fitSize_ - 1 > lastColumn_) return false;
    for (int32_t i = 0; i < fitSize_; ++i) {
      for (int32_t j = 0; j < fitSize_; ++j) {
        if (map_->cells[n + i * map_->columns + j] & fitMask_) return false;
      }
    }
    return true;
  }

  void Expand(int32_t n, bool diagonal) {
    if (!Free(n)) return;
    if (fitSize_ > 0 && !Fits(n)) return;
    Record& cur = records_[current_];
    Record& r = records_[n];
    const float g = cur.g + (diagonal ? 1.4142f : 1.0f);
    if (r.flags & kOpen) {
      if (g < r.g) {
        r.g = g;
        r.f = g + r.h;
        r.parent = current_;
        r.depth = cur.depth + 1;
        DecreaseKey(n, r.f);
      }
    } else if (r.flags & kClosed) {
      if (g < r.g) {
        r.g = g;
        r.f = g + r.h;
        r.parent = current_;
        r.depth = cur.depth + 1;
        r.flags ^= kOpen | kClosed;
        Push(n, r.f);
      }
    } else {
      r.g = g;
      r.h = Octile(n);
      r.f = r.g + r.h;
      r.flags |= kOpen;
      r.parent = current_;
      r.depth = cur.depth + 1;
      Push(n, r.f);
      touched_.push_back(n);
    }
  }

  void Push(int32_t cell, float f) {
    heap_.push_back({static_cast<uint32_t>(cell), f});
    SiftUp(static_cast<int32_t>(heap_.size()) - 1);
  }
  void SiftUp(int32_t i) {
    const Entry e = heap_[i];
    while (i > 0 && heap_[(i + 1) / 2 - 1].f > e.f) {
      heap_[i] = heap_[(i + 1) / 2 - 1];
      i = (i + 1) / 2 - 1;
    }
    heap_[i] = e;
  }
  void SiftDown(int32_t i) {
    const Entry e = heap_[i];
    const int32_t count = static_cast<int32_t>(heap_.size());
    for (;;) {
      int32_t child = 2 * i + 1;
      if (child >= count) break;
      if (child + 1 < count && heap_[child].f > heap_[child + 1].f) ++child;
      if (heap_[child].f >= e.f) break;
      heap_[i] = heap_[child];
      i = child;
    }
    heap_[i] = e;
  }
  void DecreaseKey(int32_t cell, float f) {
    for (int32_t i = 0; i < static_cast<int32_t>(heap_.size()); ++i) {
      if (heap_[i].cell != static_cast<uint32_t>(cell)) continue;
      heap_[i].f = f;
      if (i > 0 && heap_[(i + 1) / 2 - 1].f >= f) {
        SiftUp(i);
      } else {
        SiftDown(i);
      }
      return;
    }
  }

  int32_t Build(std::vector<int32_t>* path) const {
    const int32_t d = records_[current_].depth;
    path->assign(static_cast<size_t>(d) + 1, 0);
    int32_t cell = current_;
    for (int32_t k = d; k >= 0; --k) {
      (*path)[k] = cell;
      cell = records_[cell].parent;
    }
    return d + 1;
  }

  int Finish(int result, int32_t length, const std::vector<int32_t>& goals, int32_t target) {
    ++stats_.searchesMade;
    stats_.lastSuccess = result;
    stats_.lastPathLength = length;
    stats_.cellsVisited = static_cast<int32_t>(touched_.size());
    const int32_t cellCount = map_->rows * map_->columns;
    for (int32_t g : goals) {
      if (g >= 0 && g < cellCount) records_[g].flags &= ~kGoal;
    }
    records_[target].flags &= ~kGoal;
    for (int32_t t : touched_) records_[t].flags &= ~(kOpen | kClosed);
    touched_.clear();
    return result;
  }

  const Grid2D* map_ = nullptr;
  std::vector<Record> records_;
  std::vector<Entry> heap_;
  std::vector<int32_t> touched_;
  int32_t lastRow_ = 0, lastColumn_ = 0;
  int32_t visitedLimit_ = 0, depthLimit_ = 0;
  int32_t size_ = 0;
  uint32_t mask_ = 0;
  int32_t fitSize_ = 0;
  uint32_t fitMask_ = 0;
  int32_t targetRow_ = 0, targetColumn_ = 0;
  int32_t current_ = 0;
  Stats stats_;
  std::vector<int32_t>* pops_ = nullptr;
};

}  // namespace qv::testing
