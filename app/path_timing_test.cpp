// The path timing test: every source of every recorded move is searched to
// the move's tile, twice, and each search becomes one line of a CSV file.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "app/cinematic_data.h"
#include "foundation/file_base.h"
#include "foundation/hi_res_timer.h"
#include "foundation/message_ring.h"
#include "pathfinding/core/pathfinding_core.h"
#include "pathfinding/simulation/simulation_manager.h"

namespace {

constexpr int32_t kTimingFileLimit = 1000;
constexpr uint32_t kTimingFileBuffer = 4096;
const char* const kTimingHeader = "AgentSize, DirectDistance, PathFailed, InitialVectorSize, PathLength, PathTime";
constexpr uint32_t kKeepAllButReservation = 0x7fffffffu;

int32_t g_timingFileNumber = 0;

// Creates "<prefix>PathTiming<nnn>.csv" exclusively at the first number,
// from the process-wide counter up, where no entry of any kind stands (a
// write-only file, a link, dangling or not, a directory all take their
// number); the counter keeps the number used. Nothing existing is ever
// opened or truncated. False when every number below 1000 is taken or the
// file cannot be made for another reason.
bool CreateTimingFile(const SharedString& prefix, FileRef& file) {
  while (g_timingFileNumber < kTimingFileLimit) {
    SharedString name;
    name.Format("%sPathTiming%03d.csv", prefix.CStr(), static_cast<int>(g_timingFileNumber));
    if (file.CreateNew(name, 0, FileRef::kAccessWrite, FileRef::kShareNone, kTimingFileBuffer)) return true;
    if (file.GetErrorCode() != FileRef::kErrorNameTaken) return false;
    ++g_timingFileNumber;
  }
  return false;
}

// Straight-line distance in cells between two cells of a map with `columns`
// columns, in single precision.
float CellDistance(int32_t a, int32_t b, int32_t columns) {
  const int64_t dr = int64_t{a / columns} - b / columns;
  const int64_t dc = int64_t{a % columns} - b % columns;
  return std::sqrt(static_cast<float>(dr * dr + dc * dc));
}

class TimingFile {
 public:
  explicit TimingFile(FileRef file) : m_file(std::move(file)) {}

  void Row(int32_t size, float distance, bool failed, int32_t capacityBefore, int32_t pathLength, double seconds) {
    SharedString line;
    line.Format("%d, %f, %d, %d, %d, %f", static_cast<int>(size), static_cast<double>(distance), failed ? 1 : 0,
                static_cast<int>(capacityBefore), static_cast<int>(pathLength), seconds);
    m_file.WriteLine(line);
  }

 private:
  FileRef m_file;
};

struct TimedSearch {
  bool found = false;
  int32_t capacityBefore = 0;
  double seconds = 0.0;
};

TimedSearch TimedFindPath(int32_t size, uint32_t mask, int32_t start, int32_t target, IntArray* path) {
  TimedSearch search;
  search.capacityBefore = path->capacity;
  HiResTimer timer;
  timer.Start();
  search.found = FindPath(size, mask, start, target, path) != 0;
  search.seconds = timer.ElapsedSeconds();
  return search;
}

// One source of a move: the timed searches and their rows, on the map bound to
// the core. The reservation bit is cleared under the source and at the
// destination so that neither blocks its own search.
void TimeSource(TimingFile& file, const Agent& agent, int32_t tile, int32_t columns) {
  const int32_t size = agent.m_nAgentSize;
  const uint32_t footprint = static_cast<uint32_t>(size);
  const uint32_t mask = agent.m_uAgentObstructedTestMask;
  const int32_t start = agent.m_movement.currentCell;
  int32_t destination = tile;
  float distance = CellDistance(start, destination, columns);

  IntArray* path = CreateIntArray(0);
  if (!path) return;
  VacateFootprint(start, footprint, kKeepAllButReservation, agent.m_uObjectID);

  TimedSearch search = TimedFindPath(size, mask, start, destination, path);
  bool found = search.found;
  if (!found) {
    file.Row(size, distance, true, search.capacityBefore, path->count, search.seconds);
    if (path->count > 0) {
      // The best cell the search reached becomes the destination.
      destination = path->data[path->count - 1];
      distance = CellDistance(start, destination, columns);
      search = TimedFindPath(size, mask, start, destination, path);
      found = search.found;
    }
  }

  if (found) {
    OccupyFootprint(destination, footprint, kAgentReservationBit, agent.m_uObjectID);
    file.Row(size, distance, false, search.capacityBefore, path->count, search.seconds);
    VacateFootprint(destination, footprint, kKeepAllButReservation, agent.m_uObjectID);

    // The same search with the path array as it has grown.
    const TimedSearch repeat = TimedFindPath(size, mask, start, destination, path);
    file.Row(size, distance, !repeat.found, repeat.capacityBefore, path->count, repeat.seconds);
  }

  VacateFootprint(destination, footprint, kKeepAllButReservation, agent.m_uObjectID);
  DestroyIntArray(path);
}

}  // namespace

namespace qv {

int32_t TimingFileNumber() { return g_timingFileNumber; }

void SetTimingFileNumber(int32_t number) { g_timingFileNumber = number; }

}  // namespace qv

void CinematicData::RunTimingTest(const SharedString& prefix, SimulationManager& simulation) {
  FileRef file;
  if (!CreateTimingFile(prefix, file)) {
    MessageRing::Instance().Push("Couldn't open timing file", MessageRing::kCodeWarning);
    return;
  }
  file.WriteLine(kTimingHeader);
  TimingFile timing(std::move(file));

  // The searches run on a copy of the live map, which takes the reservation bits they clear
  // and set: the live map, with its objects' marks and whatever the terrain holds, stays as
  // it is, and is bound again afterwards.
  Grid2D* live = simulation.Map();
  if (!live) return;
  Grid2D* copy = CreateGrid2D(live->rows, live->columns);
  if (!copy) return;
  std::memcpy(copy->cells, live->cells,
              static_cast<size_t>(live->rows) * static_cast<size_t>(live->columns) * sizeof(uint32_t));
  for (int i = 0; i < m_Commands.Count(); ++i) {
    const Command* command = m_Commands[i];
    // Binding also puts both search limits to rows x columns + 1; they stay so.
    if (!SetMap(copy)) break;
    if (!command || command->m_command != kCommandMove || !command->m_boTileIDValid) continue;
    for (int s = 0; s < command->m_sources.Count(); ++s) {
      const Agent* agent = command->m_sources.At(s).Get();
      if (!agent) continue;
      TimeSource(timing, *agent, command->m_uTileIDTarget, copy->columns);
    }
  }
  SetMap(live);
  DestroyGrid2D(copy);
}
