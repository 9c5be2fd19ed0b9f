#pragma once
// A camera node draws its subtree with its own camera: orthographic, one world unit per pixel,
// looking from 100 units back along the depth axis, so a screen pixel (x, y) is the point
// (x - W/2, H/2 - y, 0). The screen-space overlays hang under one, and are drawn filled
// whatever fill mode the scene left set (the terrain's wireframe switch).
#include "graphics/camera.h"
#include "graphics/scene_graph.h"
#include "platform/d3d9/d3d9.h"

class SGCameraNode : public SGNode {
 public:
  SGCameraNode();

  int32_t GetType() const override;
  // Draws what the batches hold so far with the previous camera (flush, begin), then sizes
  // its projection to the viewport, applies its camera and sets solid fill. True.
  bool RenderEnter(SceneGraph& scene) override;
  // Draws the subtree's batches (flush, begin), then applies the scene camera and the fill
  // mode found at the enter again.
  void RenderLeave(SceneGraph& scene) override;

  Camera& GetCamera() { return camera_; }

 private:
  void InitCamera();

  Camera camera_;
  DWORD savedFillMode_ = D3DFILL_SOLID;
};
