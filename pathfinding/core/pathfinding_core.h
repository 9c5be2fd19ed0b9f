#pragma once
#include <cstdint>

// The pathfinding core: plain functions over process-wide state.
//
// One map is bound at a time (SetMap). Everything else reaches the core through the
// functions below. Functions return 1 for success and 0 for failure unless said;
// records are passed by pointer and owned by the caller.
//
// Safety contract: whatever the arguments, the core reads and writes only inside the
// bound map, its own records and the arrays passed in. Cells are i32 indices
// (row x columns + column); anything outside 0 .. rows x columns - 1 is refused.
// An unbound core (before the first SetMap, after the bound map went through
// DestroyGrid2D, or after qv::ResetPathfindingCore) answers 0 and writes nothing.
//
// Single thread only; the core is not re-entrant.

// A growable array of i32: paths, start and goal lists.
struct IntArray {
  int32_t count;     // elements in use
  int32_t capacity;  // elements allocated
  int32_t* data;     // capacity values, null when capacity is 0
};

// The map: rows x columns u32 cell words, row-major. The core tests and sets the high
// bits through masks given by its callers:
//   0x80000000 reservation, 0x40000000 occupancy, 0x20000000 obstruction, 0x10000000 rough.
struct Grid2D {
  int32_t rows;
  int32_t columns;
  uint32_t* cells;
};

struct MovementMachine;
// The search of a machine's local re-plan (see UpdateMovement): from starts (the cell the
// machine stands on) to the first of goals popped (the path's cells ahead), the heuristic
// aiming at target, into path; 1 when a goal was reached. Its owner may plan it (a footprint
// wider than the machine's walk must not be led off the ground its path was found for);
// without one, FindPathMulti with the machine's size and test mask.
using DetourSearch = int (*)(void* owner, const MovementMachine* machine, const IntArray* starts,
                             const IntArray* goals, int32_t target, IntArray* path);

// One agent's walk along a path in real time. Times are u32 ms of the caller's clock,
// compared through their signed difference (the clock may wrap). Speeds are cells per
// second x 1000. Positions are in cell units (row, column of a cell are its coordinates).
struct MovementMachine {
  int32_t state;            // 1 idle, 2 moving, 3 waiting (blocked), 4 arrived; 0, 1, 4 are stopped
  uint32_t flags;           // bit 31 collision test, bit 30 occupancy tracking, bit 29 holds its cell
  int32_t size;             // footprint size n
  uint32_t occupyBits;      // OR-ed into the current footprint under occupancy tracking
  uint32_t searchMask;      // MoveTo's path search
  uint32_t testMask;        // next-cell test and local re-plan
  uint32_t ownerId;         // stored only
  uint32_t speed;           // cells per second x 1000
  int32_t target;           // destination cell
  IntArray path;            // path.data[0] is the start
  int32_t nextIndex;        // path index of the cell being approached
  uint32_t segmentEnd;      // ms when the next cell is reached
  int32_t currentIndex;     // path index the agent counts as standing on
  int32_t currentCell;
  float rowPosition;
  float columnPosition;
  float heading;            // radians: 0 towards higher columns, pi/2 towards row 0
  uint32_t lastUpdate;      // time base of the running segment
  uint32_t waitUntil;
  DetourSearch detourSearch;  // null: the machine's own
  void* detourOwner;
};

constexpr uint32_t kMovementCollisionTest = 0x80000000u;
constexpr uint32_t kMovementOccupancyTracking = 0x40000000u;
// The owner has taken a hold (HoldFootprint with occupyBits) on the footprint at
// currentCell. Under occupancy tracking the machine then moves that hold with it, so
// the mark never stays behind and never clears another holder's.
constexpr uint32_t kMovementHoldsCell = 0x20000000u;

// ---- Arrays and map ----

// New array with count 0 and capacity max(n, 0); null when an allocation fails.
IntArray* CreateIntArray(int32_t n);
// Capacity becomes exactly n when n >= 1 and n > capacity (elements kept). On failure
// the array is emptied (storage freed) and the result is 0.
int ReserveIntArray(IntArray* array, int32_t n);
// Room for n elements with headroom: 64 at least, then x1.5 steps until a third of the
// capacity reaches n / 2 and at least 4 slots stay free. Same failure rule.
int GrowIntArray(IntArray* array, int32_t n);
// Sets up a record in place (nothing is freed): n >= 1 gives capacity n, else all zero.
int InitIntArray(IntArray* array, int32_t n);
// Frees the storage and the record (null allowed).
int DestroyIntArray(IntArray* array);
// Appends, growing first when full; on failure nothing is appended.
int IntArrayPush(IntArray* array, int32_t value);

// New map with uninitialised cells; null for rows < 1, columns < 1, more than
// 2^31 - 2 cells, or a failed allocation.
Grid2D* CreateGrid2D(int32_t rows, int32_t columns);
// Frees the cells and the record (null allowed). A map still bound is unbound first.
int DestroyGrid2D(Grid2D* map);
// Binds the map to the whole core (footprints, search, movement). The core keeps the
// pointer: the map must outlive its binding and keep its size. Both search limits
// become rows x columns + 1; statistics are kept. 0 for a null or malformed map (the
// previous binding stays) or when records cannot be allocated (the core is unbound).
int SetMap(Grid2D* map);

// ---- Footprints: n x n cells with the cell as top-left corner ----

// 1 when the footprint lies inside the map and none of its cells has a bit of mask.
int IsFootprintFree(int32_t cell, uint32_t size, uint32_t mask);
// Every cell |= bits; the footprint's owner ids become ownerId.
int OccupyFootprint(int32_t cell, uint32_t size, uint32_t bits, uint32_t ownerId);
// Every cell &= keepMask; the footprint's owner ids become -1 (ownerId is not used).
int VacateFootprint(int32_t cell, uint32_t size, uint32_t keepMask, uint32_t ownerId);
// Every cell |= bits; owner ids untouched.
int SetFootprintBits(int32_t cell, uint32_t size, uint32_t bits);
// Every cell &= keepMask; owner ids untouched.
int ClearFootprintBits(int32_t cell, uint32_t size, uint32_t keepMask);
// Counted marks for things that stand on cells and may share them: every cell of the
// footprint gains one holder and |= bits.
int HoldFootprint(int32_t cell, uint32_t size, uint32_t bits);
// Every cell of the footprint loses one holder; bits clear only where the last holder
// left. Cells nobody holds are left as they are. Holders of one cell share the same bits.
int ReleaseFootprint(int32_t cell, uint32_t size, uint32_t bits);
// The six writers return 0 and write nothing for a footprint outside the map or a size
// below 1. SetMap of another map starts with no holders; binding the bound map again
// keeps them (and its owner, who rewrote the cells, puts the bits back).

// ---- A* search ----

// What bounds one search: how many cells it may visit (starts included) and how many steps
// from a start it may go. SetMap sets both to rows x columns + 1: no bound.
struct SearchLimits {
  int32_t visitedCells;
  int32_t depth;
};

// The process-wide limits that FindPath and FindPathMulti search under, in that order (null
// outputs are skipped).
int GetSearchLimits(int32_t* visitedLimit, int32_t* depthLimit);
int SetSearchLimits(int32_t visitedLimit, int32_t depthLimit);

// Searches an n x n footprint from start to target in eight directions, never onto a
// footprint with a bit of mask. 1 with the path (start .. target) on success. On
// failure 0 with a partial result: the path to the last popped cell when a limit cut
// the search short, or the single reachable cell nearest to the target (recorded
// length 0) when everything reachable was searched. The path's count is set to 0 first
// and its storage reused. An out-of-range start or target gives 0 with an empty path
// and is not counted as a search.
int FindPath(int32_t size, uint32_t mask, int32_t start, int32_t target, IntArray* path);
// The same from every start (at least one) to the first goal or target popped; the
// heuristic aims at target. Out-of-range goals are skipped; goals may be null.
int FindPathMulti(int32_t size, uint32_t mask, const IntArray* starts, const IntArray* goals,
                  int32_t target, IntArray* path);

// One search described whole, with its own limits: the process-wide ones are neither read
// nor changed. As FindPathMulti, and:
// - an exhausted failure leaves the reachable cell nearest to `nearest` (off the map: to the
//   target): a search aimed at a place near an unreachable target that finds the place
//   walled in still names the reachable cell nearest that target;
// - every cell stepped on must also take a fitSize x fitSize footprint (on the map) free of
//   fitMask, unless fitSize is below 1 or fitMask is 0: a walk narrower than what walks it.
struct PathQuery {
  int32_t size;
  uint32_t mask;
  const int32_t* starts;  // startCount cells, at least one
  int32_t startCount;
  const IntArray* goals;  // may be null
  int32_t target;
  int32_t nearest;
  int32_t fitSize;
  uint32_t fitMask;
  SearchLimits limits;
};
int FindPathFor(const PathQuery& query, IntArray* path);
// Limits that bound nothing on the map: every cell it has may be visited.
SearchLimits WholeMapLimits(const Grid2D& map);

// Searches made since start, last success (1/0), last path length, cells visited by the
// last search (null outputs are skipped).
int GetSearchStats(int32_t* searchesMade, int32_t* lastSuccess, int32_t* lastPathLength,
                   int32_t* cellsVisited);

// ---- Movement ----

// Stores the values; state 1, flags 0, empty path without storage, the rest 0. Result 1.
int InitMovement(MovementMachine* machine, int32_t size, uint32_t occupyBits, uint32_t searchMask,
                 uint32_t testMask, uint32_t ownerId, uint32_t speed);
int FreeMovementPath(MovementMachine* machine);
// 1 for states 0, 1 and 4.
int IsMovementStopped(const MovementMachine* machine);
int EnableCollisionTest(MovementMachine* machine);
int DisableCollisionTest(MovementMachine* machine);
int EnableOccupancyTracking(MovementMachine* machine);
// Who plans the machine's local detours (null search: the machine itself). InitMovement
// forgets it.
int SetDetourSearch(MovementMachine* machine, DetourSearch search, void* owner);
// Called by SetMap; 0 for a null map (the binding stays).
int SetMovementMap(Grid2D* map);
// Plans a path from start to target (or to the nearest reachable cell) and starts
// walking it at time now. start == target: state 4, result 1.
int MoveTo(MovementMachine* machine, int32_t start, uint32_t now, int32_t target);
// Walks a copy of path (every cell inside the bound map), or the machine's own path
// when path is null.
int FollowPath(MovementMachine* machine, const IntArray* path, uint32_t now);
// One step of the machine at time now. 0 for a null machine or a speed below 1.
int UpdateMovement(MovementMachine* machine, uint32_t now);

namespace qv {

// Puts the whole core back into its start-up state: unbound, records and tables freed,
// an open heap of 1024 entries, zero statistics, shared scratch arrays freed. For tests
// and for owners that drop their map without DestroyGrid2D.
void ResetPathfindingCore();

}  // namespace qv
