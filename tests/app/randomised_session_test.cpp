// Seeded random sessions on the shipped scenarios, played through the application as a user
// plays them: units placed with "Create Agent" and "Unit Medium", groups selected with the
// mouse and ordered with a right click, strokes of the terrain tools, whole-map tools, deletes,
// undo and redo, and the "Internal Path Mode", "Collision Detection" and "TargetGroupTight"
// boxes switched, on a clock that only the test moves. Every few simulated seconds, and after
// every edit, the rules a user relies on are checked:
//
//  marks    every cell of the simulation's map is the terrain's cell plus the marks of the
//           objects on the map (the cell each unit holds, every reserved footprint);
//  removal  an edit removes exactly the objects that it newly covered with terrain obstruction
//           where they stand (a bit of it the cell lacked before: obstruction painted over
//           rough ground covers), or whose target it left obstructed; nothing else removes
//           an object but a delete. "All Passable", "None Passable" and "Simple Maze" are
//           two edits in one frame, each committed (the heights, then the textures by
//           height): a unit whose target the first left obstructed goes, though the second
//           may clear it again;
//  rest     no unit stays at rest with terrain obstruction under its footprint (unless it
//           stands on its own target, obstructed, which the next edit removes);
//  arrival  a unit at rest stands on its last order's target, unless
//             - another unit at rest stands on that target's footprint (it took the tile),
//             - the target cannot be reached for the unit's search, now or when the order was
//               given (terrain, buildings and other units' reserved footprints in the way;
//               in Internal Path Mode the search is one cell wide; a queued search is judged
//               with the footprints reserved before and after the frame that served it and on
//               the requested targets of the orders still queued then, since the others
//               served in that frame move theirs around it), or
//             - the search may have run out of its visited-cell limit (a far target);
//           a unit is judged only once every unit of its order has come to rest;
//  share    two units at rest on their targets, both ordered with collision detection off,
//           do not overlap, except the units of one tight group (which share its tile) and a
//           unit ordered tight in Internal Path Mode (its tile is taken as clicked, with no
//           test of its footprint, and its machine's search is one cell wide, so it may end
//           with its footprint over another unit's);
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

namespace qv::tools_test {
namespace {

constexpr bool kSanitized = qv::test::kSanitizedBuild;

// Under the sanitizer every frame costs many times more: fewer and shorter sessions.
constexpr double kDefaultSeconds = kSanitized ? 40.0 : 90.0;
const std::vector<uint32_t> kCiSeeds = kSanitized ? std::vector<uint32_t>{5} : std::vector<uint32_t>{2, 5, 7};

constexpr int kTestMovement = 50;
constexpr int kMountain = 52;
constexpr int kPaintPassable = 53;
constexpr int kPaintObstructed = 54;
constexpr int kCreateAgent = 55;
constexpr int kUnitMedium = 56;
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

constexpr uint32_t kSearchMask = kAgentDefaultTestMask;     // 0xb0000000
constexpr uint32_t kTerrainObstruction = 0x30000000u;        // rough and painted obstruction
constexpr uint32_t kNextCellMask = kAgentNextCellTestMask;   // 0x70000000
constexpr int32_t kVisitedLimit = 16000;
constexpr double kCheckEvery = 3.0;
constexpr double kLongWait = 20.0;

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

enum class Reach { kReachable, kUnreachable, kTooFar };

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
};

struct Track {
  int32_t target = -1;  // the last order's target (or where it was placed)
  int order = -1;       // the last order, -1 for none
  bool internal = false;
  bool collisionOff = true;
  std::shared_ptr<OrderSnapshot> snapshot;
  // Whether the target could be reached when the unit's search ran; a queued request is
  // judged when it is served.
  bool searchPending = false;
  Reach atSearch = Reach::kReachable;
  // Stable rest: where it rested at the last check.
  int32_t restCell = -1;
  // Waiting: where the wait began, for which next cell, and when; whether that cell was
  // free at the last check too (a cell let go of just now is not waited for in vain).
  int32_t waitCell = -1;
  int32_t waitNext = -1;
  double waitSince = 0.0;
  bool nextWasFree = false;
  bool judged = false;  // its arrival was already reported
};

class RandomisedSessionTest : public TimedSceneTest, public ::testing::WithParamInterface<SessionCase> {
 public:
  void SetUp() override {
    TimedSceneTest::SetUp();
    if (HasFatalFailure()) return;
    LaunchShipped(GetParam().scenario);
    if (HasFatalFailure()) return;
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
  bool Overlap(int32_t a, int32_t sizeA, int32_t b, int32_t sizeB) const {
    const int32_t ra = a / columns_, ca = a % columns_, rb = b / columns_, cb = b % columns_;
    return ra < rb + sizeB && rb < ra + sizeA && ca < cb + sizeB && cb < ca + sizeA;
  }
  const uint32_t* TerrainCells() { return Terrain().GetEditGrid().Cells(); }
  bool Live(const Agent& agent) const { return agent.m_nState != kAgentRemoved && !agent.m_boNotPlaced; }
  bool Mobile(const Agent& agent) const { return agent.m_fAgentVelocity != 0.0f; }

  // At rest: the machine neither walks nor waits, and the agent's state wants nothing more.
  static bool AtRest(const Agent& agent) {
    if (agent.m_movement.state == 2 || agent.m_movement.state == 3) return false;
    return agent.m_nState == kAgentIdle || agent.m_nState == kAgentMovingInternal || agent.m_nState == kAgentStopped;
  }
  static bool Waiting(const Agent& agent) { return agent.m_movement.state == 3; }

  std::vector<Footprint> Reservations(const std::set<uint32_t>& except) {
    std::vector<Footprint> list;
    for (int32_t i = 0; i < Simulation().ObjectCount(); ++i) {
      const Agent& agent = *Object(i);
      if (!Live(agent) || agent.m_nReservedTile < 0 || except.count(agent.m_uObjectID)) continue;
      list.push_back({agent.m_uObjectID, agent.m_nReservedTile, agent.m_nAgentSize, agent.m_uAgentReservedMask});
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

  // Whether a search of this size from start finds target over the blocked cells: eight
  // neighbours, each with its whole footprint free and inside the map (the start is not
  // tested). A start with terrain obstruction under its footprint may first walk out one
  // cell wide over cells free of obstruction. kTooFar when the cells such a search could touch before it
  // reaches the target exceed its visited-cell limit.
  Reach Reachable(const std::vector<uint8_t>& blocked, const std::vector<uint8_t>& obstructed, int32_t size,
                  int32_t start, int32_t target) {
    const int32_t n = Cells();
    // Prefix sums of blocked cells for O(1) footprint tests.
    std::vector<int32_t> sums(static_cast<size_t>(rows_ + 1) * (columns_ + 1), 0);
    const int32_t w = columns_ + 1;
    for (int32_t r = 0; r < rows_; ++r) {
      for (int32_t c = 0; c < columns_; ++c) {
        sums[(r + 1) * w + c + 1] = sums[r * w + c + 1] + sums[(r + 1) * w + c] - sums[r * w + c] + blocked[r * columns_ + c];
      }
    }
    auto free = [&](int32_t cell) {
      const int32_t r = cell / columns_, c = cell % columns_;
      if (r + size > rows_ || c + size > columns_) return false;
      return sums[(r + size) * w + c + size] - sums[r * w + c + size] - sums[(r + size) * w + c] + sums[r * w + c] == 0;
    };
    if (!free(target)) return Reach::kUnreachable;
    // Layer 0: walking out one cell wide; layer 1: the search proper.
    std::vector<int32_t> steps(static_cast<size_t>(n) * 2, -1);
    std::deque<int32_t> queue;
    steps[n + start] = 0;
    queue.push_back(n + start);
    bool startObstructed = false;
    for (int32_t r = 0; r < size && start / columns_ + r < rows_; ++r) {
      for (int32_t c = 0; c < size && start % columns_ + c < columns_; ++c) startObstructed |= obstructed[start + r * columns_ + c] != 0;
    }
    if (startObstructed) {
      steps[start] = 0;
      queue.push_back(start);
    }
    int32_t found = -1;
    int64_t near = 0;
    while (!queue.empty()) {
      const int32_t node = queue.front();
      queue.pop_front();
      const bool search = node >= n;
      const int32_t cell = search ? node - n : node;
      const int32_t d = steps[node];
      if (found >= 0 && d > found * 1.4143 + 1.0) break;
      if (search) ++near;
      if (search && cell == target && found < 0) found = d;
      const int32_t r = cell / columns_, c = cell % columns_;
      for (int32_t dr = -1; dr <= 1; ++dr) {
        for (int32_t dc = -1; dc <= 1; ++dc) {
          if (!dr && !dc) continue;
          const int32_t nr = r + dr, nc = c + dc;
          if (nr < 0 || nc < 0 || nr >= rows_ || nc >= columns_) continue;
          const int32_t next = nr * columns_ + nc;
          if (search) {
            if (steps[n + next] < 0 && free(next)) {
              steps[n + next] = d + 1;
              queue.push_back(n + next);
            }
          } else if (!obstructed[next]) {
            if (steps[next] < 0) {
              steps[next] = d + 1;
              queue.push_back(next);
            }
            if (steps[n + next] < 0 && free(next)) {
              steps[n + next] = d + 1;
              queue.push_back(n + next);
            }
          }
        }
      }
    }
    if (found < 0) return Reach::kUnreachable;
    return near >= kVisitedLimit ? Reach::kTooFar : Reach::kReachable;
  }

  Reach ReachableWith(const std::vector<uint8_t>& terrain, const std::vector<Footprint>& reserved, const Agent& agent,
                      bool internal, int32_t start, int32_t target) {
    const std::vector<uint8_t> blocked = Blocked(terrain, reserved, agent.m_uObjectID, kSearchMask);
    std::vector<uint8_t> obstructed(static_cast<size_t>(Cells()));
    for (int32_t i = 0; i < Cells(); ++i) obstructed[i] = (static_cast<uint32_t>(terrain[i]) << 28 & kTerrainObstruction) != 0;
    return Reachable(blocked, obstructed, internal ? 1 : agent.m_nAgentSize, start, target);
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
    std::vector<uint32_t> expected(TerrainCells(), TerrainCells() + Cells());
    for (int32_t i = 0; i < Simulation().ObjectCount(); ++i) {
      const Agent& agent = *Object(i);
      if (!Live(agent)) {
        if (agent.HoldsCell() || agent.m_nReservedTile >= 0) Fail("marks", Describe(agent) + " is off the map but keeps marks");
        continue;
      }
      if (Mobile(agent) && !agent.HoldsCell()) Fail("marks", Describe(agent) + " holds no cell");
      if (agent.HoldsCell()) expected[static_cast<size_t>(agent.m_movement.currentCell)] |= kAgentOccupyBit;
      if (agent.m_nReservedTile >= 0) {
        ForFootprint(agent.m_nReservedTile, agent.m_nAgentSize, [&](int32_t c) { expected[c] |= agent.m_uAgentReservedMask; });
      }
    }
    int32_t wrong = 0, first = -1;
    for (int32_t i = 0; i < Cells(); ++i) {
      if (Simulation().Map()->cells[i] != expected[i]) {
        if (wrong++ == 0) first = i;
      }
    }
    if (wrong) {
      char text[160];
      std::snprintf(text, sizeof text, "%d cells differ from terrain plus marks, first %s: map %08x, expected %08x",
                    wrong, At(first).c_str(), Simulation().Map()->cells[first], expected[first]);
      Fail("marks", text);
    }
  }

  // Everything judged at a check: rest, arrival, share, wait.
  void CheckUnits() {
    CheckMarks();
    std::vector<const Agent*> units;
    std::map<int, bool> orderSettled;
    for (int32_t i = 0; i < Simulation().ObjectCount(); ++i) {
      const Agent& agent = *Object(i);
      if (!Live(agent) || !Mobile(agent)) continue;
      units.push_back(&agent);
      const Track& track = tracks_[agent.m_uObjectID];
      if (track.order >= 0) {
        bool& settled = orderSettled.emplace(track.order, true).first->second;
        settled = settled && AtRest(agent);
      }
    }
    const std::vector<uint8_t> terrain = TerrainNibbles();
    std::vector<const Agent*> resting;  // stable rest since the last check
    for (const Agent* unit : units) {
      const Agent& agent = *unit;
      Track& track = tracks_[agent.m_uObjectID];
      const int32_t cell = agent.m_movement.currentCell;
      const bool stable = AtRest(agent) && track.restCell == cell;
      track.restCell = AtRest(agent) ? cell : -1;
      // Wait for nothing.
      if (Waiting(agent)) {
        const IntArray& path = agent.m_movement.path;
        const int32_t index = agent.m_movement.currentIndex + 1;
        const int32_t next = index < path.count ? path.data[index] : -1;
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
        }
        track.nextWasFree = free;
      } else {
        track.waitCell = -1;
        track.nextWasFree = false;
      }
      if (!stable) continue;
      resting.push_back(unit);

      bool overObstruction = false;
      ForFootprint(cell, agent.m_nAgentSize, [&](int32_t c) { overObstruction |= (TerrainCells()[c] & kTerrainObstruction) != 0; });
      bool targetObstructed = !FootprintInside(track.target, agent.m_nAgentSize);
      ForFootprint(track.target, agent.m_nAgentSize,
                   [&](int32_t c) { targetObstructed |= (TerrainCells()[c] & kTerrainObstruction) != 0; });
      if (overObstruction && !(cell == track.target && targetObstructed)) {
        Fail("rest", Describe(agent) + " rests over obstruction; its target " + At(track.target));
      }

      if (cell == track.target || track.judged) continue;
      if (track.order >= 0 && !orderSettled[track.order]) continue;
      // Another unit at rest on the target's footprint took the tile.
      bool taken = false;
      for (const Agent* other : units) {
        if (other != unit && AtRest(*other) &&
            Overlap(other->m_movement.currentCell, other->m_nAgentSize, track.target, agent.m_nAgentSize)) {
          taken = true;
        }
      }
      if (taken || targetObstructed) continue;
      std::string reach;
      auto excused = [&](Reach r, const char* when) {
        if (r == Reach::kUnreachable || r == Reach::kTooFar) return true;
        reach += std::string(" reachable ") + when + ";";
        return false;
      };
      if (excused(ReachableWith(terrain, Reservations({}), agent, track.internal, cell, track.target), "now")) continue;
      if (track.atSearch != Reach::kReachable) continue;
      reach += " reachable when its search ran;";
      track.judged = true;
      Fail("arrival", Describe(agent) + " rests away from its target " + At(track.target) + " (order " +
                          std::to_string(track.order) + (track.internal ? ", internal" : ", queued") +
                          (track.snapshot && track.snapshot->tight ? ", tight" : "") + ");" + reach);
    }

    // Share: units at rest on their targets, both ordered with collision detection off.
    for (size_t a = 0; a < resting.size(); ++a) {
      for (size_t b = a + 1; b < resting.size(); ++b) {
        const Agent& x = *resting[a];
        const Agent& y = *resting[b];
        const Track& tx = tracks_[x.m_uObjectID];
        const Track& ty = tracks_[y.m_uObjectID];
        if (x.m_movement.currentCell != tx.target || y.m_movement.currentCell != ty.target) continue;
        if (!tx.collisionOff || !ty.collisionOff) continue;
        if (tx.order >= 0 && tx.order == ty.order && tx.snapshot && tx.snapshot->tight) continue;
        auto tightInternal = [](const Track& t) { return t.order >= 0 && t.internal && t.snapshot && t.snapshot->tight; };
        if (tightInternal(tx) || tightInternal(ty)) continue;
        if (!Overlap(x.m_movement.currentCell, x.m_nAgentSize, y.m_movement.currentCell, y.m_nAgentSize)) continue;
        const std::string pair = std::to_string(std::min(x.m_uObjectID, y.m_uObjectID)) + "-" +
                                 std::to_string(std::max(x.m_uObjectID, y.m_uObjectID));
        if (!sharedReported_.insert(pair).second) continue;
        Fail("share", Describe(x) + " and " + Describe(y) + " rest on overlapping tiles (orders " +
                          std::to_string(tx.order) + ", " + std::to_string(ty.order) + ")");
      }
    }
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
      const bool removed = agent->m_nState == kAgentRemoved;
      if (deleteAll || deleted.count(s.id)) continue;
      bool covered = false;
      bool targetBlocked = !FootprintInside(s.target, s.size);
      if (edit) {
        for (const auto& [from, to] : commits) {
          // A bit of obstruction the cell lacked covers it, though another was there.
          ForFootprint(s.cell, s.size, [&](int32_t c) { covered |= ((*to)[c] & ~(*from)[c] & s.mask) != 0; });
          ForFootprint(s.target, s.size, [&](int32_t c) { targetBlocked |= ((*to)[c] & s.mask) != 0; });
        }
      }
      const bool shouldGo = edit && (covered || targetBlocked);
      if (removed && !shouldGo) {
        int32_t under = 0;
        ForFootprint(s.cell, s.size, [&](int32_t c) { under += (terrainBefore[c] & s.mask) != 0; });
        Fail("removal", "unit " + std::to_string(s.id) + " (size " + std::to_string(s.size) + ") at " + At(s.cell) +
                            ", target " + At(s.target) + ", " + std::to_string(under) +
                            " cells of its footprint already obstructed, removed " +
                            (edit ? "though the edit neither covered it nor blocked its target" : "without an edit"));
      } else if (!removed && shouldGo) {
        Fail("removal", Describe(*agent) + " stays on the map, though the edit " +
                            (covered ? "covered it" : "blocked its target " + At(s.target)));
      }
    }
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
    LookAt(cell);
    Tool(kTestMovement);
    const int32_t row = cell / columns_, column = cell % columns_;
    if (Chance(0.3)) {
      Click(On(row, column));
    } else {
      const int32_t reach = Rand(2, 14);
      Drag(On(row - reach, column - reach), On(row + reach, column + reach), 3);
    }
    return true;
  }
  void Order() {
    if (!SelectGroup()) return;
    std::vector<Agent*> sources;
    for (int i = 0; i < Scene().m_Command.m_sources.Count(); ++i) {
      Agent* agent = Scene().m_Command.m_sources.At(i).Get();
      if (agent && Live(*agent) && Mobile(*agent)) sources.push_back(agent);
    }
    // Somewhere the camera sees, around the group.
    const int32_t target = NearTile(static_cast<int32_t>(Motion().Z.value) * columns_ + static_cast<int32_t>(Motion().X.value), 18);
    auto snapshot = std::make_shared<OrderSnapshot>();
    std::set<uint32_t> ids;
    for (const Agent* agent : sources) ids.insert(agent->m_uObjectID);
    snapshot->terrain = TerrainNibbles();
    snapshot->before = Reservations(ids);
    snapshot->tight = Simulation().TargetGroupType == 1;
    for (const Agent* agent : sources) orderFrom_[agent->m_uObjectID] = agent->m_movement.currentCell;
    std::ostringstream text;
    text << "order " << orders_ << " of " << sources.size() << " units (";
    for (const Agent* agent : sources) text << agent->m_uObjectID << "/" << agent->m_nAgentSize << " ";
    text << ") to " << At(target);
    Step(text.str());
    Removing(false, {}, false, [&] { RightClick(On(target / columns_, target % columns_)); });
    const std::vector<Footprint> now = Reservations({});
    for (const Agent* agent : sources) {
      if (!Live(*agent)) continue;
      Track& track = tracks_[agent->m_uObjectID];
      track.searchPending = !Simulation().InternalPathMode;
      track.atSearch = Reach::kReachable;
      if (Simulation().InternalPathMode) {
        // The machine's own search, one cell wide, ran within the order; a tight group's
        // tile is not reserved for it in this mode.
        track.atSearch = ReachableWith(snapshot->terrain, snapshot->tight ? snapshot->before : now, *agent, true,
                                       orderFrom_[agent->m_uObjectID], agent->m_nTargetTile);
      }
      track.internal = Simulation().InternalPathMode;
      track.target = track.internal ? agent->m_nTargetTile : agent->m_nRequestedTarget;
      track.order = orders_;
      track.collisionOff = !Simulation().CollisionDetect();
      track.snapshot = snapshot;
      track.restCell = -1;
      track.judged = false;
    }
    ++orders_;
  }
  // A random object's cell, or the middle of the map when none is left.
  int32_t Anchor() {
    const Agent* near = RandomObject(false);
    return near ? near->m_movement.currentCell : rows_ / 2 * columns_ + columns_ / 2;
  }
  void Place() {
    const int32_t anchor = Anchor();
    LookAt(anchor);
    const int tool = Chance(0.5) ? kCreateAgent : kUnitMedium;
    const int32_t tile = NearTile(anchor, 10);
    Tool(tool);
    const int32_t before = Simulation().ObjectCount();
    Step(std::string(tool == kCreateAgent ? "Create Agent" : "Unit Medium") + " at " + At(tile));
    Removing(false, {}, false, [&] { Click(On(tile / columns_, tile % columns_)); });
    for (int32_t i = before; i < Simulation().ObjectCount(); ++i) {
      const Agent& agent = *Object(i);
      Track& track = tracks_[agent.m_uObjectID];
      track.target = agent.m_movement.currentCell;
      track.collisionOff = !Simulation().CollisionDetect();
    }
  }
  void Stroke() {
    static const int kTools[] = {kPaintObstructed, kPaintPassable, kObstruction, kObstruction,
                                 kMountain,        kTrench,        kMound,       kPaint};
    const int tool = kTools[Rand(0, 7)];
    if (tool == kObstruction) Gui().SetControlText(kObstructionText, Chance(0.7) ? "20000000" : Chance(0.5) ? "10000000" : "0");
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
  }

  // Simulated time passes; the units are checked every few seconds.
  void Run(double seconds) {
    std::vector<const Agent*> live;
    for (int32_t i = 0; i < Simulation().ObjectCount(); ++i) {
      if (Live(*Object(i))) live.push_back(Object(i));
    }
    const int frames = static_cast<int>(seconds * 30.0 + 0.5);
    for (int i = 0; i < frames; ++i) {
      // Until served, a queued order's reservation stands on its requested target.
      std::vector<Footprint> queued;
      for (int32_t k = 0; k < Simulation().ObjectCount(); ++k) {
        const Agent& agent = *Object(k);
        const Track& track = tracks_[agent.m_uObjectID];
        if (track.searchPending && Live(agent)) {
          queued.push_back({agent.m_uObjectID, track.target, agent.m_nAgentSize, agent.m_uAgentReservedMask});
        }
      }
      TimedFrame();
      now_ += 1.0 / 30.0;
      std::vector<Footprint> reserved = Reservations({});
      for (int32_t k = 0; k < Simulation().ObjectCount(); ++k) {
        const Agent& agent = *Object(k);
        Track& track = tracks_[agent.m_uObjectID];
        if (!track.searchPending || agent.m_boPathWanted || !Live(agent)) continue;
        track.searchPending = false;
        // The requests served in one frame (or in the order's own frame) run one after
        // another: a search saw the others' footprints of before the frame, on their
        // requested targets, or of after their own serve.
        std::vector<Footprint> either = reserved;
        for (const std::vector<Footprint>* list : {&lastReserved_, &queued}) {
          for (const Footprint& f : *list) {
            if (f.id != agent.m_uObjectID) either.push_back(f);
          }
        }
        track.atSearch = ReachableWith(TerrainNibbles(), either, agent, false, agent.m_movement.currentCell, track.target);
      }
      lastReserved_ = std::move(reserved);
      for (const Agent*& agent : live) {
        if (agent && agent->m_nState == kAgentRemoved) {
          Fail("removal", "unit " + std::to_string(agent->m_uObjectID) + " (size " + std::to_string(agent->m_nAgentSize) +
                              ") removed without an edit");
          agent = nullptr;
        }
      }
      if (now_ >= nextCheck_) {
        nextCheck_ = now_ + kCheckEvery;
        CheckUnits();
      }
    }
  }

  void Play(double seconds) {
    random_.seed(GetParam().seed);
    qv::SeedRand15(GetParam().seed);
    for (int32_t i = 0; i < Simulation().ObjectCount(); ++i) {
      const Agent& agent = *Object(i);
      tracks_[agent.m_uObjectID].target = agent.m_nTargetTile;
      tracks_[agent.m_uObjectID].collisionOff = !Simulation().CollisionDetect();
    }
    CheckMarks();
    while (now_ < seconds) {
      const int pick = Rand(0, 99);
      if (pick < 40) {
        Order();
      } else if (pick < 50) {
        Place();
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
      }
      if (HasFatalFailure()) return;
      CheckMarks();
      Run(Rand(3, 45) / 20.0);
    }
    // The last orders finish.
    Step("quiet");
    Run(40.0);
    std::printf("seed %u %s: %.0f s, %d orders, %d objects;", GetParam().seed, GetParam().scenario, now_, orders_,
                Simulation().ObjectCount());
    for (const auto& [check, count] : counts_) std::printf(" %s %d", check.c_str(), count);
    std::printf("\n");
  }

  int32_t rows_ = 0;
  int32_t columns_ = 0;
  std::mt19937 random_;
  double now_ = 0.0;
  double nextCheck_ = kCheckEvery;
  int orders_ = 0;
  std::map<uint32_t, Track> tracks_;
  std::map<uint32_t, int32_t> orderFrom_;
  std::vector<Footprint> lastReserved_;  // the reservations after the latest frame of Run
  std::map<std::string, int> counts_;
  std::set<std::string> sharedReported_;
  std::deque<std::string> steps_;
};

TEST_P(RandomisedSessionTest, UnitsFollowOrdersAndLeaveOnlyWhenCovered) { Play(EnvSeconds()); }

INSTANTIATE_TEST_SUITE_P(Seeds, RandomisedSessionTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<SessionCase>& info) {
                           std::string name = info.param.scenario;
                           name = name.substr(0, name.find('.'));
                           return name + "_" + std::to_string(info.param.seed);
                         });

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
