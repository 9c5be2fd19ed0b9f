/*
 * Implements sprites by queuing quads and drawing them in batches through the device. Draw turns a
 * texture's source rectangle into four pixel-space corners, optionally transformed. It appends
 * them as two triangles to one vertex vector, extending the current run when the texture matches
 * the previous draw and otherwise starting a run that holds a texture reference. Flush and End
 * pass each run to DrawPrimitiveUP with the sprite's GL program overriding the device's, then
 * release the references. Begin and End bracket this, saving and restoring the render and sampler
 * states Begin changes, and Draw or Flush outside them fail.
 */
#include "platform/d3d9/d3dx9_sprite.h"

#include <epoxy/gl.h>

#include <string>
#include <vector>

#include "platform/d3d9/d3dx9_gl_program.h"
#include "platform/d3d9/fault_injection.h"
#include "platform/d3d9/gl_device.h"

namespace {

struct SpriteVertex {
  float x, y, z;
  D3DCOLOR colour;
  float u, v;
};
static_assert(sizeof(SpriteVertex) == 24);

// Maps a pixel position to clip space over the current viewport, with y flipped so rows grow
// downward. For example, in an 800x600 viewport at the origin, x = 400.5 gives p.x = 0.5 and clip
// x = 0.
const char* const kVertexBody = R"(
layout(location = 0) in vec3 inPosition;
layout(location = 5) in vec4 inColor;
layout(location = 2) in vec2 inTexCoord;
uniform vec4 qv_viewport;  // x, y, width, height in pixels
out vec4 color;
out vec2 texCoord;
void main() {
  // Half a pixel back: qv_clip moves geometry onto D3D9 pixel centres, and a
  // sprite at a whole-number position must map its texels onto pixels 1:1.
  vec2 p = (inPosition.xy - 0.5 - qv_viewport.xy) / qv_viewport.zw;
  gl_Position = qv_clip(vec4(p.x * 2.0 - 1.0, 1.0 - p.y * 2.0, 0.0, 1.0));
  color = inColor;
  texCoord = inTexCoord;
}
)";

const char* const kFragment = R"(#version 330 core
uniform sampler2D spriteTexture;
in vec4 color;
in vec2 texCoord;
out vec4 fragColor;
void main() { fragColor = texture(spriteTexture, texCoord) * color; }
)";

// States Begin sets, saved for End.
struct SavedStates {
  // One field per state Begin changes, in the order Save reads them and Restore writes them back.
  DWORD cull, zenable, fill, blend, src, dest, minf, magf, mipf, addru, addrv;
};

class Sprite final : public ID3DXSprite {
 public:
  // Takes over the caller's reference to decl and adds its own to the device and the shared
  // per-device object. It binds the sampler uniform to texture unit 0 once, since that never
  // changes.
  Sprite(IDirect3DDevice9* device, IDirect3DVertexDeclaration9* decl, unsigned program)
      : device_(device), shared_(qv::D3dxDeviceShared::Acquire(device)), decl_(decl),
        program_(program) {
    device_->AddRef();
    D3DXMatrixIdentity(&transform_);
    {
      qv::ScopedGlProgram use(program_);
      viewportLocation_ = glGetUniformLocation(program_, "qv_viewport");
      glUniform1i(glGetUniformLocation(program_, "spriteTexture"), 0);
    }
    vertices_.reserve(6 * 256);
  }

  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT GetDevice(LPDIRECT3DDEVICE9* device) override {
    if (!device) return D3DERR_INVALIDCALL;
    device_->AddRef();
    *device = device_;
    return D3D_OK;
  }

  HRESULT GetTransform(D3DXMATRIX* transform) override {
    if (!transform) return D3DERR_INVALIDCALL;
    *transform = transform_;
    return D3D_OK;
  }

  HRESULT SetTransform(const D3DXMATRIX* transform) override {
    if (!transform) return D3DERR_INVALIDCALL;
    transform_ = *transform;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    identityTransform_ = transform_ == identity;
    return D3D_OK;
  }

  // Begin cannot nest. With DONOTMODIFY_RENDERSTATE nothing is saved or set. Without ALPHABLEND
  // the blend states are left as they stand, but they are still saved and restored.
  HRESULT Begin(DWORD flags) override {
    if (begun_) return D3DERR_INVALIDCALL;
    begun_ = true;
    flags_ = flags;
    if (flags & D3DXSPRITE_DONOTMODIFY_RENDERSTATE) return D3D_OK;
    if (!(flags & D3DXSPRITE_DONOTSAVESTATE)) Save();
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device_->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    if (flags & D3DXSPRITE_ALPHABLEND) {
      device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
      device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
      device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    }
    device_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device_->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    device_->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device_->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    return D3D_OK;
  }

  HRESULT Draw(LPDIRECT3DTEXTURE9 texture, const RECT* source, const D3DXVECTOR3* centre,
               const D3DXVECTOR3* position, D3DCOLOR colour) override {
    if (!begun_ || !texture) return D3DERR_INVALIDCALL;
    // The size is kept for the last sized texture, so consecutive draws of one texture call
    // GetLevelDesc once. A zero size is rejected because the texture coordinates divide by it.
    if (texture != sizedTexture_) {
      D3DSURFACE_DESC desc{};
      const HRESULT hr = texture->GetLevelDesc(0, &desc);
      if (FAILED(hr)) return hr;
      if (desc.Width == 0 || desc.Height == 0) return D3DERR_INVALIDCALL;
      sizedTexture_ = texture;
      texWidth_ = static_cast<float>(desc.Width);
      texHeight_ = static_cast<float>(desc.Height);
    }
    RECT r = source ? *source : RECT{0, 0, static_cast<LONG>(texWidth_), static_cast<LONG>(texHeight_)};
    const float w = static_cast<float>(r.right - r.left);
    const float h = static_cast<float>(r.bottom - r.top);
    // Corners are position minus centre, plus the rectangle size. For example, position (10,20),
    // centre (4,4) and source (0,0)-(32,16) on a 64x64 texture give x 6..38, y 16..32, u 0..0.5
    // and v 0..0.25.
    const float x0 = (position ? position->x : 0.0f) - (centre ? centre->x : 0.0f);
    const float y0 = (position ? position->y : 0.0f) - (centre ? centre->y : 0.0f);
    const float z = (position ? position->z : 0.0f) - (centre ? centre->z : 0.0f);
    const float u0 = static_cast<float>(r.left) / texWidth_, u1 = static_cast<float>(r.right) / texWidth_;
    const float v0 = static_cast<float>(r.top) / texHeight_, v1 = static_cast<float>(r.bottom) / texHeight_;
    SpriteVertex q[4] = {{x0, y0, z, colour, u0, v0},
                         {x0 + w, y0, z, colour, u1, v0},
                         {x0 + w, y0 + h, z, colour, u1, v1},
                         {x0, y0 + h, z, colour, u0, v1}};
    // Skipped while SetTransform found the matrix equal to identity. D3DXVec3TransformCoord
    // divides by the resulting w.
    if (!identityTransform_) {
      for (SpriteVertex& v : q) {
        const D3DXVECTOR3 in(v.x, v.y, v.z);
        D3DXVECTOR3 out;
        D3DXVec3TransformCoord(&out, &in, &transform_);
        v.x = out.x;
        v.y = out.y;
        v.z = out.z;
      }
    }
    // Consecutive draws of one texture share a run. Each new run adds a texture reference, keeping
    // the texture alive until DropQueued releases it.
    if (runs_.empty() || runs_.back().texture != texture) {
      texture->AddRef();
      runs_.push_back(Run{texture, vertices_.size(), 0});
    }
    // Two triangles, 0-1-2 and 0-2-3, cover the quad, so each draw adds six vertices.
    const int order[6] = {0, 1, 2, 0, 2, 3};
    for (int i : order) vertices_.push_back(q[i]);
    runs_.back().count += 6;
    return D3D_OK;
  }

  HRESULT Flush() override {
    if (!begun_) return D3DERR_INVALIDCALL;
    return DrawQueued();
  }

  HRESULT End() override {
    if (!begun_) return D3DERR_INVALIDCALL;
    const HRESULT hr = DrawQueued();
    begun_ = false;
    // States are restored only when Begin saved them, that is when neither flag was given.
    if (!(flags_ & (D3DXSPRITE_DONOTMODIFY_RENDERSTATE | D3DXSPRITE_DONOTSAVESTATE))) Restore();
    return hr;
  }

  HRESULT OnLostDevice() override { return D3D_OK; }   // nothing in the default pool
  HRESULT OnResetDevice() override { return D3D_OK; }

 private:
  struct Run {
    IDirect3DTexture9* texture;  // held reference
    size_t first;
    size_t count;  // vertices
  };

  // Private, so only the last Release destroys the sprite. Queued texture references are dropped
  // before the shared objects.
  ~Sprite() override {
    DropQueued();
    decl_->Release();
    shared_->Release();
    device_->Release();
  }

  void DropQueued() {
    for (Run& r : runs_) r.texture->Release();
    runs_.clear();
    vertices_.clear();
    // Cleared here because the runs were what kept that texture alive; after their release, the
    // same address could belong to a new texture of another size.
    sizedTexture_ = nullptr;
  }

  HRESULT DrawQueued() {
    if (runs_.empty()) return D3D_OK;
    D3DVIEWPORT9 vp{};
    device_->GetViewport(&vp);
    {
      qv::ScopedGlProgram use(program_);
      // A zero viewport width or height is replaced by 1 so the shader never divides by zero.
      glUniform4f(viewportLocation_, static_cast<float>(vp.X), static_cast<float>(vp.Y),
                  static_cast<float>(vp.Width > 0 ? vp.Width : 1),
                  static_cast<float>(vp.Height > 0 ? vp.Height : 1));
    }
    // Sets no vertex shader and the sprite's declaration, and the program override replaces
    // whatever the device would build. The override is cleared after the loop so later draws are
    // unaffected.
    device_->SetVertexShader(nullptr);
    device_->SetVertexDeclaration(decl_);
    qv::GlDeviceSetProgramOverride(device_, program_);
    HRESULT result = D3D_OK;
    for (const Run& r : runs_) {
      device_->SetTexture(0, r.texture);
      // count is always a multiple of six vertices, so count / 3 is the triangle count, two per
      // queued sprite.
      const HRESULT hr = device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(r.count / 3),
                                                  &vertices_[r.first], sizeof(SpriteVertex));
      // The first failure is returned, but every run is still drawn and all queued references are
      // released.
      if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    qv::GlDeviceSetProgramOverride(device_, 0);
    DropQueued();
    return result;
  }

  void Save() {
    auto rs = [this](D3DRENDERSTATETYPE s) {
      DWORD v = 0;
      device_->GetRenderState(s, &v);
      return v;
    };
    auto ss = [this](D3DSAMPLERSTATETYPE s) {
      DWORD v = 0;
      device_->GetSamplerState(0, s, &v);
      return v;
    };
    saved_ = SavedStates{rs(D3DRS_CULLMODE),   rs(D3DRS_ZENABLE),        rs(D3DRS_FILLMODE),
                         rs(D3DRS_ALPHABLENDENABLE), rs(D3DRS_SRCBLEND), rs(D3DRS_DESTBLEND),
                         ss(D3DSAMP_MINFILTER), ss(D3DSAMP_MAGFILTER),   ss(D3DSAMP_MIPFILTER),
                         ss(D3DSAMP_ADDRESSU),  ss(D3DSAMP_ADDRESSV)};
  }

  void Restore() {
    device_->SetRenderState(D3DRS_CULLMODE, saved_.cull);
    device_->SetRenderState(D3DRS_ZENABLE, saved_.zenable);
    device_->SetRenderState(D3DRS_FILLMODE, saved_.fill);
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, saved_.blend);
    device_->SetRenderState(D3DRS_SRCBLEND, saved_.src);
    device_->SetRenderState(D3DRS_DESTBLEND, saved_.dest);
    device_->SetSamplerState(0, D3DSAMP_MINFILTER, saved_.minf);
    device_->SetSamplerState(0, D3DSAMP_MAGFILTER, saved_.magf);
    device_->SetSamplerState(0, D3DSAMP_MIPFILTER, saved_.mipf);
    device_->SetSamplerState(0, D3DSAMP_ADDRESSU, saved_.addru);
    device_->SetSamplerState(0, D3DSAMP_ADDRESSV, saved_.addrv);
  }

  ULONG refs_ = 1;
  IDirect3DDevice9* device_;
  qv::D3dxDeviceShared* shared_;
  IDirect3DVertexDeclaration9* decl_;
  unsigned program_;
  GLint viewportLocation_ = -1;
  D3DXMATRIX transform_;
  bool identityTransform_ = true;
  bool begun_ = false;
  DWORD flags_ = 0;
  SavedStates saved_{};
  std::vector<SpriteVertex> vertices_;
  std::vector<Run> runs_;
  IDirect3DTexture9* sizedTexture_ = nullptr;  // texture whose size is below
  float texWidth_ = 1.0f, texHeight_ = 1.0f;
};

}  // namespace

HRESULT D3DXCreateSprite(LPDIRECT3DDEVICE9 device, LPD3DXSPRITE* sprite) {
  if (!sprite) return D3DERR_INVALIDCALL;
  *sprite = nullptr;
  if (!device) return D3DERR_INVALIDCALL;
  if (qv::ConsumeFault(qv::FaultPoint::Create)) return D3DERR_OUTOFVIDEOMEMORY;
  return qv::CreateSpriteUnfaulted(device, sprite);
}

HRESULT qv::CreateSpriteUnfaulted(LPDIRECT3DDEVICE9 device, LPD3DXSPRITE* sprite) {
  if (!sprite) return D3DERR_INVALIDCALL;
  *sprite = nullptr;
  if (!device) return D3DERR_INVALIDCALL;
  // Offsets 0, 12 and 16 match the SpriteVertex fields, whose 24-byte size the static_assert pins
  // down.
  const D3DVERTEXELEMENT9 elements[] = {
      {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
      {0, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
      {0, 16, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
      D3DDECL_END()};
  IDirect3DVertexDeclaration9* decl = nullptr;
  HRESULT hr = device->CreateVertexDeclaration(elements, &decl);
  if (FAILED(hr)) return hr;
  qv::D3dxDeviceShared* shared = qv::D3dxDeviceShared::Acquire(device);
  const std::string vertex = std::string("#version 330 core\n") + qv::kGlslClipFunction + "\n" + kVertexBody;
  std::string log;
  // Zero means the program could not be built, so the declaration and the shared reference taken
  // above are released before returning.
  const unsigned program = shared->Program(vertex, kFragment, &log);
  if (program == 0) {
    shared->Release();
    decl->Release();
    return E_FAIL;
  }
  *sprite = new Sprite(device, decl, program);
  shared->Release();  // the sprite holds its own
  return D3D_OK;
}
