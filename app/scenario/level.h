#pragma once
// The level: one loaded scenario. Every resource and record a scenario file
// carries, read from a tagged data file in one fixed order and written back
// in another, plus the rough-terrain flags derived from the grid's textures
// and the hand-over of grid and models to the demonstration scene.
#include <cstdint>

#include "app/cinematic_data.h"
#include "foundation/chunked_array.h"
#include "foundation/counted_object.h"
#include "foundation/shared_string.h"
#include "graphics/resources/effect_library.h"
#include "graphics/resources/grid_data.h"
#include "graphics/resources/model_library.h"
#include "graphics/resources/texture_library.h"
#include "graphics/terrain_geometry.h"  // the cell word's texture bits
#include "pathfinding/simulation/simulation_manager.h"

class DataTree;
class DataTreeReader;
class Level;

// One entry of a stored UI tree-state list.
struct TreeStateEntry {
  int32_t id = 0;
  SharedString text;
};

namespace qv {

// What a level needs from the scene it is shown in: the demonstration scene
// manager implements these with the names it has for them. The level never
// owns the scene; the scene keeps an uncounted pointer to the level.
class LevelScene {
 public:
  // The scene remembers the level (no reference taken).
  virtual void SetLevel(Level* level) = 0;
  // The drawn and edited terrain becomes a copy of grid, all of it redrawn.
  virtual void SetTerrainGrid(const GridData& grid) = 0;
  // Appends a model to the scene's model list (held, not drawn).
  virtual void AddModel(CountedPtr<Model> model) = 0;
  // The edited terrain's grid (dimensions, cells) into grid.
  virtual void CopyTerrainGridTo(GridData& grid) = 0;

 protected:
  ~LevelScene() = default;
};

// Texture base names whose cells are smooth ground; every other texture is
// rough (bit 28 of the cell word).
inline constexpr const char* SmoothTerrainTextureNames[] = {"grass0", "grass1", "grass2", "grass3",
                                                            "grass4", "grass5", "dirt0",  "dirt1",
                                                            "dirt2",  "dirt3",  "dirt4",  "dirt5"};
inline constexpr uint32_t kRoughTerrainBit = 0x10000000u;

// Where the UI tree-state blobs are read from. Nothing writes them.
inline constexpr const char kHierListPath[] = "\\UI\\TreeState\\HierList";
inline constexpr const char kBookMarkPath[] = "\\UI\\TreeState\\BookMark";

}  // namespace qv

// A loaded scenario. The application holds one for the whole run; a
// scenario switch clears it and loads the next file into the same object.
// Section failures leave their messages in the message ring and the rest of
// the level loads: Load and SaveSections never fail as a whole.
class Level {
 public:
  using TreeStateList = ChunkedArray<TreeStateEntry>;

  Level();
  virtual ~Level();
  Level(const Level&) = delete;
  Level& operator=(const Level&) = delete;

  // Keeps name as the file name, then LoadSections. Always true.
  bool Load(DataTreeReader& reader, SharedString name);
  // Textures, models, effects, grid, simulation, cinematic data (with the
  // simulation whose objects its commands name), then the UI tree state.
  // Always true; LoadWasIncomplete tells whether a section lost something.
  bool LoadSections(DataTreeReader& reader);
  // The last load left out something the file held or should have held: a
  // section missing or not read whole, a damaged tree state (the ring says
  // what). Warnings and image or effect files missing from the working
  // directory do not count: they lose nothing of the file.
  bool LoadWasIncomplete() const { return m_LoadLosses.Count() > 0; }
  // What the last load left out, in the sections' own words, in load order.
  const ChunkedArray<SharedString>& LoadLosses() const { return m_LoadLosses; }
  // Textures, effects, models, grid, cinematic data, simulation; no UI tree
  // state. Always true.
  bool SaveSections(DataTree& tree);
  // Writes the level to its file name through a new temporary file beside
  // the file it replaces, written and flushed, then renamed over it in one
  // step (foundation/file_replacement.h: links followed to the file they
  // name, only a regular file replaced, a private locked temporary file that
  // takes the old file's identity, leftovers of earlier runs reclaimed).
  // False, with the message in the ring (code 0) and in failure when given,
  // when any step up to the rename fails; the target is then untouched and
  // the temporary file removed. A folder that cannot be synced after the
  // rename is only a warning in the ring (code -1): the save succeeded.
  bool Save(SharedString* failure = nullptr);
  // Empties the effect, texture and model libraries, the cinematic data, the
  // simulation and the grid's cells. The tree-state lists and the file name
  // stay.
  void Clear();

  // Derives the rough-terrain bit of every cell from its texture (a grid
  // without cells first gets NumRow x NumCol zeroed ones), then codes the
  // blend as the terrain draws it and hands the grid to the scene's terrain.
  // A null scene only derives the rough bits.
  void UpdateRoughFlags(qv::LevelScene* scene);
  // After a load: the scene learns the level, takes the grid (rough flags
  // derived) and every model in library order.
  void BindToScene(qv::LevelScene* scene);
  // The edited terrain's grid becomes the level's (before saving, after
  // edits).
  void CopyGridFromScene(qv::LevelScene* scene);

  // The blob at path into list. False when there is no such blob, or (with a
  // 5001 message) when it is damaged; the list is then unchanged.
  bool ReadTreeStateBlob(DataTreeReader& reader, TreeStateList& list, const SharedString& path);
  // count (i32), then count x {id (i32), counted string}. A count of 0 or
  // less empties the list. False, list unchanged, when the bytes do not hold
  // the entries their count claims.
  static bool ReadTreeStateList(const void* blob, uint32_t size, TreeStateList& list);

  TreeStateList& HierList() { return m_HierList; }
  TreeStateList& BookMark() { return m_BookMark; }
  EffectData& GetEffectData() { return m_EffectData; }
  TextureData& GetTextureData() { return m_TextureData; }
  ModelData& GetModelData() { return m_ModelData; }
  CinematicData& GetCinematicData() { return m_CinematicData; }
  SimulationManager& GetSimulationManager() { return m_SimulationManager; }
  GridData& GetGridData() { return m_GridData; }
  const SharedString& GetFileName() const { return m_FileName; }
  void SetFileName(const SharedString& name) { m_FileName = name; }

 private:
  TreeStateList m_HierList{32};
  TreeStateList m_BookMark{32};
  EffectData m_EffectData;
  TextureData m_TextureData;
  ModelData m_ModelData;
  CinematicData m_CinematicData;
  SimulationManager m_SimulationManager;
  GridData m_GridData;
  SharedString m_FileName;
  ChunkedArray<SharedString> m_LoadLosses{32};
};

// The application's level; adds nothing to Level.
class DemoLevel : public Level {
 public:
  DemoLevel() = default;
  ~DemoLevel() override = default;
};
