#pragma once
// A point of the scene shown as three thin blades along the world axes (red X, green Y, blue
// Z), each 10 units long and fading from white at the point. Like the line renderer it keeps
// its own two managed buffers, declaration and shader, rebuilt at device resets and at the
// first draw after the point moved.
#include <cstdint>

#include "graphics/device_object.h"
#include "graphics/line_renderer.h"
#include "platform/d3d9/d3dx9_math.h"

// One vertex of the marker's fixed shape: an offset from the marker's point and its colour.
struct CursorArrowVertex {
  float x, y, z;
  uint32_t colour;
};

// The marker's shape, drawn as one triangle fan around vertex 0: two thin triangles per axis
// (the triangles through vertices 4 and 8 are degenerate).
extern const CursorArrowVertex CursorArrowTable[12];

class CursorMarker : public DeviceObject {
 public:
  static constexpr int kVertexCount = 12;

  // Registers the marker in list (see DeviceObject); at the origin, not dirty, no device
  // resources.
  CursorMarker(DeviceObjectList& list, bool startReferenced);
  ~CursorMarker() override;

  bool OnInit(qv::GraphicsHost* application) override;
  bool OnCreateDevice(qv::GraphicsHost* application) override;
  bool OnDestroyDevice(qv::GraphicsHost* application) override;
  // Builds both buffers at the current point, the declaration and the shader; false at the
  // first failing step.
  bool OnResetDevice(qv::GraphicsHost* application) override;
  bool OnLostDevice(qv::GraphicsHost* application) override;
  bool OnExit(qv::GraphicsHost* application) override;
  // Rebuilds when moved, then draws the fan with culling off; the cull mode is restored on
  // every path. False when the device refuses the shader, a stream or the draw.
  bool Render(qv::GraphicsHost* application) override;

  // Moves the marker; the buffers follow at the next draw.
  void SetPosition(const D3DXVECTOR3& point);
  // Releases the declaration, the shader and both buffers; true.
  bool ReleaseShaderResources(qv::GraphicsHost* application);

  const D3DXVECTOR3& Position() const { return position_; }
  bool IsDirty() const { return dirty_; }
  const qv::LineShaderResources& Resources() const { return resources_; }

 private:
  qv::LineShaderResources resources_;
  bool dirty_ = false;
  D3DXVECTOR3 position_{0.0f, 0.0f, 0.0f};
};
