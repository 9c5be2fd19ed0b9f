#pragma once
// The thin node kinds: a group only groups, a toggle hides its subtree, the render-state node
// (the root's) sets the camera and the scene's fixed render states at the start of drawing.
#include <cstdint>

#include "graphics/scene_graph.h"

// Groups its children; every operation keeps the base behaviour.
class SGGroupNode : public SGNode {};

// Base of the toggle and switch nodes: carries a parameter word that nothing reads.
class SGParamNode : public SGNode {
 public:
  explicit SGParamNode(uint32_t parameter = 0) : parameter_(parameter) {}
  uint32_t Parameter() const { return parameter_; }

 private:
  uint32_t parameter_;
};

// Shows or hides its subtree in the update traversal (and so in drawing). Starts hidden; its
// owner sets it.
class SGToggleNode : public SGParamNode {
 public:
  explicit SGToggleNode(uint32_t parameter = 0) : SGParamNode(parameter) {}

  int32_t GetType() const override;
  // kUpdateHidden while hidden, else kUpdateVisible.
  int32_t UpdateEnter(SceneGraph& scene) override;

  bool IsVisible() const { return visible_ != 0; }
  void SetVisible(bool visible) { visible_ = visible ? 1 : 0; }

 private:
  uint8_t visible_ = 0;
};

// The root's node: runs first in every frame's render traversal.
class SGRenderStateNode : public SGNode {
 public:
  // Applies the scene camera, then fog and specular off, alpha blending on, no culling, depth
  // test on, dithering on. True.
  bool RenderEnter(SceneGraph& scene) override;
  // Always entered and left by picking (its subtree takes part), never a hit itself.
  bool PickEnter(SceneGraph& scene) override;
  bool PickLeave(SceneGraph& scene) override;
};
