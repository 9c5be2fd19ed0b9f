#include "pathfinding/simulation/map_regions.h"

#include <algorithm>
#include <limits>
#include <new>

#include "pathfinding/core/octile_distance.h"
#include "pathfinding/core/walk_rules.h"

bool MapRegions::FootprintFreeNow(int32_t cell, int32_t size, uint32_t mask) const {
  const Grid2D* map = marks_ ? marks_->Map() : nullptr;
  return map && qv::core::FootprintFree(map->cells, map->rows, map->columns, cell, size, mask);
}

int32_t MapRegions::RegionOf(int32_t size, uint32_t mask, int32_t cell) {
  Numbering* numbering = NumberingFor(size, mask, true);
  if (!numbering || NumberMore(*numbering, std::numeric_limits<int64_t>::max()) != Outcome::kReady) return 0;
  if (cell < 0 || int64_t{cell} >= int64_t{numbering->rows} * numbering->columns) return 0;
  return numbering->labels[cell];
}

bool MapRegions::OnMap(int32_t cell) const {
  const Grid2D* map = marks_ ? marks_->Map() : nullptr;
  return map && cell >= 0 && int64_t{cell} < int64_t{map->rows} * map->columns;
}

void MapRegions::SizePocketMarks() {
  const Grid2D* map = marks_->Map();
  const size_t cellCount = static_cast<size_t>(map->rows) * static_cast<size_t>(map->columns);
  if (reached_.size() != cellCount) {
    reached_.assign(cellCount, 0u);
    excluded_.assign(cellCount, 0u);
    pocketRound_ = 0;
    excludeRound_ = 0;
  }
}

bool MapRegions::ClosedPocket(const Search& search, int32_t cell) {
  const Grid2D* map = marks_->Map();
  const int32_t rows = map->rows;
  const int32_t columns = map->columns;
  if (++pocketRound_ == 0) {
    std::fill(reached_.begin(), reached_.end(), 0u);
    pocketRound_ = 1;
  }
  // From the start itself the pocket is what its search would visit: the start, whatever
  // lies there, and the cells it steps to. Any other pocket that comes next to the start is
  // the start's.
  const bool fromStart = cell == search.start;
  const int32_t startRow = search.start / columns;
  const int32_t startColumn = search.start % columns;
  auto nextToStart = [&](int32_t r, int32_t c) {
    return !fromStart && r >= startRow - 1 && r <= startRow + 1 && c >= startColumn - 1 && c <= startColumn + 1;
  };
  pocket_.clear();
  pocket_.push_back(cell);
  reached_[static_cast<size_t>(cell)] = pocketRound_;
  if (nextToStart(cell / columns, cell % columns)) return false;
  bool open = false;
  for (size_t head = 0; !open && head < pocket_.size(); ++head) {
    qv::core::ForEachStep(pocket_[head], rows, columns, [&](int32_t next, bool) {
      if (open || reached_[static_cast<size_t>(next)] == pocketRound_ ||
          !FootprintFreeNow(next, search.size, search.mask)) {
        return;
      }
      if (nextToStart(next / columns, next % columns) || static_cast<int32_t>(pocket_.size()) >= kPocketCells) {
        open = true;
        return;
      }
      reached_[static_cast<size_t>(next)] = pocketRound_;
      pocket_.push_back(next);
    });
  }
  if (open) return false;
  for (int32_t inside : pocket_) excluded_[static_cast<size_t>(inside)] = excludeRound_;
  return true;
}

int32_t MapRegions::StandIn(const Search& search) {
  const int32_t start = search.start;
  const int32_t target = search.target;
  if (!OnMap(start) || !OnMap(target) || search.size < 1 || start == target) return -1;
  // A start partly on blocked ground walks out first, by ways the regions do not know.
  if (!search.startUntested && !FootprintFreeNow(start, search.size, search.mask)) return -1;
  const Numbering* numbering = ReadyNumbering(search.size, search.mask);
  if (!numbering) return -1;
  SizePocketMarks();
  const int32_t region = numbering->labels[start];
  if (region <= 0) return -1;
  if (++excludeRound_ == 0) {
    std::fill(excluded_.begin(), excluded_.end(), 0u);
    excludeRound_ = 1;
  }
  // A start in a small pocket: its search is small too, and tells best.
  if (ClosedPocket(search, start)) return -1;
  // In the start's region only units can keep the search from a target whose footprint is
  // free: a small pocket they close round it shows that they do.
  if (numbering->labels[target] == region && FootprintFreeNow(target, search.size, search.mask) &&
      !ClosedPocket(search, target)) {
    return -1;
  }
  // The nearest place, unless units close a pocket round it too; after a few such, the
  // search decides.
  constexpr int kPlacesChecked = 8;
  for (int checked = 0; checked < kPlacesChecked; ++checked) {
    const int32_t best =
        Nearest(*numbering, region, search.size, search.mask, start, target, search.startUntested, true);
    if (best < 0 || best == start || !ClosedPocket(search, best)) return best;
  }
  return -1;
}

int32_t MapRegions::NearestFit(int32_t walkSize, uint32_t walkMask, int32_t fitSize, uint32_t fitMask, int32_t start,
                               int32_t target, bool startUntested) {
  if (!OnMap(start) || !OnMap(target) || fitSize < 1) return -1;
  const Numbering* numbering = ReadyNumbering(walkSize, walkMask);
  if (!numbering) return -1;
  const int32_t region = numbering->labels[start];
  if (region <= 0) return -1;
  return Nearest(*numbering, region, fitSize, fitMask, start, target, startUntested, false);
}

int32_t MapRegions::Nearest(const Numbering& numbering, int32_t region, int32_t fitSize, uint32_t fitMask,
                            int32_t start, int32_t target, bool startUntested, bool passExcluded) {
  const int32_t* labels = numbering.labels.get();
  const int32_t columns = numbering.columns;
  // Square rings round the target, nearest first, over the region's extent only: a cell on
  // ring k is at least k away, so the first ring beyond the best distance ends the search.
  const Box& box = numbering.boxes[static_cast<size_t>(region)];
  const int32_t tr = target / columns;
  const int32_t tc = target % columns;
  const int32_t nearest = std::max({0, box.row0 - tr, tr - box.row1, box.column0 - tc, tc - box.column1});
  const int32_t farthest = std::max({tr - box.row0, box.row1 - tr, tc - box.column0, box.column1 - tc});
  int32_t best = -1;
  float bestDistance = 0.0f;
  float bestFromStart = 0.0f;
  auto consider = [&](int32_t r, int32_t c) {
    const int32_t cell = r * columns + c;
    if (labels[cell] != region) return;
    if (passExcluded && excluded_[static_cast<size_t>(cell)] == excludeRound_) return;
    if (!(startUntested && cell == start) && !FootprintFreeNow(cell, fitSize, fitMask)) return;
    const float distance = qv::core::OctileDistanceBetween(cell, target, columns);
    if (best >= 0 && distance > bestDistance) return;
    const float fromStart = qv::core::OctileDistanceBetween(cell, start, columns);
    if (best >= 0 && distance == bestDistance &&
        (fromStart > bestFromStart || (fromStart == bestFromStart && cell > best))) {
      return;
    }
    best = cell;
    bestDistance = distance;
    bestFromStart = fromStart;
  };
  for (int32_t k = nearest; k <= farthest; ++k) {
    if (best >= 0 && static_cast<float>(k) > bestDistance) break;
    const int32_t r0 = std::max(tr - k, box.row0), r1 = std::min(tr + k, box.row1);
    const int32_t c0 = std::max(tc - k, box.column0), c1 = std::min(tc + k, box.column1);
    if (tr - k >= box.row0) {
      for (int32_t c = c0; c <= c1; ++c) consider(tr - k, c);
    }
    if (k > 0 && tr + k <= box.row1) {
      for (int32_t c = c0; c <= c1; ++c) consider(tr + k, c);
    }
    const int32_t inner0 = std::max(r0, tr - k + 1), inner1 = std::min(r1, tr + k - 1);
    if (tc - k >= box.column0) {
      for (int32_t r = inner0; r <= inner1; ++r) consider(r, tc - k);
    }
    if (k > 0 && tc + k <= box.column1) {
      for (int32_t r = inner0; r <= inner1; ++r) consider(r, tc + k);
    }
  }
  return best;
}
