#pragma once
// The device object that owns and draws the terrain. On every device reset it recomputes the
// blend codes and the mesh of its edit grid, builds static buffers (positions, normals and the
// texture coordinates three times, for streams 0-4) and one index buffer per distinct blend
// key {texture, partner, pattern}, and compiles the two effects: cells of one texture draw
// through "Assets\Effects\MaterialTextureLight.fx", blended cells through
// "Assets\Effects\MaterialTextureLightBlend.fx" with the partner texture and the corner mask
// "blend0<pattern - 1>". A dirty flag makes the next draw rebuild everything. It draws with
// the current scene's camera (identity matrices without one).
//
// The terrain is never culled and never picked through the device-object ray test: the
// scene's terrain node picks it through its geometry.
#include <cstdint>
#include <memory>

#include "foundation/dyn_array.h"
#include "graphics/buffer_holder.h"
#include "graphics/device_object.h"
#include "graphics/terrain_geometry.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3dx9_effect.h"

namespace qv {

// The "Could not get technique" boxes are shown once per run for each effect; tests start over.
void ResetTerrainTechniqueMessages();

}  // namespace qv

// Bits 8-13, 14-19 and 20-23 of a cell word.
struct BlendKey {
  uint32_t texture = 0;
  uint32_t partner = 0;
  uint32_t pattern = 0;

  static BlendKey OfCell(uint32_t cell) {
    return {(cell & qv::kCellTextureMask) >> qv::kCellTextureShift, (cell & qv::kCellPartnerMask) >> qv::kCellPartnerShift,
            (cell & qv::kCellPatternMask) >> qv::kCellPatternShift};
  }
  bool operator==(const BlendKey& o) const { return texture == o.texture && partner == o.partner && pattern == o.pattern; }
};

// The cells of one blend key: their six indices each, in cell order.
struct TerrainBatch {
  uint32_t texture = 0;
  uint32_t partner = 0;
  uint32_t pattern = 0;
  IndexBufferHolder indices;
};

class TerrainRenderer : public DeviceObject {
 public:
  static constexpr const char* kSurfaceEffectName = "Assets\\Effects\\MaterialTextureLight.fx";
  static constexpr const char* kBlendEffectName = "Assets\\Effects\\MaterialTextureLightBlend.fx";
  static constexpr const char* kBlendMaskNames[4] = {"blend00", "blend01", "blend02", "blend03"};

  // Registers in list (see DeviceObject). editGrid is the grid the terrain draws and the tools
  // edit: the editable terrain passes its editing grid; null gives a plain TerrainGeometry.
  TerrainRenderer(DeviceObjectList& list, bool startReferenced, std::unique_ptr<TerrainGeometry> editGrid = nullptr);
  ~TerrainRenderer() override;

  // A grid without cells is filled by FillEmptyGrid. True.
  bool OnInit(qv::GraphicsHost* application) override;
  bool OnCreateDevice(qv::GraphicsHost* application) override;
  // Resources go in the lost event. True.
  bool OnDestroyDevice(qv::GraphicsHost* application) override;
  // Blend masks, blend codes, mesh, batches, buffers, declaration and both effects; false at
  // the first failure, keeping what was built so far, except when memory ran out: then the
  // mesh, the batches, the buffers and the effects are all given back. A program that is to end
  // (qv::QuitRequested) stops the build between its steps. LastBuild tells how it ended.
  bool OnResetDevice(qv::GraphicsHost* application) override;
  // Releases every device resource; the batches keep their keys. True.
  bool OnLostDevice(qv::GraphicsHost* application) override;
  bool OnExit(qv::GraphicsHost* application) override;
  // Rebuilds first when a dirty flag is set, then one indexed draw per batch. False without
  // effects or when a binding or draw fails (the remaining batches are not drawn).
  bool Render(qv::GraphicsHost* application) override;
  // Never culled.
  bool IsInVolume(const Frustum& volume) override;

  // The four blend mask slots of the application's texture device cache (-1 when absent).
  void FindBlendTextures(qv::GraphicsHost* application);

  TerrainGeometry& GetEditGrid() { return *m_pEditGrid; }
  const TerrainGeometry& GetEditGrid() const { return *m_pEditGrid; }

  bool IsWireframe() const { return m_wireframe != 0; }
  void SetWireframe(bool on) { m_wireframe = on ? 1 : 0; }
  void ToggleWireframe() { m_wireframe ^= 1; }
  bool HeightsDirty() const { return m_heightsDirty != 0; }
  bool TexturesDirty() const { return m_texturesDirty != 0; }
  void SetHeightsDirty() { m_heightsDirty = 1; }
  void SetTexturesDirty() { m_texturesDirty = 1; }

  // How the last build (a device reset, or a draw's rebuild) ended.
  enum class BuildEnd {
    kNone,         // nothing built yet
    kBuilt,        // all of it
    kGivenUp,      // stopped between its steps: the program is to end
    kOutOfMemory,  // the mesh, an index list or a buffer could not be had
    kFailed,       // anything else (the device, the declaration, an effect)
  };
  BuildEnd LastBuild() const { return m_lastBuild; }

  int BatchCount() const { return m_batchCount; }
  const TerrainBatch& Batch(int index) const { return m_batches[index]; }
  int32_t BlendMaskTexture(int index) const { return m_blendMasks[index]; }
  ID3DXEffect* SurfaceEffect() const { return m_pSurfaceEffect; }
  ID3DXEffect* BlendEffect() const { return m_pBlendEffect; }
  IDirect3DVertexDeclaration9* Declaration() const { return m_pDeclaration; }
  int VertexBufferCount() const { return m_positions.GetCount(); }

 protected:
  // Gives a grid that no scenario filled its terrain. The plain renderer allocates flat cells;
  // the editable terrain generates fractal hills.
  virtual void FillEmptyGrid();

 private:
  BuildEnd Build(qv::GraphicsHost* application);
  BuildEnd BuildBatches(IDirect3DDevice9* device);
  bool CompileEffect(qv::GraphicsHost* application, const char* name, ID3DXEffect** effect, bool* messageShown);
  bool DrawBatch(IDirect3DDevice9* device, qv::GraphicsHost* application, const TerrainBatch& batch);
  void DestroyBatches();
  // Frees everything a build makes (device resources, batches, scratch, the mesh).
  void GiveBack();

  IDirect3DVertexDeclaration9* m_pDeclaration = nullptr;
  ID3DXEffect* m_pSurfaceEffect = nullptr;
  ID3DXEffect* m_pBlendEffect = nullptr;
  VertexBufferHolder m_positions;
  VertexBufferHolder m_normals;
  VertexBufferHolder m_texCoords[3];
  std::unique_ptr<TerrainBatch[]> m_batches;
  int m_batchCount = 0;
  std::unique_ptr<TerrainGeometry> m_pEditGrid;
  uint8_t m_wireframe = 0;
  int32_t m_blendMasks[4] = {-1, -1, -1, -1};
  uint8_t m_heightsDirty = 0;
  uint8_t m_texturesDirty = 0;
  BuildEnd m_lastBuild = BuildEnd::kNone;
  // Rebuild scratch: the batch slot of every blend key (by bits 8-23) and one batch's indices.
  DynArray<int32_t> m_keySlots;
  DynArray<uint32_t> m_indexScratch;
};
