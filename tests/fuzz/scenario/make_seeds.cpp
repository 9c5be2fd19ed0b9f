// Writes the small seed scenarios of the whole-scenario fuzz target into the
// directory given (the shipped scenario is a seed too, taken from assets/).
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <utility>
#include <vector>

#include "foundation/datatree/data_tree.h"
#include "tests/app/level_test_support.h"

int main(int argc, char** argv) {
  if (argc != 2 || chdir(argv[1]) != 0) {
    std::fprintf(stderr, "usage: make_scenario_seeds <corpus directory>\n");
    return 2;
  }
  using Fill = std::function<void(DemoLevel&)>;
  const std::vector<std::pair<const char*, Fill>> levels = {
      {"empty_level", [](DemoLevel&) {}},
      {"sample", [](DemoLevel& level) { qv::level_test::FillSampleLevel(level); }},
      {"sample_without_script",
       [](DemoLevel& level) {
         qv::level_test::FillSampleLevel(level);
         level.GetCinematicData().Clear();
       }},
      {"sample_without_agents",
       [](DemoLevel& level) {
         qv::level_test::FillSampleLevel(level);
         level.GetCinematicData().Clear();
         level.GetSimulationManager().Reset();
       }},
  };
  int failures = 0;
  for (const auto& [name, fill] : levels) {
    DemoLevel level;
    fill(level);
    level.SetFileName(name);
    if (!level.Save()) {
      std::fprintf(stderr, "cannot write %s\n", name);
      ++failures;
    }
  }
  // The sample with its texture list damaged (a table record pointing
  // outside the file): the list fails to read.
  {
    std::ifstream in("sample", std::ios::binary);
    const std::vector<uint8_t> sample((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::vector<uint8_t> damaged = qv::test::WithDamagedTable(sample, "\\TextureData\\TextureList");
    if (damaged.empty()) ++failures;
    std::ofstream("damaged_texture_list", std::ios::binary)
        .write(reinterpret_cast<const char*>(damaged.data()), static_cast<std::streamsize>(damaged.size()));
  }
  // A tree with none of the sections, and a file of another format.
  DataTree tree;
  std::vector<uint8_t> bytes;
  if (!qv::SaveDataTreeToBuffer(tree, bytes)) ++failures;
  std::ofstream("empty_tree", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::ofstream("not_a_scenario", std::ios::binary) << "This is a text file, not a scenario.\n";
  return failures == 0 ? 0 : 1;
}
