#pragma once
// A camera node draws its subtree with its own camera: orthographic, one world unit per pixel,
// looking from 100 units back along the depth axis, so a screen pixel (x, y) is the point
// (x - W/2, H/2 - y, 0). The screen-space overlays hang under one.
#include "graphics/camera.h"
#include "graphics/scene_graph.h"

class SGCameraNode : public SGNode {
 public:
  SGCameraNode();

  int32_t GetType() const override;
  // Draws what the batches hold so far with the previous camera (flush, begin), then sizes
  // its projection to the viewport and applies its camera. True.
  bool RenderEnter(SceneGraph& scene) override;
  // Draws the subtree's batches (flush, begin), then applies the scene camera again.
  void RenderLeave(SceneGraph& scene) override;

  Camera& GetCamera() { return camera_; }

 private:
  void InitCamera();

  Camera camera_;
};
