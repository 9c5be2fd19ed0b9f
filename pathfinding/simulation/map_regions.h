#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "pathfinding/simulation/object_marks.h"

// Which places a unit can ever reach from where it stands, told without a search.
//
// For a footprint size and the bits of a search mask that only edits and immobile objects
// change (everything but units' reservations and held cells), the cells where the footprint
// fits are numbered by the region they lie in: two cells share a number when a walk in the
// path finder's eight directions leads from one to the other over such cells. Units come and
// go inside a region, so two cells of one region may be cut apart by them for a while; cells
// of different regions never meet. The numbering is made on first use and again after those
// bits change anywhere on the map (the marks tell), so an edit costs nothing until the next
// question; an owner with a time budget may make it in steps beforehand (Prepare).
//
// Numberings are kept per size and per those bits of the mask that some cell of the map has
// (masks that differ only in bits no cell has share one): up to 32 of them, fewer on maps
// so large that 32 would hold more than 2^24 cells (never fewer than 8), the least recently
// used given up first.
class MapRegions {
 public:
  // The marks of the map asked about (null: none). Everything numbered before is dropped.
  void Bind(const ObjectMarks* marks);

  // A search for a footprint of size under mask from start towards target, about to be made.
  // startCounts: the start is a place to end at whatever lies there (a search counts its
  // start); otherwise the start's footprint must be free now for the regions to answer.
  struct Search {
    int32_t size;
    uint32_t mask;
    int32_t start;
    int32_t target;
    bool startCounts;
  };
  // Where the search would end when the target cannot be reached, told without it: the
  // place nearest to the target that the search can reach (NearestFit, its start counted
  // as said). The target cannot be reached when it lies in another region, or when units'
  // marks close a small pocket round it (at most kPocketCells cells) that the start is not
  // in. A place found is checked the same way, and a pocket round it is passed over. -1 when
  // the target may be reached (the search decides), or the regions cannot tell: a pocket too
  // large to close, a start in a small pocket (its search is small), a start whose footprint
  // is blocked, cells off the map, memory running out.
  int32_t StandIn(const Search& search);
  static constexpr int32_t kPocketCells = 256;

  // The cell nearest to target, by the path finder's distance, among those of start's region
  // for (walkSize, walkMask) where a footprint of fitSize is free of fitMask on the map now
  // (the start itself whatever lies there, with startCounts, as a search counts its start);
  // of equals, the one nearest to the start, then the first in the map's order. -1 when the
  // start lies in no region (its footprint does not fit the lasting bits), nothing fits, or
  // the regions cannot be numbered.
  int32_t NearestFit(int32_t walkSize, uint32_t walkMask, int32_t fitSize, uint32_t fitMask, int32_t start,
                     int32_t target, bool startCounts = false);
  // The footprint at cell lies on the map and is free of mask now.
  bool FootprintFreeNow(int32_t cell, int32_t size, uint32_t mask) const;

  // Makes the numbering for footprints of size under mask's lasting bits, where it is not
  // made yet, by one step of about cells cells of the map (each of its passes over a cell
  // counts), so that an owner can spread it over a time budget; the work done is kept for
  // the next call unless those bits change meanwhile, or another numbering is made first
  // (one is made at a time). True when nothing is left to do: the numbering is ready, and a
  // question about that size and mask numbers nothing, or it cannot be made (no map, memory
  // running out).
  bool Prepare(int32_t size, uint32_t mask, int64_t cells);

  // The region number of the cell for footprints of size under mask's lasting bits: 0 where
  // the footprint does not fit (for tests and diagnostics). Numbers the map when needed.
  int32_t RegionOf(int32_t size, uint32_t mask, int32_t cell);
  // How many numberings have been completed since Bind (for tests and benchmarks).
  uint64_t Numberings() const { return numberings_; }

  // The bits of a search mask that units change: their reservations and held cells.
  static constexpr uint32_t kPassingBits = ObjectMarks::kReservation | ObjectMarks::kOccupation;

 private:
  struct Box {
    int32_t row0, column0, row1, column1;
  };
  struct Numbering {
    int32_t size = 0;
    uint32_t bits = 0;         // the lasting bits of the mask that some cell has
    bool ready = false;        // the labels hold a whole numbering, made at madeAt
    uint64_t madeAt = 0;       // the marks' change number it was begun at
    uint64_t lastUse = 0;
    int32_t rows = -1;         // the map's shape the labels are for (-1: none yet)
    int32_t columns = -1;
    std::unique_ptr<int32_t[]> labels;  // per cell, 0 where the footprint does not fit
    std::vector<Box> boxes;    // per region number (index 0 unused): the cells it spans
  };
  // The numbering under way, passes in order: where the footprint fits (rows from the
  // bottom), runs of such cells joined with those of the row above (rows from the top),
  // then region numbers given to the runs.
  enum class Stage { kFits, kRuns, kLabels };
  struct Progress {
    Numbering* numbering = nullptr;  // null: none under way
    Stage stage = Stage::kFits;
    int64_t next = 0;                // the next row, or run for kLabels
    size_t above = 0;                // kRuns: the runs of the row above
    size_t aboveEnd = 0;
    uint64_t begunAt = 0;            // the marks' change number it was begun at
  };
  enum class Outcome { kReady, kUnderWay, kFailed };

  // The kept numbering for (size, the lasting bits of mask), claimed when there is none (its
  // labels not ready); null without a map or for a size below 1.
  Numbering* Slot(int32_t size, uint32_t mask);
  // The numbering for (size, mask) made whole; null when it cannot be made.
  Numbering* Fresh(int32_t size, uint32_t mask);
  bool Current(const Numbering& numbering) const;
  // Takes the numbering on by about cells cells of work.
  Outcome Advance(Numbering& numbering, int64_t cells);
  bool Begin(Numbering& numbering);
  void FitRow(const Numbering& numbering, int32_t row);
  void JoinRow(const Numbering& numbering, int32_t row);
  int64_t LabelRun(Numbering& numbering, size_t run);
  int32_t RootOf(int32_t run);
  // The lasting bits some cell of the map has now.
  uint32_t LastingBitsPresent();
  size_t KeptNumberings() const;
  bool OnMap(int32_t cell) const;

  // The ring search of NearestFit in the numbering's region, passing over excluded cells when
  // asked.
  int32_t Nearest(const Numbering& numbering, int32_t region, int32_t fitSize, uint32_t fitMask, int32_t start,
                  int32_t target, bool startCounts, bool passExcluded);
  // The cells reached from cell in the eight directions over footprints free now, when they
  // close before kPocketCells and before they come next to the start (from the start itself:
  // the cells its search would visit): then they are excluded and the result is true.
  bool ClosedPocket(const Search& search, int32_t cell);
  // Per-cell marks for ClosedPocket, sized to the map.
  void FitMarks();

  const ObjectMarks* marks_ = nullptr;
  std::vector<std::unique_ptr<Numbering>> cache_;
  uint64_t uses_ = 0;
  uint64_t numberings_ = 0;
  uint32_t present_ = 0;      // LastingBitsPresent, as of the change number presentAt_
  uint64_t presentAt_ = 0;
  bool presentKnown_ = false;
  // The numbering under way and its scratch, kept between steps and numberings.
  Progress progress_;
  std::vector<int32_t> below_;
  struct Run {
    int32_t row, column0, column1, parent;
  };
  std::vector<Run> runs_;
  std::vector<int32_t> regionOfRun_;
  // Scratch of StandIn: cells reached by the pocket search (marked with its round) and cells
  // passed over (marked with the call's round).
  std::vector<uint32_t> reached_;
  std::vector<uint32_t> excluded_;
  std::vector<int32_t> pocket_;
  uint32_t pocketRound_ = 0;
  uint32_t excludeRound_ = 0;
};
