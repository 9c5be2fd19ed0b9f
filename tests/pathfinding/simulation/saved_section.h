#pragma once
// The manager's section of a scenario file written key by key, as an earlier version (or a
// hand) may have written it, and the bytes a tree saves to.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "foundation/datatree/data_tree.h"
#include "foundation/shared_string.h"

namespace simtest {

inline std::vector<uint8_t> Bytes(DataTree& tree) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(qv::SaveDataTreeToBuffer(tree, bytes));
  return bytes;
}

struct SectionBuilder {
  DataTree tree;
  int count = 0;
  // An object of that id, footprint size and obstruction mask saved at tile; velocity 0 is
  // a building.
  void Add(double id, double tile, int32_t size = 1, double velocity = 1.0, double mask = 2952790016.0) {
    SharedString prefix;
    prefix.Format("\\SimulationManager\\ObjectList\\{%d}\\", count++);
    tree.SetNumber(prefix + "m_uObjectID", id);
    tree.SetNumber(prefix + "m_nAgentSize", size);
    tree.SetNumber(prefix + "m_uAgentObstructedTestMask", mask);
    tree.SetNumber(prefix + "m_uAgentReservedMask", velocity == 0.0 ? 2684354560.0 : 2147483648.0);
    tree.SetNumber(prefix + "m_fAgentVelocity", velocity);
    tree.SetNumber(prefix + "GetTileIDTarget", tile);
  }
  std::vector<uint8_t> Finish() {
    tree.SetNumber("\\SimulationManager\\ObjectList\\Version", 1);
    tree.SetNumber("\\SimulationManager\\ObjectList\\ObjectCount", count);
    return Bytes(tree);
  }
};

}  // namespace simtest
