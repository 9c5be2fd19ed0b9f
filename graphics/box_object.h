#pragma once
// Axis-aligned boxes drawn as flat-shaded coloured triangles: the agents, buildings and
// placement previews of the demonstration. A box owns no device buffers; every draw appends
// its triangles to the shared colour-technique batch. It is held in a scene-graph object
// node, whose flags choose the colour; views and selection volumes test its bounding sphere,
// and the pick segment is tested against the same sphere.
#include <cstdint>

#include "foundation/counted_object.h"
#include "graphics/device_object.h"
#include "graphics/render_technique.h"
#include "platform/d3d9/d3dx9_math.h"

// Whether the camera is high above the ground (height above 64.0), set by the demonstration
// before each frame's drawing; false until first set. High boxes that are not grey draw as
// the cheaper closed box.
extern bool HighCameraFlag;

class BoxObject : public DeviceObject {
 public:
  // Node flag bits that choose the draw colour (first match wins, in this order).
  static constexpr uint32_t kHighlightFlag = 0x10;  // cyan
  static constexpr uint32_t kSelectedFlag = 0x4;    // white, grey inside the pending rectangle
  static constexpr uint32_t kInRectangleFlag = 0x8;  // white
  static constexpr uint32_t kInitialColour = 0x00ffff00;

  // Registers the box in list (see DeviceObject). Bounds (0, 0, 0) - (1, 1, 1) with their
  // sphere; owners call SetBounds right after construction.
  BoxObject(DeviceObjectList& list, bool startReferenced);
  ~BoxObject() override;

  bool OnInit(qv::GraphicsHost* application) override;
  bool OnCreateDevice(qv::GraphicsHost* application) override;
  bool OnDestroyDevice(qv::GraphicsHost* application) override;
  bool OnResetDevice(qv::GraphicsHost* application) override;
  bool OnLostDevice(qv::GraphicsHost* application) override;
  bool OnExit(qv::GraphicsHost* application) override;
  // Appends the box to the colour batch (which must be open). True without drawing when
  // hidden; false when no colour technique can be had or the batch refuses the geometry.
  bool Render(qv::GraphicsHost* application) override;
  void SetNodeFlags(uint32_t flags) override;
  // False when hidden, else the sphere test of the volume.
  bool IsInVolume(const Frustum& volume) override;
  // False when hidden; else the segment against the bounding sphere. The hit point is the
  // sphere's centre, not where the segment meets the sphere.
  bool IntersectRay(const float* segmentStart, const float* segmentEnd, float* hitPoint) override;

  // The two corners in any order: each axis is sorted, then the sphere is derived (centre
  // of the box, radius half the diagonal).
  void SetBounds(const D3DXVECTOR3& cornerA, const D3DXVECTOR3& cornerB);
  // The texture name of the technique descriptor; kind 0 ignores it.
  void SetTextureName(const SharedString& name);
  // When no technique is held, the application's technique cache is asked for the descriptor
  // and the result kept with a reference. True.
  bool AcquireTechnique(qv::GraphicsHost* application);
  // Drops the held technique. True.
  bool ReleaseTechnique(qv::GraphicsHost* application);

  // A hidden box is neither drawn nor picked nor inside any volume.
  void SetHidden(bool hidden) { hidden_ = hidden; }
  bool IsHidden() const { return hidden_; }
  // The owner's colour (ARGB; its alpha is replaced by 0xff when drawn).
  void SetBaseColour(uint32_t colour) { baseColour_ = colour; }
  uint32_t BaseColour() const { return baseColour_; }
  // The colour of the next draw, as the last SetNodeFlags chose it.
  uint32_t DrawColour() const { return drawColour_; }
  const D3DXVECTOR3& Min() const { return min_; }
  const D3DXVECTOR3& Max() const { return max_; }
  const D3DXVECTOR3& SphereCentre() const { return sphereCentre_; }
  float SphereRadius() const { return sphereRadius_; }
  const TechniqueDescriptor& Descriptor() const { return descriptor_; }
  RenderTechnique* Technique() const { return technique_.Get(); }

 private:
  void UpdateSphere();

  bool hidden_ = false;
  uint32_t baseColour_ = kInitialColour;
  uint32_t drawColour_ = kInitialColour;
  D3DXVECTOR3 min_{0.0f, 0.0f, 0.0f};
  D3DXVECTOR3 max_{1.0f, 1.0f, 1.0f};
  D3DXVECTOR3 sphereCentre_;
  float sphereRadius_ = 0.0f;
  TechniqueDescriptor descriptor_;
  CountedPtr<RenderTechnique> technique_;
};
