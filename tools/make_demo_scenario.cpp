// Writes the program's default scenario "QuorvelinDemo.QVLM" into a
// directory (the program's working directory, assets/ by default):
//
//   make_demo_scenario [OUTDIR]
//
// The scenario: a 256 x 256 terrain of value-noise heights, grass below and
// rock (rough ground, which agents path around) on the highest fifth; the
// required textures by file name (their pixels come from the image files
// under OUTDIR/Assets/Textures at every load); the effect files under
// OUTDIR/Assets/Effects, stored with names relative to OUTDIR; twelve agents
// of footprint sizes 1 to 6 and six immobile buildings on grass near the
// middle of the map; no models and an empty demonstration script. The output
// is the same byte for byte from run to run.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/scenario/level.h"
#include "app/scenario/scenario_files.h"
#include "foundation/file_buffer.h"
#include "foundation/find_files.h"
#include "foundation/message_ring.h"
#include "foundation/path_name.h"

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

  // A free grass footprint of size x size near the middle (one cell of
  // space kept around every object), marked taken; -1 when none was found.
  int32_t Place(int32_t size) {
    for (int attempt = 0; attempt < 10000; ++attempt) {
      const int32_t row = 64 + static_cast<int32_t>(Next() % 128);
      const int32_t col = 64 + static_cast<int32_t>(Next() % 128);
      if (Fits(row, col, size)) {
        for (int32_t r = row - 1; r <= row + size; ++r) {
          for (int32_t c = col - 1; c <= col + size; ++c) m_taken[static_cast<size_t>(r) * kSize + c] = 1;
        }
        return row * kSize + col;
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

bool PlaceObjects(Level& level) {
  SimulationManager& simulation = level.GetSimulationManager();
  Placer placer(level.GetGridData());
  const int32_t agentSizes[] = {1, 1, 1, 2, 2, 2, 3, 3, 4, 4, 5, 6};
  for (int32_t size : agentSizes) {
    const int32_t tile = placer.Place(size);
    if (tile < 0) return false;
    Agent* agent = simulation.CreateAgent();
    agent->m_nAgentSize = size;
    agent->m_fAgentVelocity = 2.0f - 0.2f * static_cast<float>(size - 1);  // big ones slower
    agent->m_nTargetTile = tile;
  }
  const int32_t buildingSizes[] = {2, 3, 4, 2, 3, 4};
  for (int32_t size : buildingSizes) {
    const int32_t tile = placer.Place(size);
    if (tile < 0) return false;
    Agent* building = simulation.CreateAgent();
    building->m_nAgentSize = size;
    building->m_fAgentVelocity = 0.0f;
    building->m_uAgentReservedMask = kAgentImmobileReservedMask;
    building->m_nTargetTile = tile;
  }
  return true;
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
  if (!PlaceObjects(level)) {
    std::fprintf(stderr, "make_demo_scenario: no room for every object\n");
    return 1;
  }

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
  std::printf("%s/%s: %d x %d cells, %d textures, %d effects, %d objects\n", outDir, qv::kDefaultScenarioFileName,
              kSize, kSize, level.GetTextureData().Count(), level.GetEffectData().Count(),
              level.GetSimulationManager().ObjectCount());
  return 0;
}
