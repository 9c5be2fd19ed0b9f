// Writes the program's scenarios into a directory (the program's working
// directory, assets/ by default):
//
//   make_demo_scenario [OUTDIR]
//
// "QuorvelinDemo.QVLM", the default scenario: a 256 x 256 terrain of flat
// grass (heights 0 to 4) with value-noise ridges and peaks of rough ground
// and rock rising out of it (which agents path around); five groups of
// agents of footprint sizes 1 to 6 and six immobile buildings; no models. Its
// demonstration script flies the camera on a loop over the terrain, shows
// captions, and sends each group across the map and back again, around the
// rock, so the path statistics fill while it plays.
//
// "UserScenario.qvlm", the sandbox "Experiment" goes to: rolling open ground
// with four rocky hills, two units of each size 1 to 6 and four buildings.
//
// Both list the 13 height-band textures in band order and the other
// required textures by file name (their pixels come from the image files
// under OUTDIR/Assets/Textures at every load), and the effect files under
// OUTDIR/Assets/Effects, stored with names relative to OUTDIR. Cell textures
// are what the editor's texture-by-height and normalisation give for the
// heights, so a whole-map texturing in the editor keeps the terrain as it is.
// The output is the same byte for byte from run to run.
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
#include "app/terrain_operations.h"
#include "app/scenario/level.h"
#include "app/scenario/scenario_files.h"
#include "foundation/file_buffer.h"
#include "foundation/find_files.h"
#include "foundation/message_ring.h"
#include "foundation/path_name.h"
#include "graphics/camera_motion.h"
#include "graphics/terrain_blend_coding.h"
#include "pathfinding/simulation/command.h"

namespace {

constexpr int32_t kSize = 256;

// The editor's height bands: 13 bands of 255 / 13 = 19 heights, band i up to
// 4 + 19 i. Only the first, grass at heights 0 to 4, is passable: the
// terrain tools flatten to 0 for open ground and raise obstacles to 7, 8 or
// by 32, all in rough bands. The highest band ends at 232; above it the band
// rule falls back to texture 0 (grass) and 255 takes the first band, so the
// peaks stay low enough that "None Passable" (32 higher) still lands in rock.
constexpr const char* kHeightBandNames[] = {"grass0", "rough0", "rough1", "rough2", "rough3", "rough4", "rough5",
                                            "rock0",  "rock1",  "rock2",  "rock3",  "rock4",  "rock5"};
constexpr double kOpenTop = 4.0;       // the highest open ground
constexpr double kRidgeBottom = 5.0;   // ridges start in the first rough band
constexpr double kPeak = 200.0;        // 32 below the top of the highest band
constexpr double kRoughShare = 0.18;   // of the demo's cells, the highest ones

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
double Fractal(double x, double y, double period = 96, uint32_t seed = 7919u) {
  double sum = 0, amplitude = 1, total = 0;
  for (uint32_t octave = 0; octave < 6; ++octave) {
    sum += amplitude * ValueNoise(x, y, period, seed + octave);
    total += amplitude;
    amplitude *= 0.5;
    period *= 0.5;
  }
  return sum / total;
}

// Open ground: swells a few cells across over the whole height of the grass
// band, so that the light picks out the plain.
double OpenGround(int32_t col, int32_t row) {
  const double n = 0.65 * ValueNoise(col, row, 9, 3571u) + 0.35 * ValueNoise(col, row, 4, 3581u);
  return kOpenTop * std::clamp(1.8 * (n - 0.5) + 0.5, 0.0, 1.0);
}

// ---- Placement of simulation objects ----

class Placer {
 public:
  explicit Placer(const GridData& grid) : m_grid(grid), m_taken(static_cast<size_t>(kSize) * kSize, 0) {}

  // A free footprint of open ground of size x size with its corner within `spread`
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

// The band textures in band order, then the other required ones.
bool AddTextures(TextureData& textures) {
  const std::vector<std::string> files = RelativeNames("Assets/Textures", "*.png");
  std::vector<const char*> wanted(std::begin(kHeightBandNames), std::end(kHeightBandNames));
  wanted.insert(wanted.end(), std::begin(RequiredTextureNames), std::end(RequiredTextureNames));
  for (const char* texture : wanted) {
    const SharedString key = qv::BaseNameKey(texture);
    if (textures.Find(key) >= 0) continue;
    const std::string* found = nullptr;
    for (const std::string& name : files) {
      if (qv::BaseNameKey(name.c_str()).Equals(key)) found = &name;
    }
    if (!found) {
      std::fprintf(stderr, "make_demo_scenario: no image file for the texture %s under Assets/Textures\n", texture);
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

// The cells at the given heights, textured as the editor's "Texture Map"
// does (band rule, then normalisation), with the rough flags derived. The
// normalisation turns lone raised cells into grass; those are flattened to
// open ground, so that everything raised is an obstacle, until none is left.
void SetTerrain(Level& level, std::vector<uint32_t> heights) {
  GridData& grid = level.GetGridData();
  grid.NumRow = kSize;
  grid.NumCol = kSize;
  grid.AllocateCells();
  HeightBandTextureList bands;
  for (const char* name : kHeightBandNames) {
    bands.Append(static_cast<uint32_t>(level.GetTextureData().Find(qv::BaseNameKey(name))));
  }
  for (int pass = 0; pass < 100; ++pass) {
    for (size_t i = 0; i < heights.size(); ++i) grid.Cells()[i] = heights[i];
    qv::TextureByHeight(grid, bands);
    qv::NormalizeTextures(grid);
    level.UpdateRoughFlags(nullptr);
    bool flattened = false;
    for (size_t i = 0; i < heights.size(); ++i) {
      if (heights[i] > kOpenTop && !(grid.Cells()[i] & qv::kRoughTerrainBit)) {
        heights[i] = static_cast<uint32_t>(kOpenTop);
        flattened = true;
      }
    }
    if (!flattened) return;
  }
  std::fprintf(stderr, "make_demo_scenario: raised cells still passable after 100 passes\n");
}

// The demo's terrain: fractal noise whose highest kRoughShare of the cells
// rise as ridges from kRidgeBottom to kPeak; the rest is open ground from 0
// to kOpenTop. Heights follow the cells' ranks in good part, so that rough
// ground and rock each get a fair share.
void FillDemoGrid(Level& level) {
  const size_t count = static_cast<size_t>(kSize) * kSize;
  std::vector<double> noise(count);
  for (int32_t row = 0; row < kSize; ++row) {
    for (int32_t col = 0; col < kSize; ++col) noise[static_cast<size_t>(row) * kSize + col] = Fractal(col, row);
  }
  std::vector<uint32_t> order(count);
  for (size_t i = 0; i < count; ++i) order[i] = static_cast<uint32_t>(i);
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return noise[a] < noise[b]; });
  const size_t ridgeFrom = static_cast<size_t>((1.0 - kRoughShare) * static_cast<double>(count));
  const double ridge = noise[order[ridgeFrom]], top = noise[order[count - 1]];
  std::vector<uint32_t> heights(count);
  for (size_t rank = 0; rank < count; ++rank) {
    const size_t i = order[rank];
    double h;
    if (rank < ridgeFrom) {
      h = OpenGround(static_cast<int32_t>(i % kSize), static_cast<int32_t>(i / kSize));
    } else {
      const double t = 0.5 * (noise[i] - ridge) / (top - ridge) +
                       0.5 * static_cast<double>(rank - ridgeFrom) / static_cast<double>(count - 1 - ridgeFrom);
      h = kRidgeBottom + (kPeak - kRidgeBottom) * t;
    }
    heights[i] = static_cast<uint32_t>(std::lround(h));
  }
  SetTerrain(level, heights);
}

// ---- Agents, buildings and the demonstration script ----

struct Spot {
  int32_t row;
  int32_t col;
};

// Units of mixed sizes that start around `home`; the script's two orders
// send them to `away` and back. Every spot lies on open ground in one connected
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

Agent* AddUnit(SimulationManager& simulation, int32_t size, int32_t tile) {
  Agent* agent = simulation.CreateAgent();
  agent->m_nAgentSize = size;
  agent->m_fAgentVelocity = UnitVelocity(size);
  agent->m_nTargetTile = tile;
  return agent;
}

void AddBuilding(SimulationManager& simulation, int32_t size, int32_t tile) {
  Agent* building = simulation.CreateAgent();
  building->m_nAgentSize = size;
  building->m_fAgentVelocity = 0.0f;
  building->m_uAgentReservedMask = kAgentImmobileReservedMask;
  building->m_nTargetTile = tile;
}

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
      units.push_back(AddUnit(simulation, size, tile));
    }
  }
  for (int32_t size : kBuildingSizes) {
    const int32_t tile = placer.Place(size, kBuildingSpot.row, kBuildingSpot.col, kBuildingSpread);
    if (tile < 0) return false;
    AddBuilding(simulation, size, tile);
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

// ---- The user scenario ----

struct Hill {
  Spot centre;
  double peak;  // height
};

// Four rocky hills, one in each quarter; the open ground between them
// connects every part of the map.
constexpr Hill kHills[] = {{{64, 70}, 150.0}, {{70, 190}, 125.0}, {{186, 60}, 135.0}, {{182, 186}, 170.0}};
constexpr double kHillSlope = 6.0;  // height per cell: each band stays wider than the normalisation's window
constexpr int32_t kUserUnitSizes[] = {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6};
constexpr int32_t kUserBuildingSizes[] = {2, 3, 4, 5};
constexpr Spot kUserUnitSpot = {128, 100};
constexpr Spot kUserBuildingSpot = {128, 160};
constexpr int32_t kUserSpread = 18;

// Flat grass with gentle swells (heights 0 to 4) and the hills rising out of it
// through rough ground to rock.
void FillUserGrid(Level& level) {
  std::vector<uint32_t> heights(static_cast<size_t>(kSize) * kSize);
  for (int32_t row = 0; row < kSize; ++row) {
    for (int32_t col = 0; col < kSize; ++col) {
      double h = OpenGround(col, row);
      for (const Hill& hill : kHills) {
        const double dr = row - hill.centre.row, dc = col - hill.centre.col;
        // A ragged outline: the distance stretches and shrinks with noise.
        const double d = std::sqrt(dr * dr + dc * dc) * (0.7 + 0.6 * ValueNoise(col, row, 12, 31u));
        h = std::max(h, hill.peak - kHillSlope * d);
      }
      heights[static_cast<size_t>(row) * kSize + col] = static_cast<uint32_t>(std::lround(std::min(h, kPeak)));
    }
  }
  SetTerrain(level, heights);
}

bool PlaceUserObjects(Level& level) {
  SimulationManager& simulation = level.GetSimulationManager();
  Placer placer(level.GetGridData());
  for (int32_t size : kUserUnitSizes) {
    const int32_t tile = placer.Place(size, kUserUnitSpot.row, kUserUnitSpot.col, kUserSpread);
    if (tile < 0) return false;
    AddUnit(simulation, size, tile);
  }
  for (int32_t size : kUserBuildingSizes) {
    const int32_t tile = placer.Place(size, kUserBuildingSpot.row, kUserBuildingSpot.col, kUserSpread);
    if (tile < 0) return false;
    AddBuilding(simulation, size, tile);
  }
  return true;
}

// One camera key, the demo's first: south of the middle, looking north.
void AddUserCamera(CinematicData& script) {
  CinematicData demo;
  AddCameraKeys(demo);
  script.m_Path.m_Keys.Set(0, demo.m_Path.m_Keys[0]);
  script.m_Path.m_fCameraSpeed = kCameraSpeed;
}

// ---- Output ----

// Saved from an empty directory beside the target (same file system, so
// the final rename works), where the save finds no effect files to add
// under their full paths.
bool SaveLevel(Level& level, const char* fileName) {
  char scratch[] = ".make_demo_scenario_XXXXXX";
  if (mkdtemp(scratch) == nullptr || chdir(scratch) != 0) {
    std::fprintf(stderr, "make_demo_scenario: cannot make a scratch directory\n");
    return false;
  }
  level.SetFileName(SharedString("../") + fileName);
  const bool saved = level.Save();
  const SharedString messages = MessageRing::Instance().JoinAndClear();
  if (chdir("..") != 0 || rmdir(scratch) != 0) std::fprintf(stderr, "make_demo_scenario: %s left behind\n", scratch);
  if (!saved) {
    std::fprintf(stderr, "make_demo_scenario: saving %s failed: %s\n", fileName, messages.CStr());
    return false;
  }
  return true;
}

void Report(const char* outDir, const char* fileName, Level& level) {
  const GridData& grid = level.GetGridData();
  int64_t open = 0;
  for (int64_t i = 0; i < grid.CellCount(); ++i) open += (grid.Cells()[i] & qv::kRoughTerrainBit) == 0;
  const CinematicData& script = level.GetCinematicData();
  const double passable = 100.0 * static_cast<double>(open) / static_cast<double>(grid.CellCount());
  std::printf("%s/%s: %d x %d cells (%.1f%% passable), %d textures, %d effects, %d objects, %d camera keys, "
              "%d captions, %d orders, interval %.0f s\n",
              outDir, fileName, grid.NumRow, grid.NumCol, passable,
              level.GetTextureData().Count(), level.GetEffectData().Count(), level.GetSimulationManager().ObjectCount(),
              script.GetKeyCount(), script.m_DemoTexts.Count(), script.m_Commands.Count(),
              static_cast<double>(script.m_fScenarioInterval));
}

}  // namespace

int main(int argc, char** argv) {
  const char* outDir = argc > 1 ? argv[1] : "assets";
  if (chdir(outDir) != 0) {
    std::fprintf(stderr, "make_demo_scenario: cannot enter %s\n", outDir);
    return 1;
  }

  DemoLevel demo;
  if (!AddTextures(demo.GetTextureData()) || !AddEffects(demo.GetEffectData())) return 1;
  FillDemoGrid(demo);
  std::vector<std::vector<Agent*>> groups;
  if (!PlaceObjects(demo, groups)) {
    std::fprintf(stderr, "make_demo_scenario: no room for every object of the demo\n");
    return 1;
  }
  BuildScript(demo, groups);
  if (!SaveLevel(demo, qv::kDefaultScenarioFileName)) return 1;
  Report(outDir, qv::kDefaultScenarioFileName, demo);

  DemoLevel user;
  if (!AddTextures(user.GetTextureData()) || !AddEffects(user.GetEffectData())) return 1;
  FillUserGrid(user);
  if (!PlaceUserObjects(user)) {
    std::fprintf(stderr, "make_demo_scenario: no room for every object of the user scenario\n");
    return 1;
  }
  AddUserCamera(user.GetCinematicData());
  if (!SaveLevel(user, qv::kUserScenarioFileName)) return 1;
  Report(outDir, qv::kUserScenarioFileName, user);
  return 0;
}
