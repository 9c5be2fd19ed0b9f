#include "graphics/cursor_marker.h"

#include "graphics/check_hresult.h"
#include "platform/dxut/dxut.h"

const CursorArrowVertex CursorArrowTable[12] = {
    {0, 0, 0, 0xffffffff}, {10, 1, 0, 0xffff0000}, {10, 0, 0, 0xffff0000}, {10, 0, 1, 0xffff0000},
    {0, 0, 0, 0xffffffff}, {1, 10, 0, 0xff00ff00}, {0, 10, 0, 0xff00ff00}, {0, 10, 1, 0xff00ff00},
    {0, 0, 0, 0xffffffff}, {1, 0, 10, 0xff0000ff}, {0, 0, 10, 0xff0000ff}, {0, 1, 10, 0xff0000ff}};

CursorMarker::CursorMarker(DeviceObjectList& list, bool startReferenced)
    : DeviceObject(list, startReferenced) {}

CursorMarker::~CursorMarker() { resources_.Release(); }

bool CursorMarker::OnInit(qv::GraphicsHost*) { return true; }
bool CursorMarker::OnCreateDevice(qv::GraphicsHost*) { return true; }
bool CursorMarker::OnDestroyDevice(qv::GraphicsHost* application) {
  return ReleaseShaderResources(application);
}
bool CursorMarker::OnLostDevice(qv::GraphicsHost* application) {
  return ReleaseShaderResources(application);
}
bool CursorMarker::OnExit(qv::GraphicsHost*) { return true; }

bool CursorMarker::ReleaseShaderResources(qv::GraphicsHost*) {
  resources_.Release();
  return true;
}

void CursorMarker::SetPosition(const D3DXVECTOR3& point) {
  position_ = point;
  dirty_ = true;
}

bool CursorMarker::OnResetDevice(qv::GraphicsHost*) {
  D3DXVECTOR3 points[kVertexCount];
  uint32_t colours[kVertexCount];
  for (int i = 0; i < kVertexCount; ++i) {
    const CursorArrowVertex& v = CursorArrowTable[i];
    points[i] = D3DXVECTOR3(position_.x + v.x, position_.y + v.y, position_.z + v.z);
    colours[i] = v.colour;
  }
  return resources_.Build(DXUTGetD3DDevice(), points, colours, kVertexCount);
}

bool CursorMarker::Render(qv::GraphicsHost* application) {
  if (dirty_) {
    dirty_ = false;
    ReleaseShaderResources(application);
    OnResetDevice(application);
  }
  IDirect3DDevice9* device = DXUTGetD3DDevice();
  if (!device) return false;
  DWORD cullMode = D3DCULL_CCW;
  device->GetRenderState(D3DRS_CULLMODE, &cullMode);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  bool drawn = resources_.Bind(device);
  const int count = resources_.positions.GetCount();
  // Without a whole pipeline (a failed rebuild) nothing is drawn.
  if (drawn && count >= 3 && resources_.colours.GetCount() == count && resources_.shader &&
      resources_.declaration) {
    drawn = !CheckHResult(
        device->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, static_cast<UINT>(count - 2)));
  }
  // The cull mode is the scene's: it goes back even when the draw failed.
  device->SetRenderState(D3DRS_CULLMODE, cullMode);
  if (!drawn) return false;
  qv::LineShaderResources::Unbind(device);
  return true;
}
