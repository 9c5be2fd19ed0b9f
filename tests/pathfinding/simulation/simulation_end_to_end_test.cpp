// A whole move order from command to arrival, deterministic: the game clock, the budget
// and the random source are the test's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <queue>
#include <set>
#include <vector>

#include "pathfinding/simulation/simulation_manager.h"
#include "tests/pathfinding/simulation/simulation_fixture.h"

namespace {

// The top bit marks a reservation; the search mask holds it together with the wall bit and
// 0x10000000, so a reserved cell blocks a search unless it lies in the searcher's own footprint.
constexpr uint32_t kReserved = 0x80000000u;
constexpr uint32_t kSearchMask = 0xb0000000u;
constexpr uint32_t kWall = 0x20000000u;
constexpr int32_t kSize = 64;
constexpr uint32_t kStartTime = 1000;

// A square of side size whose top-left cell is (row, column); Holds uses half-open ranges, so {18,
// 46, 2} holds rows 18-19 and columns 46-47.
struct Footprint {
  int32_t row, column, size;
  bool Holds(int32_t r, int32_t c) const { return r >= row && r < row + size && c >= column && c < column + size; }
};

// 64 x 64 with a wall down column 30 from row 0 to row 49: every path goes round its foot.
std::vector<uint32_t> WalledMap() {
  // Rows 50-63 of column 30 stay open, so the only way past the wall is round its foot.
  std::vector<uint32_t> cells(kSize * kSize, 0u);
  for (int32_t r = 0; r < 50; ++r) cells[static_cast<size_t>(r * kSize + 30)] = kWall;
  return cells;
}

// Cheapest cost over eight moves (1 and 1.4142) for a footprint of `size` whose cells
// may hold no bit of the search mask, the agent's own reservation aside.
double ReferenceCost(const uint32_t* cells, int32_t start, int32_t goal, int32_t size, const Footprint& own) {
  // A footprint anchored at (r, c) grows down and right, so it must end inside the map, and each
  // of its cells must be clear of the search mask, with the reservation bit ignored inside own so
  // the agent's target reservation does not block its own goal.
  auto free = [&](int32_t r, int32_t c) {
    if (r < 0 || c < 0 || r + size > kSize || c + size > kSize) return false;
    for (int32_t i = r; i < r + size; ++i) {
      for (int32_t j = c; j < c + size; ++j) {
        uint32_t bits = cells[i * kSize + j] & kSearchMask;
        if (own.Holds(i, j)) bits &= ~kReserved;
        if (bits) return false;
      }
    }
    return true;
  };
  // 1e30 stands for unreached; any real path cost is far smaller.
  std::vector<double> dist(kSize * kSize, 1e30);
  using Entry = std::pair<double, int32_t>;
  // std::greater turns the priority queue into a min-heap, so the cheapest open cell is popped
  // first.
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
  dist[static_cast<size_t>(start)] = 0.0;
  open.push({0.0, start});
  while (!open.empty()) {
    auto [d, cell] = open.top();
    open.pop();
    // Duplicates are pushed instead of decreasing keys; an entry dearer than the best known
    // distance is stale and skipped.
    if (d > dist[static_cast<size_t>(cell)]) continue;
    // With nonnegative costs the first pop of the goal carries its cheapest distance.
    if (cell == goal) return d;
    const int32_t r = cell / kSize;
    const int32_t c = cell % kSize;
    for (int32_t dr = -1; dr <= 1; ++dr) {
      for (int32_t dc = -1; dc <= 1; ++dc) {
        // Only the destination footprint is tested, for diagonal steps as well, and no
        // neighbouring cell is checked on the way.
        if ((dr == 0 && dc == 0) || !free(r + dr, c + dc)) continue;
        const double nd = d + (dr != 0 && dc != 0 ? 1.4142 : 1.0);
        const int32_t n = (r + dr) * kSize + c + dc;
        if (nd < dist[static_cast<size_t>(n)]) {
          dist[static_cast<size_t>(n)] = nd;
          open.push({nd, n});
        }
      }
    }
  }
  // -1 means the goal was never reached, which the later EXPECT_NEAR against a real cost then
  // reports.
  return -1.0;
}

// The time the walk of a path takes at a speed (cells per second x 1000): the sum of the
// step times, each truncated as the machine does.
uint32_t WalkMilliseconds(const IntArray& path, uint32_t speed) {
  // Each step is truncated on its own: at speed 2000 a straight step takes 500 ms and a diagonal
  // 1414000 / 2000 = 707 ms; at speed 3000 a diagonal gives 471, not 471.33.
  uint32_t total = 0;
  for (int32_t i = 0; i + 1 < path.count; ++i) {
    const int32_t dr = path.data[i + 1] / kSize - path.data[i] / kSize;
    const int32_t dc = path.data[i + 1] % kSize - path.data[i] % kSize;
    const uint32_t distance = (dr != 0 && dc != 0) ? 1414u : 1000u;
    total += distance * 1000u / speed;
  }
  return total;
}

// Feeds the eight bytes of value, lowest first, into an FNV-1a style hash with the 64-bit FNV
// prime.
uint64_t Fold(uint64_t hash, uint64_t value) {
  for (int i = 0; i < 8; ++i) {
    hash ^= (value >> (8 * i)) & 0xffu;
    hash *= 1099511628211ull;
  }
  return hash;
}

// Copies out the float's bit pattern so the trace tells apart positions that differ in any bit.
uint32_t Bits(float f) {
  uint32_t u = 0;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

// Starts from an empty agents list; Populate fills it and RunOrder reuses it, so the list always
// matches the current manager.
class SimulationEndToEndTest : public simtest::SimulationFixture {
 protected:
  // Sizes 1 (at velocity 2.0), 2, 4 and 6 on the west side, one order to the east side.
  void Populate() {
    MakeMap(kSize, kSize, WalledMap());
    // Each unit is anchored west of the wall at column 4, on rows far enough apart that the
    // footprints do not overlap; velocity defaults to 1.0.
    agents = {Place(4, 4, 1, 2.0f), Place(8, 4, 2), Place(14, 4, 4), Place(22, 4, 6)};
  }
  void Order() {
    Command command;
    // The sources are added in the agents' order, and the first source gets the tile itself, which
    // is why targets below line up with agents by index.
    Move(command, {}, Tile(20, 48));
    for (Agent* agent : agents) command.AddSource(agent);
    manager->ExecuteCommand(command);
  }
  // Folds the clock, each agent's state, cell, path index, exact position and reservation, and the
  // queue length, so any change in timing or order alters the hash.
  uint64_t Trace(uint64_t hash) const {
    hash = Fold(hash, sources.now);
    for (const Agent* a : agents) {
      hash = Fold(hash, static_cast<uint32_t>(a->m_nState));
      hash = Fold(hash, static_cast<uint32_t>(a->m_movement.currentCell));
      hash = Fold(hash, static_cast<uint32_t>(a->m_movement.nextIndex));
      // Row bits go in the high half and column bits in the low half, so both positions fold as
      // one 64-bit value.
      hash = Fold(hash, (uint64_t{Bits(a->m_movement.rowPosition)} << 32) | Bits(a->m_movement.columnPosition));
      hash = Fold(hash, static_cast<uint32_t>(a->ReservedTile()));
    }
    return Fold(hash, static_cast<uint32_t>(manager->RequestQueue().Count()));
  }
  // The whole order with a fixed step; the trace's hash.
  uint64_t RunOrder(uint32_t step) {
    Populate();
    Order();
    sources.now = kStartTime;
    manager->Update(sources.now);
    // The FNV 64-bit offset basis seeds the hash after the first frame, which serves every request
    // because requestsPerUpdate is negative.
    uint64_t hash = Trace(1469598103934665603ull);
    // The idle check comes before stepping, so a run that finishes early stops hashing; 4000
    // frames only cap a run that never finishes.
    for (int frame = 0; frame < 4000; ++frame) {
      bool idle = true;
      for (const Agent* a : agents) idle = idle && a->m_nState == kAgentIdle;
      if (idle) break;
      sources.now += step;
      manager->Update(sources.now);
      hash = Trace(hash);
    }
    return hash;
  }

  std::vector<Agent*> agents;
};

TEST_F(SimulationEndToEndTest, MoveOrderFromCommandToArrival) {
  Populate();
  Order();

  // Targets: the tile for the first source, then the first free lattice cells of ring 1
  // and ring 2 whose footprints do not overlap those already taken.
  const Footprint targets[] = {{20, 48, 1}, {18, 46, 2}, {18, 50, 4}, {22, 50, 6}};
  for (size_t i = 0; i < agents.size(); ++i) {
    EXPECT_EQ(agents[i]->m_nRequestedTarget, Tile(targets[i].row, targets[i].column)) << i;
    EXPECT_EQ(agents[i]->ReservedTile(), Tile(targets[i].row, targets[i].column)) << i;
    EXPECT_TRUE(agents[i]->m_boPathWanted);
  }
  // Reservation bits exactly on the four footprints, nowhere else.
  for (int32_t r = 0; r < kSize; ++r) {
    for (int32_t c = 0; c < kSize; ++c) {
      bool inside = false;
      for (const Footprint& f : targets) inside = inside || f.Holds(r, c);
      EXPECT_EQ((Cell(Tile(r, c)) & kReserved) != 0, inside) << r << "," << c;
    }
  }

  // With requestsPerUpdate negative the budget never runs out, so this single update serves all
  // four requests.
  sources.now = kStartTime;
  manager->Update(sources.now);
  std::vector<uint32_t> arrival(agents.size(), 0);
  for (size_t i = 0; i < agents.size(); ++i) {
    const Agent* agent = agents[i];
    ASSERT_EQ(agent->m_nState, kAgentMoving) << i;
    const IntArray& path = agent->m_movement.path;
    ASSERT_GE(path.count, 2) << i;
    EXPECT_EQ(path.data[path.count - 1], Tile(targets[i].row, targets[i].column));
    double cost = 0.0;
    for (int32_t k = 0; k < path.count; ++k) {
      const int32_t r = path.data[k] / kSize;
      const int32_t c = path.data[k] % kSize;
      // Every footprint along the way is inside the map and clear of the search mask.
      ASSERT_TRUE(r + targets[i].size <= kSize && c + targets[i].size <= kSize) << i << " " << k;
      for (int32_t y = r; y < r + targets[i].size; ++y) {
        for (int32_t x = c; x < c + targets[i].size; ++x) {
          uint32_t bits = Cell(Tile(y, x)) & kSearchMask;
          // The reservation bits on the agent's own target footprint are masked out, in the same
          // way as in ReferenceCost.
          if (targets[i].Holds(y, x)) bits &= ~kReserved;
          ASSERT_EQ(bits, 0u) << "agent " << i << " step " << k << " cell " << y << "," << x;
        }
      }
      if (k == 0) continue;
      // King-connected: one step to one of the eight neighbours.
      const int32_t dr = std::abs(r - path.data[k - 1] / kSize);
      const int32_t dc = std::abs(c - path.data[k - 1] % kSize);
      ASSERT_TRUE(dr <= 1 && dc <= 1 && dr + dc > 0) << i << " " << k;
      // The step weights match ReferenceCost exactly, so a shortest path agrees with the reference
      // to within 1e-3.
      cost += (dr && dc) ? 1.4142 : 1.0;
    }
    const double reference =
        ReferenceCost(manager->Map()->cells, path.data[0], path.data[path.count - 1], targets[i].size, targets[i]);
    EXPECT_NEAR(cost, reference, 1e-3) << i;
    // Velocity 2.0 gives speed 2000, the unit WalkMilliseconds expects.
    const uint32_t speed = static_cast<uint32_t>(agent->m_fAgentVelocity * 1000.0f);
    arrival[i] = kStartTime + WalkMilliseconds(path, speed);
  }
  EXPECT_EQ(manager->Statistics().bands[3].nodesInPath.weight + manager->Statistics().bands[2].nodesInPath.weight +
                manager->Statistics().bands[1].nodesInPath.weight + manager->Statistics().bands[0].nodesInPath.weight,
            4.0 + 4.0);

  // Walk in fixed steps; each agent turns idle in the first frame at or past its time.
  const uint32_t step = 40;
  std::vector<uint32_t> idleAt(agents.size(), 0);
  for (int frame = 0; frame < 4000; ++frame) {
    sources.now += step;
    manager->Update(sources.now);
    bool all = true;
    for (size_t i = 0; i < agents.size(); ++i) {
      if (agents[i]->m_nState == kAgentIdle && idleAt[i] == 0) idleAt[i] = sources.now;
      all = all && idleAt[i] != 0;
    }
    if (all) break;
  }
  for (size_t i = 0; i < agents.size(); ++i) {
    // The walk's end is rounded up to the next frame: a walk of 1707 ms with step 40 gives (1707 +
    // 39) / 40 = 43 frames, so idle at 1000 + 1720 = 2720.
    const uint32_t expected = kStartTime + ((arrival[i] - kStartTime + step - 1) / step) * step;
    EXPECT_EQ(idleAt[i], expected) << "agent " << i << " walk ends at " << arrival[i];
    const Agent* agent = agents[i];
    const int32_t target = Tile(targets[i].row, targets[i].column);
    EXPECT_EQ(agent->m_nState, kAgentIdle);
    EXPECT_EQ(agent->m_movement.currentCell, target);
    // Exact float equality: the agent must stand exactly on its target's row and column.
    EXPECT_EQ(agent->m_movement.rowPosition, static_cast<float>(targets[i].row));
    EXPECT_EQ(agent->m_movement.columnPosition, static_cast<float>(targets[i].column));
    EXPECT_EQ(agent->m_nTargetTile, target);
    EXPECT_EQ(agent->ReservedTile(), target);
  }
  // The fast small agent arrives first even with the longest way round.
  EXPECT_LT(idleAt[0], idleAt[1]);
}

// TearDown and SetUp reset the core, the id counter and the random seed, so the second run starts
// from the same state as the first.
TEST_F(SimulationEndToEndTest, TraceIsTheSameOnTwoRuns) {
  const uint64_t first = RunOrder(40);
  for (const Agent* a : agents) EXPECT_EQ(a->m_nState, kAgentIdle);
  TearDown();
  SetUp();
  const uint64_t second = RunOrder(40);
  EXPECT_EQ(first, second);
  TearDown();
  SetUp();
  // Step 50 samples other instants and changes the clock values folded in, so an equal hash would
  // mean the trace ignores the frames.
  EXPECT_NE(RunOrder(50), first);  // the trace does see the frames
}

// FakeSources reports no time spent on the first budget check and a full second on the second, so
// each update serves exactly one request.
TEST_F(SimulationEndToEndTest, OneRequestPerFrameIsServedInPriorityOrder) {
  Populate();
  sources.requestsPerUpdate = 1;
  Order();
  std::vector<const Agent*> served;
  sources.now = kStartTime;
  // Eight frames leave room for the four requests; newly must be 1 in each frame, even when a
  // frame serves none.
  for (int frame = 0; frame < 8 && served.size() < agents.size(); ++frame) {
    manager->Update(sources.now);
    int newly = 0;
    for (const Agent* a : agents) {
      if (!a->m_boPathWanted && std::find(served.begin(), served.end(), a) == served.end()) {
        served.push_back(a);
        ++newly;
      }
    }
    EXPECT_EQ(newly, 1) << "frame " << frame;
    sources.now += 40;
  }
  ASSERT_EQ(served.size(), agents.size());
  // Serving order must never rise in m_uRequestPriority; equal priorities may come in any order.
  for (size_t i = 1; i < served.size(); ++i) {
    EXPECT_GE(served[i - 1]->m_uRequestPriority, served[i]->m_uRequestPriority) << i;
  }
  // RunUntilIdle returns the frames it ran, so a value under the cap means every agent went idle
  // with the queue empty.
  EXPECT_LT(RunUntilIdle(agents, 40, 4000), 4000);
  for (const Agent* a : agents) EXPECT_EQ(a->m_movement.currentCell, a->m_nRequestedTarget);
}

// Two size-1 agents start on row 10 and are sent to each other's start tiles, so their straight
// paths meet head on.
TEST_F(SimulationEndToEndTest, CrossingAgentsWithCollisionDetectionWaitReplanAndArrive) {
  MakeMap(32, 32);
  manager->SetCollisionDetect(true);
  Agent* west = Place(10, 4);
  Agent* east = Place(10, 20);
  Execute({west}, Tile(10, 20));
  Execute({east}, Tile(10, 4));
  ASSERT_EQ(west->m_nRequestedTarget, Tile(10, 20));
  ASSERT_EQ(east->m_nRequestedTarget, Tile(10, 4));
  bool waited = false;
  bool replanned = false;
  sources.now = kStartTime;
  int frame = 0;
  for (; frame < 3000; ++frame) {
    // The queued state is taken before the update, so replanned records only an update that turns
    // a queued replan into movement.
    const bool queuedBefore = west->m_nState == kAgentReplanQueued || east->m_nState == kAgentReplanQueued;
    sources.now += 50;
    manager->Update(sources.now);
    for (const Agent* a : {west, east}) waited = waited || a->m_nState == kAgentBlocked;
    replanned = replanned || (queuedBefore && (west->m_nState == kAgentMoving || east->m_nState == kAgentMoving));
    if (frame > 0 && west->m_nState == kAgentIdle && east->m_nState == kAgentIdle) break;
  }
  EXPECT_TRUE(waited);
  EXPECT_TRUE(replanned);
  ASSERT_LT(frame, 3000);
  EXPECT_EQ(west->m_movement.currentCell, Tile(10, 20));
  EXPECT_EQ(east->m_movement.currentCell, Tile(10, 4));
  // At rest on its target each agent's cell carries bit 0x40000000, a bit outside the search mask.
  EXPECT_EQ(Cell(Tile(10, 20)) & 0x40000000u, 0x40000000u);
  EXPECT_EQ(Cell(Tile(10, 4)) & 0x40000000u, 0x40000000u);
}

}  // namespace
