#pragma once
// The textured technique (descriptor kind 2): lit, textured triangles through the effect
// "Assets\Effects\MaterialTextureLight.fx" with one texture of the texture library, named by
// the descriptor. Positions, normals and texture coordinates sit in streams 0-2; the colour
// buffer is kept but is not part of the declaration. It follows the batch protocol of every
// technique; it offers no append of its own, so a caller fills its locked buffers.
#include "foundation/shared_string.h"
#include "graphics/render_technique.h"
#include "platform/d3d9/d3dx9_effect.h"
#include "platform/d3d9/d3dx9_math.h"

namespace qv {

// The camera matrices the textured technique draws with.
struct TechniqueCameraMatrices {
  D3DXMATRIX worldViewProj;
  D3DXMATRIX world;
  D3DXMATRIX worldInverseTranspose;
  D3DXMATRIX inverseView;
};

// What the textured technique takes from the texture device cache, the effect library and the
// current scene's camera. An entry left null takes the application's texture device cache and
// effect library (no texture without a cache; the effect straight from its file without a
// library); the camera matrices come from the current scene's camera (the identity without one).
struct TexturedTechniqueServices {
  // The slot of the texture with that base name, -1 when there is none.
  int (*findTexture)(GraphicsHost* application, const SharedString& name) = nullptr;
  // The device texture of a slot, or null (no reference added).
  IDirect3DTexture9* (*getDeviceTexture)(GraphicsHost* application, IDirect3DDevice9* device,
                                         int index) = nullptr;
  // Releases *effect and compiles the named effect into it on the current device.
  bool (*createEffect)(GraphicsHost* application, const SharedString& name,
                       ID3DXEffect** effect) = nullptr;
  // The current scene camera's matrices; false when there is no scene.
  bool (*cameraMatrices)(GraphicsHost* application, TechniqueCameraMatrices* out) = nullptr;
};
// Null restores the stand-ins. The table is copied.
void SetTexturedTechniqueServices(const TexturedTechniqueServices* services);

// The matrices of CurrentScene's camera; false when there is no current scene or camera.
bool CurrentSceneCameraMatrices(GraphicsHost* application, TechniqueCameraMatrices* out);

}  // namespace qv

class MaterialTextureLightTechnique : public RenderTechnique {
 public:
  static constexpr const char* kEffectName = "Assets\\Effects\\MaterialTextureLight.fx";

  explicit MaterialTextureLightTechnique(const TechniqueDescriptor& descriptor);
  ~MaterialTextureLightTechnique() override;

  bool OnDestroyDevice(qv::GraphicsHost* application) override;
  // Looks up the texture, creates the declaration, compiles and validates the effect ("Could
  // not get technique" box when the card cannot run it), then creates the five buffers.
  bool OnResetDevice(qv::GraphicsHost* application) override;
  bool OnLostDevice(qv::GraphicsHost* application) override;
  // Kind 2 with the same name text.
  bool Matches(const TechniqueDescriptor& descriptor) const override;
  // One indexed draw per pass of the effect's technique "textured". False when nothing was
  // begun, there is no effect, the texture is missing, or the device refuses a step. The
  // texture-stage, sampler and render states it sets stay set; the cull mode is restored.
  bool Flush(qv::GraphicsHost* application) override;
  bool Begin(qv::GraphicsHost* application) override;

  DynamicBuffer& Positions() { return positions_; }
  DynamicBuffer& Normals() { return normals_; }
  DynamicBuffer& TexCoords() { return texCoords_; }
  DynamicBuffer& Colours() { return colours_; }
  DynamicBuffer& Indices() { return indices_; }
  ID3DXEffect* Effect() const { return effect_; }
  int TextureIndex() const { return textureIndex_; }

 private:
  void ReleaseDeviceObjects();
  bool DrawPasses(IDirect3DDevice9* device);

  DynamicBuffer positions_{DynamicBuffer::Kind::Vertex, 12};
  DynamicBuffer normals_{DynamicBuffer::Kind::Vertex, 12};
  DynamicBuffer texCoords_{DynamicBuffer::Kind::Vertex, 8};
  DynamicBuffer colours_{DynamicBuffer::Kind::Vertex, 4};
  DynamicBuffer indices_{DynamicBuffer::Kind::Index, 4};
  IDirect3DVertexDeclaration9* declaration_ = nullptr;
  ID3DXEffect* effect_ = nullptr;
  int textureIndex_ = -1;
};
