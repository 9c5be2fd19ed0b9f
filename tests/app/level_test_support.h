#pragma once
// Helpers for the level and scenario-file tests: a scene and an application
// host that record what they are handed, and a small level with something in
// every section.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/scenario/level.h"
#include "app/scenario/scenario_files.h"
#include "foundation/datatree/data_tree.h"
#include "graphics/camera_motion.h"
#include "platform/image/cx_image.h"
#include "tests/graphics/resource_test_support.h"

namespace qv::level_test {

// The demonstration scene as the level sees it.
class FakeScene : public qv::LevelScene {
 public:
  void SetLevel(Level* level) override {
    this->level = level;
    Log("SetLevel");
  }
  void SetTerrainGrid(const GridData& grid) override {
    grid.CopyTo(terrain);
    Log("SetTerrainGrid");
  }
  void AddModel(CountedPtr<Model> model) override {
    models.push_back(model);
    Log("AddModel");
  }
  void CopyTerrainGridTo(GridData& grid) override {
    terrain.CopyTo(grid);
    Log("CopyTerrainGridTo");
  }

  Level* level = nullptr;
  GridData terrain;
  std::vector<CountedPtr<Model>> models;
  std::vector<std::string>* log = nullptr;

 private:
  void Log(const char* what) {
    if (log) log->push_back(what);
  }
};

// The application around the scenario files: logs every call, owns a scene
// (replaced by CreateSceneObjects, as the application replaces its scene
// manager) and binds the terrain to the simulation as the scene manager does.
class FakeHost : public qv::ScenarioHost {
 public:
  explicit FakeHost(Level& level) : level_(level) { NewScene(); }

  const CameraMotion* GetCameraMotion() override { return &motion; }
  qv::LevelScene* GetLevelScene() override { return scene.get(); }
  bool OnLevelLoaded() override {
    log.push_back("OnLevelLoaded");
    const GridData& grid = scene->terrain;
    return !runsOutOfMemory && grid.HasCells() &&
           level_.GetSimulationManager().SetMap(grid.NumRow, grid.NumCol, grid.Cells(), nullptr);
  }
  void ReleaseForSwitch() override { log.push_back("ReleaseForSwitch"); }
  void CreateSceneObjects() override {
    log.push_back("CreateSceneObjects");
    NewScene();
  }
  void RestoreAfterSwitch() override { log.push_back("RestoreAfterSwitch"); }

  CameraMotion motion;
  // OnLevelLoaded fails as when memory runs out while the simulation's map is made.
  bool runsOutOfMemory = false;
  std::unique_ptr<FakeScene> scene;
  std::vector<std::string> log;

 private:
  void NewScene() {
    scene = std::make_unique<FakeScene>();
    scene->log = &log;
  }
  Level& level_;
};

// A texture of 2 x 2 opaque pixels of one colour.
inline CountedPtr<TextureEntry> MakeTexture(const char* name, uint32_t argb) {
  const uint32_t pixels[4] = {argb, argb, argb, argb};
  auto image = std::make_unique<CxImage>(CXIMAGE_FORMAT_BMP);
  image->CreateFromArray(reinterpret_cast<const BYTE*>(pixels), 2, 2, 32, 8, false);
  CountedPtr<TextureEntry> entry = CountedPtr<TextureEntry>::Create();
  entry->SetImage(name, std::move(image));
  entry->ConvertImageToPixels();
  return entry;
}

inline constexpr int32_t kSampleRows = 12;
inline constexpr int32_t kSampleColumns = 16;

// Textures grass0 (0), rock0 (1), grass3 (2); an effect; a one-triangle
// model; a 12 x 16 grid with heights and textures; a mobile agent of size 1,
// one of size 3 and an immobile one of size 2; a camera key, a caption and a
// recorded move of the two mobile agents.
inline void FillSampleLevel(Level& level) {
  level.GetTextureData().AddTexture(MakeTexture("grass0", 0xff20a020u));
  level.GetTextureData().AddTexture(MakeTexture("rock0", 0xff808080u));
  level.GetTextureData().AddTexture(MakeTexture("grass3", 0xff30c030u));

  CountedPtr<EffectEntry> effect = CountedPtr<EffectEntry>::Create();
  effect->Set("Sample.fx", "technique T { }\n");
  level.GetEffectData().AddEffect(effect);

  CountedPtr<Model> model = CountedPtr<Model>::Create();
  model->SetName("box");
  MeshData& mesh = model->GetMesh();
  for (int i = 0; i < 3; ++i) {
    mesh.Vertices.Append(D3DXVECTOR3(static_cast<float>(i), 0.0f, static_cast<float>(i == 2)));
    mesh.Normals.Append(D3DXVECTOR3(0, 1, 0));
    mesh.UVs.Append(D3DXVECTOR2(0, 0));
  }
  TriangleGroup group;
  group.ColorTextureName = "rock0";
  for (uint32_t i : {0u, 1u, 2u}) group.Indices.Append(i);
  mesh.Triangles.Append(group);
  level.GetModelData().AddModel(model);

  GridData& grid = level.GetGridData();
  grid.NumRow = kSampleRows;
  grid.NumCol = kSampleColumns;
  grid.AllocateCells();
  for (int32_t i = 0; i < kSampleRows * kSampleColumns; ++i) {
    const uint32_t texture = static_cast<uint32_t>(i % 7 == 0 ? 1 : (i % 5 == 0 ? 2 : 0));
    grid.Cells()[i] = static_cast<uint32_t>(i % 200) | texture << 8;
  }

  SimulationManager& simulation = level.GetSimulationManager();
  Agent* small = simulation.CreateAgent();
  small->m_nAgentSize = 1;
  small->m_nTargetTile = 2 * kSampleColumns + 2;
  Agent* large = simulation.CreateAgent();
  large->m_nAgentSize = 3;
  large->m_fAgentVelocity = 2.5f;
  large->m_nTargetTile = 6 * kSampleColumns + 8;
  Agent* building = simulation.CreateAgent();
  building->m_nAgentSize = 2;
  building->m_fAgentVelocity = 0.0f;
  building->m_uAgentReservedMask = kAgentImmobileReservedMask;
  building->m_nTargetTile = 1 * kSampleColumns + 12;

  CinematicData& cinematic = level.GetCinematicData();
  CameraMotion key;
  cinematic.CaptureKey(key);
  cinematic.m_fScenarioInterval = 33.0f;
  cinematic.AddText(nullptr);
  Command move;
  move.m_command = kCommandMove;
  move.AddSource(small);
  move.AddSource(large);
  move.m_boTileIDValid = true;
  move.m_uTileIDTarget = 9 * kSampleColumns + 3;
  cinematic.RecordCommand(move);
}

// Sections a sample scenario file may leave out.
enum SampleSection : unsigned { kWithGrid = 1u, kWithScript = 2u, kWithEverything = 3u };

// The sample level's file bytes, with the grid and the cinematic data
// ("script") only when asked for: a whole tagged data file either way.
inline std::string SampleScenarioBytes(unsigned sections) {
  DemoLevel level;
  FillSampleLevel(level);
  DataTree tree;
  level.GetTextureData().Save(tree);
  level.GetEffectData().Save(tree);
  level.GetModelData().Save(tree);
  if (sections & kWithGrid) level.GetGridData().Write(tree);
  if (sections & kWithScript) level.GetCinematicData().Write(tree, level.GetSimulationManager());
  level.GetSimulationManager().Save(tree);
  std::vector<uint8_t> bytes;
  if (!qv::SaveDataTreeToBuffer(tree, bytes)) return std::string();
  return std::string(bytes.begin(), bytes.end());
}

// The sample level saved as a scenario file `name` in the working directory.
inline bool WriteSampleScenario(const char* name) {
  DemoLevel level;
  FillSampleLevel(level);
  level.SetFileName(name);
  return level.Save();
}

}  // namespace qv::level_test
