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
// of different regions never meet. A numbering holds until those bits change anywhere on the
// map (the marks tell), so an edit costs nothing until the numbering is wanted again.
//
// Numberings are made when a question needs them (kWhenAsked, the default), or, for an owner
// with a time budget, only in steps (kInSteps): a question whose numbering is not ready then
// answers that it cannot tell, and the numbering is wanted; Step makes the wanted ones, the
// oldest first, each carried on from where the last step left it until it is done. Nothing
// throws a numbering's work away but a change of its bits, or its place given to another.
//
// Numberings are kept per size and per those bits of the mask that some cell of the map has
// (masks that differ only in bits no cell has share one): up to 32 of them, fewer on maps
// so large that 32 would hold more than 2^24 cells (never fewer than 8). When all places are
// taken, a question's numbering takes the place of the least recently used one only once
// that one has gone unused for a while (kIdleUses questions per place): while more sizes and
// masks are in use than there are places, those without one are left to the search rather
// than numbered over and over.
class MapRegions {
 public:
  enum class Making { kWhenAsked, kInSteps };

  // The marks of the map asked about (null: none). Everything numbered before is dropped.
  void Bind(const ObjectMarks* marks);
  void SetMaking(Making making) { making_ = making; }

  // A search for a footprint of size under mask from start towards target, about to be made.
  // startUntested: the search never tests its start, so the start is a place to end at
  // whatever lies there; otherwise its footprint must be free now for the regions to answer
  // (a unit that walks out of a blocked start first goes by ways the regions do not know).
  struct Search {
    int32_t size;
    uint32_t mask;
    int32_t start;
    int32_t target;
    bool startUntested;
  };
  // Where the search would end when the target cannot be reached, told without it: the
  // place nearest to the target that the search can reach (NearestFit, its start counted
  // as said). The target cannot be reached when it lies in another region, or when units'
  // marks close a small pocket round it (at most kPocketCells cells) that the start is not
  // in. A place found is checked the same way, and a pocket round it is passed over. -1 when
  // the target may be reached (the search decides), or the regions cannot tell: a pocket too
  // large to close, a start in a small pocket (its search is small), a start whose footprint
  // is blocked, cells off the map, a numbering not ready (kInSteps) or not kept, memory
  // running out.
  int32_t StandIn(const Search& search);
  static constexpr int32_t kPocketCells = 256;

  // The cell nearest to target, by the path finder's distance, among those of start's region
  // for (walkSize, walkMask) where a footprint of fitSize is free of fitMask on the map now
  // (the start itself whatever lies there, with startUntested, as a search counts its start);
  // of equals, the one nearest to the start, then the first in the map's order. -1 when the
  // start lies in no region (its footprint does not fit the lasting bits), nothing fits, or
  // the regions cannot tell (as for StandIn).
  int32_t NearestFit(int32_t walkSize, uint32_t walkMask, int32_t fitSize, uint32_t fitMask, int32_t start,
                     int32_t target, bool startUntested = false);
  // The footprint at cell lies on the map and is free of mask now.
  bool FootprintFreeNow(int32_t cell, int32_t size, uint32_t mask) const;

  // Work is counted in cells: each pass of a numbering over a cell of the map is one.
  //
  // Asks for the numbering of footprints of size under mask's lasting bits ahead of any
  // question, as a question would (kInSteps; kWhenAsked: nothing). A numbering once wanted
  // stays wanted while it keeps its place: after an edit that changes its bits, Step makes it
  // again.
  void Want(int32_t size, uint32_t mask);
  // The work left before the numbering for size and mask's lasting bits is ready, wanting it
  // as a question would (kInSteps): 0 when it is ready, or will be made at the question
  // (kWhenAsked); -1 when it has no place (more sizes and masks in use than are kept), or
  // cannot be made.
  int64_t WorkLeft(int32_t size, uint32_t mask);
  // Makes the wanted numberings that are not ready by about cellsOfWork more: the one under
  // way until it is done, then the one wanted first. True when none is left to make.
  bool Step(int64_t cellsOfWork);
  // Makes the numbering for size and mask's lasting bits, where it is not ready, by about
  // cellsOfWork more, taking a place from another numbering when it must. True when nothing
  // is left to do: the numbering is ready, or it cannot be made (no map, memory running out).
  bool Prepare(int32_t size, uint32_t mask, int64_t cellsOfWork);

  // The region number of the cell for footprints of size under mask's lasting bits: 0 where
  // the footprint does not fit (for tests, diagnostics and saves). Numbers the map at once
  // when needed, taking a place from another numbering when it must.
  int32_t RegionOf(int32_t size, uint32_t mask, int32_t cell);
  // How many numberings have been completed since Bind (for tests and benchmarks).
  uint64_t Numberings() const { return numberings_; }

  // The bits of a search mask that units change: their reservations and held cells.
  static constexpr uint32_t kPassingBits = ObjectMarks::kReservation | ObjectMarks::kOccupation;
  // Questions a kept numbering goes without before its place may go to another.
  static constexpr uint64_t kIdleUses = 4;

 private:
  struct Box {
    int32_t row0, column0, row1, column1;
  };
  // The passes of a numbering under way, in order: where the footprint fits (rows from the
  // bottom), runs of such cells joined with those of the row above (rows from the top), then
  // region numbers given to the runs.
  enum class Stage { kFits, kRuns, kLabels };
  struct Run {
    int32_t row, column0, column1, parent;
  };
  // What a numbering under way has done so far, kept between its steps; freed once it is made.
  struct Work {
    Stage stage = Stage::kFits;
    int64_t next = 0;       // the next row, or run for kLabels
    size_t above = 0;       // kRuns: the runs of the row above
    size_t aboveEnd = 0;
    uint64_t begunAt = 0;   // the marks' change number it was begun at
    std::vector<int32_t> below;  // kFits: per column, the rows below where the footprint's cells are free
    std::vector<Run> runs;
    std::vector<int32_t> regionOfRun;
  };
  struct Numbering {
    int32_t size = 0;
    uint32_t bits = 0;         // the lasting bits of the mask that some cell has
    bool ready = false;        // the labels hold a whole numbering, made at madeAt
    uint64_t madeAt = 0;       // the marks' change number it was begun at
    uint64_t lastUse = 0;
    uint64_t wantedAt = 0;     // when it was first wanted (0: not wanted)
    int32_t rows = -1;         // the map's shape the labels are for (-1: none yet)
    int32_t columns = -1;
    std::unique_ptr<int32_t[]> labels;  // per cell, 0 where the footprint does not fit
    std::vector<Box> boxes;    // per region number (index 0 unused): the cells it spans
    std::unique_ptr<Work> work;  // null: none under way
  };
  enum class Outcome { kReady, kUnderWay, kFailed };

  // The kept numbering for (size, the lasting bits of mask), given a place when it has none
  // (its labels not ready): a free one, or the least recently used one's, when that one is
  // idle or force says so. Null without a map, for a size below 1, or with no place to give.
  Numbering* NumberingFor(int32_t size, uint32_t mask, bool force);
  // The numbering a question about (size, mask) reads: ready, or made at once (kWhenAsked);
  // null when it cannot tell, the numbering then wanted (kInSteps).
  const Numbering* ReadyNumbering(int32_t size, uint32_t mask);
  // Its labels hold a whole numbering of the map as it is now.
  bool UpToDate(const Numbering& numbering) const;
  // Makes the numbering by about cellsOfWork more, from where its work stands (begun afresh
  // when there is none, or the bits changed since it was begun).
  Outcome NumberMore(Numbering& numbering, int64_t cellsOfWork);
  // Labels for the map's shape and a fresh work; false when memory runs out.
  bool BeginNumbering(Numbering& numbering);
  void FitRow(const Numbering& numbering, Work& work, int32_t row);
  void JoinRow(const Numbering& numbering, Work& work, int32_t row);
  static int64_t LabelRun(Numbering& numbering, Work& work, size_t run);
  static int32_t RootOf(Work& work, int32_t run);
  // The lasting bits some cell of the map has now.
  uint32_t LastingBitsPresent();
  size_t KeptNumberings() const;
  bool OnMap(int32_t cell) const;

  // The ring search of NearestFit in the numbering's region, passing over excluded cells when
  // asked.
  int32_t Nearest(const Numbering& numbering, int32_t region, int32_t fitSize, uint32_t fitMask, int32_t start,
                  int32_t target, bool startUntested, bool passExcluded);
  // The cells reached from cell in the eight directions over footprints free now, when they
  // close before kPocketCells and before they come next to the start (from the start itself:
  // the cells its search would visit): then they are excluded and the result is true.
  bool ClosedPocket(const Search& search, int32_t cell);
  // Per-cell marks for ClosedPocket, sized to the map.
  void SizePocketMarks();

  const ObjectMarks* marks_ = nullptr;
  Making making_ = Making::kWhenAsked;
  std::vector<std::unique_ptr<Numbering>> cache_;
  uint64_t uses_ = 0;
  uint64_t wants_ = 0;
  uint64_t numberings_ = 0;
  // The wanted numbering Step is making (null: it picks the oldest wanted next).
  Numbering* stepping_ = nullptr;
  uint32_t present_ = 0;      // LastingBitsPresent, as of the change number presentAt_
  uint64_t presentAt_ = 0;
  bool presentKnown_ = false;
  // Scratch of StandIn: cells reached by the pocket search (marked with its round) and cells
  // passed over (marked with the call's round).
  std::vector<uint32_t> reached_;
  std::vector<uint32_t> excluded_;
  std::vector<int32_t> pocket_;
  uint32_t pocketRound_ = 0;
  uint32_t excludeRound_ = 0;
};
