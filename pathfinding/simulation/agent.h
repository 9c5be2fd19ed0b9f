#pragma once
#include <cstdint>

#include "foundation/counted_object.h"
#include "foundation/shared_string.h"
#include "pathfinding/core/pathfinding_core.h"
#include "pathfinding/simulation/footprint.h"
#include "pathfinding/simulation/unit_planner.h"

class DataTree;
class DataTreeReader;
class MapRegions;
class ObjectMarks;
class SimulationManager;

// Agent states (Agent::m_nState). The simulation manager drives 6 -> 1, 8 -> 9 and 9 -> 10.
enum AgentState : int32_t {
  kAgentIdle = 1,          // nothing to do
  kAgentMovingInternal = 2,  // walking a path the machine planned itself (RequestPath)
  kAgentMoving = 3,        // walking a path found by FindPath
  kAgentStopping = 5,      // finishing the cell being approached after Stop
  kAgentStopped = 6,       // stopped after Stop; the manager makes it idle
  kAgentBlocked = 7,       // the machine waits for its next cell
  kAgentBlockedTooLong = 8,  // the wait ran out; the manager queues a re-plan
  kAgentReplanQueued = 9,  // re-plan queued
  kAgentReplanNow = 10,    // re-plan served in this update
  kAgentAfterReplan = 11,  // one update after the re-plan step
  kAgentRemoved = 12,      // off the map: not saved, skipped by the manager
};

// Bits an agent writes into the cells of the map.
constexpr uint32_t kAgentOccupyBit = 0x40000000u;      // its footprint where it stands
constexpr uint32_t kAgentReservationBit = 0x80000000u;  // its reserved target footprint
constexpr uint32_t kAgentObstructionBit = 0x20000000u;  // immobile objects' reserved footprint, always
constexpr uint32_t kAgentDefaultTestMask = 0xb0000000u;   // its own path searches
constexpr uint32_t kAgentDefaultReservedMask = 0x80000000u;
constexpr uint32_t kAgentImmobileReservedMask = 0xa0000000u;
constexpr uint32_t kAgentNextCellTestMask = 0x70000000u;  // the machine's next-cell test
// A stored target tile of this value marks an object that had been removed from the map.
constexpr uint32_t kAgentRemovedMarker = 0xbaadf00du;

// One simulation object on the tile map: a mobile unit or, with velocity 0, an immobile
// building. It occupies its footprint (m_nAgentSize x m_nAgentSize cells, top-left at its
// cell), reserves its destination, and runs a small state machine (AgentState) that the
// simulation manager drives once per frame.
//
// Its movement machine is set up once with size 1 and never again: the machine's
// cell-to-cell walk, next-cell test and local re-plans use one cell, while the agent's own
// searches, reservation and removal use m_nAgentSize. The machine's local re-plans are
// planned for it (PlanDetour): a detour on a path of the agent's own search keeps to cells
// where its whole footprint is clear of lasting ground (its mask less the units' marks); the
// machine's own walks (state 2) detour one cell wide. An agent on the map holds the one cell
// its machine stands on, and the hold follows the machine after every step.
//
// Every mark an agent makes (its held cell, its reservation) is a counted mark of its one
// owner (ObjectMarks, the simulation manager that took it in), so letting it go leaves
// whatever the terrain and the other objects hold there. An agent without an owner marks
// nothing. The map arguments below only supply the column count where a cell becomes a row
// and column.
class Agent : public CountedObject {
 public:
  // Takes the next id of the process-wide counter, then Reset.
  Agent();
  ~Agent() override;
  Agent(const Agent&) = delete;
  Agent& operator=(const Agent&) = delete;

  // One frame of the state machine at time now (ms), under profiler section
  // "MovementMachine". Moving states set the machine's speed to speedFactor x velocity.
  virtual void Update(uint32_t now, float speedFactor);

  // Lets go of its marks, then back to the constructor's values (the id and the owner
  // stay).
  void Reset();

  // The machine waits for a blocked next cell.
  bool IsBlocked() const;
  // The machine is stopped (idle or arrived).
  bool IsMovementDone() const;

  // Stands the machine on tile (cell and position; state and path untouched) and holds
  // that one cell: occupancy bit 0x40000000, counted with other holders. A hold elsewhere
  // is released first.
  void OccupyTile(int32_t tile);
  // Gives up the held cell, if any: its bit clears unless another agent holds it too.
  void ReleaseOccupancy();
  bool HoldsCell() const { return m_nHeldCell >= 0; }
  // The cell it holds (where its machine stands), -1 for none.
  int32_t HeldCell() const { return m_nHeldCell; }
  // Its owner's counted marks become the ones it marks the map with. An agent is taken in
  // once, by one owner: one already taken in (by another owner, or by this one) is refused
  // (false), and the owner it was offered to counts the fault, since taking it would leave
  // marks behind, split them or count them twice.
  bool JoinMarks(ObjectMarks* marks);
  // Releases the old reservation, then writes the reserved mask into the footprint at tile.
  // A footprint that does not lie wholly on the map is not reserved: a clipped one would
  // leave marks that no release takes back. Without an owner nothing is reserved.
  void ReserveTile(int32_t tile);
  // Takes its marks off the reserved footprint, if any: what the terrain and other objects
  // hold there stays.
  void ReleaseReservation();
  // Lifts the reservation for a search of its own (as ReleaseReservation). The tile that
  // was reserved, or -1.
  int32_t LiftReservation();
  // Top-left cell of the reserved footprint, -1 for none.
  int32_t ReservedTile() const { return m_reserved.cell; }
  // Stores the mask, rewriting the reserved footprint (if any) with it. An immobile object
  // (velocity 0) always keeps the obstruction bit in it: a building stays an obstacle in
  // both collision settings, whatever mask it was placed or saved with.
  void SetReservedMask(uint32_t mask);
  // On: the machine tests each next cell and reservations drop bit 31. Off: no test, and
  // reservations carry bit 31 so that every agent search avoids them.
  void SetCollisionDetect(bool on);
  // Stands the agent on tile (idle, no path) and clears the not-placed mark. Reserves
  // nothing; a held cell moves with it.
  void PlaceAtTile(const Grid2D* map, int32_t tile);
  // A pending path request (kind 1 is a move).
  void SetPathRequest(int32_t kind, int32_t target, uint32_t priority);
  // Its ways are planned by a UnitPlanner, through these doors; each lets go of its own held
  // cell for the plan, so that its mark never blocks its own way.
  //
  // One search from the current cell to target (UnitPlanner::Search of its own walk, over
  // the whole map) under profiler section "PathFinder"; on success it follows the path
  // (state 3). On failure the last cell of the partial result, when there is one, becomes
  // the fallback tile: the reachable cell nearest to the target.
  bool FindPath(const Grid2D* map, uint32_t now, int32_t target);
  // Lets the machine plan and walk the path itself (state 2). Always true. Where the
  // machine will come to rest becomes the target tile: the target itself, or, when it
  // cannot be reached (or the footprint does not fit there), the nearest cell with the
  // whole footprint free, or the cell it stands on. The way is an order's way
  // (UnitPlanner::FindWay) for the machine's one cell and search mask.
  bool RequestPath(const Grid2D* map, uint32_t now, int32_t target);
  // A queued order served: the order's way for its own walk (UnitPlanner::FindWay) to the
  // target, or to the nearest place it can reach. It follows the way found (state 3), or,
  // with none but to where it stands, comes to rest (ComeToRest); its target tile is where
  // the way ends. Each search (and the regions' answer for the target's) is told to log.
  void GoTowards(uint32_t now, int32_t target, SearchLog* log);
  // Where an order to target sends it until its search is served (the place a save or an
  // edit judges it by meanwhile): UnitPlanner::PlaceFor of its own walk and footprint.
  // -1 when the regions cannot tell.
  int32_t PlaceFor(int32_t target);
  // A place it could walk to from the cell it stands on, nearest to target as far as its
  // owner's map regions tell for its own walk: target when it lies in that cell's region, else
  // where its search would bring it (UnitPlanner::FindWay: the regions' stand-in, clear of
  // others' places); where they cannot tell, the cell it stands on, or, its footprint not
  // free there, the nearest place its way out (one cell wide) reaches where it is.
  int32_t PlaceInReach(int32_t target);
  // Its footprint at tile lies on the map and is free now of its test mask, its own marks
  // aside.
  bool FitsAt(int32_t tile);
  // Gives up walking: the machine stops on the cell it counts as standing on, which
  // becomes the target tile (state 1). Reserves nothing.
  void RestWhereItStands();
  // As RestWhereItStands, unless its footprint there is partly blocked: then the machine
  // walks to the nearest cell where it is free, which becomes the target tile (state 2).
  void ComeToRest(uint32_t now);
  // Cuts the path after the cell being approached (state 5).
  void Stop();
  // Short of half way to the cell it approaches (its machine still counts it on the cell
  // before), the machine heads back to the cell it stands on and its path ends there. The
  // state is left as it is.
  void TurnBack();
  // Machine speed = cells per second x 1000, saturated to 0 .. 0xFFFFFFFF; the running
  // segment's remaining time is scaled by old / new speed when both are at least 1.
  void SetSpeed(float cellsPerSecond);
  // Releases its held cell and its reservation (state 12); other agents' marks stay.
  void RemoveFromMap();

  // Numbers under prefix + key ("m_uObjectID", "m_nAgentSize", "m_uAgentObstructedTestMask",
  // "m_uAgentReservedMask", "m_fAgentVelocity", "GetTileIDTarget"); prefix ends in '\'.
  // False at the first value that cannot be stored.
  bool Save(DataTree& tree, const SharedString& prefix) const { return Save(tree, prefix, m_nTargetTile); }
  // The same with place stored as the target tile.
  bool Save(DataTree& tree, const SharedString& prefix, int32_t place) const;
  // Reads the table at path. No root or no such table: true, nothing read. Every key is
  // read; a missing or unusable one (NaN, out of range) makes the result false and leaves
  // its field as it was. Moves the id counter past the loaded id. version is not used.
  bool Load(DataTreeReader& reader, const SharedString& path, int32_t version);

  int32_t m_nState = kAgentIdle;
  uint32_t m_uObjectID = 0;
  int32_t m_nAgentSize = 1;
  uint32_t m_uAgentObstructedTestMask = kAgentDefaultTestMask;
  uint32_t m_uAgentReservedMask = kAgentDefaultReservedMask;
  float m_fAgentVelocity = 1.0f;  // cells per second; 0 means immobile
  MovementMachine m_movement = {};
  uint8_t m_boPathWanted = 0;   // a path request is pending
  uint32_t m_uRequestPriority = 0;
  int32_t m_nRequestedTarget = 0;  // the tile the pending request wants
  int32_t m_nTargetTile = 0;       // the destination (key "GetTileIDTarget")
  int32_t m_nFallbackTile = 0;     // last cell of the latest failed search's result
  // Skipped when its scenario was loaded (the file put it off the map or on obstructed
  // ground): it stays in the list and in the file, but holds and reserves nothing and takes
  // no orders until PlaceAtTile. Not saved.
  bool m_boNotPlaced = false;

  // The marks of the manager that owns it (null: none).
  const ObjectMarks* Marks() const { return m_pMarks; }

 private:
  // The manager forgets an agent's marks when the map they were made on goes.
  friend class SimulationManager;
  void ForgetReservation() {
    m_reserved = Footprint{};
    m_uReservedBits = 0;
  }
  void ForgetOccupancy() { m_nHeldCell = -1; }
  void ForgetOwner() {
    ForgetOccupancy();
    ForgetReservation();
    m_pMarks = nullptr;
    m_pRegions = nullptr;
  }
  // The held cell follows the machine's cell (after each machine step).
  void FollowMachine();
  // Holds cell (nothing held before), when it lies on the owner's map.
  void HoldCell(int32_t cell);

  void Drive(uint32_t now, float speedFactor);

  // How its searches step (its own footprint, walking out where it stands partly blocked),
  // how its machine's do (one cell), and where it may stand.
  UnitPlanner::Walk OwnWalk() const;
  UnitPlanner::Walk MachineWalk() const;
  UnitPlanner::Fit OwnFit() const;
  // The planner of its ways: its owner's regions, searches over the whole map.
  UnitPlanner Planner(SearchLog* log) const;
  // The place the planner named instead of the target becomes the fallback tile.
  void TakeFallback(const UnitPlanner& planner);
  // While one lives, the agent's held cell is let go of: its own mark never blocks its own
  // plan, nor the regions' view of its start.
  class OwnHoldLifted;
  // The machine's local detours, planned for the agent (the machine's DetourSearch).
  static int PlanDetour(void* owner, const MovementMachine* machine, const IntArray* starts, const IntArray* goals,
                        int32_t target, IntArray* path);
  // The cell nearest to target (by the path finder's distance) where the whole footprint is
  // free, among those reached from the machine's cell in one-cell steps over cells free but
  // for reservations, the cell itself included. The machine walks there (its path is that
  // way). -1 when none is found, or the walk cannot start. The owner's map regions tell it
  // (of equals, the one nearest to the start); without them, a flood (the first reached).
  int32_t WalkToNearestRest(int32_t target, uint32_t now);
  // The machine's cell and position become tile's.
  void MoveMachineTo(int32_t tile);
  // The reserved mask with the obstruction bit for an immobile object.
  uint32_t ReservedBits(uint32_t mask) const;
  // Whole footprint at tile on the owner's map.
  bool FootprintOnMap(int32_t tile) const;

  // The reserved footprint (cell -1: none) and the bits marked there.
  Footprint m_reserved;
  uint32_t m_uReservedBits = 0;
  int32_t m_nHeldCell = -1;
  ObjectMarks* m_pMarks = nullptr;
  MapRegions* m_pRegions = nullptr;  // its owner's map regions (null: floods find the way)
  // The tight order it was last given, by its owner's command counter then (0: its last order
  // was not tight). Its owner tells a tight group's members by it.
  uint32_t m_uTightOrder = 0;
};

namespace qv {

// The process-wide object id counter: the id the next Agent takes (1 at start).
uint32_t NextAgentId();
// Sets the counter (tests, and owners that start a fresh id space).
void ResetAgentIdCounter(uint32_t next = 1);

}  // namespace qv
