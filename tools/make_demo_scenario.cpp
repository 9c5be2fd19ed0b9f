// Writes the program's default scenario "QuorvelinDemo.QVLM" into a
// directory (the program's working directory, assets/ by default):
//
//   make_demo_scenario [OUTDIR]
//
// The scenario: a 256 x 256 terrain of value-noise heights, grass below and
// rock (rough ground, which agents path around) on the highest fifth; the
// required textures by file name (their pixels come from the image files
// under OUTDIR/Assets/Textures at every load); the effect files under
// OUTDIR/Assets/Effects, stored with names relative to OUTDIR; four groups
// of agents of footprint sizes 1 to 6 on grass and six immobile buildings;
// no models. The demonstration script flies the camera on a loop over the
// terrain, shows captions, and sends each group across the map and back
// again, around the rock, so the path statistics fill while it plays. The
// output is the same byte for byte from run to run.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/cinematic_data.h"
#include "app/scenario/level.h"
#include "app/scenario/scenario_files.h"
#include "foundation/file_buffer.h"
#include "foundation/find_files.h"
#include "foundation/message_ring.h"
#include "foundation/path_name.h"
#include "graphics/camera_motion.h"
#include "pathfinding/simulation/command.h"

namespace {

constexpr int32_t kSize = 256;
constexpr double kRockShare = 0.18;  // of the cells, the highest ones

// ---- Terrain heights ----

uint32_t Hash(int32_t x, int32_t y, uint32_t seed) {
  uint32_t h = static_cast<uint32_t>(x) * 0x8da6b343u ^ static_cast<uint32_t>(y) * 0xd8163841u ^ seed * 0xcb1ab31fu;
  h ^= h >> 15;
  h *= 0x2c1b3c6du;
  h ^= h >> 12;
  h *= 0x297a2d39u;
  h ^= h >> 15;
  return h;
}

double Lattice(int32_t x, int32_t y, uint32_t seed) { return (Hash(x, y, seed) & 0xffffff) / double(0x1000000); }

// Smoothly interpolated lattice noise of the given period, 0 .. 1.
double ValueNoise(double x, double y, double period, uint32_t seed) {
  const double fx = x / period, fy = y / period;
  const int32_t x0 = static_cast<int32_t>(std::floor(fx)), y0 = static_cast<int32_t>(std::floor(fy));
  const double tx = fx - x0, ty = fy - y0;
  const double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
  const double a = Lattice(x0, y0, seed), b = Lattice(x0 + 1, y0, seed);
  const double c = Lattice(x0, y0 + 1, seed), d = Lattice(x0 + 1, y0 + 1, seed);
  return (a + (b - a) * sx) * (1 - sy) + (c + (d - c) * sx) * sy;
}

// Octaves of halving period and amplitude, 0 .. 1.
double Fractal(double x, double y) {
  double sum = 0, amplitude = 1, total = 0, period = 96;
  for (uint32_t octave = 0; octave < 6; ++octave) {
    sum += amplitude * ValueNoise(x, y, period, 7919u + octave);
    total += amplitude;
    amplitude *= 0.5;
    period *= 0.5;
  }
  return sum / total;
}

// ---- Placement of simulation objects ----

class Placer {
 public:
  explicit Placer(const GridData& grid) : m_grid(grid), m_taken(static_cast<size_t>(kSize) * kSize, 0) {}

  // A free grass footprint of size x size with its corner within `spread`
  // cells of (row, col) (one cell of space kept around every object),
  // marked taken; -1 when none was found.
  int32_t Place(int32_t size, int32_t row, int32_t col, int32_t spread) {
    const uint32_t span = static_cast<uint32_t>(2 * spread + 1);
    for (int attempt = 0; attempt < 10000; ++attempt) {
      const int32_t r = row - spread + static_cast<int32_t>(Next() % span);
      const int32_t c = col - spread + static_cast<int32_t>(Next() % span);
      if (Fits(r, c, size)) {
        for (int32_t rr = r - 1; rr <= r + size; ++rr) {
          for (int32_t cc = c - 1; cc <= c + size; ++cc) m_taken[static_cast<size_t>(rr) * kSize + cc] = 1;
        }
        return r * kSize + c;
      }
    }
    return -1;
  }

 private:
  bool Fits(int32_t row, int32_t col, int32_t size) const {
    if (row < 1 || col < 1 || row + size >= kSize || col + size >= kSize) return false;
    for (int32_t r = row - 1; r <= row + size; ++r) {
      for (int32_t c = col - 1; c <= col + size; ++c) {
        const size_t i = static_cast<size_t>(r) * kSize + c;
        if (m_taken[i] || (m_grid.Cells()[i] & qv::kRoughTerrainBit)) return false;
      }
    }
    return true;
  }
  uint32_t Next() {
    m_state = m_state * 1664525u + 1013904223u;
    return m_state >> 8;
  }

  const GridData& m_grid;
  std::vector<uint8_t> m_taken;
  uint32_t m_state = 12345u;
};

// ---- Resources by file name ----

// The files of OUTDIR/<folder> matching pattern, as "<folder>\<file>" names.
std::vector<std::string> RelativeNames(const char* folder, const char* pattern) {
  ChunkedArray<FileListEntry> entries;
  std::vector<std::string> names;
  if (!ListFiles(folder, pattern, entries)) return names;
  std::string prefix = folder;
  for (char& c : prefix) c = c == '/' ? '\\' : c;
  for (int i = 0; i < entries.Count(); ++i) names.push_back(prefix + "\\" + entries.At(i).fileName.CStr());
  return names;
}

bool AddTextures(TextureData& textures) {
  const std::vector<std::string> files = RelativeNames("Assets/Textures", "*.png");
  for (const char* required : RequiredTextureNames) {
    const std::string* found = nullptr;
    for (const std::string& name : files) {
      if (qv::BaseNameKey(name.c_str()).Equals(required)) found = &name;
    }
    if (!found) {
      std::fprintf(stderr, "make_demo_scenario: no image file for the texture %s under Assets/Textures\n", required);
      return false;
    }
    CountedPtr<TextureEntry> entry = CountedPtr<TextureEntry>::Create();
    entry->SetImage(found->c_str(), nullptr);
    textures.AddTexture(entry);
  }
  return true;
}

bool AddEffects(EffectData& effects) {
  for (const std::string& name : RelativeNames("Assets/Effects", "*.fx")) {
    std::string path = name;
    for (char& c : path) c = c == '\\' ? '/' : c;
    FileBuffer file;
    if (!file.Load(path.c_str())) {
      std::fprintf(stderr, "make_demo_scenario: cannot read %s\n", path.c_str());
      return false;
    }
    CountedPtr<EffectEntry> entry = CountedPtr<EffectEntry>::Create();
    entry->Set(name.c_str(), SharedString(file.Text(), static_cast<int>(file.Size())));
    effects.AddEffect(entry);
  }
  return true;
}

void FillGrid(Level& level) {
  GridData& grid = level.GetGridData();
  grid.NumRow = kSize;
  grid.NumCol = kSize;
  grid.AllocateCells();
  std::vector<uint32_t> heights(static_cast<size_t>(kSize) * kSize);
  uint32_t histogram[256] = {};
  for (int32_t row = 0; row < kSize; ++row) {
    for (int32_t col = 0; col < kSize; ++col) {
      // Stretched so that the noise's narrow middle band fills 0 .. 255.
      const double n = std::clamp((Fractal(col, row) - 0.22) / 0.56, 0.0, 1.0);
      const uint32_t h = static_cast<uint32_t>(std::lround(n * 255.0));
      heights[static_cast<size_t>(row) * kSize + col] = h;
      ++histogram[h];
    }
  }
  // Rock above the height that leaves kRockShare of the cells above it.
  uint32_t rockFrom = 256;
  uint64_t above = 0;
  while (rockFrom > 0 && above + histogram[rockFrom - 1] <= kRockShare * kSize * kSize) above += histogram[--rockFrom];

  const uint32_t grass = static_cast<uint32_t>(level.GetTextureData().Find("GRASS0"));
  const uint32_t rock = static_cast<uint32_t>(level.GetTextureData().Find("ROCK0"));
  for (size_t i = 0; i < heights.size(); ++i) {
    grid.Cells()[i] = heights[i] | (heights[i] >= rockFrom ? rock : grass) << qv::kCellTextureShift;
  }
  level.UpdateRoughFlags(nullptr);
}

// ---- Agents, buildings and the demonstration script ----

struct Spot {
  int32_t row;
  int32_t col;
};

// Units of mixed sizes that start around `home`; the script's two orders
// send them to `away` and back. Every spot lies on grass in one connected
// region; the trips run from short hops to long detours round the rock, so
// the searches fill every length band of the statistics.
struct Group {
  Spot home;
  Spot away;
  int32_t sizes[9];  // 0 ends the list
};

constexpr Group kGroups[] = {
    // West meadow to the south, round the east end of the big rock mass.
    {{80, 30}, {240, 150}, {1, 1, 2, 2, 3, 3, 4, 5, 6}},
    // North-east to the strip west of the northern rock, passing below it.
    {{30, 200}, {32, 14}, {1, 1, 1, 2, 2, 3, 4, 5, 6}},
    // The open middle to the south-east, between the buildings.
    {{110, 130}, {190, 215}, {1, 2, 2, 3, 3, 4, 4, 5, 6}},
    // Out of the valley between the rock masses into the open north.
    {{165, 50}, {70, 110}, {1, 1, 2, 3, 4, 5, 6, 0, 0}},
    // Short hops in the open east.
    {{60, 165}, {95, 195}, {1, 1, 2, 2, 3, 4, 0, 0, 0}},
};

constexpr int32_t kHomeSpread = 10;  // cells around a group's home spot
constexpr int32_t kBuildingSizes[] = {2, 3, 4, 2, 3, 4};
constexpr Spot kBuildingSpot = {140, 165};  // in the middle group's way
constexpr int32_t kBuildingSpread = 30;

// Big units are slower: 8 cells per second for size 1 down to 5.5 for size 6.
float UnitVelocity(int32_t size) { return 8.5f - 0.5f * static_cast<float>(size); }

int32_t TileOf(Spot spot) { return spot.row * kSize + spot.col; }

// The agents of every group (in group order) and then the buildings; the
// groups' units are appended to `groups`, one list per group.
bool PlaceObjects(Level& level, std::vector<std::vector<Agent*>>& groups) {
  SimulationManager& simulation = level.GetSimulationManager();
  Placer placer(level.GetGridData());
  for (const Group& group : kGroups) {
    std::vector<Agent*>& units = groups.emplace_back();
    for (int32_t size : group.sizes) {
      if (size == 0) break;
      const int32_t tile = placer.Place(size, group.home.row, group.home.col, kHomeSpread);
      if (tile < 0) return false;
      Agent* agent = simulation.CreateAgent();
      agent->m_nAgentSize = size;
      agent->m_fAgentVelocity = UnitVelocity(size);
      agent->m_nTargetTile = tile;
      units.push_back(agent);
    }
  }
  for (int32_t size : kBuildingSizes) {
    const int32_t tile = placer.Place(size, kBuildingSpot.row, kBuildingSpot.col, kBuildingSpread);
    if (tile < 0) return false;
    Agent* building = simulation.CreateAgent();
    building->m_nAgentSize = size;
    building->m_fAgentVelocity = 0.0f;
    building->m_uAgentReservedMask = kAgentImmobileReservedMask;
    building->m_nTargetTile = tile;
  }
  return true;
}

// Per group "go away" then "come home", recorded group by group. Playback
// re-issues each order once per loop and holds it while more than a third
// of the group is still walking, so the two alternate.
void RecordOrders(CinematicData& script, const std::vector<std::vector<Agent*>>& groups) {
  for (size_t g = 0; g < groups.size(); ++g) {
    for (Spot spot : {kGroups[g].away, kGroups[g].home}) {
      Command order;
      order.m_command = kCommandMove;
      for (Agent* agent : groups[g]) order.AddSource(agent);
      order.m_boTileIDValid = true;
      order.m_uTileIDTarget = TileOf(spot);
      script.RecordCommand(order);
    }
  }
}

// Eight keys on a circle around the middle of the map, each looking at the
// middle, alternately higher and steeper; the path starts south of the
// middle looking north.
constexpr int32_t kCameraKeyCount = 8;
constexpr double kCameraRadius = 88.0;
constexpr float kCameraSpeed = 8.0f;  // path units per second

void AddCameraKeys(CinematicData& script) {
  constexpr double kPi = 3.14159265358979323846;
  const double middle = kSize / 2.0;
  for (int32_t i = 0; i < kCameraKeyCount; ++i) {
    const double a = -kPi / 2.0 + 2.0 * kPi * i / kCameraKeyCount;
    const bool high = i % 2 == 1;
    CameraMotion key = DefaultCameraMotion;
    key.X.value = static_cast<float>(middle + kCameraRadius * std::cos(a));
    key.Z.value = static_cast<float>(middle + kCameraRadius * std::sin(a));
    key.Y.value = high ? 92.0f : 76.0f;
    // The heading whose forward direction (-sin, 0, cos) points at the middle.
    key.RotateY.value = static_cast<float>(std::atan2(std::cos(a), -std::sin(a)));
    key.Tilt.value = high ? 0.76f : 0.68f;
    key.Speed = 1.0f;
    key.lastX = key.X.value;
    key.lastZ = key.Z.value;
    script.m_Path.m_Keys.Set(i, key);
  }
  script.m_Path.m_fCameraSpeed = kCameraSpeed;
}

struct Caption {
  const char* text;
  double display;  // s
  double blank;    // s
};

constexpr Caption kCaptions[] = {
    {"Agents of sizes 1 to 6 find paths around rough ground", 6.0, 2.0},
    {"Each agent reserves its target footprint", 5.0, 2.0},
    {"Path requests are served within 8 ms per frame", 5.0, 2.0},
    {"Blocked agents wait, then plan again", 5.0, 2.0},
    {"The statistics show searches by path length", 5.0, 4.0},
};

// The scenario starts over after two whole loops of the camera path (about
// two minutes), so the restart, which puts the camera on the first key,
// hardly moves it.
constexpr int32_t kCameraLoopsPerScenario = 2;

// Seconds the camera takes for one loop of its path (every key's Speed is 1).
double CameraLoopSeconds(qv::CinematicCameraPath& path) {
  path.BuildPath();
  const SplinePointArray& samples = path.m_Samples;
  double length = 0.0;
  for (int i = 0; i + 1 < samples.Count(); ++i) {
    const double dx = samples[i + 1].X - samples[i].X;
    const double dy = samples[i + 1].Y - samples[i].Y;
    const double dz = samples[i + 1].Z - samples[i].Z;
    length += std::sqrt(dx * dx + dy * dy + dz * dz);
  }
  return length / path.m_fCameraSpeed;
}

void BuildScript(Level& level, const std::vector<std::vector<Agent*>>& groups) {
  CinematicData& script = level.GetCinematicData();
  RecordOrders(script, groups);
  AddCameraKeys(script);
  for (const Caption& caption : kCaptions) {
    DemoText text;
    text.Text = SharedString(caption.text);
    text.TimeDisplay = caption.display;
    text.TimeBlank = caption.blank;
    script.m_DemoTexts.Append(text);
  }
  script.m_fScenarioInterval =
      static_cast<float>(std::ceil(kCameraLoopsPerScenario * CameraLoopSeconds(script.m_Path)));
}

}  // namespace

int main(int argc, char** argv) {
  const char* outDir = argc > 1 ? argv[1] : "assets";
  if (chdir(outDir) != 0) {
    std::fprintf(stderr, "make_demo_scenario: cannot enter %s\n", outDir);
    return 1;
  }

  DemoLevel level;
  if (!AddTextures(level.GetTextureData()) || !AddEffects(level.GetEffectData())) return 1;
  FillGrid(level);
  std::vector<std::vector<Agent*>> groups;
  if (!PlaceObjects(level, groups)) {
    std::fprintf(stderr, "make_demo_scenario: no room for every object\n");
    return 1;
  }
  BuildScript(level, groups);

  // Saved from an empty directory beside the target (same file system, so
  // the final rename works), where the save finds no effect files to add
  // under their full paths.
  char scratch[] = ".make_demo_scenario_XXXXXX";
  if (mkdtemp(scratch) == nullptr || chdir(scratch) != 0) {
    std::fprintf(stderr, "make_demo_scenario: cannot make a scratch directory in %s\n", outDir);
    return 1;
  }
  level.SetFileName(SharedString("../") + qv::kDefaultScenarioFileName);
  const bool saved = level.Save();
  const SharedString messages = MessageRing::Instance().JoinAndClear();
  if (chdir("..") != 0 || rmdir(scratch) != 0) std::fprintf(stderr, "make_demo_scenario: %s left behind\n", scratch);
  if (!saved) {
    std::fprintf(stderr, "make_demo_scenario: saving failed: %s\n", messages.CStr());
    return 1;
  }
  const CinematicData& script = level.GetCinematicData();
  std::printf("%s/%s: %d x %d cells, %d textures, %d effects, %d objects, %d camera keys, %d captions, %d orders, interval %.0f s\n",
              outDir, qv::kDefaultScenarioFileName, kSize, kSize, level.GetTextureData().Count(),
              level.GetEffectData().Count(), level.GetSimulationManager().ObjectCount(), script.GetKeyCount(),
              script.m_DemoTexts.Count(), script.m_Commands.Count(),
              static_cast<double>(script.m_fScenarioInterval));
  return 0;
}
