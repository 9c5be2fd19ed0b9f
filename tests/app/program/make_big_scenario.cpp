// Writes a copy of a scenario with a larger map, for the whole-program tests of big maps:
//
//   make_big_scenario SOURCE SIZE TARGET
//
// TARGET holds everything SOURCE holds, except that its grid is SIZE x SIZE cells: SOURCE's
// grid repeated across it (its objects stay where they were, in the first copy). Run in the
// folder the scenario will be loaded from, so that the effects it names are found there.
// A SOURCE of "-" writes a file that holds only the grid, its cells a hole in the file: made
// at once, whatever its size, and taking no disk.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/scenario/level.h"
#include "app/scenario/scenario_files.h"
#include "foundation/datatree/data_tree_reader.h"
#include "foundation/message_ring.h"
#include "tests/app/grid_only_file.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_big_scenario SOURCE SIZE TARGET\n");
    return 2;
  }
  const long size = std::strtol(argv[2], nullptr, 10);
  if (size < 1 || size > 32767) {
    std::fprintf(stderr, "make_big_scenario: SIZE must be 1 to 32767\n");
    return 2;
  }
  if (std::string(argv[1]) == "-") {
    const int32_t n = static_cast<int32_t>(size);
    if (qv::test::WriteGridOnlyScenario(argv[3], n, n)) return 0;
    std::fprintf(stderr, "make_big_scenario: cannot write %s\n", argv[3]);
    return 1;
  }
  DataTreeReaderRef reader;
  if (!OpenScenarioFile(reader, SharedString(argv[1]))) {
    std::fprintf(stderr, "make_big_scenario: cannot open %s\n", argv[1]);
    return 1;
  }
  DemoLevel level;
  level.Load(*reader, SharedString(argv[1]));
  const GridData& source = level.GetGridData();
  if (!source.HasCells()) {
    std::fprintf(stderr, "make_big_scenario: %s has no grid\n", argv[1]);
    return 1;
  }
  const int32_t n = static_cast<int32_t>(size);
  std::vector<uint32_t> cells(static_cast<size_t>(n) * n);
  for (int32_t row = 0; row < n; ++row) {
    const uint32_t* from = source.Cells() + static_cast<size_t>(row % source.NumRow) * source.NumCol;
    for (int32_t col = 0; col < n; ++col) cells[static_cast<size_t>(row) * n + col] = from[col % source.NumCol];
  }
  if (!level.GetGridData().SetCells(n, n, cells.data())) {
    std::fprintf(stderr, "make_big_scenario: no memory for %d x %d cells\n", n, n);
    return 1;
  }
  level.SetFileName(SharedString(argv[3]));
  if (!level.Save()) {
    std::fprintf(stderr, "make_big_scenario: saving %s failed: %s\n", argv[3],
                 MessageRing::Instance().JoinAndClear().CStr());
    return 1;
  }
  return 0;
}
