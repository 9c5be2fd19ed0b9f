/*
 * Answers the toggle's update query from its visible flag, and prepares each frame for the
 * render-state node by applying the scene camera and then fixing the device's render states.
 */
#include "graphics/sg_basic_nodes.h"

#include "graphics/camera.h"
#include "platform/dxut/dxut.h"

int32_t SGToggleNode::GetType() const { return kTypeToggle; }

int32_t SGToggleNode::UpdateEnter(SceneGraph&) { return visible_ ? kUpdateVisible : kUpdateHidden; }

bool SGRenderStateNode::RenderEnter(SceneGraph& scene) {
  if (Camera* camera = scene.GetCamera()) camera->Apply(nullptr);
  IDirect3DDevice9* device = DXUTGetD3DDevice();
  // Without a device the camera is still applied and the traversal goes on; only the fixed states
  // are skipped.
  if (!device) return true;
  device->SetRenderState(D3DRS_FOGENABLE, FALSE);
  device->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  device->SetRenderState(D3DRS_DITHERENABLE, TRUE);
  return true;
}

bool SGRenderStateNode::PickEnter(SceneGraph&) { return true; }

bool SGRenderStateNode::PickLeave(SceneGraph&) { return true; }
