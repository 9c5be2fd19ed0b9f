#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/random.h"
#include "pathfinding/core/core_state.h"
#include "pathfinding/core/pathfinding_core.h"
#include "pathfinding/simulation/simulation_manager.h"

namespace simtest {

// Deterministic time and chance: the game clock is set by the test, every search takes
// searchSeconds, and the budget admits `requestsPerUpdate` requests (negative: all).
class FakeSources : public qv::SimulationSources {
 public:
  uint32_t now = 0;
  int requestsPerUpdate = -1;
  double searchSeconds = 0.001;
  int fixedRand = -1;  // >= 0: every draw returns it
  int budgetChecks = 0;

  uint32_t FrameMilliseconds() override { return now; }
  void StartBudget() override { budgetChecks = 0; }
  double BudgetElapsedSeconds() override {
    const int check = budgetChecks++;
    return requestsPerUpdate >= 0 && check >= requestsPerUpdate ? 1.0 : 0.0;
  }
  void StartSearchTimer() override {}
  double SearchElapsedSeconds() override { return searchSeconds; }
  int Rand15() override { return fixedRand >= 0 ? fixedRand : qv::Rand15(); }
};

// Records the overlays asked for.
class RecordingOverlays : public qv::TileOverlayTarget {
 public:
  struct Call {
    std::string kind;
    int32_t tile = 0;  // centre tile, or the first listed tile
    int32_t count = 0;  // radius, or the listed count
    uint32_t mask = 0;
    uint32_t colour = 0;
  };
  std::vector<Call> calls;

  void AddTileListOverlay(const int32_t* tiles, int32_t count, uint32_t colour) override {
    calls.push_back({"list", count > 0 ? tiles[0] : -1, count, 0, colour});
  }
  void AddMaskedTileOverlay(const uint32_t*, int32_t centreTile, int32_t radius, uint32_t mask,
                            uint32_t colour) override {
    calls.push_back({"masked", centreTile, radius, mask, colour});
  }
  void ClearTileOverlays() override { calls.push_back({"clear", 0, 0, 0, 0}); }
  int NextTileOverlay() override {
    calls.push_back({"next", 0, 0, 0, 0});
    return 1;
  }
};

// A manager over an open map, with the process-wide core, id counter and random source
// reset around each test.
class SimulationFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    qv::ResetPathfindingCore();
    qv::ResetAgentIdCounter(1);
    qv::SeedRand15(12345);
    manager = std::make_unique<SimulationManager>();
    manager->SetSources(&sources);
  }
  void TearDown() override {
    manager.reset();
    qv::ResetPathfindingCore();
  }

  void MakeMap(int32_t rows, int32_t columns, const std::vector<uint32_t>& cells = {}) {
    rows_ = rows;
    columns_ = columns;
    terrain_ = cells.empty() ? std::vector<uint32_t>(static_cast<size_t>(rows * columns), 0u) : cells;
    ASSERT_TRUE(manager->SetMap(rows, columns, terrain_.data(), CountedPtr<qv::TileOverlayTarget>()));
  }

  int32_t Tile(int32_t row, int32_t column) const { return row * columns_ + column; }
  uint32_t Cell(int32_t tile) const { return manager->Map()->cells[tile]; }

  // A unit as the placement tools make it: standing on the tile, occupying and reserving it.
  Agent* Place(int32_t row, int32_t column, int32_t size = 1, float velocity = 1.0f) {
    Agent* agent = manager->CreateAgent();
    agent->m_nAgentSize = size;
    agent->m_fAgentVelocity = velocity;
    agent->PlaceAtTile(manager->Map(), Tile(row, column));
    agent->ReserveTile(agent->m_nTargetTile);
    agent->OccupyTile(agent->m_nTargetTile);
    return agent;
  }

  // The regions every unit's searches want, made as the frames after a load or an edit make
  // them in the program.
  void ReadyRegions() {
    manager->WantRegions();
    while (!manager->Regions().Step(INT64_MAX)) {
    }
  }

  static void Move(Command& command, std::initializer_list<Agent*> sources, int32_t tile) {
    command.m_command = kCommandMove;
    command.m_boTileIDValid = true;
    command.m_uTileIDTarget = tile;
    for (Agent* agent : sources) command.AddSource(agent);
  }

  void Execute(std::initializer_list<Agent*> sources, int32_t tile) {
    Command command;
    Move(command, sources, tile);
    manager->ExecuteCommand(command);
  }

  // Updates in fixed steps until every listed agent is idle or the frame cap is reached;
  // returns the number of frames run.
  int RunUntilIdle(const std::vector<Agent*>& agents, uint32_t step, int maxFrames) {
    for (int frame = 0; frame < maxFrames; ++frame) {
      bool allIdle = true;
      for (Agent* agent : agents) allIdle = allIdle && agent->m_nState == kAgentIdle && !agent->m_boPathWanted;
      if (allIdle && manager->RequestQueue().Count() == 0) return frame;
      sources.now += step;
      manager->Update(sources.now);
    }
    return maxFrames;
  }

  FakeSources sources;
  std::unique_ptr<SimulationManager> manager;
  int32_t rows_ = 0;
  int32_t columns_ = 0;
  std::vector<uint32_t> terrain_;
};

// Counts the cells the core's searches pop, in pops_.
class PopCountingFixture : public SimulationFixture {
 protected:
  void SetUp() override {
    SimulationFixture::SetUp();
    qv::core::CorePathFinder().SetPopObserver([](int32_t, void* pops) { ++*static_cast<int*>(pops); }, &pops_);
  }
  void TearDown() override {
    qv::core::CorePathFinder().SetPopObserver(nullptr, nullptr);
    SimulationFixture::TearDown();
  }

  int pops_ = 0;
};

}  // namespace simtest
