#include "app/maze_generator.h"

#include "app/terrain_operations.h"
#include "foundation/dyn_array.h"
#include "foundation/random.h"

void CarveMaze(uint32_t* cells, int32_t w, int32_t h) {
  if (w < 1 || h < 1) return;
  const int64_t count = int64_t{w} * h;
  const int64_t last = count - 1;
  int64_t remaining = count - 1;
  int64_t current = 0;
  // Forward steps since the last carve: on zeroed cells a carve comes within one lap; more
  // means the cells were not zeroed and nothing is left to carve.
  int64_t idle = 0;
  // Direction i: neighbour offset, the bit opened in the current cell and in the neighbour.
  const int64_t offsets[4] = {-int64_t{w}, 1, int64_t{w}, -1};
  const uint32_t here[4] = {qv::kMazeNorth, qv::kMazeEast, qv::kMazeSouth, qv::kMazeWest};
  const uint32_t there[4] = {qv::kMazeSouth, qv::kMazeWest, qv::kMazeNorth, qv::kMazeEast};
  while (remaining > 0) {
    int candidates[4];
    int n = 0;
    if (current - w >= 0 && cells[current - w] == 0) candidates[n++] = 0;
    if (current != last && (current + 1) % w != 0 && cells[current + 1] == 0) candidates[n++] = 1;
    if (current + w <= last && cells[current + w] == 0) candidates[n++] = 2;
    if (current != 0 && current % w != 0 && cells[current - 1] == 0) candidates[n++] = 3;
    if (n > 0) {
      --remaining;
      const int d = candidates[static_cast<unsigned>(qv::Rand15()) % static_cast<unsigned>(n)];
      const int64_t next = current + offsets[d];
      cells[current] |= here[d];
      cells[next] |= there[d];
      current = next;
      idle = 0;
    } else {
      // Stuck: walk forward (wrapping) to the next visited cell; one of them borders the
      // cells still unvisited.
      do {
        current = current == last ? 0 : current + 1;
        if (++idle > 2 * count) return;
      } while (cells[current] == 0);
    }
  }
}

namespace qv {

void WriteMazeRow(GridData& grid, int32_t row, int32_t repeat, const char* text) {
  if (!grid.HasCells() || row < 0 || row >= grid.NumRow || !text) return;
  const uint32_t wall = static_cast<uint32_t>(grid.MaxHeight >> 5) & 0xffu;
  uint32_t* line = grid.Cells() + int64_t{row} * grid.NumCol;
  int32_t column = 0;
  for (const char* c = text; *c && column < grid.NumCol; ++c) {
    const uint32_t height = *c == ' ' ? 0u : wall;
    for (int32_t k = 0; k < repeat && column < grid.NumCol; ++k, ++column) {
      line[column] = (line[column] & ~0xffu) | height;
    }
  }
}

bool GenerateMaze(GridData& grid, int32_t scale) {
  if (!grid.HasCells() || scale < 1) return false;
  const int32_t w = (grid.NumCol / scale) / 2 - 1;
  const int32_t h = (grid.NumRow / scale) / 2 - 1;
  if (w < 1 || h < 1) return false;
  DynArray<uint32_t> cells;
  DynArray<char> line;
  cells.Reserve(static_cast<int>(int64_t{w} * h));  // w x h < NumCol x NumRow / 4
  line.Reserve(2 * w + 2);
  if (!cells.Data() || !line.Data()) return false;
  uint32_t* maze = cells.Data();

  CarveMaze(maze, w, h);
  SetAllHeights(grid, 0.0f);
  maze[0] |= kMazeNorth;
  maze[int64_t{w} * h - 1] |= kMazeSouth;

  char* text = line.Data();
  int32_t gridRow = 0;
  auto emit = [&]() {
    for (int32_t k = 0; k < scale; ++k) WriteMazeRow(grid, gridRow + k, scale, text);
    gridRow += scale;
  };
  // "+" and the passage (" ") or wall ("-") on one side of every cell, then a closing "+".
  auto borderLine = [&](int32_t y, uint32_t bit) {
    int32_t i = 0;
    for (int32_t x = 0; x < w; ++x) {
      text[i++] = '+';
      text[i++] = (maze[int64_t{y} * w + x] & bit) ? ' ' : '-';
    }
    text[i++] = '+';
    text[i] = '\0';
  };

  borderLine(0, kMazeNorth);
  emit();
  for (int32_t y = 0; y < h; ++y) {
    int32_t i = 0;
    for (int32_t x = 0; x < w; ++x) {
      text[i++] = (maze[int64_t{y} * w + x] & kMazeWest) ? ' ' : '|';
      text[i++] = ' ';
    }
    text[i++] = '|';
    text[i] = '\0';
    emit();
    borderLine(y, kMazeSouth);
    emit();
  }
  return true;
}

}  // namespace qv
