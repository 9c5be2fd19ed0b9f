// Seeded random sessions on the shipped scenarios, played through the application as a user
// plays them: units placed with "Create Agent" and "Unit Medium", buildings and trees with
// "Create Building" and "Tree", groups selected with the mouse and ordered with a right click
// (often near an edge of the map, tight or not), strokes of the terrain tools, whole-map
// tools, closed pens painted with "Obstruction" and groups sent into them (ring by ring or
// tight, in both path modes: targets out of reach), deletes, undo and redo, the "Internal
// Path Mode", "Collision Detection" and "TargetGroupTight" boxes switched, and three times a
// save and a fresh start on the saved file, on a clock that only the test moves. Every
// frame, every few simulated seconds, and after every action, the rules a user relies on are
// checked:
//
//  marks    every cell of the simulation's map is the terrain's cell plus the marks of the
//           objects on the map, and every reserved footprint lies on the map;
//  removal  only a delete, or an edit that newly obstructs a unit's footprint where it stands
//           or at its target (a terrain obstruction bit of its test mask that a cell lacked
//           before the commit), takes an object off the map, and such an edit always does.
//           Nothing else removes or hides one: it keeps its visible box. "All Passable", "None
//           Passable" and "Simple Maze" commit twice in one frame (the heights, then the
//           textures by height): each commit is judged on its own;
//  reload   a save and a fresh start on the file bring back every object that was on the map:
//           the same id, placed on its target (the file stores only that), holding and
//           reserving it; a unit whose order was not served yet comes back where it could
//           have walked from where it stood (one cell wide, round terrain obstruction of its
//           mask and buildings), or there. Each save falls between the order before it and
//           that order's searches: a tight one onto ground its units cannot stand on, given
//           to a walking group; then, in each path mode, one into a closed pen, given to a
//           group idle or walking in a frame whose budget serves no search (as a long
//           numbering of the map's regions may leave it), the save coming in the next;
//  target   every unit's target, from the moment of its order, is a place it can stand on: its
//           footprint on the map, clear of terrain obstruction of its mask and of buildings;
//  building an immobile object marks its footprint as obstruction whatever the collision
//           setting;
//  obstacle no unit stands in a building or tree: not placed there, not walking through it (by
//           its machine's cell: the machine is one cell wide), not resting on it;
//  wall     a unit on a way its own search found (a queued order's, with its waits and local
//           re-plans) takes its whole footprint along it: it steps from ground it can stand on
//           (on the map, clear of terrain obstruction of its mask and of buildings) only onto
//           such ground. A way that begins where its footprint is not free for its search
//           walks out one cell wide first: it is judged from where the walk out ends;
//  rest     a unit at rest has its target and its reservation where it rests, its footprint
//           on the map and free of terrain obstruction;
//  arrival  a unit at rest stands on the target its order handed it, unless
//             - another unit at rest stands on that target's footprint (it took the tile),
//             - the target cannot be reached for the unit's search, now or when the order was
//               given (terrain, buildings and other units' reserved footprints in the way;
//               in Internal Path Mode the search is one cell wide; a queued search is judged
//               with the footprints reserved when the frame that served it began (in an
//               order's own frame, the places that order had just given) and when it ended,
//               and where the orders still queued then sent their units, since the others
//               served in that frame move theirs around it; a tight group's member that could
//               stand on the tile when ordered meets none of the places given to its mates
//               round the tile, whether or not an edit sent them to search for those again;
//               in Internal Path Mode those members plan first, in the order's list, each
//               among the places short of the tile where those before it are to rest), or
//             - the search may have run out of its visited-cell limit (a far target);
//           a unit is judged only once every unit of its order has come to rest;
//  share    with collision detection off, units at rest do not overlap. Judged are pairs of
//           units whose orders (or placements) were given and served with collision detection
//           off, with no period of it on since: with it on, reservations carry no bit, so a
//           unit then ordered or placed may end on another's footprint, and it stays there
//           when the box is cleared (designed). Not judged are the members of one tight group
//           (designed: they are sent to one tile, and those that cannot take it stop short
//           around it, each on its own search), and two units a file put on overlapping tiles
//           (the shipped one, or a save that found them so where they stood), while both stand
//           where it put them;
//  bounded  an ordered unit comes to rest within 1.5 x its path's cells at its speed plus 5 s
//           of each new path (time its machine spends waiting with the collision test on not
//           counted: the wait check judges it), and a queued order is served within 10 s of
//           the unit's last walk. The exception is the design's wait: with collision detection
//           on, a unit waiting behind a unit at rest (or behind a unit so waiting) waits as
//           long as that one rests;
//  wait     a unit does not wait for more than 20 s for a cell that nobody holds.
//
// CI plays a few fixed seeds on each scenario. QV_SESSION_SEED=<n> plays that seed instead,
// QV_SESSION_SECONDS=<s> sets the simulated length of each session, and QV_SESSION_TOLERATE
// (a comma-separated list of the check names above) reports those checks without failing,
// to look past one known fault at the others.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/random.h"
#include "tests/app/demo_shipped_fixture.h"
#include "tests/app/demo_test_support.h"
#include "tests/app/demo_tools_test_support.h"
#include "tests/app/sanitizer_build.h"
#include "tests/pathfinding/simulation/map_marks.h"

namespace qv::tools_test {
namespace {

constexpr bool kSanitized = qv::test::kSanitizedBuild;

// Many short sessions: each start, each first order before any edit and each fresh start
// on a saved file is a new chance. Under the sanitizer every frame costs many times more.
constexpr double kDefaultSeconds = kSanitized ? 40.0 : 45.0;
const std::vector<uint32_t> kCiSeeds =
    kSanitized ? std::vector<uint32_t>{5} : std::vector<uint32_t>{2, 5, 7, 11, 13, 17};

constexpr int kTestMovement = 50;
constexpr int kMountain = 52;
constexpr int kPaintPassable = 53;
constexpr int kPaintObstructed = 54;
constexpr int kCreateAgent = 55;
constexpr int kUnitMedium = 56;
constexpr int kCreateBuilding = 57;
constexpr int kTree = 58;
constexpr int kObstruction = 59;
constexpr int kObstructionText = 60;
constexpr int kPaint = 110;
constexpr int kTrench = 111;
constexpr int kMound = 112;
constexpr int kTextureMap = 94;
constexpr int kSmooth = 96;
constexpr int kAllPassable = 98;
constexpr int kNonePassable = 99;
constexpr int kSimpleMaze = 100;
constexpr int kUndo = 102;
constexpr int kRedo = 103;
constexpr int kTargetGroupTightBox = 121;
constexpr int kInternalPathBox = 122;
constexpr int kCollisionBox = 124;
constexpr int kDeleteAll = 141;
constexpr int kSaveButton = 159;

constexpr uint32_t kTerrainObstruction = 0x30000000u;        // rough and painted obstruction
constexpr uint32_t kNextCellMask = kAgentNextCellTestMask;   // 0x70000000
constexpr double kCheckEvery = 3.0;
constexpr double kLongWait = 20.0;
constexpr double kFrameSeconds = 1.0 / 30.0;
// An ordered unit's walk: each cell of its path at most a diagonal long, with room for the
// stops between cells, plus the frames until it counts as at rest.
constexpr double kWalkFactor = 1.5;
constexpr double kWalkSlack = 5.0;
// A queued order waits for the unit's walk to end, then for its turn in the queue.
constexpr double kServeSlack = 10.0;

uint32_t EnvNumber(const char* name, uint32_t fallback) {
  const char* text = std::getenv(name);
  return text && *text ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : fallback;
}
double EnvSeconds() {
  const char* text = std::getenv("QV_SESSION_SECONDS");
  return text && *text ? std::strtod(text, nullptr) : kDefaultSeconds;
}
bool Tolerated(const std::string& check) {
  const char* text = std::getenv("QV_SESSION_TOLERATE");
  if (!text) return false;
  std::stringstream list(text);
  std::string item;
  while (std::getline(list, item, ',')) {
    if (item == check) return true;
  }
  return false;
}

// The simulation's time and chance as the program's own, but that the budget of the next
// frame can be found spent before its first search.
class StarvingSources : public qv::SimulationSources {
 public:
  bool starveNext = false;
  void StartBudget() override {
    starved_ = starveNext;
    starveNext = false;
    SimulationSources::StartBudget();
  }
  double BudgetElapsedSeconds() override {
    return starved_ ? 1.0 : SimulationSources::BudgetElapsedSeconds();
  }

 private:
  bool starved_ = false;
};

struct SessionCase {
  const char* scenario;
  uint32_t seed;
};

void PrintTo(const SessionCase& c, std::ostream* out) { *out << c.scenario << " seed " << c.seed; }

std::vector<SessionCase> Cases() {
  std::vector<uint32_t> seeds = kCiSeeds;
  if (std::getenv("QV_SESSION_SEED")) seeds = {EnvNumber("QV_SESSION_SEED", 1)};
  std::vector<SessionCase> cases;
  for (const char* scenario : {qv::kDefaultScenarioFileName, qv::kUserScenarioFileName}) {
    for (uint32_t seed : seeds) cases.push_back({scenario, seed});
  }
  return cases;
}

// A reserved footprint as the map holds it.
struct Footprint {
  uint32_t id;
  int32_t tile;
  int32_t size;
  uint32_t bits;
};

// The cells a search may not enter, as they were when an order was given.
struct OrderSnapshot {
  std::vector<uint8_t> terrain;          // terrain bits 28-31 of each cell
  std::vector<Footprint> before;  // reservations, the sources' lifted
  bool tight = false;
  // Per source, where it stands and, walking, the cell it approaches.
  std::vector<std::vector<int32_t>> places;
};

struct Track {
  // The target its last order asked for (its ring cell, or the clicked tile), or where it
  // was placed or loaded; -1 when the order asked nothing.
  int32_t target = -1;
  int order = -1;         // the last order, -1 for none
  int32_t orderTile = -1;  // the tile clicked for it
  int32_t from = -1;       // where it stood when ordered
  bool internal = false;
  // A member of a tight order that could take the tile when ordered.
  bool takesTile = false;
  // Its last order or placement was given with collision detection off, and the number of
  // periods of it on that had begun by then.
  bool collisionOff = true;
  int collisionPeriods = 0;
  std::shared_ptr<OrderSnapshot> snapshot;
  // How near its target it could come to rest when its search ran (NearestRest); a queued
  // request is judged when it is served.
  bool searchPending = false;
  double nearest = 0.0;
  // Stable rest: where it rested at the last check.
  int32_t restCell = -1;
  // Waiting: where the wait began, for which next cell, and when; whether that cell was
  // free at the last check too (a cell let go of just now is not waited for in vain).
  int32_t waitCell = -1;
  int32_t waitNext = -1;
  double waitSince = 0.0;
  bool nextWasFree = false;
  bool judged = false;  // its arrival was already reported
  // Bounded time: when it must be at rest (or its queued order served); -1 for none. The
  // path it was set for: count, first and last cell.
  double deadline = -1.0;
  int32_t pathCount = -1;
  int32_t pathFirst = -1;
  int32_t pathLast = -1;
  // The machine's cell at the latest frame (-1: none yet, or a fresh start since), the way
  // it walks (count, first and last cell) and the index on it where its walk out from a place
  // its footprint was not free for its search ends (-1: none).
  int32_t lastCell = -1;
  int32_t wayCount = -1;
  int32_t wayFirst = -1;
  int32_t wayLast = -1;
  int32_t wayOutEnd = -1;
};

class RandomisedSessionTest : public TimedSceneTest, public ::testing::WithParamInterface<SessionCase> {
 public:
  void SetUp() override {
    TimedSceneTest::SetUp();
    if (HasFatalFailure()) return;
    LaunchShipped(GetParam().scenario);
    if (HasFatalFailure()) return;
    Simulation().SetSources(&sources_);
    rows_ = Level().GetGridData().NumRow;
    columns_ = Level().GetGridData().NumCol;
    ASSERT_GT(rows_, 16);
    ASSERT_GT(columns_, 16);
    Gui().SetControlText(kObstructionText, "20000000");
  }

  // ---- Geometry ----
  int32_t Cells() const { return rows_ * columns_; }
  bool FootprintInside(int32_t tile, int32_t size) const {
    if (tile < 0 || tile >= Cells()) return false;
    return tile / columns_ + size <= rows_ && tile % columns_ + size <= columns_;
  }
  template <typename Visit>
  void ForFootprint(int32_t tile, int32_t size, Visit visit) const {
    if (!FootprintInside(tile, size)) return;
    for (int32_t r = 0; r < size; ++r) {
      for (int32_t c = 0; c < size; ++c) visit(tile + r * columns_ + c);
    }
  }
  // The part of the footprint on the map: walking one cell wide, a unit may stand with the
  // rest of it off the map.
  template <typename Visit>
  void ForFootprintOnMap(int32_t tile, int32_t size, Visit visit) const {
    if (tile < 0 || tile >= Cells()) return;
    for (int32_t r = tile / columns_; r < tile / columns_ + size && r < rows_; ++r) {
      for (int32_t c = tile % columns_; c < tile % columns_ + size && c < columns_; ++c) visit(r * columns_ + c);
    }
  }
  bool Overlap(int32_t a, int32_t sizeA, int32_t b, int32_t sizeB) const {
    const int32_t ra = a / columns_, ca = a % columns_, rb = b / columns_, cb = b % columns_;
    return ra < rb + sizeB && rb < ra + sizeA && ca < cb + sizeB && cb < ca + sizeA;
  }
  const uint32_t* TerrainCells() { return Terrain().GetEditGrid().Cells(); }
  bool Live(const Agent& agent) const { return agent.m_nState != kAgentRemoved && !agent.m_boNotPlaced; }
  bool Mobile(const Agent& agent) const { return agent.m_fAgentVelocity != 0.0f; }

  // At rest: the machine neither walks nor waits, the agent's state wants nothing more and
  // no request of it waits in the queue.
  static bool AtRest(const Agent& agent) {
    if (agent.m_movement.state == 2 || agent.m_movement.state == 3 || agent.m_boPathWanted) return false;
    return agent.m_nState == kAgentIdle || agent.m_nState == kAgentMovingInternal || agent.m_nState == kAgentStopped;
  }
  static bool Waiting(const Agent& agent) { return agent.m_movement.state == 3; }
  // The cell the machine waits to enter, or -1.
  static int32_t WaitedCell(const Agent& agent) {
    const IntArray& path = agent.m_movement.path;
    const int32_t index = agent.m_movement.currentIndex + 1;
    return Waiting(agent) && index < path.count ? path.data[index] : -1;
  }
  bool BoxShown(const Agent& agent) {
    const SGObjectNode* node = NodeOf(&agent);
    return node && !static_cast<BoxObject*>(node->Object())->IsHidden();
  }

  std::vector<Footprint> Reservations(const std::set<uint32_t>& except) {
    std::vector<Footprint> list;
    for (int32_t i = 0; i < Simulation().ObjectCount(); ++i) {
      const Agent& agent = *Object(i);
      if (!Live(agent) || agent.ReservedTile() < 0 || except.count(agent.m_uObjectID)) continue;
      list.push_back({agent.m_uObjectID, agent.ReservedTile(), agent.m_nAgentSize, agent.m_uAgentReservedMask});
    }
    return list;
  }
  // The footprints of the immobile objects on the map.
  std::vector<Footprint> Buildings() {
    std::vector<Footprint> list;
    for (int32_t i = 0; i < Simulation().ObjectCount(); ++i) {
      const Agent& agent = *Object(i);
      if (Live(agent) && !Mobile(agent)) {
        list.push_back({agent.m_uObjectID, agent.m_movement.currentCell, agent.m_nAgentSize, agent.m_uAgentReservedMask});
      }
    }
    return list;
  }
  std::vector<uint8_t> TerrainNibbles() {
    std::vector<uint8_t> nibbles(static_cast<size_t>(Cells()));
    for (int32_t i = 0; i < Cells(); ++i) nibbles[i] = static_cast<uint8_t>(TerrainCells()[i] >> 28);
    return nibbles;
  }

  // ---- Reachability for a unit's search ----

  // The cells blocked for a search with mask, from terrain bits and reserved footprints.
  std::vector<uint8_t> Blocked(const std::vector<uint8_t>& terrain, const std::vector<Footprint>& reserved,
                               uint32_t self, uint32_t mask) {
    std::vector<uint8_t> blocked(static_cast<size_t>(Cells()));
    for (int32_t i = 0; i < Cells(); ++i) blocked[i] = (static_cast<uint32_t>(terrain[i]) << 28 & mask) != 0;
    for (const Footprint& f : reserved) {
      if (f.id == self || !(f.bits & mask)) continue;
      ForFootprint(f.tile, f.size, [&](int32_t i) { blocked[i] = 1; });
    }
    return blocked;
  }

  // The path finder's distance between two cells.
  double Distance(int32_t a, int32_t b) const {
    const int32_t dr = std::abs(a / columns_ - b / columns_), dc = std::abs(a % columns_ - b % columns_);
    return std::max(dr, dc) - std::min(dr, dc) + 1.4142 * std::min(dr, dc);
  }

  // How close to target a unit can come to rest: the distance from target to the nearest
  // cell where its whole footprint is free and that its search from start reaches, in steps
  // of its footprint (one cell wide in Internal Path Mode, where its machine plans), each
  // onto a free footprint (the start is not tested). A unit whose footprint where it stands
  // is not free may first walk out one cell wide over ground free of terrain obstruction
  // (across reservations) to the nearest cells where it is. The visited-cell limit plays no
  // part: it may bound a search's cost, never where the unit ends. Infinity when there is
  // no such cell.
  double NearestRest(const std::vector<uint8_t>& terrain, const std::vector<Footprint>& reserved, const Agent& agent,
                     bool internal, int32_t start, int32_t target) {
    return NearestRest(terrain, reserved, agent, internal, start, target, !StartFits(terrain, reserved, agent, start));
  }
  bool StartFits(const std::vector<uint8_t>& terrain, const std::vector<Footprint>& reserved, const Agent& agent,
                 int32_t start) {
    const std::vector<uint8_t> blocked = Blocked(terrain, reserved, agent.m_uObjectID, agent.m_uAgentObstructedTestMask);
    bool fits = FootprintInside(start, agent.m_nAgentSize);
    ForFootprint(start, agent.m_nAgentSize, [&](int32_t c) { fits = fits && !blocked[c]; });
    return fits;
  }
  // As above, told whether the unit walks out first.
  double NearestRest(const std::vector<uint8_t>& terrain, const std::vector<Footprint>& reserved, const Agent& agent,
                     bool internal, int32_t start, int32_t target, bool wayOut) {
    const int32_t n = Cells();
    const std::vector<uint8_t> blocked = Blocked(terrain, reserved, agent.m_uObjectID, agent.m_uAgentObstructedTestMask);
    // Prefix sums of blocked cells for O(1) footprint tests.
    const int32_t w = columns_ + 1;
    std::vector<int32_t> sums(static_cast<size_t>(rows_ + 1) * w, 0);
    for (int32_t r = 0; r < rows_; ++r) {
      for (int32_t c = 0; c < columns_; ++c) {
        sums[(r + 1) * w + c + 1] = sums[r * w + c + 1] + sums[(r + 1) * w + c] - sums[r * w + c] + blocked[r * columns_ + c];
      }
    }
    auto fits = [&](int32_t cell, int32_t size) {
      const int32_t r = cell / columns_, c = cell % columns_;
      if (r + size > rows_ || c + size > columns_) return false;
      return sums[(r + size) * w + c + size] - sums[r * w + c + size] - sums[(r + size) * w + c] + sums[r * w + c] == 0;
    };
    const int32_t size = agent.m_nAgentSize;
    const int32_t step = internal ? 1 : size;
    // Layer 0: walking out one cell wide; layer 1: the search proper.
    std::vector<uint8_t> seen(static_cast<size_t>(n) * 2, 0);
    std::deque<int32_t> queue;
    seen[n + start] = 1;
    queue.push_back(n + start);
    if (wayOut) {
      seen[start] = 1;
      queue.push_back(start);
    }
    double nearest = std::numeric_limits<double>::infinity();
    while (!queue.empty()) {
      const int32_t node = queue.front();
      queue.pop_front();
      const bool search = node >= n;
      const int32_t cell = search ? node - n : node;
      if (search && fits(cell, size)) nearest = std::min(nearest, Distance(cell, target));
      const int32_t r = cell / columns_, c = cell % columns_;
      for (int32_t dr = -1; dr <= 1; ++dr) {
        for (int32_t dc = -1; dc <= 1; ++dc) {
          if (!dr && !dc) continue;
          const int32_t nr = r + dr, nc = c + dc;
          if (nr < 0 || nc < 0 || nr >= rows_ || nc >= columns_) continue;
          const int32_t next = nr * columns_ + nc;
          if (search) {
            if (!seen[n + next] && fits(next, step)) {
              seen[n + next] = 1;
              queue.push_back(n + next);
            }
          } else if (!(static_cast<uint32_t>(terrain[next]) << 28 & kTerrainObstruction)) {
            // The nearest cells where the footprint is free end the way out.
            const int32_t to = fits(next, size) ? n + next : next;
            if (!seen[to]) {
              seen[to] = 1;
              queue.push_back(to);
            }
          }
        }
      }
    }
    return nearest;
  }

  // The targets a move order hands its units, by the rule the user relies on: the clicked
  // tile itself for a tight group; else, unit by unit in the order's list, the first cell
  // on the square rings of step 2 around the tile (from each ring's top-left corner
  // clockwise) whose footprint lies on the map, free of terrain obstruction and of the
  // reserved footprints of other units and of the units served before it, and over no
  // place where another unit of the order stands or, walking, will stand next. -1 for a
  // Empty when the rings cannot hold them all (the order asks nothing then).
  std::vector<int32_t> OrderTargets(const std::vector<Agent*>& sources, int32_t tile, const OrderSnapshot& snapshot) {
    std::vector<int32_t> targets(sources.size(), tile);
    if (snapshot.tight) return targets;
    std::vector<Footprint> reserved = snapshot.before;
    size_t next = 0;
    auto offer = [&](int32_t row, int32_t column) {
      if (row < 0 || row >= rows_ || column < 0 || column >= columns_) return false;
      const int32_t cell = row * columns_ + column;
      const Agent& agent = *sources[next];
      const uint32_t mask = agent.m_uAgentObstructedTestMask;
      const int32_t size = agent.m_nAgentSize;
      if (!FootprintInside(cell, size)) return false;
      bool free = true;
      ForFootprint(cell, size, [&](int32_t c) { free = free && !(static_cast<uint32_t>(snapshot.terrain[c]) << 28 & mask); });
      for (const Footprint& f : reserved) free = free && !((f.bits & mask) && Overlap(cell, size, f.tile, f.size));
      for (size_t m = 0; m < sources.size(); ++m) {
        const Agent& mover = *sources[m];
        if (&mover == &agent || !(mover.m_uAgentReservedMask & mask)) continue;
        for (int32_t at : snapshot.places[m]) free = free && !Overlap(cell, size, at, mover.m_nAgentSize);
      }
      if (!free) return false;
      targets[next] = cell;
      reserved.push_back({agent.m_uObjectID, cell, size, agent.m_uAgentReservedMask});
      return ++next == sources.size();
    };
    const int32_t r0 = tile / columns_, c0 = tile % columns_;
    for (int32_t k = 0; next < sources.size(); ++k) {
      const int32_t h = 2 * k;
      bool done = false;
      for (int32_t c = c0 - h; !done && c <= c0 + h; c += 2) done = offer(r0 - h, c);
      for (int32_t r = r0 - h + 2; !done && r <= r0 + h - 2; r += 2) done = offer(r, c0 + h);
      for (int32_t c = c0 + h; !done && k > 0 && c >= c0 - h; c -= 2) done = offer(r0 + h, c);
      for (int32_t r = r0 + h - 2; !done && r >= r0 - h + 2; r -= 2) done = offer(r, c0 - h);
      if (done || (2 * (k + 1) > columns_ && 2 * (k + 1) > rows_)) break;
    }
    if (next < sources.size()) targets.clear();
    return targets;
  }

  // ---- Failures ----
  void Fail(const std::string& check, const std::string& what) {
    ++counts_[check];
    if (counts_[check] > 3) return;  // the first few of each kind tell the story
    std::ostringstream message;
    message << "[" << check << "] seed " << GetParam().seed << " " << GetParam().scenario << " at " << now_ << " s: "
            << what << "\n  recent steps:";
    for (const std::string& step : steps_) message << "\n    " << step;
    if (Tolerated(check)) {
      std::printf("tolerated %s\n", message.str().c_str());
    } else {
      ADD_FAILURE() << message.str();
    }
  }
  std::string Describe(const Agent& agent) {
    std::ostringstream text;
    const int32_t cell = agent.m_movement.currentCell;
    text << "unit " << agent.m_uObjectID << " (size " << agent.m_nAgentSize << ", state " << agent.m_nState
         << ", machine " << agent.m_movement.state << ") at (" << cell / columns_ << ", " << cell % columns_ << ")";
    return text.str();
  }
  std::string At(int32_t tile) const {
    return "(" + std::to_string(tile / columns_) + ", " + std::to_string(tile % columns_) + ")";
  }
  void Step(const std::string& text) {
    std::ostringstream line;
    line << now_ << " s: " << text << " [internal " << Simulation().InternalPathMode << ", collision "
         << Simulation().CollisionDetect() << ", tight " << Simulation().TargetGroupType << "]";
    steps_.push_back(line.str());
    if (steps_.size() > 8) steps_.pop_front();
  }


  // ---- Checks ----
  void CheckMarks() {
    const ::testing::AssertionResult marks = qv::test::MapIsTerrainPlusMarks(*Simulation().Map(), TerrainCells(), Simulation());
    if (!marks) Fail("marks", marks.message());
    for (int32_t i = 0; i < Simulation().ObjectCount(); ++i) {
      const Agent& agent = *Object(i);
      if (Live(agent) && Mobile(agent) && !agent.HoldsCell()) Fail("marks", Describe(agent) + " holds no cell");
    }
  }

  // An immobile object obstructs its footprint in both collision settings.
  void CheckBuildings() {
    for (int32_t i = 0; i < Simulation().ObjectCount(); ++i) {
      const Agent& agent = *Object(i);
      if (!Live(agent) || Mobile(agent)) continue;
      if (!(agent.m_uAgentReservedMask & kAgentObstructionBit) || agent.ReservedTile() != agent.m_movement.currentCell) {
        char text[160];
        std::snprintf(text, sizeof text, "building %u (size %d) at %s reserves %08x at tile %d", agent.m_uObjectID,
                      agent.m_nAgentSize, At(agent.m_movement.currentCell).c_str(), agent.m_uAgentReservedMask,
                      agent.ReservedTile());
        Fail("building", text);
      }
    }
  }

  // Whether a unit stands in a building: its whole footprint, or its machine's cell only.
  std::string InBuilding(const Agent& agent, const std::vector<Footprint>& buildings, bool wholeFootprint) {
    const int32_t cell = agent.m_movement.currentCell;
    for (const Footprint& b : buildings) {
      if (Overlap(cell, wholeFootprint ? agent.m_nAgentSize : 1, b.tile, b.size)) {
        return Describe(agent) + " stands in building " + std::to_string(b.id) + " (size " + std::to_string(b.size) +
               ") at " + At(b.tile);
      }
    }
    return "";
  }

  // Everything judged at a check: hidden, building, rest, arrival, share, wait.
  void CheckUnits() {
    CheckMarks();
    CheckBuildings();
    const std::vector<Footprint> buildings = Buildings();
    std::vector<const Agent*> units;
    std::map<int, bool> orderSettled;
    for (int32_t i = 0; i < Simulation().ObjectCount(); ++i) {
      const Agent& agent = *Object(i);
      if (!Live(agent)) continue;
      if (!BoxShown(agent)) Fail("removal", Describe(agent) + " is on the map but its box is hidden or gone");
      if (!Mobile(agent)) continue;
      units.push_back(&agent);
      const Track& track = tracks_[agent.m_uObjectID];
      if (track.order >= 0) {
        bool& settled = orderSettled.emplace(track.order, true).first->second;
        settled = settled && AtRest(agent);
      }
    }
    std::vector<const Agent*> resting;  // stable rest since the last check
    for (const Agent* unit : units) {
      const Agent& agent = *unit;
      Track& track = tracks_[agent.m_uObjectID];
      const int32_t cell = agent.m_movement.currentCell;
      const bool stable = AtRest(agent) && track.restCell == cell;
      track.restCell = AtRest(agent) ? cell : -1;
      // Wait for nothing.
      if (Waiting(agent)) {
        const int32_t next = WaitedCell(agent);
        const bool free = next >= 0 && !(Simulation().Map()->cells[next] & kNextCellMask);
        if (track.waitCell != cell || track.waitNext != next) {
          // A new wait: a new order or a re-plan gave the unit another cell to wait for.
          track.waitCell = cell;
          track.waitNext = next;
          track.waitSince = now_;
        } else if (now_ - track.waitSince > kLongWait && free && track.nextWasFree) {
          Fail("wait", Describe(agent) + " has waited " + std::to_string(now_ - track.waitSince) +
                           " s for the free cell " + At(next));
          track.waitSince = now_;
        } else if (!Simulation().CollisionDetect() && now_ - std::max(track.waitSince, collisionOffSince_) > kLongWait) {
          // With collision detection off a unit tests no cell: two walkers must not wait on
          // each other's cells for good.
          Fail("wait", Describe(agent) + " has waited " + std::to_string(now_ - track.waitSince) + " s for " + At(next) +
                           " with collision detection off since " + std::to_string(collisionOffSince_) + " s");
          track.waitSince = now_;
        }
        track.nextWasFree = free;
      } else {
        track.waitCell = -1;
        track.nextWasFree = false;
      }
      if (!stable) continue;
      resting.push_back(unit);

      // Where it rests is its target and its reservation, on the map and clear of obstruction.
      bool overObstruction = !FootprintInside(cell, agent.m_nAgentSize);
      ForFootprint(cell, agent.m_nAgentSize, [&](int32_t c) { overObstruction |= (TerrainCells()[c] & kTerrainObstruction) != 0; });
      if (overObstruction || agent.m_nTargetTile != cell || agent.ReservedTile() != cell) {
        Fail("rest", Describe(agent) + (overObstruction ? " rests over obstruction or off the map;" : "") + " its target " +
                         At(agent.m_nTargetTile) + ", its reservation " +
                         (agent.ReservedTile() < 0 ? std::string("none") : At(agent.ReservedTile())) + " (order " +
                         std::to_string(track.order) + (track.internal ? ", internal" : ", queued") +
                         (track.snapshot && track.snapshot->tight ? ", tight)" : ")"));
      }
      const std::string inBuilding = InBuilding(agent, buildings, true);
      if (!inBuilding.empty()) Fail("obstacle", inBuilding + " at rest");

      // Judged against what the order asked: its tile (or ring cell), or, short of it, the
      // nearest place the unit could rest on when its search ran.
      if (cell == track.target || track.judged || track.target < 0) continue;
      if (track.order >= 0 && !orderSettled[track.order]) continue;
      const double off = Distance(cell, track.target);
      if (off <= track.nearest + 1e-3) continue;
      track.judged = true;
      std::ostringstream text;
      text << Describe(agent) << " rests " << off << " from " << At(track.target) << ", the target its order ";
      if (track.order >= 0) {
        text << track.order << " (" << (track.internal ? "internal" : "queued")
             << (track.snapshot && track.snapshot->tight ? ", tight" : "") << ", to " << At(track.orderTile) << ", from "
             << At(track.from) << ")";
      } else {
        text << "(none: placed or loaded)";
      }
      text << " asked, though its search could bring it to rest " << track.nearest << " from it";
      Fail("arrival", text.str());
    }
    if (!Simulation().CollisionDetect()) CheckShare(resting);
  }

  // Units at rest with collision detection off do not overlap, outside the designed cases.
  void CheckShare(const std::vector<const Agent*>& resting) {
    auto judged = [&](const Track& t) { return t.collisionOff && t.collisionPeriods == collisionPeriods_; };
    for (size_t a = 0; a < resting.size(); ++a) {
      for (size_t b = a + 1; b < resting.size(); ++b) {
        const Agent& x = *resting[a];
        const Agent& y = *resting[b];
        const int32_t cx = x.m_movement.currentCell, cy = y.m_movement.currentCell;
        if (!Overlap(cx, x.m_nAgentSize, cy, y.m_nAgentSize)) continue;
        const Track& tx = tracks_[x.m_uObjectID];
        const Track& ty = tracks_[y.m_uObjectID];
        // Given or served while reservations carried no bit: an overlap it may leave.
        if (!judged(tx) || !judged(ty)) continue;
        // The members of one tight group share its tile, or stop short around it.
        if (tx.order >= 0 && tx.order == ty.order && tx.snapshot && tx.snapshot->tight) continue;
        // As a file put them: the file's content, not an order's doing.
        const std::pair<uint32_t, uint32_t> pair(std::min(x.m_uObjectID, y.m_uObjectID), std::max(x.m_uObjectID, y.m_uObjectID));
        const auto file = fileOverlaps_.find(pair);
        const std::pair<int32_t, int32_t> cells = x.m_uObjectID < y.m_uObjectID ? std::make_pair(cx, cy) : std::make_pair(cy, cx);
        if (file != fileOverlaps_.end() && file->second == cells) continue;
        if (!sharedReported_.insert(pair).second) continue;
        Fail("share", Describe(x) + " and " + Describe(y) + " rest on overlapping tiles (orders " +
                          std::to_string(tx.order) + ", " + std::to_string(ty.order) + ")");
      }
    }
  }

  // Every frame: nothing leaves or hides without an action, no unit walks into a building,
  // and every ordered unit comes to rest in time.
  void CheckFrame(std::vector<const Agent*>& live) {
    for (const Agent*& agent : live) {
      if (agent && !Live(*agent)) {
        Fail("removal", "unit " + std::to_string(agent->m_uObjectID) + " (size " + std::to_string(agent->m_nAgentSize) +
                            ") " + (agent->m_nState == kAgentRemoved ? "removed" : "not placed") + " without an edit");
        agent = nullptr;
      }
    }
    const std::vector<Footprint> buildings = Buildings();
    // The design's wait: with collision detection on, a unit waits behind a unit at rest, and
    // whoever waits behind it waits as long.
    std::set<uint32_t> designedWait;
    if (Simulation().CollisionDetect()) {
      std::map<int32_t, std::vector<const Agent*>> holders;
      std::vector<const Agent*> waiting;
      for (int32_t i = 0; i < Simulation().ObjectCount(); ++i) {
        const Agent& agent = *Object(i);
        if (!Live(agent) || !Mobile(agent) || !agent.HoldsCell()) continue;
        holders[agent.m_movement.currentCell].push_back(&agent);
        if (Waiting(agent)) waiting.push_back(&agent);
      }
      for (bool grew = true; grew;) {
        grew = false;
        for (const Agent* agent : waiting) {
          if (designedWait.count(agent->m_uObjectID)) continue;
          for (const Agent* holder : holders[WaitedCell(*agent)]) {
            if (holder != agent && (AtRest(*holder) || designedWait.count(holder->m_uObjectID))) {
              designedWait.insert(agent->m_uObjectID);
              grew = true;
              break;
            }
          }
        }
      }
    }
    for (int32_t i = 0; i < Simulation().ObjectCount(); ++i) {
      const Agent& agent = *Object(i);
      if (!Live(agent) || !Mobile(agent)) continue;
      Track& track = tracks_[agent.m_uObjectID];
      CheckTarget(agent, buildings);
      CheckWall(agent, buildings);
      // The machine is one cell wide: a walking unit is judged by its machine's cell.
      if (!AtRest(agent)) {
        const std::string inBuilding = InBuilding(agent, buildings, false);
        if (!inBuilding.empty() && walkedIn_.insert(agent.m_uObjectID).second) Fail("obstacle", inBuilding + " walking");
      }
      if (AtRest(agent)) {
        track.deadline = -1.0;
        continue;
      }
      const IntArray& path = agent.m_movement.path;
      if (!track.searchPending && path.count > 0 &&
          (path.count != track.pathCount || path.data[0] != track.pathFirst || path.data[path.count - 1] != track.pathLast)) {
        // A new path: an order served, or a re-plan.
        track.pathCount = path.count;
        track.pathFirst = path.data[0];
        track.pathLast = path.data[path.count - 1];
        track.deadline = now_ + WalkTime(agent);
      }
      // Waits with the collision test on are the design's (blocked, it waits and re-plans);
      // the wait check judges them. A machine without the test never waits.
      const bool testedWait = Waiting(agent) && (agent.m_movement.flags & kMovementCollisionTest) != 0;
      if (designedWait.count(agent.m_uObjectID) || testedWait) {
        if (track.deadline >= 0.0) track.deadline += kFrameSeconds;
      } else if (track.deadline >= 0.0 && now_ > track.deadline) {
        Fail("bounded", Describe(agent) + (track.searchPending ? ": its queued order is not served" : " is not at rest") +
                            " in time (order " + std::to_string(track.order) + ", path of " +
                            std::to_string(path.count) + " cells, at its cell " + std::to_string(agent.m_movement.currentIndex) +
                            ", speed " + std::to_string(agent.m_movement.speed) + ", target " + At(agent.m_nTargetTile) +
                            WaitText(agent) + ")");
        track.deadline = -1.0;
      }
    }
  }
  // The unit's footprint at tile runs off the map, or over terrain obstruction of its mask or
  // a building: where it cannot stand.
  bool Blocked(const Agent& agent, int32_t tile, const std::vector<Footprint>& buildings) {
    const uint32_t mask = agent.m_uAgentObstructedTestMask & kTerrainObstruction;
    bool blocked = !FootprintInside(tile, agent.m_nAgentSize);
    ForFootprint(tile, agent.m_nAgentSize, [&](int32_t c) { blocked |= (TerrainCells()[c] & mask) != 0; });
    for (const Footprint& b : buildings) {
      blocked |= (agent.m_uAgentObstructedTestMask & kAgentObstructionBit) && FootprintInside(tile, agent.m_nAgentSize) &&
                 Overlap(tile, agent.m_nAgentSize, b.tile, b.size);
    }
    return blocked;
  }
  // Nor another unit's reserved place of a bit of its mask: where its search may step.
  bool FreeForSearch(const Agent& agent, int32_t tile, const std::vector<Footprint>& buildings) {
    if (Blocked(agent, tile, buildings)) return false;
    for (const Footprint& f : Reservations({agent.m_uObjectID})) {
      if ((f.bits & agent.m_uAgentObstructedTestMask) && Overlap(tile, agent.m_nAgentSize, f.tile, f.size)) return false;
    }
    return true;
  }
  // A unit's target is a place it can stand on, whatever a save may catch.
  void CheckTarget(const Agent& agent, const std::vector<Footprint>& buildings) {
    const int32_t target = agent.m_nTargetTile;
    if (Blocked(agent, target, buildings) && reportedTargets_.insert(agent.m_uObjectID).second) {
      const Track& track = tracks_[agent.m_uObjectID];
      Fail("target", Describe(agent) + " has the target " + At(target) + ", where it cannot stand (order " +
                         std::to_string(track.order) + (track.snapshot && track.snapshot->tight ? ", tight" : "") +
                         (track.searchPending ? ", not served yet)" : ")"));
    }
  }
  // A unit on a way its own search found (a queued order's, its waits and local re-plans
  // included) takes its whole footprint along it: it steps from ground it can stand on only
  // onto such ground. A way that begins where its footprint is not free for its search
  // (blocked ground where a load, an Internal Path Mode walk or an edit left it, or others'
  // reserved places) walks out one cell wide first, up to the first place on it where the
  // footprint was free when the way was found: steps up to there are not judged.
  void CheckWall(const Agent& agent, const std::vector<Footprint>& buildings) {
    Track& track = tracks_[agent.m_uObjectID];
    const int32_t cell = agent.m_movement.currentCell;
    const int32_t from = track.lastCell;
    track.lastCell = cell;
    const IntArray& path = agent.m_movement.path;
    if (path.count > 0 && (path.count != track.wayCount || path.data[0] != track.wayFirst ||
                           path.data[path.count - 1] != track.wayLast)) {
      track.wayCount = path.count;
      track.wayFirst = path.data[0];
      track.wayLast = path.data[path.count - 1];
      track.wayOutEnd = -1;
      if (!FreeForSearch(agent, cell, buildings)) {
        track.wayOutEnd = path.count;
        for (int32_t k = std::max(agent.m_movement.currentIndex, 0) + 1; k < path.count; ++k) {
          if (FreeForSearch(agent, path.data[k], buildings)) {
            track.wayOutEnd = k;
            break;
          }
        }
      }
    }
    const int32_t state = agent.m_nState;
    const bool searched = state == kAgentMoving || (state >= kAgentBlocked && state <= kAgentAfterReplan);
    if (from < 0 || cell == from || !searched || agent.m_movement.currentIndex <= track.wayOutEnd ||
        !Blocked(agent, cell, buildings) || Blocked(agent, from, buildings)) {
      return;
    }
    if (!walledIn_.insert(agent.m_uObjectID).second) return;
    Fail("wall", Describe(agent) + " stepped from " + At(from) + " with its footprint onto ground it cannot stand on (order " +
                     std::to_string(track.order) + ", collision " + std::to_string(Simulation().CollisionDetect()) +
                     ", target " + At(agent.m_nTargetTile) + ")");
  }
  std::string WaitText(const Agent& agent) {
    const int32_t next = WaitedCell(agent);
    if (next < 0) return "";
    char text[96];
    std::snprintf(text, sizeof text, ", machine flags %08x, waits for %s holding %08x", agent.m_movement.flags,
                  At(next).c_str(), Simulation().Map()->cells[next]);
    return text;
  }
  double WalkTime(const Agent& agent) {
    // A machine planning its own path walks at the speed it was last given.
    const bool own = agent.m_nState == kAgentMovingInternal && agent.m_movement.speed > 0;
    const double speed = own ? agent.m_movement.speed / 1000.0
                             : static_cast<double>(agent.m_fAgentVelocity) * Simulation().SimulationSpeed;
    return kWalkFactor * std::max(agent.m_movement.path.count, 1) / std::max(speed, 1e-3) + kWalkSlack;
  }

  // ---- Removal ----
  struct Standing {
    uint32_t id;
    int32_t cell;
    int32_t target;
    int32_t size;
    uint32_t mask;
  };
  std::vector<Standing> LiveObjects() {
    std::vector<Standing> list;
    for (int32_t i = 0; i < Simulation().ObjectCount(); ++i) {
      const Agent& agent = *Object(i);
      if (!Live(agent)) continue;
      // From the moment of an order, the unit is judged by where it sent it, served or not
      // (the target check holds that place to one it can stand on).
      list.push_back({agent.m_uObjectID, agent.m_movement.currentCell, agent.m_nTargetTile, agent.m_nAgentSize,
                      agent.m_uAgentObstructedTestMask & ~(kAgentReservationBit | kAgentOccupyBit)});
    }
    return list;
  }
  // Runs an action and checks who left the map with it. edit: the action may change the
  // terrain; twoEdits: it commits twice in one frame (the simulation kept the terrain of
  // the first commit as its terrain before the second); deleted: the objects a delete may
  // remove.
  template <typename Action>
  void Removing(bool edit, const std::set<uint32_t>& deleted, bool deleteAll, Action action, bool twoEdits = false) {
    Frame();
    const std::vector<Standing> before = LiveObjects();
    const std::vector<uint32_t> terrainBefore(TerrainCells(), TerrainCells() + Cells());
    action();
    if (HasFatalFailure()) return;
    const std::vector<uint32_t> terrainAfter(TerrainCells(), TerrainCells() + Cells());
    // Each commit as (terrain before it, terrain after it).
    std::vector<std::pair<const std::vector<uint32_t>*, const std::vector<uint32_t>*>> commits;
    std::vector<uint32_t> terrainBetween;
    if (twoEdits && Simulation().TerrainCellsBefore()) {
      terrainBetween.assign(Simulation().TerrainCellsBefore(), Simulation().TerrainCellsBefore() + Cells());
      commits = {{&terrainBefore, &terrainBetween}, {&terrainBetween, &terrainAfter}};
    } else {
      commits = {{&terrainBefore, &terrainAfter}};
    }
    for (const Standing& s : before) {
      const Agent* agent = Simulation().FindObject(s.id);
      if (!agent) continue;
      const bool gone = !Live(*agent);
      if (deleteAll || deleted.count(s.id)) continue;
      // A bit of obstruction the cell lacked covers it, though another was there.
      bool covered = false;
      bool targetCovered = false;
      if (edit) {
        for (std::size_t k = 0; k < commits.size(); ++k) {
          const std::vector<uint32_t>& from = *commits[k].first;
          const std::vector<uint32_t>& to = *commits[k].second;
          ForFootprintOnMap(s.cell, s.size, [&](int32_t c) { covered |= (to[c] & ~from[c] & s.mask) != 0; });
          ForFootprintOnMap(s.target, s.size, [&](int32_t c) { targetCovered |= (to[c] & ~from[c] & s.mask) != 0; });
        }
      }
      const bool shouldGo = covered || targetCovered;
      if (gone && !shouldGo) {
        int32_t under = 0;
        ForFootprintOnMap(s.cell, s.size, [&](int32_t c) { under += (terrainBefore[c] & s.mask) != 0; });
        Fail("removal", "unit " + std::to_string(s.id) + " (size " + std::to_string(s.size) + ") at " + At(s.cell) +
                            ", target " + At(s.target) + ", " + std::to_string(under) +
                            " cells of its footprint already obstructed, " +
                            (agent->m_nState == kAgentRemoved ? "removed " : "not placed ") +
                            (edit ? "though the edit obstructed neither where it stands nor its target" : "without an edit"));
      } else if (!gone && shouldGo) {
        Fail("removal", Describe(*agent) + " stays on the map, though the edit obstructed " +
                            (covered ? "where it stands" : "its target " + At(s.target)));
      }
    }
  }

  // ---- Save and a fresh start ----
  struct Saved {
    uint32_t id;
    int32_t target;
    int32_t size;
    bool mobile;
    uint32_t mask;
    // A unit whose order was not served yet: where it stood, and the cells it could walk to.
    bool pending;
    int32_t stood;
    std::vector<uint8_t> walkable;
  };
  // The cells reached from start in one-cell steps over ground free of the terrain
  // obstruction of mask and of buildings: wherever a unit standing there could ever walk.
  std::vector<uint8_t> Walkable(int32_t start, uint32_t mask) {
    std::vector<uint8_t> blocked(static_cast<size_t>(Cells()), 0);
    for (int32_t i = 0; i < Cells(); ++i) blocked[i] = (TerrainCells()[i] & mask & kTerrainObstruction) != 0;
    if (mask & kAgentObstructionBit) {
      for (const Footprint& b : Buildings()) ForFootprint(b.tile, b.size, [&](int32_t c) { blocked[c] = 1; });
    }
    std::vector<uint8_t> reached(static_cast<size_t>(Cells()), 0);
    std::deque<int32_t> queue = {start};
    reached[start] = 1;
    while (!queue.empty()) {
      const int32_t cell = queue.front();
      queue.pop_front();
      for (int32_t dr = -1; dr <= 1; ++dr) {
        for (int32_t dc = -1; dc <= 1; ++dc) {
          const int32_t r = cell / columns_ + dr, c = cell % columns_ + dc;
          if (r < 0 || c < 0 || r >= rows_ || c >= columns_) continue;
          const int32_t next = r * columns_ + c;
          if (reached[next] || blocked[next]) continue;
          reached[next] = 1;
          queue.push_back(next);
        }
      }
    }
    return reached;
  }
  // The level saved with "Save", the program closed and started again on the saved file.
  void SaveAndReload() {
    std::vector<Saved> saved;
    std::set<uint32_t> savedIds, unplaced;
    for (int32_t i = 0; i < Simulation().ObjectCount(); ++i) {
      const Agent& agent = *Object(i);
      if (agent.m_boNotPlaced && agent.m_nState != kAgentRemoved) unplaced.insert(agent.m_uObjectID);
      if (Live(agent)) {
        savedIds.insert(agent.m_uObjectID);
        const uint32_t mask = agent.m_uAgentObstructedTestMask & ~(kAgentReservationBit | kAgentOccupyBit);
        const bool pending = Mobile(agent) && agent.m_boPathWanted;
        const int32_t stood = agent.m_movement.currentCell;
        saved.push_back({agent.m_uObjectID, agent.m_nTargetTile, agent.m_nAgentSize, Mobile(agent), mask, pending,
                         stood, pending ? Walkable(stood, mask) : std::vector<uint8_t>()});
        const int32_t target = agent.m_nTargetTile;
        if (pending && (target < 0 || target >= Cells() || !saved.back().walkable[target])) ++seen_["saved walled off"];
      }
    }
    const std::vector<uint32_t> terrain(TerrainCells(), TerrainCells() + Cells());
    const bool internal = Simulation().InternalPathMode;
    const bool tight = Simulation().TargetGroupType == 1;
    Step("save and start again");
    GuiEvent(kSaveButton);
    Frame();
    // The fresh start serves nothing of before: each saved unit comes back on its target.
    for (auto& [id, track] : tracks_) {
      track.searchPending = false;
      track.takesTile = false;
    }
    Launch();
    if (HasFatalFailure()) return;
    Simulation().SetSources(&sources_);
    Gui().SetControlText(kObstructionText, "20000000");
    // The boxes the file does not keep are ticked as before.
    if (Simulation().InternalPathMode != internal) CheckBox(kInternalPathBox, internal);
    if ((Simulation().TargetGroupType == 1) != tight) CheckBox(kTargetGroupTightBox, tight);
    if (Simulation().CollisionDetect()) ++collisionPeriods_;
    collisionOffSince_ = now_;
    // The file also keeps what its load had left off the map: that may now find its tile free.
    for (int32_t i = 0; i < Simulation().ObjectCount(); ++i) {
      const Agent& agent = *Object(i);
      if (Live(agent) && !savedIds.count(agent.m_uObjectID) && !unplaced.count(agent.m_uObjectID)) {
        Fail("reload", Describe(agent) + " is on the map after the load, but was not before the save");
      }
    }
    for (const Saved& s : saved) {
      const Agent* agent = Simulation().FindObject(s.id);
      // No object on the map has its target where it cannot stand: each comes back there.
      bool obstructed = !FootprintInside(s.target, s.size);
      ForFootprint(s.target, s.size, [&](int32_t c) { obstructed |= (terrain[c] & s.mask) != 0; });
      const std::string name = "object " + std::to_string(s.id) + " (size " + std::to_string(s.size) + ") saved " +
                               (s.pending ? "before its order was served, sent to " : "at ") + At(s.target);
      if (!agent || agent->m_nState == kAgentRemoved) {
        Fail("reload", name + " is gone");
        continue;
      }
      if (agent->m_boNotPlaced) {
        Fail("reload", name + " is not placed" + (obstructed ? ", on obstruction it stood on when saved" : ""));
        continue;
      }
      // A unit whose order was still waiting comes back where it could have walked, or where
      // it stood: never behind a wall; any other on its target.
      const int32_t place = s.pending ? agent->m_nTargetTile : s.target;
      if (s.pending && place != s.stood && !(place >= 0 && place < Cells() && s.walkable[place])) {
        Fail("reload", name + " from " + At(s.stood) + " is back at " + At(place) + ", where it could never have walked");
      }
      if (agent->m_movement.currentCell != place || agent->m_nTargetTile != place || agent->ReservedTile() != place ||
          (s.mobile && !agent->HoldsCell()) || !BoxShown(*agent)) {
        Fail("reload", name + " is back as " + Describe(*agent) + ", target " + At(agent->m_nTargetTile) +
                           ", reservation " + std::to_string(agent->ReservedTile()) + ", box " +
                           (BoxShown(*agent) ? "shown" : "hidden"));
      }
      Track& track = tracks_[s.id];
      track.searchPending = false;
      track.lastCell = -1;
      track.restCell = -1;
      track.deadline = -1.0;
      track.pathCount = -1;
      // A unit saved on its way stands where it came back: the order it followed is done.
      track.target = place;
    }
    // Units that stood on overlapping tiles when saved (a tight group's members stopped short
    // of its tile, one of them ordered on since) and came back where they stood.
    std::map<uint32_t, int32_t> stood;
    for (const Saved& s : saved) stood[s.id] = s.stood;
    NoteFileOverlaps([&](const Agent& agent) {
      const auto it = stood.find(agent.m_uObjectID);
      return it != stood.end() && it->second == agent.m_movement.currentCell;
    });
    CheckMarks();
    CheckBuildings();
  }

  // ---- The user's actions ----
  int32_t Rand(int32_t low, int32_t high) { return std::uniform_int_distribution<int32_t>(low, high)(random_); }
  bool Chance(double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(random_) < p; }

  void LookAt(int32_t tile) {
    Motion().X.value = static_cast<float>(tile % columns_) + 0.5f;
    Motion().Z.value = static_cast<float>(tile / columns_) + 0.5f;
    Frame();
  }
  D3DXVECTOR2 On(int32_t row, int32_t column) {
    row = std::clamp(row, 0, rows_ - 1);
    column = std::clamp(column, 0, columns_ - 1);
    const uint32_t height = TerrainCells()[row * columns_ + column] & 0xffu;
    return TileCentre(row, column, static_cast<float>(height) / 16.0f);
  }
  // A tile the camera sees, around the camera's point.
  int32_t NearTile(int32_t centre, int32_t reach) {
    const int32_t row = std::clamp(centre / columns_ + Rand(-reach, reach), 0, rows_ - 1);
    const int32_t column = std::clamp(centre % columns_ + Rand(-reach, reach), 0, columns_ - 1);
    return row * columns_ + column;
  }
  const Agent* RandomObject(bool mobileOnly) {
    std::vector<const Agent*> list;
    for (int32_t i = 0; i < Simulation().ObjectCount(); ++i) {
      const Agent& agent = *Object(i);
      if (Live(agent) && (!mobileOnly || Mobile(agent))) list.push_back(&agent);
    }
    return list.empty() ? nullptr : list[static_cast<size_t>(Rand(0, static_cast<int32_t>(list.size()) - 1))];
  }
  void Tool(int id) {
    GuiEvent(id);
    Frame();
  }
  // A group around a unit: a click on it or a rectangle of random size.
  bool SelectGroup() {
    const Agent* unit = RandomObject(true);
    if (!unit) return false;
    const int32_t cell = unit->m_movement.currentCell;
    if (Chance(0.3)) {
      SelectAround(cell, 0);
    } else {
      SelectAround(cell, Rand(2, 14));
    }
    return true;
  }
  // The units on cell (reach 0: a click), or in the square of cells reach round it.
  void SelectAround(int32_t cell, int32_t reach) {
    LookAt(cell);
    Tool(kTestMovement);
    const int32_t row = cell / columns_, column = cell % columns_;
    if (reach == 0) {
      Click(On(row, column));
    } else {
      Drag(On(row - reach, column - reach), On(row + reach, column + reach), 3);
    }
  }
  // Somewhere the camera sees around the group, or often a tile near an edge or a corner of
  // the map, where a larger footprint runs off the map.
  int32_t OrderTarget() {
    const int32_t around = NearTile(static_cast<int32_t>(Motion().Z.value) * columns_ + static_cast<int32_t>(Motion().X.value), 18);
    if (!Chance(0.35)) return around;
    // A tight group's larger members do not fit on a tile by the edge.
    if (Simulation().TargetGroupType != 1 && Chance(0.4)) {
      Step("box " + std::to_string(kTargetGroupTightBox) + " on");
      CheckBox(kTargetGroupTightBox, true);
    }
    int32_t row = around / columns_, column = around % columns_;
    const int edge = Rand(0, 4);
    if (edge == 0 || edge == 4) row = Chance(0.5) ? Rand(0, 2) : rows_ - 1 - Rand(0, 2);
    if (edge == 1 || edge == 4) column = Chance(0.5) ? Rand(0, 2) : columns_ - 1 - Rand(0, 2);
    if (edge == 2) row = rows_ - 1 - Rand(0, 1);
    if (edge == 3) column = columns_ - 1 - Rand(0, 1);
    return row * columns_ + column;
  }
  // A group ordered to a tile the camera sees (OrderTarget), or to forcedTarget; keepGroup:
  // the group of the last order again.
  void Order(int32_t forcedTarget = -1, bool keepGroup = false) {
    if (!keepGroup && !SelectGroup()) return;
    std::vector<Agent*> sources;
    for (int i = 0; i < Scene().m_Command.m_sources.Count(); ++i) {
      Agent* agent = Scene().m_Command.m_sources.At(i).Get();
      if (agent && Live(*agent) && Mobile(*agent)) sources.push_back(agent);
    }
    if (sources.empty()) return;
    const int32_t target = forcedTarget >= 0 ? forcedTarget : OrderTarget();
    LookAt(target);
    auto snapshot = std::make_shared<OrderSnapshot>();
    std::set<uint32_t> ids;
    for (const Agent* agent : sources) ids.insert(agent->m_uObjectID);
    std::ostringstream text;
    text << "order " << orders_ << " of " << sources.size() << " units (";
    for (const Agent* agent : sources) text << agent->m_uObjectID << "/" << agent->m_nAgentSize << " ";
    text << ") to " << At(target);
    Step(text.str());
    const uint32_t counter = Simulation().CommandCounter();
    const D3DXVECTOR2 click = On(target / columns_, target % columns_);
    Removing(false, {}, false, [&] {
      RightPress(click);
      // As the order finds them: the release gives it, before that frame's searches.
      snapshot->terrain = TerrainNibbles();
      snapshot->before = Reservations(ids);
      snapshot->tight = Simulation().TargetGroupType == 1;
      for (const Agent* agent : sources) {
        std::vector<int32_t> place = {agent->m_movement.currentCell};
        const IntArray& path = agent->m_movement.path;
        const int32_t next = agent->m_movement.nextIndex;
        if (!agent->IsMovementDone() && next >= 0 && next < path.count) place.push_back(path.data[next]);
        snapshot->places.push_back(place);
        orderFrom_[agent->m_uObjectID] = agent->m_movement.currentCell;
      }
      ordering_ = true;
      sources_.starveNext = starveOrder_;
      RightRelease(click);
      ordering_ = false;
    });
    // No tile under the click, or rings that ran out of map: nothing was ordered.
    if (Simulation().CommandCounter() == counter) {
      JudgeServed();
      return;
    }
    const int32_t tile = static_cast<int32_t>(Scene().m_Command.m_uTileIDTarget);
    const std::vector<int32_t> asked = OrderTargets(sources, tile, *snapshot);
    if (asked.empty()) {
      Fail("order", "order " + std::to_string(orders_) + " to " + At(tile) + " was given, though its rings cannot hold its units");
    }
    for (size_t i = 0; i < sources.size() && !asked.empty(); ++i) {
      const Agent* agent = sources[i];
      if (!Live(*agent)) continue;
      Track& track = tracks_[agent->m_uObjectID];
      track.internal = Simulation().InternalPathMode;
      track.searchPending = !track.internal;
      track.target = asked[i];
      track.orderTile = tile;
      track.takesTile = snapshot->tight && TakesTile(*agent, tile, *snapshot);
      track.from = orderFrom_[agent->m_uObjectID];
      track.nearest = 0.0;
      if (!track.internal && agent->m_nRequestedTarget != track.target) {
        Fail("order", Describe(*agent) + " was sent by order " + std::to_string(orders_) + " to " + At(track.target) +
                          ", but its request is for " + At(agent->m_nRequestedTarget));
      }
      track.order = orders_;
      track.collisionOff = !Simulation().CollisionDetect();
      track.collisionPeriods = collisionPeriods_;
      track.snapshot = snapshot;
      track.restCell = -1;
      track.judged = false;
      // A queued order is served once the walk the unit is on ends; one served at once
      // gives it its path now.
      track.pathCount = -1;
      if (track.searchPending) {
        track.deadline = std::max(track.deadline, now_) + kServeSlack;
      } else {
        track.deadline = -1.0;
      }
    }
    if (Simulation().InternalPathMode && !asked.empty()) {
      // The machine's own search, one cell wide, ran within the order, among the places of
      // its mates planned before it, where they were to rest (reserved at once). The order
      // let go of every mate's place first: those planned after it held only their ring
      // cells (reserved as the rings were handed out), or, a tight group's, nothing. (Their
      // places to rest over its start would have it walk out first, as it did not.) Those
      // that could take a tight order's tile planned first, in the order's list, each among
      // the places short of the tile where those before it were to rest; the others after
      // them, in the list's order.
      const std::vector<Footprint> now = Reservations({});
      std::map<uint32_t, size_t> listed;
      for (size_t i = 0; i < sources.size(); ++i) listed[sources[i]->m_uObjectID] = i;
      for (size_t i = 0; i < sources.size(); ++i) {
        const Agent* agent = sources[i];
        Track& track = tracks_[agent->m_uObjectID];
        if (!Live(*agent) || track.order != orders_) continue;
        auto plannedBefore = [&](uint32_t id) {
          const Track& other = tracks_[id];
          if (snapshot->tight && other.takesTile != track.takesTile) return other.takesTile;
          return listed[id] < i;
        };
        std::vector<Footprint> met;
        for (const Footprint& f : now) {
          const bool mate = tracks_[f.id].order == orders_ && listed.count(f.id);
          if (!mate) {
            met.push_back(f);
          } else if (plannedBefore(f.id) && !(track.takesTile && f.tile == tile)) {
            met.push_back(f);
          }
        }
        for (size_t k = 0; k < sources.size() && !snapshot->tight; ++k) {
          const Agent* mate = sources[k];
          if (k == i || !Live(*mate) || plannedBefore(mate->m_uObjectID) || asked[k] < 0) continue;
          met.push_back({mate->m_uObjectID, asked[k], mate->m_nAgentSize, mate->m_uAgentReservedMask});
        }
        track.nearest = NearestRest(snapshot->terrain, met, *agent, true, track.from, track.target);
        if (track.nearest > 0.0) ++seen_["internal out of reach"];
      }
    }
    // The order's own frame served the searches of the units it found idle: among the places
    // the order had just given its units (their old ones let go of), or, for a tight group's
    // members that cannot take the tile, their places once served (their mates' searches
    // pass those they wait with).
    std::vector<Footprint> given;
    for (const Footprint& f : frameBefore_) {
      if (!ids.count(f.id)) given.push_back(f);
    }
    for (size_t i = 0; i < sources.size() && !asked.empty(); ++i) {
      const Agent* agent = sources[i];
      const Track& track = tracks_[agent->m_uObjectID];
      if (!Live(*agent)) continue;
      int32_t place = asked[i];
      if (agent->m_boPathWanted || Simulation().InternalPathMode) {
        place = agent->ReservedTile();
      } else if (snapshot->tight && !track.takesTile) {
        place = -1;
      }
      if (place >= 0) given.push_back({agent->m_uObjectID, place, agent->m_nAgentSize, agent->m_uAgentReservedMask});
    }
    frameBefore_ = std::move(given);
    JudgeServed();
    ++orders_;
  }
  // A group sent walking, then, before it has stopped, tight onto ground its units cannot
  // stand on: a building's tile, else terrain obstruction near it, else the map's corner
  // (over the edge for every unit but those of size 1).
  void OrderOntoBlockedGround() {
    Order();
    Run(0.5);
    const Agent* walker = nullptr;
    for (int i = 0; i < Scene().m_Command.m_sources.Count() && !walker; ++i) {
      const Agent* agent = Scene().m_Command.m_sources.At(i).Get();
      if (agent && Live(*agent) && Mobile(*agent)) walker = agent;
    }
    if (!walker) return;
    int32_t blocked = InABuilding();
    const int32_t near = walker->m_movement.currentCell;
    for (int32_t reach = 1; blocked < 0 && reach <= 16; ++reach) {
      for (int32_t dr = -reach; dr <= reach && blocked < 0; ++dr) {
        for (int32_t dc = -reach; dc <= reach && blocked < 0; ++dc) {
          const int32_t r = near / columns_ + dr, c = near % columns_ + dc;
          if (r >= 0 && r < rows_ && c >= 0 && c < columns_ && (TerrainCells()[r * columns_ + c] & kTerrainObstruction)) {
            blocked = r * columns_ + c;
          }
        }
      }
    }
    if (blocked < 0) blocked = Cells() - 1;
    if (Simulation().TargetGroupType != 1) {
      Step("box " + std::to_string(kTargetGroupTightBox) + " on");
      CheckBox(kTargetGroupTightBox, true);
    }
    Order(blocked, true);
  }
  // A closed square wall of obstruction painted with "Obstruction" round a place near a
  // random unit where no object stands, one cell wide: inside, ground that nobody outside can
  // reach. Its middle, or -1 when no such place was found.
  int32_t Pen() {
    const Agent* unit = RandomObject(true);
    if (!unit) return -1;
    const int32_t half = Rand(3, 4);
    const int32_t near = unit->m_movement.currentCell;
    int32_t row = -1, column = -1;
    for (int attempt = 0; attempt < 20 && row < 0; ++attempt) {
      const int32_t r = std::clamp(near / columns_ + Rand(-12, 12), half, rows_ - 1 - half);
      const int32_t c = std::clamp(near % columns_ + Rand(-12, 12), half, columns_ - 1 - half);
      bool clear = true;
      for (int32_t i = 0; i < Simulation().ObjectCount() && clear; ++i) {
        const Agent& agent = *Object(i);
        clear = !Live(agent) || !Overlap((r - half) * columns_ + c - half, 2 * half + 1, agent.m_movement.currentCell,
                                          agent.m_nAgentSize);
      }
      if (clear) {
        row = r;
        column = c;
      }
    }
    if (row < 0) return -1;
    LookAt(row * columns_ + column);
    Gui().SetControlText(kObstructionText, "20000000");
    Tool(kObstruction);
    Step("pen round " + At(row * columns_ + column));
    const D3DXVECTOR2 corners[] = {On(row - half, column - half), On(row - half, column + half),
                                   On(row + half, column + half), On(row + half, column - half)};
    Removing(true, {}, false, [&] {
      Press(corners[0]);
      for (int k = 1; k <= 4; ++k) Move(corners[k % 4]);
      Release(corners[0]);
    });
    bool closed = true;
    for (int32_t k = -half; k <= half; ++k) {
      for (const int32_t cell : {(row - half) * columns_ + column + k, (row + half) * columns_ + column + k,
                                 (row + k) * columns_ + column - half, (row + k) * columns_ + column + half}) {
        closed = closed && (TerrainCells()[cell] & kTerrainObstruction) != 0;
      }
    }
    ++seen_[closed ? "pens" : "pens left open"];
    return row * columns_ + column;
  }
  // A group near a new pen sent into it, tight or not: idle, or walking (sent somewhere just
  // before). starve: the order's own frame serves no search (a frame whose budget a long
  // numbering of the map's regions used up), so that a save in the next frame, before that
  // frame's searches, falls between the order and its searches, as a save in the order's
  // own frame would.
  void OrderIntoPen(bool starve) {
    const int32_t pen = Pen();
    if (pen < 0 || HasFatalFailure()) return;
    SelectAround(pen, Rand(5, 12));
    if (Chance(0.5)) {
      Order(-1, true);
      Run(Rand(1, 15) / 30.0);
    }
    const bool tight = Chance(0.5);
    if ((Simulation().TargetGroupType == 1) != tight) {
      Step("box " + std::to_string(kTargetGroupTightBox) + (tight ? " on" : " off"));
      CheckBox(kTargetGroupTightBox, tight);
    }
    starveOrder_ = starve;
    Order(pen, true);
    starveOrder_ = false;
  }
  void PathMode(bool internal) {
    if (Simulation().InternalPathMode == internal) return;
    Step("box " + std::to_string(kInternalPathBox) + (internal ? " on" : " off"));
    CheckBox(kInternalPathBox, internal);
  }
  // A random object's cell, or the middle of the map when none is left.
  int32_t Anchor() {
    const Agent* near = RandomObject(false);
    return near ? near->m_movement.currentCell : rows_ / 2 * columns_ + columns_ / 2;
  }
  // A tile of a random building's footprint, or -1.
  int32_t InABuilding() {
    const std::vector<Footprint> buildings = Buildings();
    if (buildings.empty()) return -1;
    const Footprint& b = buildings[static_cast<size_t>(Rand(0, static_cast<int32_t>(buildings.size()) - 1))];
    return b.tile + Rand(0, b.size - 1) * columns_ + Rand(0, b.size - 1);
  }
  // Places with one of the placement tools; units often onto a building.
  void Place(int tool) {
    const int32_t inBuilding = tool == kCreateAgent || tool == kUnitMedium ? InABuilding() : -1;
    const int32_t anchor = inBuilding >= 0 && Chance(0.3) ? inBuilding : Anchor();
    LookAt(anchor);
    const int32_t tile = anchor == inBuilding ? anchor : NearTile(anchor, 10);
    Tool(tool);
    const int32_t before = Simulation().ObjectCount();
    static const std::map<int, std::string> kNames = {
        {kCreateAgent, "Create Agent"}, {kUnitMedium, "Unit Medium"}, {kCreateBuilding, "Create Building"}, {kTree, "Tree"}};
    Step(kNames.at(tool) + " at " + At(tile));
    Removing(false, {}, false, [&] { Click(On(tile / columns_, tile % columns_)); });
    const std::vector<Footprint> buildings = Buildings();
    for (int32_t i = before; i < Simulation().ObjectCount(); ++i) {
      const Agent& agent = *Object(i);
      Track& track = tracks_[agent.m_uObjectID];
      track.target = agent.m_movement.currentCell;
      track.collisionOff = !Simulation().CollisionDetect();
      track.collisionPeriods = collisionPeriods_;
      if (Mobile(agent)) {
        const std::string inside = InBuilding(agent, buildings, true);
        if (!inside.empty()) Fail("obstacle", inside + ": placed there");
      }
    }
    CheckBuildings();
  }
  void Stroke() {
    static const int kTools[] = {kPaintObstructed, kPaintPassable, kObstruction, kObstruction,
                                 kMountain,        kTrench,        kMound,       kPaint};
    const int tool = kTools[Rand(0, 7)];
    // Now and then the occupancy bit, which units walk across and must leave as painted.
    if (tool == kObstruction) {
      Gui().SetControlText(kObstructionText, Chance(0.7)   ? "20000000"
                                             : Chance(0.4) ? "10000000"
                                             : Chance(0.5) ? "40000000"
                                                           : "0");
    }
    // Often across an object, else on open ground near one.
    const int32_t anchor = Anchor();
    LookAt(anchor);
    const int32_t from = Chance(0.5) ? anchor : NearTile(anchor, 12);
    const int32_t to = NearTile(from, 6);
    Step("stroke " + std::to_string(tool) + " from " + At(from) + " to " + At(to));
    Tool(tool);
    Removing(true, {}, false, [&] { Drag(On(from / columns_, from % columns_), On(to / columns_, to % columns_), 6); });
  }
  void WholeMap() {
    int button = kTextureMap;
    const int pick = Rand(0, 19);
    if (pick == 0) button = kNonePassable;
    if (pick == 1) button = kAllPassable;
    if (pick == 2) button = kSimpleMaze;
    if (pick == 3) button = kSmooth;
    Step("whole-map button " + std::to_string(button));
    // These three texture the map by height after their own change, with a commit each.
    const bool twoEdits = button == kAllPassable || button == kNonePassable || button == kSimpleMaze;
    Removing(true, {}, false, [&] { Tool(button); }, twoEdits);
  }
  void UndoRedo() {
    const int button = Chance(0.6) ? kUndo : kRedo;
    Step(button == kUndo ? "undo" : "redo");
    Removing(true, {}, false, [&] { Tool(button); });
  }
  void Delete() {
    if (Chance(0.03)) {
      Tool(kTestMovement);
      Step("Delete All Agents");
      Removing(false, {}, true, [&] { Tool(kDeleteAll); });
      return;
    }
    if (!SelectGroup()) return;
    std::set<uint32_t> ids;
    for (int i = 0; i < Scene().m_Command.m_sources.Count(); ++i) {
      if (const Agent* agent = Scene().m_Command.m_sources.At(i).Get()) ids.insert(agent->m_uObjectID);
    }
    Step("delete " + std::to_string(ids.size()) + " objects");
    Removing(false, ids, false, [&] { Key(VK_DELETE); });
  }
  void Switch() {
    const int box = std::vector<int>{kInternalPathBox, kCollisionBox, kTargetGroupTightBox}[static_cast<size_t>(Rand(0, 2))];
    bool on = false;
    if (box == kInternalPathBox) on = !Simulation().InternalPathMode;
    if (box == kCollisionBox) on = !Simulation().CollisionDetect();
    if (box == kTargetGroupTightBox) on = Simulation().TargetGroupType != 1;
    Step("box " + std::to_string(box) + (on ? " on" : " off"));
    Removing(false, {}, false, [&] { CheckBox(box, on); });
    if (box == kCollisionBox && on) ++collisionPeriods_;
    if (box == kCollisionBox && !on) collisionOffSince_ = now_;
    if (box == kCollisionBox) CheckBuildings();
  }

  // ---- Queued searches, judged against the frame that served them ----
  // Every frame, whichever action runs it: the places reserved when it begins, with a unit
  // still waiting for its search on its requested target when it reserves none.
  void BeforeFrame() override {
    frameBefore_ = Reservations({});
    for (int32_t k = 0; k < Simulation().ObjectCount(); ++k) {
      const Agent& agent = *Object(k);
      if (!Live(agent)) continue;
      Track& track = tracks_[agent.m_uObjectID];
      if (agent.m_boPathWanted && !track.searchPending && track.order >= 0) {
        // Sent to search again without an order (an edit or a building in its way): a
        // queued search of its target, judged when it is served.
        track.searchPending = true;
        track.target = agent.m_nRequestedTarget;
        track.takesTile = track.takesTile && track.target == track.orderTile;
        track.nearest = 0.0;
        track.restCell = -1;
        track.judged = false;
      }
      if (track.searchPending && agent.ReservedTile() < 0) {
        frameBefore_.push_back({agent.m_uObjectID, track.target, agent.m_nAgentSize, agent.m_uAgentReservedMask});
      }
    }
  }
  // The searches it served are judged, but for an order's own frame: Order judges them once
  // it knows what the order asked and where it sent its units.
  void AfterFrame() override {
    frameAfter_ = Reservations({});
    if (!ordering_) JudgeServed();
  }
  // The requests served in the latest frame ran one after another: each search saw the
  // others' places of when the frame began or of after their own serve, and, walking out of
  // a start its footprint did not fit, either view may be the one it saw.
  void JudgeServed() {
    std::vector<uint8_t> terrain;
    for (int32_t k = 0; k < Simulation().ObjectCount(); ++k) {
      const Agent& agent = *Object(k);
      Track& track = tracks_[agent.m_uObjectID];
      if (!track.searchPending || agent.m_boPathWanted || !Live(agent)) continue;
      track.searchPending = false;
      track.pathCount = -1;
      track.deadline = -1.0;
      // Served in the mode of its frame, whatever the mode at the order.
      track.internal = Simulation().InternalPathMode;
      if (terrain.empty()) terrain = TerrainNibbles();
      const std::vector<Footprint> before = MetBy(track, frameBefore_);
      const std::vector<Footprint> after = MetBy(track, frameAfter_);
      std::vector<Footprint> either = before;
      either.insert(either.end(), after.begin(), after.end());
      const int32_t start = agent.m_movement.currentCell;
      const std::set<bool> wayOuts = {!StartFits(terrain, before, agent, start), !StartFits(terrain, after, agent, start)};
      track.nearest = 0.0;
      for (bool wayOut : wayOuts) {
        track.nearest = std::max(track.nearest, NearestRest(terrain, either, agent, track.internal, start, track.target, wayOut));
      }
      if (track.nearest > 0.0) ++seen_[track.internal ? "internal out of reach" : "queued out of reach"];
    }
  }
  // The places of list a unit's search meets: every one, but that a tight group's member
  // that could take the tile when ordered is kept from it by none of the places the order
  // gave its mates round the tile (their places on it still count).
  std::vector<Footprint> MetBy(const Track& track, const std::vector<Footprint>& list) {
    if (!track.takesTile) return list;
    std::vector<Footprint> met;
    for (const Footprint& f : list) {
      if (f.tile != track.orderTile && tracks_[f.id].order == track.order) continue;
      met.push_back(f);
    }
    return met;
  }
  // A tight order's member whose footprint at tile lay on the map, clear of terrain
  // obstruction of its mask and of the others' places, when the order found it.
  bool TakesTile(const Agent& agent, int32_t tile, const OrderSnapshot& snapshot) const {
    const uint32_t mask = agent.m_uAgentObstructedTestMask;
    bool free = FootprintInside(tile, agent.m_nAgentSize);
    ForFootprint(tile, agent.m_nAgentSize, [&](int32_t c) { free = free && !(static_cast<uint32_t>(snapshot.terrain[c]) << 28 & mask); });
    for (const Footprint& f : snapshot.before) free = free && !((f.bits & mask) && Overlap(tile, agent.m_nAgentSize, f.tile, f.size));
    return free;
  }

  // Simulated time passes; the units are checked every frame and every few seconds.
  void Run(double seconds) {
    std::vector<const Agent*> live;
    for (int32_t i = 0; i < Simulation().ObjectCount(); ++i) {
      if (Live(*Object(i))) live.push_back(Object(i));
    }
    const int frames = static_cast<int>(seconds * 30.0 + 0.5);
    for (int i = 0; i < frames; ++i) {
      TimedFrame();
      now_ += kFrameSeconds;
      CheckFrame(live);
      if (now_ >= nextCheck_) {
        nextCheck_ = now_ + kCheckEvery;
        CheckUnits();
      }
    }
  }

  // Pairs of live objects on overlapping tiles, each where the file just loaded put it and
  // where placed(it) holds.
  template <typename Placed>
  void NoteFileOverlaps(Placed placed) {
    for (int32_t i = 0; i < Simulation().ObjectCount(); ++i) {
      for (int32_t k = i + 1; k < Simulation().ObjectCount(); ++k) {
        const Agent& a = *Object(i);
        const Agent& b = *Object(k);
        const int32_t ca = a.m_movement.currentCell, cb = b.m_movement.currentCell;
        if (!Live(a) || !Live(b) || !placed(a) || !placed(b) || !Overlap(ca, a.m_nAgentSize, cb, b.m_nAgentSize)) continue;
        const bool first = a.m_uObjectID < b.m_uObjectID;
        fileOverlaps_[{first ? a.m_uObjectID : b.m_uObjectID, first ? b.m_uObjectID : a.m_uObjectID}] =
            first ? std::make_pair(ca, cb) : std::make_pair(cb, ca);
      }
    }
  }

  // The checks begin on the scenario as loaded, the chances seeded.
  void Begin() {
    random_.seed(GetParam().seed);
    qv::SeedRand15(GetParam().seed);
    collisionPeriods_ = Simulation().CollisionDetect() ? 1 : 0;
    for (int32_t i = 0; i < Simulation().ObjectCount(); ++i) {
      const Agent& agent = *Object(i);
      Track& track = tracks_[agent.m_uObjectID];
      track.target = agent.m_nTargetTile;
      track.collisionOff = !Simulation().CollisionDetect();
      track.collisionPeriods = collisionPeriods_;
    }
    // Overlaps the shipped file already holds.
    NoteFileOverlaps([](const Agent&) { return true; });
    CheckMarks();
    CheckBuildings();
  }

  void Play(double seconds) {
    Begin();
    int reloads = 0;
    while (now_ < seconds) {
      const int pick = Rand(0, 99);
      if (pick < 40) {
        Order();
      } else if (pick < 47) {
        Place(Chance(0.5) ? kCreateAgent : kUnitMedium);
      } else if (pick < 50) {
        Place(Chance(0.5) ? kCreateBuilding : kTree);
      } else if (pick < 62) {
        Stroke();
      } else if (pick < 68) {
        WholeMap();
      } else if (pick < 75) {
        UndoRedo();
      } else if (pick < 80) {
        Delete();
      } else if (pick < 90) {
        Switch();
      } else if (pick < 94) {
        OrderIntoPen(false);
      }
      if (HasFatalFailure()) return;
      CheckMarks();
      Run(Rand(3, 45) / 20.0);
      // Three saves, each right after an order: a tight one onto blocked ground given to a
      // walking group; then, in either path mode, one into a closed pen whose own frame
      // serves no search.
      if (reloads < 3 && now_ >= seconds * (reloads + 1) / 4) {
        ++reloads;
        if (reloads == 1) {
          OrderOntoBlockedGround();
        } else {
          PathMode(reloads == 3);
          OrderIntoPen(true);
        }
        if (HasFatalFailure()) return;
        SaveAndReload();
        if (HasFatalFailure()) return;
      }
    }
    // Orders into closed pens in both path modes, then the last orders finish.
    for (const bool internal : {false, true}) {
      PathMode(internal);
      OrderIntoPen(false);
      Run(Rand(3, 45) / 20.0);
      if (HasFatalFailure()) return;
    }
    Step("quiet");
    Run(40.0);
    std::printf("seed %u %s: %.0f s, %d orders, %d objects;", GetParam().seed, GetParam().scenario, now_, orders_,
                Simulation().ObjectCount());
    for (const auto& [check, count] : counts_) std::printf(" %s %d", check.c_str(), count);
    std::printf("; seen:");
    for (const auto& [what, count] : seen_) std::printf(" %s %d,", what.c_str(), count);
    std::printf("\n");
  }

  int32_t rows_ = 0;
  int32_t columns_ = 0;
  std::mt19937 random_;
  double now_ = 0.0;
  double nextCheck_ = kCheckEvery;
  int orders_ = 0;
  int collisionPeriods_ = 0;  // periods of collision detection on begun so far
  double collisionOffSince_ = 0.0;  // when collision detection was last switched off (or loaded)
  std::map<uint32_t, Track> tracks_;
  std::map<uint32_t, int32_t> orderFrom_;
  // Pairs of objects (lower id first) a file put on overlapping tiles, and their cells then.
  std::map<std::pair<uint32_t, uint32_t>, std::pair<int32_t, int32_t>> fileOverlaps_;
  // The places reserved when the latest frame began (BeforeFrame) and when it ended.
  std::vector<Footprint> frameBefore_;
  std::vector<Footprint> frameAfter_;
  bool ordering_ = false;  // the latest frame is an order's own: Order judges its searches
  bool starveOrder_ = false;  // the next order's own frame serves no search
  StarvingSources sources_;
  std::map<std::string, int> counts_;
  std::map<std::string, int> seen_;  // how often the moments the checks need came up
  std::set<std::pair<uint32_t, uint32_t>> sharedReported_;
  std::set<uint32_t> walkedIn_;
  std::set<uint32_t> walledIn_;
  std::set<uint32_t> reportedTargets_;
  std::deque<std::string> steps_;
};

TEST_P(RandomisedSessionTest, UnitsFollowOrdersAndLeaveOnlyWhenCovered) { Play(EnvSeconds()); }

INSTANTIATE_TEST_SUITE_P(Seeds, RandomisedSessionTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<SessionCase>& info) {
                           std::string name = info.param.scenario;
                           name = name.substr(0, name.find('.'));
                           return name + "_" + std::to_string(info.param.seed);
                         });

// A scripted session on the shipped demonstration: seven units at its top right, of sizes 1
// to 6, ordered to a tile by the map's top right corner. Idle, each is served in the order's
// own frame, one after another, among the ring cells just given to the others: the size-3
// unit's cell (5, 253) is closed off by rock and by the cells of its mates still waiting, so
// it rests on the nearest cell it can reach, though once all have moved on its cell could be
// reached. It is judged by what its search met.
class ScriptedSessionTest : public RandomisedSessionTest {};

TEST_P(ScriptedSessionTest, AUnitServedInItsOrdersFrameIsJudgedAmongThePlacesTheOrderGave) {
  Begin();
  SelectAround(28 * columns_ + 202, 8);
  ASSERT_EQ(Scene().m_Command.m_sources.Count(), 7);
  Order(1 * columns_ + 255, true);
  Run(15.0);
  const Agent* unit = Simulation().FindObject(16);
  ASSERT_NE(unit, nullptr);
  ASSERT_EQ(tracks_[16].target, 5 * columns_ + 253);
  EXPECT_TRUE(AtRest(*unit));
  EXPECT_NE(unit->m_movement.currentCell, tracks_[16].target);
  CheckUnits();
}

INSTANTIATE_TEST_SUITE_P(Demo, ScriptedSessionTest, ::testing::Values(SessionCase{qv::kDefaultScenarioFileName, 74}));

// ---- Measurement: units removed by refreshes that change nothing ----
//
// The shipped demonstration plays its orders for two simulated minutes, with "Internal Path
// Mode" ticked or not, and every 5 s the simulation map is refreshed as after an edit that
// changed no cell. No unit may leave the map. Disabled by default (two minutes of playback in
// each mode); run with --gtest_also_run_disabled_tests to print the figures.
class RefreshRemovalMeasurement : public qv::demo_test::ShippedPlaybackTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RefreshRemovalMeasurement, DISABLED_RefreshesThatChangeNothingRemoveNoUnit) {
  SimulationManager& simulation = app_->GetLevel().GetSimulationManager();
  GuiManager& gui = *scene_->GetGui();
  Frame();
  gui.SetCheckBoxChecked(kInternalPathBox, GetParam());
  gui.OnGUIEvent(0, kInternalPathBox, nullptr);
  Frame();
  ASSERT_EQ(simulation.InternalPathMode, GetParam());
  std::vector<const Agent*> units;
  for (int32_t i = 0; i < simulation.ObjectCount(); ++i) {
    const Agent* agent = simulation.Object(i);
    if (agent->m_nState != kAgentRemoved && agent->m_fAgentVelocity != 0.0f) units.push_back(agent);
  }
  scene_->m_boDemoRunning = true;
  app_->GetLevel().GetCinematicData().StartPlayback(gui.GetCinematicGui());
  const uint32_t* before = scene_->GetTerrain()->GetEditGrid().Cells();
  const std::vector<uint32_t> terrain(before, before + simulation.Map()->rows * simulation.Map()->columns);
  for (int frame = 1; frame <= 120 * 30; ++frame) {
    Frame();
    if (frame % (5 * 30) == 0) scene_->RefreshSimulationMap();
  }
  const uint32_t* after = scene_->GetTerrain()->GetEditGrid().Cells();
  ASSERT_TRUE(std::equal(terrain.begin(), terrain.end(), after));
  int removed = 0;
  std::string sizes;
  for (const Agent* unit : units) {
    if (unit->m_nState != kAgentRemoved) continue;
    ++removed;
    sizes += " " + std::to_string(unit->m_nAgentSize);
  }
  std::printf("Internal Path Mode %s: %d of %zu units removed by refreshes that changed nothing (sizes%s)\n",
              GetParam() ? "on" : "off", removed, units.size(), sizes.c_str());
  EXPECT_EQ(removed, 0);
}

INSTANTIATE_TEST_SUITE_P(InternalPathMode, RefreshRemovalMeasurement, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "On" : "Off"; });

}  // namespace
}  // namespace qv::tools_test
