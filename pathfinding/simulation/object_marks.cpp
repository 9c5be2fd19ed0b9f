/*
 * Keeps a count per cell for each of three mark kinds over a bound map and writes each cell's word
 * as its terrain bits plus every kind whose count is above zero. Bind copies the terrain twice and
 * zeroes the counts; it must succeed before UpdateTerrain, Add or Remove do anything.
 * UpdateTerrain rewrites every cell, while Add and Remove touch only a footprint's cells. Each bit
 * that actually changes gets a fresh number through Changed, which ChangeOf reads so that anything
 * built from the cells can tell whether it is stale.
 */
#include "pathfinding/simulation/object_marks.h"

#include <cstring>
#include <new>

#include "foundation/quit_request.h"

namespace {

constexpr size_t kBindPieceCells = size_t{1} << 22;

// The order here is the index into counts_ (0 reservation, 1 occupation, 2 obstruction), which
// UpdateTerrain and Count rely on.
constexpr uint32_t kKinds[3] = {ObjectMarks::kReservation, ObjectMarks::kOccupation, ObjectMarks::kObstruction};

}  // namespace

int ObjectMarks::KindIndex(uint32_t kind) {
  for (int k = 0; k < 3; ++k) {
    if (kKinds[k] == kind) return k;
  }
  return -1;
}

// One new number per call goes to every set bit. For example, 0x40000001 stamps bit 0 and bit 30
// alike.
void ObjectMarks::Changed(uint32_t bits) {
  if (!bits) return;
  ++changes_;
  for (uint32_t rest = bits; rest; rest &= rest - 1) bitChanges_[__builtin_ctz(rest)] = changes_;
}

// Gives 0 when no bit of mask has changed since construction.
uint64_t ObjectMarks::ChangeOf(uint32_t mask) const {
  uint64_t latest = 0;
  for (uint32_t rest = mask; rest; rest &= rest - 1) {
    const uint64_t change = bitChanges_[__builtin_ctz(rest)];
    if (change > latest) latest = change;
  }
  return latest;
}

bool ObjectMarks::Bind(Grid2D* map, const uint32_t* terrain) {
  Unbind();
  if (!map || !terrain || map->rows < 1 || map->columns < 1) return false;
  const size_t count = static_cast<size_t>(map->rows) * static_cast<size_t>(map->columns);
  terrain_.reset(new (std::nothrow) uint32_t[count]);
  before_.reset(new (std::nothrow) uint32_t[count]);
  bool ok = terrain_ && before_;
  for (auto& counts : counts_) {
    // Once an allocation fails, no more are made; Unbind frees those already made.
    counts.reset(ok ? new (std::nothrow) uint32_t[count] : nullptr);
    ok = ok && counts;
  }
  // A large map takes long to write: the program asked to end stops between pieces.
  for (size_t first = 0; ok && first < count; first += kBindPieceCells) {
    if (qv::QuitRequested()) {
      ok = false;
      break;
    }
    const size_t n = count - first < kBindPieceCells ? count - first : kBindPieceCells;
    std::memcpy(terrain_.get() + first, terrain + first, n * sizeof(uint32_t));
    std::memcpy(before_.get() + first, terrain + first, n * sizeof(uint32_t));
    for (auto& counts : counts_) std::memset(counts.get() + first, 0, n * sizeof(uint32_t));
  }
  if (!ok) {
    Unbind();
    return false;
  }
  map_ = map;
  added_ = 0;
  return true;
}

void ObjectMarks::Unbind() {
  map_ = nullptr;
  terrain_.reset();
  before_.reset();
  for (auto& counts : counts_) counts.reset();
  added_ = 0;
  // Whatever was worked out from the cells before is of another map.
  Changed(~0u);
}

void ObjectMarks::UpdateTerrain(const uint32_t* terrain) {
  if (!map_ || !terrain) return;
  const size_t count = static_cast<size_t>(map_->rows) * static_cast<size_t>(map_->columns);
  // The old terrain becomes before_ without a copy, and the old before_ buffer is reused for the
  // new terrain.
  std::swap(before_, terrain_);
  std::memcpy(terrain_.get(), terrain, count * sizeof(uint32_t));
  uint32_t added = 0;
  uint32_t changed = 0;
  const uint32_t* reserved = counts_[0].get();
  const uint32_t* occupied = counts_[1].get();
  const uint32_t* obstructed = counts_[2].get();
  for (size_t i = 0; i < count; ++i) {
    added |= terrain_[i] & ~before_[i];
    uint32_t word = terrain_[i];
    if (reserved[i]) word |= kReservation;
    if (occupied[i]) word |= kOccupation;
    if (obstructed[i]) word |= kObstruction;
    // Collects only the bits where the rewritten word differs from the cell's old word.
    changed |= map_->cells[i] ^ word;
    map_->cells[i] = word;
  }
  added_ = added;
  Changed(changed);
}

void ObjectMarks::Add(const Footprint& footprint, uint32_t bits) {
  if (!OnMap(footprint)) return;
  uint32_t* cells = map_->cells;
  uint32_t changed = 0;
  for (int k = 0; k < 3; ++k) {
    const uint32_t kind = kKinds[k];
    if (!(bits & kind)) continue;
    uint32_t* counts = counts_[k].get();
    footprint.ForEachCell(map_->rows, map_->columns, [&](int32_t i) {
      // Only the first mark can change the cell, and only if the terrain does not already carry
      // that kind.
      if (counts[i]++ == 0) {
        changed |= ~cells[i] & kind;
        cells[i] |= kind;
      }
    });
  }
  Changed(changed);
}

void ObjectMarks::Remove(const Footprint& footprint, uint32_t bits) {
  if (!OnMap(footprint)) return;
  uint32_t* cells = map_->cells;
  uint32_t changed = 0;
  for (int k = 0; k < 3; ++k) {
    const uint32_t kind = kKinds[k];
    if (!(bits & kind)) continue;
    uint32_t* counts = counts_[k].get();
    footprint.ForEachCell(map_->rows, map_->columns, [&](int32_t i) {
      // The count stays at 0 rather than wrapping around.
      if (counts[i] == 0) {
        ++faults_;
        return;
      }
      // The bit is cleared only when the last mark goes and the terrain itself lacks the kind.
      if (--counts[i] != 0 || (terrain_[i] & kind)) return;
      changed |= cells[i] & kind;
      cells[i] &= ~kind;
    });
  }
  Changed(changed);
}

uint32_t ObjectMarks::Count(int32_t cell, uint32_t kind) const {
  const int k = KindIndex(kind);
  // An unknown kind or a cell off the map gives 0.
  if (!map_ || k < 0 || cell < 0 || int64_t{cell} >= int64_t{map_->rows} * map_->columns) return 0;
  return counts_[k][cell];
}
