#pragma once
// A list of flat-coloured world triangles appended to the shared colour-technique batch on
// every draw (the terrain's tile overlays: path tiles, reserved tiles). It owns no device
// resources. Triangles are never removed: an overlay that changes is replaced by a new list.
#include <cstdint>

#include "foundation/counted_object.h"
#include "foundation/dyn_array.h"
#include "graphics/device_object.h"
#include "graphics/render_technique.h"
#include "platform/d3d9/d3dx9_math.h"

class TriangleList : public DeviceObject {
 public:
  // Registers the list in list (see DeviceObject); empty, descriptor kind 0 named "grass0".
  TriangleList(DeviceObjectList& list, bool startReferenced);
  ~TriangleList() override;

  bool OnInit(qv::GraphicsHost* application) override;
  bool OnCreateDevice(qv::GraphicsHost* application) override;
  bool OnDestroyDevice(qv::GraphicsHost* application) override;
  bool OnResetDevice(qv::GraphicsHost* application) override;
  bool OnLostDevice(qv::GraphicsHost* application) override;
  bool OnExit(qv::GraphicsHost* application) override;
  // Appends every triangle to the colour batch (which must be open); false when no colour
  // technique can be had or the batch refuses the geometry. An empty list appends nothing.
  bool Render(qv::GraphicsHost* application) override;

  // Three positions, the colour (ARGB) three times and the indices n, n + 1, n + 2. Lists
  // grow to 2n + 8 entries when full; when memory runs out all three are emptied, so they
  // never fall out of step.
  void AddTriangle(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c,
                   uint32_t colour);
  // When no technique is held, the application's technique cache is asked for the descriptor
  // and the result kept with a reference. True.
  bool AcquireTechnique(qv::GraphicsHost* application);
  // Drops the held technique. True.
  bool ReleaseTechnique(qv::GraphicsHost* application);

  const DynArray<D3DXVECTOR3>& Positions() const { return positions_; }
  const DynArray<uint32_t>& Colours() const { return colours_; }
  const DynArray<uint32_t>& Indices() const { return indices_; }
  const TechniqueDescriptor& Descriptor() const { return descriptor_; }
  RenderTechnique* Technique() const { return technique_.Get(); }

 private:
  DynArray<D3DXVECTOR3> positions_;
  DynArray<uint32_t> colours_;
  DynArray<uint32_t> indices_;
  TechniqueDescriptor descriptor_;
  CountedPtr<RenderTechnique> technique_;
};
