#pragma once
// Coloured 3D line segments (the terrain normals of the demonstration). Unlike the batched
// drawables the line renderer owns its device resources: two managed write-only vertex
// buffers (positions in stream 0, colours in stream 1), the position-colour declaration and
// the colour vertex shader, which reads the camera's transform from c0-c3. The buffers are
// rebuilt only at the first draw after the line list changed, and at device resets.
#include <cstdint>

#include "foundation/dyn_array.h"
#include "graphics/buffer_holder.h"
#include "graphics/device_object.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3dx9_math.h"

namespace qv {

// The device side shared by the line renderer and the cursor marker: both streams, the
// declaration and the shader, in the order they are built.
struct LineShaderResources {
  IDirect3DVertexDeclaration9* declaration = nullptr;
  IDirect3DVertexShader9* shader = nullptr;
  VertexBufferHolder positions;  // D3DXVECTOR3 elements
  VertexBufferHolder colours;    // ARGB elements

  // Releases the declaration, the shader and both buffers (the counts stay).
  void Release();
  // Fills both buffers from count points and colours, then makes the declaration and the
  // shader (an assembly failure shows a message box captioned "Error"). False at the first
  // step that fails; the steps before it keep what they made.
  bool Build(IDirect3DDevice9* device, const D3DXVECTOR3* points, const uint32_t* colours,
             int count);
  // No texture, the shader, the declaration and both streams; false (through CheckHResult) at
  // the first of shader or stream that the device refuses.
  bool Bind(IDirect3DDevice9* device);
  // Shader, declaration and both streams back to none.
  static void Unbind(IDirect3DDevice9* device);
};

}  // namespace qv

class LineRenderer : public DeviceObject {
 public:
  // Registers the renderer in list (see DeviceObject); no lines, no device resources, dirty.
  LineRenderer(DeviceObjectList& list, bool startReferenced);
  ~LineRenderer() override;

  bool OnInit(qv::GraphicsHost* application) override;
  bool OnCreateDevice(qv::GraphicsHost* application) override;
  bool OnDestroyDevice(qv::GraphicsHost* application) override;
  // Rebuilds every device resource from the current lists on the current device; false at
  // the first failing step.
  bool OnResetDevice(qv::GraphicsHost* application) override;
  bool OnLostDevice(qv::GraphicsHost* application) override;
  bool OnExit(qv::GraphicsHost* application) override;
  // Rebuilds first when the lists changed, then draws every line with the render states in
  // force. True with no lines; false when the device refuses the shader, a stream or the draw
  // (the device bindings are then left as they are).
  bool Render(qv::GraphicsHost* application) override;

  // One segment from a to b, both ends in colour (ARGB). Lists grow to 2n + 8 entries when
  // full. When memory runs out both lists are emptied, so they never fall out of step.
  void AddLine(const D3DXVECTOR3& a, const D3DXVECTOR3& b, uint32_t colour);
  // The segment from origin to origin + direction x length.
  void AddRay(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, float length,
              uint32_t colour);
  // Empties both lists; their storage stays.
  void Clear();
  // Releases the declaration, the shader and both buffers; true.
  bool ReleaseShaderResources(qv::GraphicsHost* application);

  bool IsDirty() const { return dirty_; }
  const DynArray<D3DXVECTOR3>& Points() const { return points_; }
  const DynArray<uint32_t>& Colours() const { return colours_; }
  const qv::LineShaderResources& Resources() const { return resources_; }

 private:
  qv::LineShaderResources resources_;
  bool dirty_ = true;
  DynArray<D3DXVECTOR3> points_;
  DynArray<uint32_t> colours_;
};
