#include "graphics/line_renderer.h"

#include "graphics/check_hresult.h"
#include "graphics/color_shader_technique.h"
#include "graphics/render_technique.h"
#include "platform/dxut/dxut.h"

namespace qv {

void LineShaderResources::Release() {
  ReleaseDeviceObject(declaration);
  ReleaseDeviceObject(shader);
  positions.Release();
  colours.Release();
}

bool LineShaderResources::Build(IDirect3DDevice9* device, const D3DXVECTOR3* points,
                                const uint32_t* pointColours, int count) {
  if (!device) return false;
  if (positions.Fill(device, points, count, sizeof(D3DXVECTOR3)) != D3D_OK) return false;
  if (colours.Fill(device, pointColours, count, sizeof(uint32_t)) != D3D_OK) return false;
  ReleaseDeviceObject(declaration);
  if (CheckHResult(device->CreateVertexDeclaration(kPositionColorDeclaration, &declaration))) {
    declaration = nullptr;
    return false;
  }
  return CreateColorVertexShader(device, &shader);
}

bool LineShaderResources::Bind(IDirect3DDevice9* device) {
  device->SetTexture(0, nullptr);
  if (CheckHResult(device->SetVertexShader(shader))) return false;
  device->SetVertexDeclaration(declaration);
  if (CheckHResult(device->SetStreamSource(0, positions.GetBuffer(), 0, 12))) return false;
  return !CheckHResult(device->SetStreamSource(1, colours.GetBuffer(), 0, 4));
}

void LineShaderResources::Unbind(IDirect3DDevice9* device) {
  device->SetVertexShader(nullptr);
  device->SetVertexDeclaration(nullptr);
  device->SetStreamSource(0, nullptr, 0, 12);
  device->SetStreamSource(1, nullptr, 0, 4);
}

}  // namespace qv

LineRenderer::LineRenderer(DeviceObjectList& list, bool startReferenced)
    : DeviceObject(list, startReferenced) {}

LineRenderer::~LineRenderer() { resources_.Release(); }

bool LineRenderer::OnInit(qv::GraphicsHost*) { return true; }
bool LineRenderer::OnCreateDevice(qv::GraphicsHost*) { return true; }
bool LineRenderer::OnDestroyDevice(qv::GraphicsHost* application) {
  return ReleaseShaderResources(application);
}
bool LineRenderer::OnLostDevice(qv::GraphicsHost* application) {
  return ReleaseShaderResources(application);
}
bool LineRenderer::OnExit(qv::GraphicsHost*) { return true; }

bool LineRenderer::ReleaseShaderResources(qv::GraphicsHost*) {
  resources_.Release();
  return true;
}

bool LineRenderer::OnResetDevice(qv::GraphicsHost*) {
  return resources_.Build(DXUTGetD3DDevice(), points_.Data(), colours_.Data(), points_.Count());
}

void LineRenderer::AddLine(const D3DXVECTOR3& a, const D3DXVECTOR3& b, uint32_t colour) {
  dirty_ = true;
  // A failed growth frees a list's storage: both lists start again empty, so that every
  // point keeps its colour.
  if (!points_.Append(a) || !points_.Append(b) || !colours_.Append(colour) ||
      !colours_.Append(colour)) {
    points_ = DynArray<D3DXVECTOR3>();
    colours_ = DynArray<uint32_t>();
  }
}

void LineRenderer::AddRay(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, float length,
                          uint32_t colour) {
  AddLine(origin, origin + direction * length, colour);
}

void LineRenderer::Clear() {
  dirty_ = true;
  points_.SetCount(0);
  colours_.SetCount(0);
}

bool LineRenderer::Render(qv::GraphicsHost* application) {
  if (dirty_) {
    dirty_ = false;
    ReleaseShaderResources(application);
    OnResetDevice(application);
  }
  if (points_.Count() == 0) return true;
  IDirect3DDevice9* device = DXUTGetD3DDevice();
  if (!device) return false;
  if (!resources_.Bind(device)) return false;
  const int count = resources_.positions.GetCount();
  // Without a whole pipeline (a failed rebuild) nothing is drawn.
  if (count >= 2 && resources_.colours.GetCount() == count && resources_.shader &&
      resources_.declaration) {
    if (CheckHResult(device->DrawPrimitive(D3DPT_LINELIST, 0, static_cast<UINT>(count / 2)))) {
      return false;
    }
  }
  qv::LineShaderResources::Unbind(device);
  return true;
}
