#include "graphics/sg_camera_node.h"

#include "graphics/device_object.h"
#include "graphics/technique_cache.h"
#include "platform/dxut/dxut.h"

namespace {

// Draws what the batches hold and opens them again, so geometry appended before a camera
// change is drawn with the camera it was meant for.
void FlushAndBegin(qv::GraphicsHost* application) {
  TechniqueCache* techniques = application ? application->GetTechniqueCache() : nullptr;
  if (!techniques) return;
  techniques->FlushAll(application);
  techniques->BeginAll(application);
}

}  // namespace

SGCameraNode::SGCameraNode() { InitCamera(); }

void SGCameraNode::InitCamera() {
  D3DXMATRIX identity;
  D3DXMATRIX translation;
  D3DXMatrixIdentity(&identity);
  D3DXMatrixTranslation(&translation, 0.0f, 0.0f, 100.0f);
  D3DXMATRIX view;
  D3DXMatrixMultiply(&view, &identity, &translation);
  camera_.SetView(view);
  camera_.SetOrthographic(1.0f);
  camera_.UpdateMatrices();
  camera_.UpdateFrustum();
}

int32_t SGCameraNode::GetType() const { return kTypeCamera; }

// The camera takes the device from the framework and does not look at its application
// argument, which is why the engine passes none.
bool SGCameraNode::RenderEnter(SceneGraph& scene) {
  FlushAndBegin(scene.Application());
  camera_.RefreshProjection(nullptr);
  camera_.Apply(nullptr);
  if (IDirect3DDevice9* device = DXUTGetD3DDevice()) {
    savedFillMode_ = D3DFILL_SOLID;
    device->GetRenderState(D3DRS_FILLMODE, &savedFillMode_);
    device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
  }
  return true;
}

void SGCameraNode::RenderLeave(SceneGraph& scene) {
  FlushAndBegin(scene.Application());
  if (Camera* camera = scene.GetCamera()) camera->Apply(nullptr);
  if (IDirect3DDevice9* device = DXUTGetD3DDevice()) device->SetRenderState(D3DRS_FILLMODE, savedFillMode_);
}
