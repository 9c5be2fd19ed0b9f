#pragma once
// The one check of the simulation map's marks, for the pathfinding tests and the
// application's: every cell is the terrain's cell plus the marks of the objects on the map
// (the one cell each holds, with 0x40000000, and each reserved footprint, with its reserved
// mask), the manager's counts are exactly those marks, no mark was ever taken that was not
// there, and every reserved footprint lies on the map. An object off the map (removed, or not
// placed by its load) holds and reserves nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pathfinding/core/pathfinding_core.h"
#include "pathfinding/simulation/agent.h"
#include "pathfinding/simulation/footprint.h"
#include "pathfinding/simulation/object_marks.h"
#include "pathfinding/simulation/simulation_manager.h"

namespace qv::test {

// terrain: the map's cells without marks (rows x columns of the map).
inline ::testing::AssertionResult MapIsTerrainPlusMarks(const Grid2D& map, const uint32_t* terrain,
                                                        const SimulationManager& objects) {
  const int32_t cellCount = map.rows * map.columns;
  std::vector<uint32_t> expected(terrain, terrain + cellCount);
  // Marks per cell of each counted kind: reservation, occupation, obstruction.
  const uint32_t kinds[3] = {ObjectMarks::kReservation, ObjectMarks::kOccupation, ObjectMarks::kObstruction};
  std::vector<uint32_t> counts[3];
  for (auto& kind : counts) kind.assign(static_cast<size_t>(cellCount), 0u);
  auto count = [&](int32_t cell, uint32_t bits) {
    for (int k = 0; k < 3; ++k) {
      if (bits & kinds[k]) ++counts[k][static_cast<size_t>(cell)];
    }
  };
  std::string faults;
  int reported = 0;
  auto report = [&](const std::string& text) {
    if (reported++ < 6) faults += "\n  " + text;
  };
  auto at = [&](int32_t cell) {
    return "(" + std::to_string(cell / map.columns) + ", " + std::to_string(cell % map.columns) + ")";
  };
  for (int32_t i = 0; i < objects.ObjectCount(); ++i) {
    const Agent& agent = *objects.Object(i);
    const std::string name = "object " + std::to_string(agent.m_uObjectID) + " (size " + std::to_string(agent.m_nAgentSize) + ")";
    if (agent.m_nState == kAgentRemoved || agent.m_boNotPlaced) {
      if (agent.HoldsCell() || agent.ReservedTile() >= 0) report(name + " is off the map but keeps marks");
      continue;
    }
    if (agent.HoldsCell()) {
      const int32_t cell = agent.HeldCell();
      if (cell < 0 || cell >= cellCount) {
        report(name + " holds cell " + std::to_string(cell) + ", off the map");
      } else {
        expected[static_cast<size_t>(cell)] |= kAgentOccupyBit;
        count(cell, kAgentOccupyBit);
      }
      if (cell != agent.m_movement.currentCell) {
        report(name + " holds " + at(cell) + " but stands on " + at(agent.m_movement.currentCell));
      }
    }
    const int32_t tile = agent.ReservedTile();
    if (tile < 0) continue;
    const Footprint reserved{tile, agent.m_nAgentSize};
    if (!reserved.OnMap(map.rows, map.columns)) {
      // A footprint that runs off the map leaves marks nothing clears.
      report(name + " reserves a footprint at " + at(tile) + " that runs off the map");
      continue;
    }
    reserved.ForEachCell(map.rows, map.columns, [&](int32_t cell) {
      expected[static_cast<size_t>(cell)] |= agent.m_uAgentReservedMask;
      count(cell, agent.m_uAgentReservedMask);
    });
  }
  const ObjectMarks& marks = objects.Marks();
  if (marks.Faults() != 0) report(std::to_string(marks.Faults()) + " marks were taken that were not there");
  for (int k = 0; k < 3; ++k) {
    for (int32_t i = 0; i < cellCount; ++i) {
      const uint32_t counted = marks.Count(i, kinds[k]);
      if (counted == counts[k][static_cast<size_t>(i)]) continue;
      char text[112];
      std::snprintf(text, sizeof text, "cell %s counts %u marks of %08x, the objects make %u", at(i).c_str(), counted,
                    kinds[k], counts[k][static_cast<size_t>(i)]);
      report(text);
    }
  }
  int wrong = 0;
  for (int32_t i = 0; i < cellCount; ++i) {
    if (map.cells[i] == expected[static_cast<size_t>(i)]) continue;
    ++wrong;
    char text[96];
    std::snprintf(text, sizeof text, "cell %s holds %08x, expected %08x", at(i).c_str(), map.cells[i],
                  expected[static_cast<size_t>(i)]);
    report(text);
  }
  if (reported == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << reported << " faults (" << wrong
                                       << " cells differ from the terrain plus the marks):" << faults;
}

}  // namespace qv::test
