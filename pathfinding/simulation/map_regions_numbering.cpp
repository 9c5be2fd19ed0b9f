// The numberings of MapRegions: which are kept, and how one is made, in steps.
#include <algorithm>
#include <limits>
#include <new>

#include "pathfinding/core/walk_rules.h"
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
  stepping_ = nullptr;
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

MapRegions::Numbering* MapRegions::NumberingFor(int32_t size, uint32_t mask, bool force) {
  if (!marks_ || !marks_->Map() || size < 1) return nullptr;
  // Bits no cell has block nothing: masks that differ only in them number the map alike.
  const uint32_t bits = mask & ~kPassingBits & LastingBitsPresent();
  ++uses_;
  Numbering* found = nullptr;
  for (const auto& numbering : cache_) {
    if (numbering->size == size && numbering->bits == bits) found = numbering.get();
  }
  if (!found) {
    const size_t kept = KeptNumberings();
    if (cache_.size() < kept) {
      cache_.push_back(std::make_unique<Numbering>());
      found = cache_.back().get();
    } else {
      found = std::min_element(cache_.begin(), cache_.end(),
                               [](const auto& a, const auto& b) { return a->lastUse < b->lastUse; })
                  ->get();
      // One still in use keeps its place: taking it would only have the two take turns.
      if (!force && uses_ - found->lastUse < kIdleUses * kept) return nullptr;
    }
    // The labels are another size's or mask's, and so is any work under way there.
    found->size = size;
    found->bits = bits;
    found->ready = false;
    found->wantedAt = 0;
    found->work.reset();
    if (stepping_ == found) stepping_ = nullptr;
  }
  found->lastUse = uses_;
  return found;
}

bool MapRegions::UpToDate(const Numbering& numbering) const {
  const Grid2D* map = marks_->Map();
  return numbering.ready && numbering.rows == map->rows && numbering.columns == map->columns &&
         marks_->ChangeOf(numbering.bits) <= numbering.madeAt;
}

const MapRegions::Numbering* MapRegions::ReadyNumbering(int32_t size, uint32_t mask) {
  Numbering* numbering = NumberingFor(size, mask, false);
  if (!numbering) return nullptr;
  if (making_ == Making::kWhenAsked) {
    return NumberMore(*numbering, std::numeric_limits<int64_t>::max()) == Outcome::kReady ? numbering : nullptr;
  }
  if (UpToDate(*numbering)) return numbering;
  if (numbering->wantedAt == 0) numbering->wantedAt = ++wants_;
  return nullptr;
}

void MapRegions::Want(int32_t size, uint32_t mask) {
  if (making_ == Making::kWhenAsked) return;  // a question makes it
  Numbering* numbering = NumberingFor(size, mask, false);
  if (numbering && !UpToDate(*numbering) && numbering->wantedAt == 0) numbering->wantedAt = ++wants_;
}

int64_t MapRegions::WorkLeft(int32_t size, uint32_t mask) {
  if (making_ == Making::kWhenAsked) return 0;
  Numbering* numbering = NumberingFor(size, mask, false);
  if (!numbering) return -1;
  if (UpToDate(*numbering)) return 0;
  if (numbering->wantedAt == 0) numbering->wantedAt = ++wants_;
  const Grid2D* map = marks_->Map();
  const int64_t rows = map->rows;
  const int64_t columns = map->columns;
  // Each pass costs about a cell of work per cell of the map (the labels' pass at most).
  const Work* work = numbering->work.get();
  if (!work || marks_->ChangeOf(numbering->bits) > work->begunAt) return 3 * rows * columns;
  switch (work->stage) {
    case Stage::kFits: return (work->next + 1) * columns + 2 * rows * columns;
    case Stage::kRuns: return (rows - work->next) * columns + rows * columns;
    case Stage::kLabels: break;
  }
  const int64_t runs = static_cast<int64_t>(work->runs.size());
  return std::max<int64_t>(1, (runs - work->next) * rows * columns / std::max<int64_t>(runs, 1));
}

bool MapRegions::Step(int64_t cellsOfWork) {
  if (!marks_ || !marks_->Map()) return true;
  if (stepping_ && UpToDate(*stepping_)) stepping_ = nullptr;
  if (!stepping_) {
    for (const auto& numbering : cache_) {
      if (numbering->wantedAt != 0 && !UpToDate(*numbering) &&
          (!stepping_ || numbering->wantedAt < stepping_->wantedAt)) {
        stepping_ = numbering.get();
      }
    }
    if (!stepping_) return true;
  }
  const Outcome outcome = NumberMore(*stepping_, std::max<int64_t>(cellsOfWork, 1));
  if (outcome == Outcome::kUnderWay) return false;
  // A numbering stays wanted once made, so that it is made again after an edit; one that
  // cannot be made (memory running out) is not tried again until a question wants it.
  if (outcome == Outcome::kFailed) stepping_->wantedAt = 0;
  stepping_ = nullptr;
  return false;
}

bool MapRegions::Prepare(int32_t size, uint32_t mask, int64_t cellsOfWork) {
  Numbering* numbering = NumberingFor(size, mask, true);
  return !numbering || NumberMore(*numbering, std::max<int64_t>(cellsOfWork, 1)) != Outcome::kUnderWay;
}

bool MapRegions::BeginNumbering(Numbering& numbering) {
  const Grid2D* map = marks_->Map();
  numbering.ready = false;
  numbering.work.reset();
  if (numbering.rows != map->rows || numbering.columns != map->columns || !numbering.labels) {
    numbering.rows = -1;
    numbering.columns = -1;
    numbering.labels.reset(new (std::nothrow) int32_t[static_cast<size_t>(map->rows) *
                                                      static_cast<size_t>(map->columns)]);
    if (!numbering.labels) return false;
    numbering.rows = map->rows;
    numbering.columns = map->columns;
  }
  numbering.work.reset(new (std::nothrow) Work);
  if (!numbering.work) return false;
  Work& work = *numbering.work;
  work.next = map->rows - 1;
  work.begunAt = marks_->Changes();
  work.below.assign(static_cast<size_t>(map->columns), 0);
  return true;
}

MapRegions::Outcome MapRegions::NumberMore(Numbering& numbering, int64_t cellsOfWork) {
  if (UpToDate(numbering)) return Outcome::kReady;
  // Begun afresh when it was not under way, or its bits changed since it was begun: the work
  // done is of cells as they were.
  if ((!numbering.work || marks_->ChangeOf(numbering.bits) > numbering.work->begunAt) && !BeginNumbering(numbering)) {
    return Outcome::kFailed;
  }
  Work& work = *numbering.work;
  const Grid2D* map = marks_->Map();
  const int64_t rows = map->rows;
  const int64_t columns = map->columns;
  int64_t done = 0;
  if (work.stage == Stage::kFits) {
    for (; work.next >= 0 && done < cellsOfWork; --work.next, done += columns) {
      FitRow(numbering, work, static_cast<int32_t>(work.next));
    }
    if (work.next >= 0) return Outcome::kUnderWay;
    work.stage = Stage::kRuns;
    work.next = 0;
    work.below = {};
  }
  if (work.stage == Stage::kRuns) {
    for (; work.next < rows && done < cellsOfWork; ++work.next, done += columns) {
      JoinRow(numbering, work, static_cast<int32_t>(work.next));
    }
    if (work.next < rows) return Outcome::kUnderWay;
    work.stage = Stage::kLabels;
    work.next = 0;
    numbering.boxes.assign(1, Box{0, 0, -1, -1});
    work.regionOfRun.assign(work.runs.size(), 0);
  }
  const int64_t runCount = static_cast<int64_t>(work.runs.size());
  for (; work.next < runCount && done < cellsOfWork; ++work.next) {
    done += LabelRun(numbering, work, static_cast<size_t>(work.next));
  }
  if (work.next < runCount) return Outcome::kUnderWay;
  numbering.ready = true;
  numbering.madeAt = work.begunAt;
  numbering.work.reset();
  ++numberings_;
  return Outcome::kReady;
}

// Where the footprint fits, one row, the rows below it done: each cell counts the free cells
// from it to the right, each column the rows below it where n of them follow (-1 marks a
// cell whose footprint fits).
void MapRegions::FitRow(const Numbering& numbering, Work& work, int32_t r) {
  const int32_t n = numbering.size;
  const int32_t columns = numbering.columns;
  const uint32_t bits = numbering.bits;
  const uint32_t* row = marks_->Map()->cells + static_cast<size_t>(r) * columns;
  int32_t* out = numbering.labels.get() + static_cast<size_t>(r) * columns;
  int32_t* below = work.below.data();
  int32_t run = 0;
  for (int32_t c = columns - 1; c >= 0; --c) {
    run = (row[c] & bits) ? 0 : std::min(run + 1, n);
    const int32_t down = run >= n ? std::min(below[c] + 1, n) : 0;
    below[c] = down;
    out[c] = down >= n ? -1 : 0;
  }
}

int32_t MapRegions::RootOf(Work& work, int32_t i) {
  std::vector<Run>& runs = work.runs;
  while (runs[static_cast<size_t>(i)].parent != i) {
    Run& run = runs[static_cast<size_t>(i)];
    run.parent = runs[static_cast<size_t>(run.parent)].parent;
    i = run.parent;
  }
  return i;
}

// The runs of fitting cells along one row, joined with the runs of the row above that they
// touch in the eight directions.
void MapRegions::JoinRow(const Numbering& numbering, Work& work, int32_t r) {
  const int32_t columns = numbering.columns;
  const int32_t* row = numbering.labels.get() + static_cast<size_t>(r) * columns;
  std::vector<Run>& runs = work.runs;
  const size_t first = runs.size();
  const size_t aboveEnd = work.aboveEnd;
  size_t touch = work.above;
  for (int32_t c = 0; c < columns;) {
    if (row[c] != -1) {
      ++c;
      continue;
    }
    const int32_t start = c;
    while (c < columns && row[c] == -1) ++c;
    const int32_t id = static_cast<int32_t>(runs.size());
    runs.push_back({r, start, c - 1, id});
    // The runs above are in column order: skip those left of every one this run is joined to.
    while (touch < aboveEnd && !qv::core::RunsJoined(runs[touch].column0, runs[touch].column1, start, c - 1) &&
           runs[touch].column1 < start) {
      ++touch;
    }
    for (size_t k = touch; k < aboveEnd && qv::core::RunsJoined(runs[k].column0, runs[k].column1, start, c - 1); ++k) {
      const int32_t a = RootOf(work, id);
      const int32_t b = RootOf(work, static_cast<int32_t>(k));
      if (a != b) runs[static_cast<size_t>(std::max(a, b))].parent = std::min(a, b);
    }
  }
  work.above = first;
  work.aboveEnd = runs.size();
}

// Region numbers from 1, in the order of their first run (a root comes before the runs
// joined to it); the run's cells take its number. The cells of work it took.
int64_t MapRegions::LabelRun(Numbering& numbering, Work& work, size_t i) {
  const Run& run = work.runs[i];
  const int32_t top = RootOf(work, static_cast<int32_t>(i));
  int32_t region;
  if (top == static_cast<int32_t>(i)) {
    region = static_cast<int32_t>(numbering.boxes.size());
    numbering.boxes.push_back(Box{run.row, run.column0, run.row, run.column1});
  } else {
    region = work.regionOfRun[static_cast<size_t>(top)];
  }
  work.regionOfRun[i] = region;
  Box& box = numbering.boxes[static_cast<size_t>(region)];
  box.row0 = std::min(box.row0, run.row);
  box.row1 = std::max(box.row1, run.row);
  box.column0 = std::min(box.column0, run.column0);
  box.column1 = std::max(box.column1, run.column1);
  int32_t* cells = numbering.labels.get() + static_cast<size_t>(run.row) * numbering.columns;
  std::fill(cells + run.column0, cells + run.column1 + 1, region);
  return run.column1 - run.column0 + 1;
}
