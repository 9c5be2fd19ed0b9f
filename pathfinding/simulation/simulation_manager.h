#pragma once
#include <cstdint>
#include <memory>

#include "foundation/chunked_array.h"
#include "foundation/counted_object.h"
#include "pathfinding/core/pathfinding_core.h"
#include "pathfinding/simulation/agent.h"
#include "pathfinding/simulation/command.h"
#include "pathfinding/simulation/path_request_queue.h"
#include "pathfinding/simulation/path_statistics.h"
#include "pathfinding/simulation/simulation_sources.h"
#include "pathfinding/simulation/tile_overlay_target.h"

class DataTree;
class DataTreeReader;

// The simulation of one scenario: its agents, its own copy of the terrain cells bound to
// the pathfinding core (agents add their occupancy and reservation bits to it), the queue
// of path requests and the path statistics.
//
// Move commands give every source a free target cell on square rings around the ordered
// tile (or the tile itself) and queue path requests, older commands first. Once per frame
// Update serves requests while less than 0.008 s of wall time has passed since it began
// (checked before each request, so one long search may overrun), then steps every agent.
//
// The manager binds its map to the process-wide core on SetMap and UpdateMapCells and keeps
// a copy of the cells it was given (the terrain's own bits). It owns the marks of its
// objects: their reservations are written into its own map, and where one is let go of it
// puts back the terrain's bits and its other objects' reservations. A single thread drives
// it. Diagnostics draw through an optional TileOverlayTarget; time and chance come from
// qv::SimulationSources, replaceable for deterministic runs.
class SimulationManager {
 public:
  static constexpr double kPathBudgetSeconds = 0.008;
  // The visited-cell limit of searches from a scenario load to the next refresh of the
  // cells (a refresh puts it back to rows x columns + 1).
  static constexpr int32_t kLoadVisitedCellLimit = 16000;
  // Largest object id accepted from a scenario file: the id map is indexed by id.
  static constexpr uint32_t kMaxObjectId = 1u << 24;
  static constexpr uint32_t kFirstCommandCounter = 0xFFFFFFFFu;

  // Builds the spare agent, which takes the next object id (1 in a fresh run) and takes
  // no other part.
  SimulationManager();
  ~SimulationManager();
  SimulationManager(const SimulationManager&) = delete;
  SimulationManager& operator=(const SimulationManager&) = delete;

  // Back to an empty simulation (the level is cleared): counter 0xFFFFFFFF, no requests
  // (storage freed), no objects, no terrain, no map, fresh statistics. Settings stay.
  void Reset();

  // A new map of rows x columns holding a copy of cells, bound to the core with the
  // visited-cell limit 16000 (depth limit rows x columns + 1); every object not removed
  // stands on its target tile and holds it (holds on an earlier map are forgotten); the
  // terrain (may be null) receives diagnostics. False, with no map, for rows or columns
  // below 1, null cells or a failed allocation.
  bool SetMap(int32_t rows, int32_t columns, const uint32_t* cells, CountedPtr<qv::TileOverlayTarget> terrain);
  // Copies the cells into the existing map and binds it again (both search limits back
  // to rows x columns + 1). Held cells get their occupancy bit back; reservations are not
  // restored: callers follow with RemoveObstructedAgents (which compares these cells with
  // those given before) and ReserveAllTargets. False, copying nothing, when there is no
  // map or its size differs.
  bool UpdateMapCells(int32_t rows, int32_t columns, const uint32_t* cells);
  // The manager's map (null before SetMap); agents and tools write into its cells.
  Grid2D* Map() const { return m_pMap; }
  // The terrain's cells as they were before the latest UpdateMapCells (null before SetMap).
  const uint32_t* TerrainCellsBefore() const { return m_terrainBefore.get(); }

  // The object with that id, or null (unknown id, or beyond the id map).
  Agent* FindObject(uint32_t id) const;
  // Appends the agent (taking a reference) and maps its id.
  void AddObject(Agent* agent);
  // A new agent with the manager's collision setting, added; the agent count + 1.
  Agent* CreateAgent();
  // Maps the id of the object at index to index, growing the id map with -1 entries.
  // Ids above kMaxObjectId are left unmapped.
  void MapObjectId(int32_t index);

  int32_t ObjectCount() const { return m_objects.Count(); }
  Agent* Object(int32_t index) const { return m_objects.At(index).Get(); }
  Agent* SpareAgent() const { return m_spareAgent.Get(); }

  // The marks of the objects it owns, on its own map whichever map the core has bound.
  // A footprint (size cells square, top-left at cell) wholly on the map.
  bool FootprintOnMap(int32_t cell, int32_t size) const;
  // Sets bits over the footprint.
  void WriteMarks(const Agent& agent, int32_t cell, uint32_t size, uint32_t bits);
  // Clears bits from the footprint; with restore, the terrain's own bits and the other
  // objects' reservations there are put back.
  void EraseMarks(const Agent& agent, int32_t cell, uint32_t size, uint32_t bits, bool restore);
  // The footprint lies on the map and the terrain cells the map was last given have no bit
  // of mask there (the reservation and occupancy bits aside: those are objects' marks).
  bool TerrainAllows(int32_t cell, int32_t size, uint32_t mask) const;
  // Where a loaded object may stand at its target: the terrain allows its footprint there
  // and, for a unit, no building or tree (of any place in the list) covers it. The other
  // objects' reservations do not count: they stood beside it, or with it (a tight group),
  // when the scenario was saved.
  bool CanStandOnLoad(const Agent& object) const;
  // No object on the map stands, is about to stand (on the cell its machine approaches) or
  // has a reservation over the footprint, whatever the collision setting: room for a new
  // object. False off the map.
  bool FootprintClearOfObjects(int32_t cell, int32_t size) const;
  // Units walking with their footprint across the one at cell (a building just put in their
  // way) are stopped and search for their targets again.
  void ReplanAcross(int32_t cell, int32_t size);
  // The same for units whose way ahead the latest UpdateMapCells newly obstructed (as
  // RemoveObstructedAgents judges their footprint).
  void ReplanAcrossNewObstruction();

  // Broadcasts in list order; objects in state 12 (removed) are skipped, so they get no
  // marks and a second removal cannot clear what another agent now holds there. The last
  // three also skip objects a load did not place (Agent::m_boNotPlaced).
  void RemoveAllFromMap();
  void SetCollisionDetect(bool on);  // stores the setting; every object
  // Objects leave the map where the latest UpdateMapCells put terrain bits of their
  // obstruction mask (all but the reservation and occupancy bits) into a cell that lacked
  // them before, under their footprint where they stand or at their target. Ground that
  // was blocked before the edit is not the edit's doing. Nothing leaves without a map.
  void RemoveObstructedAgents();
  void OccupyAllTargets();
  void ReserveAllTargets();

  // Executes a move command (kind 1) under profiler section "ExecuteCommand"; other kinds
  // do nothing.
  void ExecuteCommand(const Command& command);

  // One frame at game time now (ms): serves requests within the budget, then steps every
  // agent (state 6 becomes 1 and re-queues a wanted path; state 8 becomes 9 and is queued
  // with the command counter).
  void Update(uint32_t now);

  // The "SimulationManager" section. Save stores "TargetGroupType" (as 0, which it also
  // becomes), then under "ObjectList": "Version" 1, "ObjectCount", "SimulationSpeed",
  // "CollisionDetect" and one table "{i}" per object not removed. False at the first
  // value that cannot be stored.
  bool Save(DataTree& tree);
  // Reads the section, appending the objects it holds (not put on the map: SetMap does
  // that). False for a missing list, version, count or object table, a count the file
  // cannot hold, an object that fails to load, and an id that is above kMaxObjectId or
  // taken; the objects read before the fault stay.
  bool Load(DataTreeReader& reader);

  // Time and chance (borrowed; null restores the defaults). Must outlive its use.
  void SetSources(qv::SimulationSources* sources) { m_pSources = sources ? sources : &m_defaultSources; }
  qv::SimulationSources& Sources() const { return *m_pSources; }

  const PathStatistics& Statistics() const { return m_statistics; }
  bool CollisionDetect() const { return m_boCollisionDetect; }
  uint32_t CommandCounter() const { return m_uCommandCounter; }
  const PathRequestQueue& RequestQueue() const { return m_requestQueue; }
  qv::TileOverlayTarget* Terrain() const { return m_pTerrain.Get(); }

  // Settings the GUI writes directly.
  int32_t TargetGroupType = 0;    // 0 rings of free cells around the tile; 1 the tile itself
  bool InternalPathMode = false;  // sources plan at once inside their machines
  float SimulationSpeed = 1.0f;   // speed factor of every agent update
  bool Diagnostics = false;           // overlays when a command executes and paths found
  bool RealTimeDiagnostics = false;  // occupancy overlay every frame

 private:
  void ExecuteMove(const Command& command);
  // One target per mover into m_targets; false when they cannot all be given (the
  // movers keep the cells they got).
  bool SelectTargets(int32_t tile);
  bool AssignRingTargets(int32_t tile);
  void ServeRequest(Agent& agent, uint32_t now);
  // A timed Agent::FindPath filed into the statistics; true on success.
  bool TimedFindPath(Agent& agent, uint32_t now, int32_t target);
  void FileSearch(bool success, int32_t pathNodes, double seconds, int32_t visited);
  double SearchSeconds();
  void DrawPath(const Agent& agent);
  void DestroyMap();
  // The objects leave the manager (Reset, destruction): their marks go with its map.
  void DisownObjects();
  // Puts back, over a footprint an agent's reservation of `bits` left, the terrain's own bits
  // and the reservations of the other objects, leaving out those whose reserved tile is
  // sharedTile (-1: none) and that do not yet rest there.
  void RestoreMarks(const Agent& released, int32_t cell, uint32_t size, uint32_t bits, int32_t sharedTile) const;
  void RestoreTerrainBits(int32_t cell, int32_t size, uint32_t bits) const;
  void RestoreOtherReservations(const Agent& released, int32_t cell, int32_t size, int32_t sharedTile) const;
  // ORs bitsAt(cell) into the cells where the footprint of size cells at (row0, col0) and
  // the one at (tile, tileSize) overlap.
  template <typename BitsAt>
  void MarkOverlap(int32_t row0, int32_t col0, int32_t size, int32_t tile, int32_t tileSize, BitsAt bitsAt) const;
  // The latest refresh added terrain bits of the agent's mask to the footprint at cell.
  bool NewlyObstructed(const Agent& agent, int32_t cell) const;
  // A ring candidate over the place of another mover: where that mover would rest, should
  // its own search fail.
  bool OverMoverPlace(const Agent& agent, int32_t cell) const;
  // The footprint (cell, size) over where other stands, or, walking, will stand next.
  bool OverPlaceOf(const Agent& other, int32_t cell, int32_t size) const;
  bool Overlap(int32_t a, int32_t sizeA, int32_t b, int32_t sizeB) const;
  // Walking units with a cell ahead on their path where blocked(agent, cell) holds for
  // their footprint search again.
  template <typename Blocked>
  void ReplanWalkers(Blocked blocked);

  PathStatistics m_statistics;
  bool m_boCollisionDetect = false;
  uint32_t m_uCommandCounter = kFirstCommandCounter;
  PathRequestQueue m_requestQueue;
  CountedPtr<Agent> m_spareAgent;
  ChunkedArray<CountedPtr<Agent>> m_objects{32};
  ChunkedArray<int32_t> m_objectIdMap{32};
  CountedPtr<qv::TileOverlayTarget> m_pTerrain;
  Grid2D* m_pMap = nullptr;
  // The terrain's cells as the map was last given them (SetMap, UpdateMapCells), and as
  // they were before the latest UpdateMapCells.
  std::unique_ptr<uint32_t[]> m_terrainCells;
  std::unique_ptr<uint32_t[]> m_terrainBefore;

  // Scratch of ExecuteMove, kept between commands: the sources taking part (neither
  // removed nor unplaced) and their targets.
  ChunkedArray<int32_t> m_targets{32};
  ChunkedArray<Agent*> m_movers{32};
  ChunkedArray<int32_t> m_previousReservations{32};
  qv::SimulationSources m_defaultSources;
  qv::SimulationSources* m_pSources = &m_defaultSources;
};
