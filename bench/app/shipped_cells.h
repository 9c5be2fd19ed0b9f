#pragma once
// The shipped scenario's terrain for the benchmarks that run on it.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "app/scenario/level.h"
#include "foundation/datatree/data_tree_reader.h"

namespace qv::bench {

// The shipped scenario's cells with their rough flags derived, as the program binds them.
inline const std::vector<uint32_t>& ShippedCells(int32_t* rows, int32_t* columns) {
  static std::vector<uint32_t> cells;
  static int32_t r = 0, c = 0;
  if (cells.empty()) {
    std::string root = __FILE__;  // .../bench/app/this file
    for (int up = 0; up < 3; ++up) root = root.substr(0, root.rfind('/'));
    std::ifstream in(root + "/assets/QuorvelinDemo.QVLM", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string image = bytes.str();
    // The scenario names its textures by image file under assets/: without them no texture
    // counts as smooth ground and every cell would be rough.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::error_code ignored;
    std::filesystem::current_path(root + "/assets", ignored);
    DemoLevel level;
    DataTreeReader reader(image.data(), image.size());
    level.Load(reader, SharedString("QuorvelinDemo.QVLM"));
    std::filesystem::current_path(previous, ignored);
    level.UpdateRoughFlags(nullptr);
    const GridData& grid = level.GetGridData();
    if (grid.HasCells()) {
      r = grid.NumRow;
      c = grid.NumCol;
      cells.assign(grid.Cells(), grid.Cells() + grid.CellCount());
    }
  }
  *rows = r;
  *columns = c;
  return cells;
}

}  // namespace qv::bench
