#pragma once
// The helpers that put a loaded scenario's misplaced units on the nearest free place in
// about one pass over the map per footprint size and mask: the order of the square rings
// round a saved tile, a per-cell record of what the objects on the map cover, and a lower
// bound of how many rings lie between a cell and the nearest place a footprint could take.
#include <cstdint>
#include <memory>

#include "pathfinding/simulation/footprint.h"

// The square rings round a centre cell, nearest first, in the order a loaded unit looks for
// its place: on ring k, the cells l = 0, 1, ..., k diagonal steps from the middles of its
// sides (straight neighbours before corners), for each l the top side (left of the middle,
// then right), the right side (above, below), the bottom (right, left) and the left side
// (below, above). Only cells on the map are visited, and the parts of a ring off the map
// are passed over whole, not cell by cell: on a map one row high a ring is two cells and a
// few steps.
class RingWalk {
 public:
  // Where a walk is along the order (ring, step l, side 0..7): comparable, so that a walk can
  // be taken on from where another stopped.
  struct Position {
    int64_t ring = 0;
    int64_t step = 0;
    int32_t side = 0;
    bool operator<(const Position& other) const {
      if (ring != other.ring) return ring < other.ring;
      if (step != other.step) return step < other.step;
      return side < other.side;
    }
  };

  // Round (row, column), which must lie on the rows x columns map, from the cell at `from`
  // on (that cell included when on the map).
  RingWalk(int64_t rows, int64_t columns, int64_t row, int64_t column, Position from);

  // The next cell of the order on the map; false once the rings have left the map.
  bool Next(int64_t* row, int64_t* column);
  // The position of the cell Next returned last.
  Position At() const { return last_; }
  // The positions stepped over so far, on the map or off it (for pacing long walks).
  int64_t Steps() const { return steps_; }

 private:
  void BeginRing();

  int64_t rows_, columns_, row_, column_;
  int64_t reach_;          // the farthest ring that still has a cell on the map
  int64_t lastStep_ = -1;  // the ring's last step with a cell on the map (-1: none)
  Position next_;
  Position last_;
  int64_t steps_ = 0;
};

// What the objects on the map cover, cell by cell, made once for a load's placement: a place
// is judged by its own cells, not by going through every object.
class CoverRecord {
 public:
  static constexpr uint8_t kBuilding = 1;  // an immobile object on the map, at its target
  static constexpr uint8_t kObject = 2;    // where an object stands, steps to next or reserves

  // A record of rows x columns cells covering nothing. False (no record) when memory runs out.
  bool Make(int32_t rows, int32_t columns);
  bool Made() const { return cells_ != nullptr; }
  const uint8_t* Cells() const { return cells_.get(); }
  // Marks the footprint's cells on the map with flags.
  void Mark(const Footprint& footprint, uint8_t flags);
  // Some cell of the footprint (on the map) carries one of flags.
  bool Any(const Footprint& footprint, uint8_t flags) const;

 private:
  std::unique_ptr<uint8_t[]> cells_;
  int32_t rows_ = 0;
  int32_t columns_ = 0;
};

// Asks whether the program is to end (qv::QuitRequested) once per kWork units of work (a cell
// looked at, a step of a walk), so that long work ends within moments of a signal and short
// work asks seldom; once the answer was yes it stays yes without asking again.
class QuitPacer {
 public:
  static constexpr int64_t kWork = int64_t{1} << 16;
  // Asks now.
  bool Ask();
  // Adds work, asking when kWork has built up since the last ask.
  bool Add(int64_t work);
  bool Quit() const { return quit_; }

 private:
  int64_t work_ = 0;
  bool quit_ = false;
};

// The largest ring count a PlaceDistances field holds: a farther place reads as this far
// (still a lower bound).
constexpr uint16_t kFarPlace = 0xffff;

// Into field (rows x columns cells, then one row more of scratch): for each cell, the ring
// round it on which the nearest place lies where a footprint of size fits (the Chebyshev
// distance to the nearest top-left cell whose footprint lies on the map, has no terrain bit
// of bits and no cell whose cover has one of flags), at most kFarPlace. *anyPlace tells
// whether a place fits at all (the field is left unfinished when none does). Two passes over
// the map, each cell counted as work of pacer. False, the field unfinished, when the program
// is to end meanwhile.
bool PlaceDistances(const uint32_t* terrain, uint32_t bits, const uint8_t* cover, uint8_t flags, int32_t rows,
                    int32_t columns, int32_t size, uint16_t* field, bool* anyPlace, QuitPacer& pacer);
