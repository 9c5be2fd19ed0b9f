#include "pathfinding/simulation/map_regions.h"

#include <algorithm>
#include <new>

namespace {

// Numberings kept at once: one per unit size and mask in use, the least used given up first.
constexpr size_t kKeptNumberings = 8;

// The path finder's distance between two cells, to the same f32 value.
float Octile(int32_t a, int32_t b, int32_t columns) {
  const int32_t ar = a / columns, ac = a % columns;
  const int32_t br = b / columns, bc = b % columns;
  const int32_t dr = ar > br ? ar - br : br - ar;
  const int32_t dc = ac > bc ? ac - bc : bc - ac;
  const int32_t high = dr > dc ? dr : dc;
  const int32_t low = dr > dc ? dc : dr;
  return static_cast<float>(static_cast<double>(high - low) + static_cast<double>(1.4142f) * static_cast<double>(low));
}

}  // namespace

void MapRegions::Bind(const ObjectMarks* marks) {
  marks_ = marks;
  cache_.clear();
  numberings_ = 0;
}

bool MapRegions::FootprintFreeNow(int32_t cell, int32_t size, uint32_t mask) const {
  const Grid2D* map = marks_ ? marks_->Map() : nullptr;
  const Footprint footprint{cell, size};
  return map && footprint.OnMap(map->rows, map->columns) &&
         !footprint.AnyCell(map->rows, map->columns, [&](int32_t i) { return (map->cells[i] & mask) != 0; });
}

MapRegions::Numbering* MapRegions::Fresh(int32_t size, uint32_t bits) {
  if (!marks_ || !marks_->Map() || size < 1) return nullptr;
  Numbering* found = nullptr;
  for (const auto& numbering : cache_) {
    if (numbering->size == size && numbering->bits == bits) found = numbering.get();
  }
  if (!found) {
    if (cache_.size() < kKeptNumberings) {
      cache_.push_back(std::make_unique<Numbering>());
      found = cache_.back().get();
    } else {
      found = std::min_element(cache_.begin(), cache_.end(),
                               [](const auto& a, const auto& b) { return a->lastUse < b->lastUse; })
                  ->get();
    }
    found->size = size;
    found->bits = bits;
    found->rows = -1;  // never numbered for these
  }
  found->lastUse = ++uses_;
  const Grid2D* map = marks_->Map();
  const bool stale = found->rows != map->rows || found->columns != map->columns ||
                     marks_->ChangeOf(bits) > found->madeAt || !found->labels;
  if (stale && !Number(*found)) {
    found->rows = -1;
    return nullptr;
  }
  return found;
}

bool MapRegions::Number(Numbering& numbering) {
  const Grid2D* map = marks_->Map();
  const int32_t rows = map->rows;
  const int32_t columns = map->columns;
  const size_t cellCount = static_cast<size_t>(rows) * static_cast<size_t>(columns);
  if (numbering.rows != rows || numbering.columns != columns || !numbering.labels) {
    numbering.labels.reset(new (std::nothrow) int32_t[cellCount]);
    if (!numbering.labels) return false;
  }
  const int32_t n = numbering.size;
  const uint32_t bits = numbering.bits;
  const uint32_t* cells = map->cells;
  int32_t* labels = numbering.labels.get();
  ++numberings_;

  // Where the footprint fits: rows from the bottom up, each cell counting the free cells
  // from it to the right, each column the rows below it where n of them follow (-1 marks a
  // cell whose footprint fits).
  below_.assign(static_cast<size_t>(columns), 0);
  for (int32_t r = rows - 1; r >= 0; --r) {
    const uint32_t* row = cells + static_cast<size_t>(r) * columns;
    int32_t* out = labels + static_cast<size_t>(r) * columns;
    int32_t run = 0;
    for (int32_t c = columns - 1; c >= 0; --c) {
      run = (row[c] & bits) ? 0 : std::min(run + 1, n);
      int32_t& down = below_[static_cast<size_t>(c)];
      down = run >= n ? std::min(down + 1, n) : 0;
      out[c] = down >= n ? -1 : 0;
    }
  }

  // Runs of such cells along each row, joined with the runs of the row above that they
  // touch in the eight directions.
  runs_.clear();
  auto root = [&](int32_t i) {
    while (runs_[static_cast<size_t>(i)].parent != i) {
      Run& run = runs_[static_cast<size_t>(i)];
      run.parent = runs_[static_cast<size_t>(run.parent)].parent;
      i = run.parent;
    }
    return i;
  };
  size_t above = 0;
  size_t aboveEnd = 0;
  for (int32_t r = 0; r < rows; ++r) {
    const int32_t* row = labels + static_cast<size_t>(r) * columns;
    const size_t first = runs_.size();
    size_t touch = above;
    for (int32_t c = 0; c < columns;) {
      if (row[c] != -1) {
        ++c;
        continue;
      }
      const int32_t start = c;
      while (c < columns && row[c] == -1) ++c;
      const int32_t id = static_cast<int32_t>(runs_.size());
      runs_.push_back({r, start, c - 1, id});
      while (touch < aboveEnd && runs_[touch].column1 < start - 1) ++touch;
      for (size_t k = touch; k < aboveEnd && runs_[k].column0 <= c; ++k) {
        const int32_t a = root(id);
        const int32_t b = root(static_cast<int32_t>(k));
        if (a != b) runs_[static_cast<size_t>(std::max(a, b))].parent = std::min(a, b);
      }
    }
    above = first;
    aboveEnd = runs_.size();
  }

  // Region numbers from 1, in the order of their first run (a root comes before the runs
  // joined to it); each run's cells take its number.
  numbering.boxes.assign(1, Box{0, 0, -1, -1});
  regionOfRun_.assign(runs_.size(), 0);
  for (size_t i = 0; i < runs_.size(); ++i) {
    const Run& run = runs_[i];
    const int32_t top = root(static_cast<int32_t>(i));
    int32_t region;
    if (top == static_cast<int32_t>(i)) {
      region = static_cast<int32_t>(numbering.boxes.size());
      numbering.boxes.push_back(Box{run.row, run.column0, run.row, run.column1});
    } else {
      region = regionOfRun_[static_cast<size_t>(top)];
    }
    regionOfRun_[i] = region;
    Box& box = numbering.boxes[static_cast<size_t>(region)];
    box.row0 = std::min(box.row0, run.row);
    box.row1 = std::max(box.row1, run.row);
    box.column0 = std::min(box.column0, run.column0);
    box.column1 = std::max(box.column1, run.column1);
    std::fill(labels + static_cast<size_t>(run.row) * columns + run.column0,
              labels + static_cast<size_t>(run.row) * columns + run.column1 + 1, region);
  }
  numbering.rows = rows;
  numbering.columns = columns;
  numbering.madeAt = marks_->Changes();
  return true;
}

int32_t MapRegions::RegionOf(int32_t size, uint32_t mask, int32_t cell) {
  Numbering* numbering = Fresh(size, mask & ~kPassingBits);
  if (!numbering || cell < 0 || int64_t{cell} >= int64_t{numbering->rows} * numbering->columns) return 0;
  return numbering->labels[cell];
}

bool MapRegions::OnMap(int32_t cell) const {
  const Grid2D* map = marks_ ? marks_->Map() : nullptr;
  return map && cell >= 0 && int64_t{cell} < int64_t{map->rows} * map->columns;
}

bool MapRegions::MayJoin(int32_t size, uint32_t mask, int32_t start, int32_t target) {
  if (!OnMap(start) || !OnMap(target)) return true;
  const Numbering* numbering = Fresh(size, mask & ~kPassingBits);
  if (!numbering) return true;
  // A start in no region (its own footprint blocked) steps out to whichever regions touch it.
  const int32_t region = numbering->labels[start];
  return region <= 0 || numbering->labels[target] == region;
}

void MapRegions::FitMarks() {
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
  for (size_t head = 0; head < pocket_.size(); ++head) {
    const int32_t r = pocket_[head] / columns;
    const int32_t c = pocket_[head] % columns;
    for (int32_t dr = -1; dr <= 1; ++dr) {
      for (int32_t dc = -1; dc <= 1; ++dc) {
        const int32_t nr = r + dr, nc = c + dc;
        if ((dr == 0 && dc == 0) || nr < 0 || nr >= rows || nc < 0 || nc >= columns) continue;
        const int32_t next = nr * columns + nc;
        if (reached_[static_cast<size_t>(next)] == pocketRound_ ||
            !FootprintFreeNow(next, search.size, search.mask)) {
          continue;
        }
        if (nextToStart(nr, nc) || static_cast<int32_t>(pocket_.size()) >= kPocketCells) return false;
        reached_[static_cast<size_t>(next)] = pocketRound_;
        pocket_.push_back(next);
      }
    }
  }
  for (int32_t inside : pocket_) excluded_[static_cast<size_t>(inside)] = excludeRound_;
  return true;
}

int32_t MapRegions::StandIn(const Search& search) {
  const int32_t start = search.start;
  const int32_t target = search.target;
  if (!OnMap(start) || !OnMap(target) || search.size < 1 || start == target) return -1;
  // A start partly on blocked ground walks out first, by ways the regions do not know.
  if (!search.startCounts && !FootprintFreeNow(start, search.size, search.mask)) return -1;
  const Numbering* numbering = Fresh(search.size, search.mask & ~kPassingBits);
  if (!numbering) return -1;
  FitMarks();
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
        Nearest(*numbering, region, search.size, search.mask, start, target, search.startCounts, true);
    if (best < 0 || best == start || !ClosedPocket(search, best)) return best;
  }
  return -1;
}

int32_t MapRegions::NearestFit(int32_t walkSize, uint32_t walkMask, int32_t fitSize, uint32_t fitMask, int32_t start,
                               int32_t target, bool startCounts) {
  if (!OnMap(start) || !OnMap(target) || fitSize < 1) return -1;
  const Numbering* numbering = Fresh(walkSize, walkMask & ~kPassingBits);
  if (!numbering) return -1;
  const int32_t region = numbering->labels[start];
  if (region <= 0) return -1;
  return Nearest(*numbering, region, fitSize, fitMask, start, target, startCounts, false);
}

int32_t MapRegions::Nearest(const Numbering& numbering, int32_t region, int32_t fitSize, uint32_t fitMask,
                            int32_t start, int32_t target, bool startCounts, bool passExcluded) {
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
    if (!(startCounts && cell == start) && !FootprintFreeNow(cell, fitSize, fitMask)) return;
    const float distance = Octile(cell, target, columns);
    if (best >= 0 && distance > bestDistance) return;
    const float fromStart = Octile(cell, start, columns);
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
