#pragma once
// Reader of the grid benchmark set's maps and scenario files, for benchmarks only.
// Map: "type octile", "height H", "width W", "map", then H lines of W characters;
// '.', 'G' and 'S' are passable, everything else is an obstacle.
// Scenario: "version 1", then lines of bucket, map name, width, height, start x,
// start y, goal x, goal y, optimal length. Malformed input gives an error string.
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pathfinding/core/pathfinding_core.h"

namespace qv::bench {

struct GridProblem {
  int32_t bucket;
  int32_t start;  // cell index: y x width + x
  int32_t goal;
};

// Reads a map into a new Grid2D (obstacles 0x20000000, free cells 0); null with error set
// on failure.
inline Grid2D* ReadGridMap(const std::string& fileName, std::string* error) {
  std::ifstream in(fileName);
  if (!in) {
    *error = "cannot open " + fileName;
    return nullptr;
  }
  std::string word, type;
  int64_t height = -1, width = -1;
  while (in >> word) {
    if (word == "type") {
      in >> type;
    } else if (word == "height") {
      in >> height;
    } else if (word == "width") {
      in >> width;
    } else if (word == "map") {
      break;
    } else {
      *error = "unexpected header word in " + fileName;
      return nullptr;
    }
  }
  if (height < 1 || width < 1 || height > 16384 || width > 16384 || word != "map") {
    *error = "bad header in " + fileName;
    return nullptr;
  }
  Grid2D* map = CreateGrid2D(static_cast<int32_t>(height), static_cast<int32_t>(width));
  if (!map) {
    *error = "no memory for " + fileName;
    return nullptr;
  }
  std::string line;
  std::getline(in, line);  // rest of the "map" line
  for (int64_t row = 0; row < height; ++row) {
    if (!std::getline(in, line) || static_cast<int64_t>(line.size()) < width) {
      *error = "short map row in " + fileName;
      DestroyGrid2D(map);
      return nullptr;
    }
    for (int64_t column = 0; column < width; ++column) {
      const char c = line[static_cast<size_t>(column)];
      const bool passable = c == '.' || c == 'G' || c == 'S';
      map->cells[row * width + column] = passable ? 0u : 0x20000000u;
    }
  }
  return map;
}

// Reads the problems of a scenario file for a map of the given shape; lines whose
// coordinates fall outside the map are an error.
inline bool ReadScenario(const std::string& fileName, const Grid2D* map, std::vector<GridProblem>* problems,
                         std::string* error) {
  std::ifstream in(fileName);
  if (!in) {
    *error = "cannot open " + fileName;
    return false;
  }
  std::string line;
  if (!std::getline(in, line) || line.rfind("version", 0) != 0) {
    *error = "no version line in " + fileName;
    return false;
  }
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::istringstream fields(line);
    int64_t bucket, width, height, sx, sy, gx, gy;
    std::string name;
    double optimal;
    if (!(fields >> bucket >> name >> width >> height >> sx >> sy >> gx >> gy >> optimal)) {
      *error = "bad scenario line in " + fileName;
      return false;
    }
    if (width != map->columns || height != map->rows || sx < 0 || sy < 0 || gx < 0 || gy < 0 || sx >= width ||
        gx >= width || sy >= height || gy >= height) {
      *error = "scenario line outside the map in " + fileName;
      return false;
    }
    problems->push_back({static_cast<int32_t>(bucket), static_cast<int32_t>(sy * width + sx),
                         static_cast<int32_t>(gy * width + gx)});
  }
  return true;
}

}  // namespace qv::bench
