#pragma once
// The fixed-function technique (descriptor kind 1): coloured triangles through the
// fixed-function pipeline from one interleaved vertex buffer (position and D3DCOLOR,
// flexible format XYZ | DIFFUSE) and a 32-bit index buffer. It follows the batch protocol of
// every technique; it offers no append of its own, so a caller fills its locked buffers.
#include "graphics/render_technique.h"

class FixedFunctionTechnique : public RenderTechnique {
 public:
  static constexpr DWORD kVertexFormat = 0x42;  // D3DFVF_XYZ | D3DFVF_DIFFUSE
  static constexpr int kVertexSize = 16;

  explicit FixedFunctionTechnique(const TechniqueDescriptor& descriptor);
  ~FixedFunctionTechnique() override;

  bool OnDestroyDevice(qv::GraphicsHost* application) override;
  // Creates the vertex buffer, then the index buffer; false when either fails.
  bool OnResetDevice(qv::GraphicsHost* application) override;
  bool OnLostDevice(qv::GraphicsHost* application) override;
  // Any descriptor of kind 1.
  bool Matches(const TechniqueDescriptor& descriptor) const override;
  bool Flush(qv::GraphicsHost* application) override;
  bool Begin(qv::GraphicsHost* application) override;

  DynamicBuffer& Vertices() { return vertices_; }
  DynamicBuffer& Indices() { return indices_; }

 private:
  void ReleaseDeviceObjects();

  DynamicBuffer vertices_{DynamicBuffer::Kind::Vertex, kVertexSize};
  DynamicBuffer indices_{DynamicBuffer::Kind::Index, 4};
};
