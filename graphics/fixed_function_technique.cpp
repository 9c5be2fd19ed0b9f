#include "graphics/fixed_function_technique.h"

#include "graphics/check_hresult.h"
#include "platform/dxut/dxut.h"

FixedFunctionTechnique::FixedFunctionTechnique(const TechniqueDescriptor& descriptor)
    : RenderTechnique(descriptor) {}

FixedFunctionTechnique::~FixedFunctionTechnique() { ReleaseDeviceObjects(); }

void FixedFunctionTechnique::ReleaseDeviceObjects() {
  vertices_.Release();
  indices_.Release();
}

bool FixedFunctionTechnique::OnDestroyDevice(qv::GraphicsHost*) {
  ReleaseDeviceObjects();
  return true;
}

bool FixedFunctionTechnique::OnLostDevice(qv::GraphicsHost*) {
  ReleaseDeviceObjects();
  return true;
}

bool FixedFunctionTechnique::OnResetDevice(qv::GraphicsHost*) {
  DynamicBuffer* buffers[] = {&vertices_, &indices_};
  return CreateAll(DXUTGetD3DDevice(), buffers, 2);
}

bool FixedFunctionTechnique::Matches(const TechniqueDescriptor& descriptor) const {
  return descriptor.kind == TechniqueDescriptor::kFixedFunction;
}

bool FixedFunctionTechnique::Begin(qv::GraphicsHost*) {
  DynamicBuffer* buffers[] = {&vertices_, &indices_};
  return LockAll(buffers, 2);
}

bool FixedFunctionTechnique::Flush(qv::GraphicsHost*) {
  if (vertices_.LockCount() <= 0) return false;
  vertices_.Unlock();
  indices_.Unlock();
  IDirect3DDevice9* device = DXUTGetD3DDevice();
  if (!device) return false;

  device->SetTexture(0, nullptr);
  DWORD alphaBlend = 0;
  DWORD cullMode = D3DCULL_CCW;
  device->GetRenderState(D3DRS_ALPHABLENDENABLE, &alphaBlend);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  device->GetRenderState(D3DRS_CULLMODE, &cullMode);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
  device->SetVertexShader(nullptr);
  device->SetFVF(kVertexFormat);
  if (CheckHResult(device->SetIndices(indices_.IndexBuffer()))) return false;
  if (CheckHResult(device->SetStreamSource(0, vertices_.VertexBuffer(), 0, kVertexSize))) return false;
  if (CheckHResult(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0,
                                                static_cast<UINT>(vertices_.Used()), 0,
                                                static_cast<UINT>(indices_.Used() / 3)))) {
    return false;
  }
  device->SetRenderState(D3DRS_CULLMODE, cullMode);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, alphaBlend);
  device->SetVertexDeclaration(nullptr);
  device->SetIndices(nullptr);
  for (UINT stream = 0; stream < 3; ++stream) device->SetStreamSource(stream, nullptr, 0, 0);
  return true;
}
