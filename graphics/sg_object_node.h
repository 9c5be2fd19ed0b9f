#pragma once
// An object node hands the traversal calls on to a device object: view culling and picking
// through its volume and ray tests, drawing through its Render.
#include "foundation/counted_object.h"
#include "graphics/device_object.h"
#include "graphics/scene_graph.h"

class SGObjectNode : public SGNode {
 public:
  explicit SGObjectNode(CountedPtr<DeviceObject> object) : object_(std::move(object)) {}

  int32_t GetType() const override;
  // Visible when the object is inside the scene camera's frustum (objects keeping the default
  // volume test always are; so is everything when the scene has no camera).
  int32_t UpdateEnter(SceneGraph& scene) override;
  // Hands this node's flags to the object (selection colours). True.
  bool RenderEnter(SceneGraph& scene) override;
  // The object's Render, charged to the profiler's "Drawing" section. True.
  bool RenderLeaf(SceneGraph& scene) override;
  // Takes part in picking only in object mode.
  bool PickEnter(SceneGraph& scene) override;
  // Ray request: the object's segment test (the hit point is discarded); volume request: its
  // volume test; any other request: false.
  bool PickLeaf(SceneGraph& scene) override;

  DeviceObject* Object() const { return object_.Get(); }

 private:
  CountedPtr<DeviceObject> object_;
};
