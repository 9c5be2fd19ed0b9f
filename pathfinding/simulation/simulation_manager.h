#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/chunked_array.h"
#include "foundation/counted_object.h"
#include "pathfinding/core/pathfinding_core.h"
#include "pathfinding/simulation/agent.h"
#include "pathfinding/simulation/command.h"
#include "pathfinding/simulation/footprint.h"
#include "pathfinding/simulation/load_places.h"
#include "pathfinding/simulation/map_regions.h"
#include "pathfinding/simulation/object_marks.h"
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
// tile (or the tile itself, or a place beside it for a source that cannot stand on it) and
// queue path requests, older commands first. Once per frame Update serves requests while less
// than 0.008 s of wall time has passed since it began, then steps every agent. The time is
// checked before each request, and a search is never cut, so one long search may overrun it.
// The regions answer a request only when their numbering for it is ready; one that is not
// (after a load or an edit) is searched for at once, as without them, never held back. The
// numberings wanted are made in steps after the requests, in what they left of the budget and
// at least a small share of it.
//
// The manager binds its map to the process-wide core on SetMap and UpdateMapCells and keeps
// a copy of the cells it was given (the terrain's own bits). It owns its objects (however
// they came: created, loaded or placed) and their marks, counted per cell (ObjectMarks), so
// that a mark let go of leaves the terrain's bits and every other object's. A single thread
// drives it. Diagnostics draw through an optional TileOverlayTarget; time and chance come from
// qv::SimulationSources, replaceable for deterministic runs.
class SimulationManager : private SearchLog {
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
  // below 1, null cells or a failed allocation, and when the program is to end
  // (qv::QuitRequested) before the map is bound: a large map takes long.
  bool SetMap(int32_t rows, int32_t columns, const uint32_t* cells, CountedPtr<qv::TileOverlayTarget> terrain);
  // Copies the cells into the existing map and binds it again (both search limits back
  // to rows x columns + 1); the marks of the objects stay on it. RemoveObstructedAgents
  // then compares these cells with those given before. False, copying nothing, when there
  // is no map or its size differs.
  bool UpdateMapCells(int32_t rows, int32_t columns, const uint32_t* cells);
  // The manager's map (null before SetMap); agents and tools write into its cells.
  Grid2D* Map() const { return m_pMap; }
  // The terrain's cells as they were before the latest UpdateMapCells (null before SetMap).
  const uint32_t* TerrainCellsBefore() const { return m_marks.TerrainBefore(); }
  // The counted marks of its objects on its map.
  const ObjectMarks& Marks() const { return m_marks; }
  // The regions of its map: what a unit can ever reach, known without a search.
  MapRegions& Regions() { return m_regions; }
  // Asks the regions ahead for the numberings every unit's searches will want, so that the
  // frames make them before its next order (SetMap does, and PlaceObject for its unit).
  void WantRegions();

  // ---- Operations: one call per thing a user does ----

  enum class ObjectKind { kUnit, kImmobile };
  // A new object on tile: a unit (walking at velocity cells per second) or an immobile
  // object (velocity 0) of size x size cells, where the map's flag bits (rough, obstructed,
  // occupied, reserved) and the objects (FootprintClearOfObjects) leave its footprint free.
  // It gets the collision setting, holds its tile (a unit) and reserves its footprint;
  // units walking across an immobile one search again. The object, or null when it could
  // not be placed.
  Agent* PlaceObject(int32_t tile, int32_t size, ObjectKind kind, float velocity);
  // Puts every object a load brought (not removed) on its target tile, holding and
  // reserving it, where CanStandOnLoad allows: the buildings first, then the units judged
  // against the buildings on the map. A unit that cannot stand there (its footprint over
  // terrain of its mask, in a building on the map or off the map) is put on the nearest free
  // place (NearestFreePlace) instead, which becomes its target, units in list order. Buildings
  // that cannot stand there, and units for which no place is free, stay off the map until
  // placed (Agent::m_boNotPlaced): those are returned. The misplaced units take about one pass
  // over the map for each footprint size and mask among them, plus a walk round each from the
  // nearest ring a place can lie on (memory running out for that makes it slower, never
  // failed). When the program is to end meanwhile (qv::QuitRequested) it stops within
  // moments: the units not placed by then stay off the map (returned too).
  std::vector<Agent*> PlaceLoadedObjects();
  struct EditResult {
    bool updated = false;            // UpdateMapCells took the cells
    std::vector<Agent*> removed;     // off the map: the edit obstructed where they stand or go
    std::vector<Agent*> replanned;   // sent to search again: the edit obstructed their way
  };
  // A terrain edit: the new cells (UpdateMapCells), the objects it obstructs removed
  // (RemoveObstructedAgents), the walkers whose way it obstructs sent round
  // (ReplanAcrossNewObstruction), and every object's reservation at its target
  // (ReserveAllTargets). An edit that adds no bit to any cell removes and re-plans nothing.
  EditResult ApplyTerrainEdit(int32_t rows, int32_t columns, const uint32_t* cells);

  // The object with that id, or null (unknown id, or beyond the id map).
  Agent* FindObject(uint32_t id) const;
  // Appends the agent (taking a reference), maps its id and marks on its behalf. An agent
  // another manager owns is refused (false) and counted as a fault of the marks.
  bool AddObject(Agent* agent);
  // A new agent with the manager's collision setting, added; the agent count + 1.
  Agent* CreateAgent();
  // Maps the id of the object at index to index, growing the id map with -1 entries.
  // Ids above kMaxObjectId are left unmapped.
  void MapObjectId(int32_t index);

  int32_t ObjectCount() const { return m_objects.Count(); }
  Agent* Object(int32_t index) const { return m_objects.At(index).Get(); }
  Agent* SpareAgent() const { return m_spareAgent.Get(); }

  // A footprint (size cells square, top-left at cell) wholly on the map.
  bool FootprintOnMap(int32_t cell, int32_t size) const { return m_marks.OnMap(Footprint{cell, size}); }
  // The footprint lies on the map and the terrain cells the map was last given have no bit
  // of mask there (the reservation and occupancy bits aside: those are objects' marks).
  bool TerrainAllows(int32_t cell, int32_t size, uint32_t mask) const;
  // Where a loaded object may stand at its target: the terrain allows its footprint there
  // and, for a unit, no building or tree on the map covers it (one its load left off the map,
  // Agent::m_boNotPlaced, is nowhere). The other objects' reservations do not count: they
  // stood beside it, or with it (a tight group), when the scenario was saved.
  bool CanStandOnLoad(const Agent& object) const;
  // The nearest tile to a loaded unit's target (its row brought onto the map) where
  // CanStandOnLoad would allow it and FootprintClearOfObjects holds: on square rings round
  // it, the cells fewest diagonal steps from each ring's middles first (RingWalk). -1 when
  // there is none, or when the program is to end meanwhile (qv::QuitRequested). Each cell
  // looked at goes through every object: PlaceLoadedObjects does without that.
  int32_t NearestFreePlace(const Agent& unit) const;
  // No object on the map stands, is about to stand (on the cell its machine approaches) or
  // has a reservation over the footprint, whatever the collision setting: room for a new
  // object. False off the map.
  bool FootprintClearOfObjects(int32_t cell, int32_t size) const;
  // Units walking with their footprint across the one at cell (a building just put in their
  // way) are stopped and search for their targets again.
  void ReplanAcross(int32_t cell, int32_t size);
  // The same for units whose way ahead the latest UpdateMapCells newly obstructed (as
  // RemoveObstructedAgents judges their footprint); those sent round are appended to sent.
  void ReplanAcrossNewObstruction(std::vector<Agent*>* sent = nullptr);

  // Broadcasts in list order; objects in state 12 (removed) are skipped, so they get no
  // marks and a second removal cannot clear what another agent now holds there. The last
  // three also skip objects a load did not place (Agent::m_boNotPlaced).
  void RemoveAllFromMap();
  void SetCollisionDetect(bool on);  // stores the setting; every object
  // Objects leave the map where the latest UpdateMapCells put terrain bits of their
  // obstruction mask (all but the reservation and occupancy bits) into a cell that lacked
  // them before, under their footprint where they stand or at their target. Ground that
  // was blocked before the edit is not the edit's doing. Nothing leaves without a map.
  // Those that leave are appended to removed.
  void RemoveObstructedAgents(std::vector<Agent*>* removed = nullptr);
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
  // "CollisionDetect" and one table "{i}" per object not removed, each with the place it is
  // to stand on when loaded (SavedPlace). False at the first value that cannot be stored.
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
  // The places of a tight group's members (m_movers) sent to tile, reserved, those it can
  // take now first. Queued, until their searches are served: the tile for those, else a
  // place each can stand on (Agent::PlaceFor), or, where the regions cannot tell, the place it
  // had. In Internal Path Mode: where each plans to rest, in that order.
  void SendTightGroup(int32_t tile);
  void ServeRequest(Agent& agent, uint32_t now);
  // A unit on the map whose order waits for its search.
  bool SearchWaits(const Agent& agent) const;
  // Where a save puts such a unit (any other: on its target tile): the tile its order sent it
  // to when its regions show it in reach, else where its search would bring it, or, where
  // they cannot tell, where it stands or its way out leads (Agent::PlaceInReach). A load
  // stands it there: never behind a wall it could not have crossed.
  int32_t SavedPlace(Agent& agent);
  // Asks the regions ahead for the numberings the agent's searches will want.
  void WantRegionsOf(const Agent& agent);
  // The agents' searches, timed by the sources and filed into the statistics.
  void StartSearchClock() override;
  double SearchClockSeconds() override;
  void FileSearch(bool success, int32_t pathNodes, double seconds, int32_t visited) override;
  double SearchSeconds();
  void DrawPath(const Agent& agent);
  void DestroyMap();
  // The one place an object is taken in (AddObject, CreateAgent, Load): appended, its id
  // mapped, its marks made on this manager's map. False when the list cannot grow.
  bool Adopt(const CountedPtr<Agent>& agent);
  // The objects leave the manager (Reset, destruction): their marks go with its map.
  void DisownObjects();
  // For a search to the tile its mates of a tight group are on their way to: their marks
  // there (of the bits the searching agent's own reservation had) are taken off until
  // ShowMates, so that each member reaches the group's tile. Mates already resting there
  // keep theirs.
  void HideMatesOnTile(const Agent& agent, int32_t tile, uint32_t bits);
  // The same for the places round the tile given to mates that cannot take it: those of
  // mates still waiting for their searches (the places hold for saves and other orders until
  // each mate, served, looks for its own again), and, for a member that takes the tile
  // (takesTile), those of its own tight group however far their searches are: places the
  // order gave round the tile keep none of the group from it.
  void HideMatesPlacesRoundTile(const Agent& agent, int32_t target, bool takesTile);
  void ShowMates();
  // CanStandOnLoad for the object at tile; the buildings on the map are read from cover
  // where it is made (CoverRecord::kBuilding), else from the objects.
  bool CanStandAt(const Agent& object, int32_t tile, const CoverRecord* cover = nullptr) const;
  // NearestFreePlace asking through pacer.
  int32_t NearestFreePlace(const Agent& unit, QuitPacer& pacer) const;
  // Marks in cover, with CoverRecord::kObject, what FootprintClearOfObjects looks at.
  void MarkObjectsOnMap(CoverRecord& cover) const;
  // The load's misplaced units, in list order, each on its nearest free place, judged from
  // cover (else as NearestFreePlace); those not placed are appended to unplaced.
  void PlaceMisplacedUnits(const std::vector<Agent*>& units, CoverRecord& cover, std::vector<Agent*>* unplaced);
  // The first cell on the unit's rings from `from` on where free(cell) holds, each cell
  // counted as work for pacer (-1: none, or the program is to end); its position in found.
  template <typename Free>
  int32_t WalkRings(const Agent& unit, RingWalk::Position from, Free free, int64_t work, QuitPacer& pacer,
                    RingWalk::Position* found) const;
  // The latest refresh added to some cell a terrain bit that some object's mask tests.
  bool EditMayObstruct() const;
  // The latest refresh added terrain bits of the agent's mask to the footprint at cell.
  bool NewlyObstructed(const Agent& agent, int32_t cell) const;
  // A ring candidate over the place of another mover: where that mover would rest, should
  // its own search fail.
  bool OverMoverPlace(const Agent& agent, int32_t cell) const;
  // The footprint (cell, size) over where other stands, or, walking, will stand next.
  bool OverPlaceOf(const Agent& other, int32_t cell, int32_t size) const;
  bool Overlap(int32_t a, int32_t sizeA, int32_t b, int32_t sizeB) const {
    return m_pMap && Footprint{a, sizeA}.Overlaps(Footprint{b, sizeB}, m_pMap->columns);
  }
  // Walking units with a cell ahead on their path where blocked(agent, cell) holds for
  // their footprint search again (appended to sent).
  template <typename Blocked>
  void ReplanWalkers(Blocked blocked, std::vector<Agent*>* sent);

  PathStatistics m_statistics;
  bool m_boCollisionDetect = false;
  uint32_t m_uCommandCounter = kFirstCommandCounter;
  PathRequestQueue m_requestQueue;
  CountedPtr<Agent> m_spareAgent;
  ChunkedArray<CountedPtr<Agent>> m_objects{32};
  ChunkedArray<int32_t> m_objectIdMap{32};
  CountedPtr<qv::TileOverlayTarget> m_pTerrain;
  Grid2D* m_pMap = nullptr;
  // The terrain's cells (as last given, and before the latest UpdateMapCells) and the
  // objects' counted marks.
  ObjectMarks m_marks;
  MapRegions m_regions;
  // Mates hidden for a search, each with the footprint and bits taken off.
  struct HiddenMarks {
    Footprint footprint;
    uint32_t bits;
  };
  std::vector<HiddenMarks> m_hidden;

  // Scratch of ExecuteMove, kept between commands: the sources taking part (neither
  // removed nor unplaced) and their targets.
  ChunkedArray<int32_t> m_targets{32};
  ChunkedArray<Agent*> m_movers{32};
  ChunkedArray<int32_t> m_previousReservations{32};
  qv::SimulationSources m_defaultSources;
  qv::SimulationSources* m_pSources = &m_defaultSources;
};
