// IDirect3D9 over the current GL context: one adapter, capabilities of our subset.
#include <cstring>

#include "platform/d3d9/fault_injection.h"
#include "platform/d3d9/gl_device_impl.h"

namespace qv::gl {
namespace {

// Only these two 32-bit formats pass as adapter, back-buffer or colour resource formats.
bool IsColourFormat(D3DFORMAT format) {
  return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8;
}

bool IsDepthFormat(D3DFORMAT format) {
  return format == D3DFMT_D24S8 || format == D3DFMT_D24X8 || format == D3DFMT_D16;
}

// True when a GL 3.3 (or later) core context is current.
bool HaveGl33() {
  // A null version string means no GL context is current, so no version query is attempted.
  const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  if (!version) return false;
  // The counters start at zero, so a query that fails leaves the check false. For example, 4.1
  // passes and 3.2 fails.
  GLint major = 0, minor = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  return major > 3 || (major == 3 && minor >= 3);
}

class Direct3D final : public Counted<IDirect3D9> {
 public:
  // A single adapter, ordinal 0; every adapter-taking method rejects any other ordinal with
  // D3DERR_INVALIDCALL.
  UINT GetAdapterCount() override { return 1; }

  HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override {
    if (adapter != 0 || !mode) return D3DERR_INVALIDCALL;
    *mode = {1024, 768, 60, D3DFMT_X8R8G8B8};
    return D3D_OK;
  }

  HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                          D3DFORMAT backBufferFormat, BOOL) override {
    if (adapter != 0) return D3DERR_INVALIDCALL;
    // D3DFMT_UNKNOWN is accepted as a back-buffer format alongside the two colour formats.
    if (type != D3DDEVTYPE_HAL || !IsColourFormat(adapterFormat) ||
        !(IsColourFormat(backBufferFormat) || backBufferFormat == D3DFMT_UNKNOWN))
      return D3DERR_NOTAVAILABLE;
    return D3D_OK;
  }

  HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                            D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) override {
    if (adapter != 0) return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL || !IsColourFormat(adapterFormat)) return D3DERR_NOTAVAILABLE;
    // Depth-stencil formats are offered only as surfaces, so depth textures are refused.
    if (usage & D3DUSAGE_DEPTHSTENCIL)
      return IsDepthFormat(checkFormat) && resourceType == D3DRTYPE_SURFACE ? D3D_OK
                                                                           : D3DERR_NOTAVAILABLE;
    if (resourceType != D3DRTYPE_TEXTURE && resourceType != D3DRTYPE_SURFACE)
      return D3DERR_NOTAVAILABLE;
    return IsColourFormat(checkFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
  }

  HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override {
    if (adapter != 0 || !caps) return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    // Zeroing first makes every capability not set below read as absent.
    std::memset(caps, 0, sizeof *caps);
    caps->DeviceType = D3DDEVTYPE_HAL;
    caps->AdapterOrdinal = 0;
    caps->Caps2 = D3DCAPS2_CANAUTOGENMIPMAP;
    caps->PresentationIntervals = D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_IMMEDIATE;
    caps->DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_HWRASTERIZATION;
    caps->RasterCaps = D3DPRASTERCAPS_DITHER | D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_FOGVERTEX;
    caps->ZCmpCaps = 0xFF;
    caps->SrcBlendCaps = caps->DestBlendCaps = 0x7FF;
    caps->TextureCaps = D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_MIPMAP;
    caps->MaxTextureWidth = caps->MaxTextureHeight = 8192;
    caps->MaxTextureRepeat = 8192;
    caps->MaxTextureAspectRatio = 8192;
    caps->MaxAnisotropy = 1;
    caps->MaxTextureBlendStages = kMaxStages;
    caps->MaxSimultaneousTextures = kMaxStages;
    caps->MaxPrimitiveCount = qv::MaxPrimitivesPerDraw();
    caps->MaxVertexIndex = 0xFFFFFFu;
    caps->MaxStreams = kMaxStreams;
    caps->MaxStreamStride = 255;
    // GL 3.3 runs what shader model 3 runs; callers test these against the versions they need.
    caps->VertexShaderVersion = D3DVS_VERSION(3, 0);
    caps->MaxVertexShaderConst = kMaxConstants;
    caps->PixelShaderVersion = D3DPS_VERSION(3, 0);
    caps->NumSimultaneousRTs = 1;
    return D3D_OK;
  }

  HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND, DWORD flags,
                       D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) override {
    // The output pointer is checked before it is written, and is then cleared so every failure
    // below leaves it null.
    if (!device) return D3DERR_INVALIDCALL;
    *device = nullptr;
    if (adapter != 0 || !params) return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL || !HaveGl33()) return D3DERR_NOTAVAILABLE;
    // An injected fault at the Create point fails creation as if the device were unavailable.
    if (ConsumeFault(FaultPoint::Create)) return D3DERR_NOTAVAILABLE;
    auto* d = new Device(this, flags);
    HRESULT hr = d->Init(*params);
    if (hr != D3D_OK) {
      // A device whose Init fails is released, not returned.
      d->Release();
      return hr;
    }
    *device = d;
    return D3D_OK;
  }
};

}  // namespace
}  // namespace qv::gl

IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
  // A mismatched SDK version gets null rather than an object.
  if (sdkVersion != D3D_SDK_VERSION) return nullptr;
  return new qv::gl::Direct3D();
}
