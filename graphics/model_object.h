#pragma once
// The device object that draws one Model: its mesh as three vertex streams (positions and
// normals 12 bytes, texture coordinates 8) and one 32-bit index buffer per triangle group, each
// group with its own compiled "Assets\Effects\MaterialTextureLight.fx" (technique "textured")
// and its colour texture from the application's texture device cache. View culling and ray
// picking use a bounding sphere.
//
// Device resources are made at OnResetDevice and given back at OnLostDevice; SetModel marks
// them stale, and the next Render (or reset) rebuilds them.
#include <cstdint>
#include <memory>

#include "foundation/counted_object.h"
#include "graphics/buffer_holder.h"
#include "graphics/device_object.h"
#include "graphics/resources/model_library.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3dx9_effect.h"
#include "platform/d3d9/d3dx9_math.h"

// What a model object keeps per triangle group: the texture device cache slot of the group's
// colour texture, its own compiled effect (owned) and its indices.
struct ModelGroupRecord {
  ModelGroupRecord() = default;
  ~ModelGroupRecord() { Release(); }
  ModelGroupRecord(const ModelGroupRecord&) = delete;
  ModelGroupRecord& operator=(const ModelGroupRecord&) = delete;

  // The index buffer and the effect; the slot stays.
  void Release();

  int32_t textureSlot = 0;
  ID3DXEffect* effect = nullptr;
  IndexBufferHolder indices;
};

class ModelObject : public DeviceObject {
 public:
  static constexpr const char* kEffectName = "Assets\\Effects\\MaterialTextureLight.fx";
  static constexpr const char* kTechniqueName = "textured";

  // Registers in list (see DeviceObject); holds a new empty model, the sphere (0, 0, 0) r 0.5.
  ModelObject(DeviceObjectList& list, bool startReferenced);
  ~ModelObject() override;

  // Holds model (null holds a new empty one), marks the device resources stale and takes the
  // bounding sphere around the axis-aligned box of the mesh's positions.
  void SetModel(CountedPtr<Model> model);

  bool OnInit(qv::GraphicsHost* application) override;
  bool OnCreateDevice(qv::GraphicsHost* application) override;
  bool OnDestroyDevice(qv::GraphicsHost* application) override;
  // Builds the group records (texture slot, indices, effect validated for "textured"), the
  // three streams and the declaration. False at the first failure; what was made stays until
  // the next lost device.
  bool OnResetDevice(qv::GraphicsHost* application) override;
  // Releases everything made on the device; the group records stay, emptied, and the holders
  // count 0. Always true.
  bool OnLostDevice(qv::GraphicsHost* application) override;
  bool OnExit(qv::GraphicsHost* application) override;
  // Rebuilds when stale, then draws every group with its texture, with the matrices of the
  // current scene's camera (identity without a scene or camera); a group whose slot has no
  // device texture is skipped. False when a step fails (the rest of the draw is skipped, the
  // effect is ended and the device's bindings are cleared all the same).
  bool Render(qv::GraphicsHost* application) override;
  // The volume's sphere test on the bounding sphere.
  bool IsInVolume(const Frustum& volume) override;
  // The segment-sphere test against the bounding sphere; a hit reports the sphere's centre.
  bool IntersectRay(const float* segmentStart, const float* segmentEnd, float* hitPoint) override;

  const CountedPtr<Model>& GetModel() const { return m_model; }
  bool NeedsRebuild() const { return m_rebuild; }
  const D3DXVECTOR3& GetBoundingCentre() const { return m_boundingCentre; }
  float GetBoundingRadius() const { return m_boundingRadius; }
  IDirect3DVertexDeclaration9* GetDeclaration() const { return m_declaration; }
  const VertexBufferHolder& GetPositions() const { return m_positions; }
  const VertexBufferHolder& GetNormals() const { return m_normals; }
  const VertexBufferHolder& GetTexCoords() const { return m_texCoords; }
  int GetGroupCount() const { return m_groupCount; }
  // Record i, 0 <= i < GetGroupCount().
  const ModelGroupRecord& GetGroup(int i) const { return m_groups[i]; }

 private:
  bool BuildGroups(qv::GraphicsHost* application, IDirect3DDevice9* device);
  bool DrawGroups(qv::GraphicsHost* application, IDirect3DDevice9* device);
  bool DrawGroup(IDirect3DDevice9* device, ModelGroupRecord& group, IDirect3DTexture9* texture);

  bool m_rebuild = false;
  CountedPtr<Model> m_model;
  D3DXVECTOR3 m_boundingCentre{0.0f, 0.0f, 0.0f};
  float m_boundingRadius = 0.5f;
  IDirect3DVertexDeclaration9* m_declaration = nullptr;
  VertexBufferHolder m_positions;
  VertexBufferHolder m_normals;
  VertexBufferHolder m_texCoords;
  std::unique_ptr<ModelGroupRecord[]> m_groups;
  int m_groupCount = 0;
};
