#pragma once
// The colour technique (descriptor kind 0): flat-coloured triangles through an assembled
// vertex shader that transforms positions by the matrix in c0-c3 (the camera's transposed
// world x view x projection) and passes the colour through. Every box, overlay rectangle and
// triangle list of the scene appends to this one batch.
#include <cstdint>

#include "graphics/render_technique.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3dx9_math.h"

namespace qv {

// The position-and-colour vertex shader: five lines, each padded with blanks to 22 characters
// and ended by CR LF (120 bytes). Also used by the line renderer and the cursor marker.
extern const char kColorVertexShaderText[];
constexpr unsigned kColorVertexShaderTextLength = 120;
// Stream 0 FLOAT3 POSITION, stream 1 D3DCOLOR COLOR, then the end marker.
extern const D3DVERTEXELEMENT9 kPositionColorDeclaration[3];

// Assembles kColorVertexShaderText and creates the shader on device. A failed assembly shows
// a message box captioned "Error" with the assembler's text, then goes through CheckHResult
// like a failed creation. *shader is released first and null on failure.
bool CreateColorVertexShader(IDirect3DDevice9* device, IDirect3DVertexShader9** shader);

}  // namespace qv

class ColorShaderTechnique : public RenderTechnique {
 public:
  explicit ColorShaderTechnique(const TechniqueDescriptor& descriptor);
  ~ColorShaderTechnique() override;

  // The technique as a colour technique, or null when it is of another kind.
  static ColorShaderTechnique* FromTechnique(RenderTechnique* technique);

  bool OnDestroyDevice(qv::GraphicsHost* application) override;
  bool OnResetDevice(qv::GraphicsHost* application) override;
  bool OnLostDevice(qv::GraphicsHost* application) override;
  // Any descriptor of kind 0, whatever its name.
  bool Matches(const TechniqueDescriptor& descriptor) const override;
  bool Flush(qv::GraphicsHost* application) override;
  bool Begin(qv::GraphicsHost* application) override;

  // Appends one geometry: positionCount positions, as many colours (ARGB) and indexCount
  // 32-bit indices relative to the first given position (each below positionCount). When the
  // batch has no room it is flushed (profiler section "Drawing") and relocked first. False
  // when the batch is not open, a relock failed, or the geometry is larger than an empty
  // batch; nothing is appended then. Allocates nothing.
  bool AddGeometry(qv::GraphicsHost* application, const D3DXVECTOR3* positions, int positionCount,
                   const D3DCOLOR* colours, int colourCount, const uint32_t* indices,
                   int indexCount);

  DynamicBuffer& Positions() { return positions_; }
  DynamicBuffer& Colours() { return colours_; }
  DynamicBuffer& Indices() { return indices_; }
  IDirect3DVertexShader9* Shader() const { return shader_; }
  IDirect3DVertexDeclaration9* Declaration() const { return declaration_; }

 private:
  void ReleaseDeviceObjects();
  bool LockBuffers();

  DynamicBuffer positions_{DynamicBuffer::Kind::Vertex, 12};
  DynamicBuffer colours_{DynamicBuffer::Kind::Vertex, 4};
  DynamicBuffer indices_{DynamicBuffer::Kind::Index, 4};
  IDirect3DVertexDeclaration9* declaration_ = nullptr;
  IDirect3DVertexShader9* shader_ = nullptr;
};
