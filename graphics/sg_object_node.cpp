/*
 * Forwards traversal calls to the held device object. When no object is held, each call gives a
 * neutral answer: visible for update, true for render, false for pick.
 */
#include "graphics/sg_object_node.h"

#include "foundation/profiler.h"
#include "graphics/camera.h"

int32_t SGObjectNode::GetType() const { return kTypeObject; }

int32_t SGObjectNode::UpdateEnter(SceneGraph& scene) {
  const Camera* camera = scene.GetCamera();
  // Without an object or a camera there is nothing to cull against, so the node stays visible.
  if (!object_ || !camera) return kUpdateVisible;
  return object_->IsInVolume(camera->GetFrustum()) ? kUpdateVisible : kUpdateHidden;
}

bool SGObjectNode::RenderEnter(SceneGraph&) {
  if (object_) object_->SetNodeFlags(flags);
  return true;
}

bool SGObjectNode::RenderLeaf(SceneGraph& scene) {
  if (!object_) return true;
  qv::ProfileScope drawing(Profiler::kDrawing);
  object_->Render(scene.Application());
  return true;
}

bool SGObjectNode::PickEnter(SceneGraph& scene) { return (scene.pickMode & SceneGraph::kPickObjects) != 0; }

bool SGObjectNode::PickLeaf(SceneGraph& scene) {
  if (!object_) return false;
  if (scene.pickKind == SceneGraph::kPickRay) {
    D3DXVECTOR3 hitPoint;  // the node only needs to know whether the ray hits
    return object_->IntersectRay(scene.rayStart, scene.rayEnd, hitPoint);
  }
  // Volume picks test against the scene's pick volume, not the camera frustum that UpdateEnter
  // uses.
  if (scene.pickKind == SceneGraph::kPickVolume) return object_->IsInVolume(scene.volume);
  return false;
}
