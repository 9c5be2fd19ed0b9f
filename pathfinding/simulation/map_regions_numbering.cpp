// The numberings of MapRegions: which are kept, and how one is made, in steps.
#include <algorithm>
#include <limits>
#include <new>

#include "pathfinding/simulation/map_regions.h"

namespace {

// Enough for every size and mask a scenario is likely to use at once, so that questions
// going round them do not number the map over and over; fewer on a map so large that their
// labels would take much memory.
constexpr int64_t kMostKept = 32;
constexpr int64_t kLeastKept = 8;
constexpr int64_t kKeptCells = int64_t{1} << 24;

}  // namespace

void MapRegions::Bind(const ObjectMarks* marks) {
  marks_ = marks;
  cache_.clear();
  progress_ = Progress{};
  numberings_ = 0;
  presentKnown_ = false;
}

size_t MapRegions::KeptNumberings() const {
  const Grid2D* map = marks_->Map();
  const int64_t cells = int64_t{map->rows} * map->columns;
  return static_cast<size_t>(std::clamp(kKeptCells / cells, kLeastKept, kMostKept));
}

uint32_t MapRegions::LastingBitsPresent() {
  if (presentKnown_ && marks_->ChangeOf(~kPassingBits) <= presentAt_) return present_;
  const Grid2D* map = marks_->Map();
  const size_t count = static_cast<size_t>(map->rows) * static_cast<size_t>(map->columns);
  uint32_t present = 0;
  for (size_t i = 0; i < count; ++i) present |= map->cells[i];
  present_ = present & ~kPassingBits;
  presentAt_ = marks_->Changes();
  presentKnown_ = true;
  return present_;
}

MapRegions::Numbering* MapRegions::Slot(int32_t size, uint32_t mask) {
  if (!marks_ || !marks_->Map() || size < 1) return nullptr;
  // Bits no cell has block nothing: masks that differ only in them number the map alike.
  const uint32_t bits = mask & ~kPassingBits & LastingBitsPresent();
  Numbering* found = nullptr;
  for (const auto& numbering : cache_) {
    if (numbering->size == size && numbering->bits == bits) found = numbering.get();
  }
  if (!found) {
    if (cache_.size() < KeptNumberings()) {
      cache_.push_back(std::make_unique<Numbering>());
      found = cache_.back().get();
    } else {
      found = std::min_element(cache_.begin(), cache_.end(),
                               [](const auto& a, const auto& b) { return a->lastUse < b->lastUse; })
                  ->get();
    }
    // The labels are another size's or mask's, and so is any numbering under way there.
    found->size = size;
    found->bits = bits;
    found->ready = false;
    if (progress_.numbering == found) progress_.numbering = nullptr;
  }
  found->lastUse = ++uses_;
  return found;
}

bool MapRegions::Current(const Numbering& numbering) const {
  const Grid2D* map = marks_->Map();
  return numbering.ready && numbering.rows == map->rows && numbering.columns == map->columns &&
         marks_->ChangeOf(numbering.bits) <= numbering.madeAt;
}

MapRegions::Numbering* MapRegions::Fresh(int32_t size, uint32_t mask) {
  Numbering* numbering = Slot(size, mask);
  if (!numbering || Advance(*numbering, std::numeric_limits<int64_t>::max()) != Outcome::kReady) return nullptr;
  return numbering;
}

bool MapRegions::Prepare(int32_t size, uint32_t mask, int64_t cells) {
  Numbering* numbering = Slot(size, mask);
  return !numbering || Advance(*numbering, std::max<int64_t>(cells, 1)) != Outcome::kUnderWay;
}

bool MapRegions::Begin(Numbering& numbering) {
  const Grid2D* map = marks_->Map();
  progress_.numbering = nullptr;
  numbering.ready = false;
  if (numbering.rows != map->rows || numbering.columns != map->columns || !numbering.labels) {
    numbering.rows = -1;
    numbering.columns = -1;
    numbering.labels.reset(new (std::nothrow) int32_t[static_cast<size_t>(map->rows) *
                                                      static_cast<size_t>(map->columns)]);
    if (!numbering.labels) return false;
    numbering.rows = map->rows;
    numbering.columns = map->columns;
  }
  progress_ = Progress{&numbering, Stage::kFits, map->rows - 1, 0, 0, marks_->Changes()};
  below_.assign(static_cast<size_t>(map->columns), 0);
  return true;
}

MapRegions::Outcome MapRegions::Advance(Numbering& numbering, int64_t cells) {
  if (Current(numbering)) return Outcome::kReady;
  Progress& progress = progress_;
  const Grid2D* map = marks_->Map();
  // Begun afresh when it was not under way, or its bits changed since it was begun: the work
  // done is of cells as they were.
  if ((progress.numbering != &numbering || marks_->ChangeOf(numbering.bits) > progress.begunAt) &&
      !Begin(numbering)) {
    return Outcome::kFailed;
  }
  const int64_t rows = map->rows;
  const int64_t columns = map->columns;
  int64_t done = 0;
  if (progress.stage == Stage::kFits) {
    for (; progress.next >= 0 && done < cells; --progress.next, done += columns) {
      FitRow(numbering, static_cast<int32_t>(progress.next));
    }
    if (progress.next >= 0) return Outcome::kUnderWay;
    progress.stage = Stage::kRuns;
    progress.next = 0;
    progress.above = 0;
    progress.aboveEnd = 0;
    runs_.clear();
  }
  if (progress.stage == Stage::kRuns) {
    for (; progress.next < rows && done < cells; ++progress.next, done += columns) {
      JoinRow(numbering, static_cast<int32_t>(progress.next));
    }
    if (progress.next < rows) return Outcome::kUnderWay;
    progress.stage = Stage::kLabels;
    progress.next = 0;
    numbering.boxes.assign(1, Box{0, 0, -1, -1});
    regionOfRun_.assign(runs_.size(), 0);
  }
  const int64_t runCount = static_cast<int64_t>(runs_.size());
  for (; progress.next < runCount && done < cells; ++progress.next) {
    done += LabelRun(numbering, static_cast<size_t>(progress.next));
  }
  if (progress.next < runCount) return Outcome::kUnderWay;
  numbering.ready = true;
  numbering.madeAt = progress.begunAt;
  progress.numbering = nullptr;
  ++numberings_;
  return Outcome::kReady;
}

// Where the footprint fits, one row, the rows below it done: each cell counts the free cells
// from it to the right, each column the rows below it where n of them follow (-1 marks a
// cell whose footprint fits).
void MapRegions::FitRow(const Numbering& numbering, int32_t r) {
  const int32_t n = numbering.size;
  const int32_t columns = numbering.columns;
  const uint32_t bits = numbering.bits;
  const uint32_t* row = marks_->Map()->cells + static_cast<size_t>(r) * columns;
  int32_t* out = numbering.labels.get() + static_cast<size_t>(r) * columns;
  int32_t* below = below_.data();
  int32_t run = 0;
  for (int32_t c = columns - 1; c >= 0; --c) {
    run = (row[c] & bits) ? 0 : std::min(run + 1, n);
    const int32_t down = run >= n ? std::min(below[c] + 1, n) : 0;
    below[c] = down;
    out[c] = down >= n ? -1 : 0;
  }
}

int32_t MapRegions::RootOf(int32_t i) {
  while (runs_[static_cast<size_t>(i)].parent != i) {
    Run& run = runs_[static_cast<size_t>(i)];
    run.parent = runs_[static_cast<size_t>(run.parent)].parent;
    i = run.parent;
  }
  return i;
}

// The runs of fitting cells along one row, joined with the runs of the row above that they
// touch in the eight directions.
void MapRegions::JoinRow(const Numbering& numbering, int32_t r) {
  const int32_t columns = numbering.columns;
  const int32_t* row = numbering.labels.get() + static_cast<size_t>(r) * columns;
  const size_t first = runs_.size();
  const size_t aboveEnd = progress_.aboveEnd;
  size_t touch = progress_.above;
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
      const int32_t a = RootOf(id);
      const int32_t b = RootOf(static_cast<int32_t>(k));
      if (a != b) runs_[static_cast<size_t>(std::max(a, b))].parent = std::min(a, b);
    }
  }
  progress_.above = first;
  progress_.aboveEnd = runs_.size();
}

// Region numbers from 1, in the order of their first run (a root comes before the runs
// joined to it); the run's cells take its number. The cells of work it took.
int64_t MapRegions::LabelRun(Numbering& numbering, size_t i) {
  const Run& run = runs_[i];
  const int32_t top = RootOf(static_cast<int32_t>(i));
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
  int32_t* cells = numbering.labels.get() + static_cast<size_t>(run.row) * numbering.columns;
  std::fill(cells + run.column0, cells + run.column1 + 1, region);
  return run.column1 - run.column0 + 1;
}
