// The device over OpenGL 3.3 core: state calls record into DeviceState; draws apply what changed.
#include <algorithm>
#include <cstring>

#include "platform/d3d9/fault_injection.h"
#include "platform/d3d9/gl_device.h"
#include "platform/d3d9/gl_device_impl.h"

namespace qv {
namespace {

// One hook for the whole process, not per device; Present calls it with the stored user pointer.
void (*g_presentHook)(void*) = nullptr;
void* g_presentUser = nullptr;

}  // namespace

void SetPresentHook(void (*hook)(void* user), void* user) {
  g_presentHook = hook;
  g_presentUser = user;
}

// A device of another kind fails the dynamic_cast and the call does nothing.
void GlDeviceSetProgramOverride(IDirect3DDevice9* device, unsigned glProgram) {
  if (auto* d = dynamic_cast<gl::Device*>(device)) d->SetProgramOverride(glProgram);
}

void GlDeviceInvalidateState(IDirect3DDevice9* device) {
  if (auto* d = dynamic_cast<gl::Device*>(device)) d->InvalidateApplied();
}

// 0 for a null texture or one not made by this device type; D3DXFilterTexture treats 0 as a
// refusal.
unsigned GlTextureName(IDirect3DBaseTexture9* texture) {
  auto* t = dynamic_cast<gl::Texture*>(texture);
  return t ? t->Name() : 0;
}

}  // namespace qv

namespace qv::gl {
namespace {

// Float render states such as fog start and point size are stored as the float's bit pattern in a
// DWORD.
DWORD FloatBits(float f) {
  DWORD bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

D3DMATRIX Identity() {
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1.0f;
  return m;
}

// Row-major product a * b; with D3D's row vectors, v * Multiply(Multiply(W, V), P) applies world,
// then view, then projection.
D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
  D3DMATRIX r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] +
                  a.m[i][3] * b.m[3][j];
  return r;
}

// Any value not listed, D3DBLEND_ONE included, maps to GL_ONE.
GLenum BlendFactor(DWORD blend) {
  switch (blend) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    default: return GL_ONE;
  }
}

GLenum BlendEquation(DWORD op) {
  switch (op) {
    case D3DBLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN: return GL_MIN;
    case D3DBLENDOP_MAX: return GL_MAX;
    default: return GL_FUNC_ADD;
  }
}

// D3DCMP_ALWAYS and any unknown value map to GL_ALWAYS.
GLenum CompareFunc(DWORD cmp) {
  switch (cmp) {
    case D3DCMP_NEVER: return GL_NEVER;
    case D3DCMP_LESS: return GL_LESS;
    case D3DCMP_EQUAL: return GL_EQUAL;
    case D3DCMP_LESSEQUAL: return GL_LEQUAL;
    case D3DCMP_GREATER: return GL_GREATER;
    case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
    default: return GL_ALWAYS;
  }
}

// D3DTADDRESS_WRAP and any other unlisted mode map to GL_REPEAT.
GLint AddressMode(DWORD mode) {
  switch (mode) {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    default: return GL_REPEAT;
  }
}

// Vertices a draw reads for a primitive count; 0 for an unknown primitive type.
UINT VertexCount(D3DPRIMITIVETYPE type, UINT primitives, GLenum* mode) {
  // mode is left as it was for an unknown type, so callers start it at 0 and check it. Example: 10
  // strip triangles read 12 vertices.
  switch (type) {
    case D3DPT_POINTLIST: *mode = GL_POINTS; return primitives;
    case D3DPT_LINELIST: *mode = GL_LINES; return primitives * 2;
    case D3DPT_LINESTRIP: *mode = GL_LINE_STRIP; return primitives + 1;
    case D3DPT_TRIANGLELIST: *mode = GL_TRIANGLES; return primitives * 3;
    case D3DPT_TRIANGLESTRIP: *mode = GL_TRIANGLE_STRIP; return primitives + 2;
    case D3DPT_TRIANGLEFAN: *mode = GL_TRIANGLE_FAN; return primitives + 2;
    default: return 0;
  }
}

// Read on every draw, so a limit set by a test takes effect at once.
UINT MaxPrimitives() { return qv::MaxPrimitivesPerDraw(); }
// 512 MiB: the largest vertex or index buffer created and the largest DrawPrimitiveUP upload.
constexpr UINT kMaxBufferBytes = 1u << 29;

}  // namespace

// The device holds a reference on d3d_ for its whole life; the destructor releases it last.
Device::Device(IDirect3D9* d3d, DWORD flags) : d3d_(d3d), flags_(flags) { d3d_->AddRef(); }

Device::~Device() {
  // The device's own upload buffer is released first, before the remaining children are orphaned.
  if (upStream_) upStream_->Release();
  // Orphan what the caller still holds: it keeps working as a husk that draws nothing.
  for (DeviceChild* child : children_) child->OnDeviceGone();
  children_.clear();
  // The vertex array is unbound before it is deleted.
  glBindVertexArray(0);
  if (vao_) glDeleteVertexArrays(1, &vao_);
  glDeleteSamplers(kMaxStages, samplers_);
  fixedFunction_.Destroy();
  if (fragmentShader_) glDeleteShader(fragmentShader_);
  d3d_->Release();
}

HRESULT Device::Init(const D3DPRESENT_PARAMETERS& params) {
  // Stale errors are dropped here so the glGetError check at the end judges only Init's own calls.
  DiscardGlErrors();
  std::string log;
  // This one fragment shader is linked into the fixed-function program and into every vertex
  // shader's program.
  fragmentShader_ = CompileShader(GL_FRAGMENT_SHADER, kFragmentStageSource, &log);
  if (!fragmentShader_ || !fixedFunction_.Build(kFixedFunctionVertexSource, fragmentShader_, &log))
    return D3DERR_NOTAVAILABLE;
  glGenVertexArrays(1, &vao_);
  glGenSamplers(kMaxStages, samplers_);
  // Buffer for DrawPrimitiveUP data, starting at 64 KiB; DrawPrimitiveUP replaces it with a bigger
  // one when needed.
  upStream_ = new VertexBuffer(this, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_SYSTEMMEM);
  if (!upStream_->Init(64 * 1024)) return E_OUTOFMEMORY;
  // Reset may write the back-buffer size into its argument, so it gets a copy of the caller's
  // const parameters.
  D3DPRESENT_PARAMETERS copy = params;
  HRESULT hr = Reset(&copy);
  // Any GL error during Init turns the result into D3DERR_NOTAVAILABLE.
  return glGetError() == GL_NO_ERROR ? hr : D3DERR_NOTAVAILABLE;
}

void Device::Register(DeviceChild* child) {
  // The stored index lets Unregister find the child without a search.
  child->registryIndex_ = children_.size();
  children_.push_back(child);
}

void Device::Unregister(DeviceChild* child) {
  ForgetBindingsTo(child);
  // Swap-and-pop: the last child moves into the freed slot and gets its new index, so removal
  // takes constant time but the order of children changes. The index and identity check makes a
  // second Unregister of the same child, or one of a child never registered, change nothing in the
  // list.
  const size_t index = child->registryIndex_;
  if (index < children_.size() && children_[index] == child) {
    children_[index] = children_.back();
    children_[index]->registryIndex_ = index;
    children_.pop_back();
  }
}

// Reset refuses while this is above 0.
int Device::LiveDefaultPoolResources() const {
  int live = 0;
  for (const DeviceChild* child : children_) live += child->IsDefaultPool() ? 1 : 0;
  return live;
}

// Clears every record of a departing child so neither the recorded state nor the applied record
// keeps its pointer; clearing applied_.streamBuffers also makes the next ApplyVertexInput see a
// change.
void Device::ForgetBindingsTo(DeviceChild* child) {
  for (Texture*& t : state_.textures)
    if (t == child) t = nullptr;
  for (auto& s : state_.streams)
    if (s.buffer == child) s.buffer = nullptr;
  for (VertexBuffer*& b : applied_.streamBuffers)
    if (b == child) b = nullptr;
  if (state_.indices == child) state_.indices = nullptr;
  if (state_.declaration == child) state_.declaration = nullptr;
  if (state_.vertexShader == child) state_.vertexShader = nullptr;
  // Whenever no declaration is bound afterwards the applied layout pointer is dropped, which
  // forces the next draw to respecify its attributes.
  if (applied_.layout && state_.declaration == nullptr) applied_.layout = nullptr;
  // Nulled so neither the destructor nor DrawPrimitiveUP uses the departing upload buffer.
  if (child == upStream_) upStream_ = nullptr;
}

void Device::SetDefaultState() {
  DeviceState& s = state_;
  // Everything is zeroed first, so each render state not set below starts at 0.
  std::memset(s.renderStates, 0, sizeof s.renderStates);
  DWORD* rs = s.renderStates;
  // The depth test starts on only when an automatic depth-stencil buffer was requested.
  rs[D3DRS_ZENABLE] = params_.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
  rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
  rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
  rs[D3DRS_ZWRITEENABLE] = TRUE;
  rs[D3DRS_LASTPIXEL] = TRUE;
  rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
  rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
  rs[D3DRS_CULLMODE] = D3DCULL_CCW;
  rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
  rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_FOGSTART] = FloatBits(0.0f);
  rs[D3DRS_FOGEND] = FloatBits(1.0f);
  rs[D3DRS_FOGDENSITY] = FloatBits(1.0f);
  rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
  rs[D3DRS_CLIPPING] = TRUE;
  rs[D3DRS_LIGHTING] = TRUE;
  rs[D3DRS_COLORVERTEX] = TRUE;
  rs[D3DRS_LOCALVIEWER] = TRUE;
  rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
  rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
  rs[D3DRS_POINTSIZE] = FloatBits(1.0f);
  rs[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
  rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFF;
  rs[D3DRS_COLORWRITEENABLE] = 0x0000000F;
  rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
  rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
  rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
  rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;

  for (int stage = 0; stage < kMaxStages; ++stage) {
    DWORD* ts = s.stageStates[stage];
    std::memset(ts, 0, sizeof(DWORD) * kStageStateCount);
    // Only stage 0 is active by default: it modulates texture by current color and takes the
    // texture's alpha; the other stages start disabled.
    ts[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    ts[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    ts[D3DTSS_COLORARG2] = D3DTA_CURRENT;
    ts[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    ts[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    ts[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    ts[D3DTSS_TEXCOORDINDEX] = static_cast<DWORD>(stage);
    DWORD* ss = s.samplerStates[stage];
    std::memset(ss, 0, sizeof(DWORD) * kSamplerStateCount);
    ss[D3DSAMP_ADDRESSU] = ss[D3DSAMP_ADDRESSV] = ss[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
    ss[D3DSAMP_MAGFILTER] = ss[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    ss[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
    ss[D3DSAMP_MAXANISOTROPY] = 1;
    s.textures[stage] = nullptr;
  }
  s.world = s.view = s.projection = Identity();
  // Covers the whole back buffer, so backBufferWidth_ and backBufferHeight_ must be set before
  // this runs, as Reset does.
  s.viewport = {0, 0, backBufferWidth_, backBufferHeight_, 0.0f, 1.0f};
  s.declaration = nullptr;
  s.fvf = 0;
  s.vertexShader = nullptr;
  std::memset(s.constants, 0, sizeof s.constants);
  for (auto& stream : s.streams) stream = {nullptr, 0, 0};
  s.indices = nullptr;
  s.programOverride = 0;

  // A fresh applied record is invalid, so the next draw re-sends all GL state; dirty samplers and
  // bumped versions make every sampler and every program's cached uniforms update too.
  applied_ = AppliedState{};
  for (bool& dirty : applied_.samplerDirty) dirty = true;
  ++transformVersion_;
  ++constantVersion_;
  ++stageVersion_;
  ++viewportVersion_;
  viewportDirty_ = true;
}

HRESULT Device::GetDirect3D(IDirect3D9** d3d) {
  if (!d3d) return D3DERR_INVALIDCALL;
  // The caller gets its own reference and must release it.
  d3d_->AddRef();
  *d3d = d3d_;
  return D3D_OK;
}

HRESULT Device::GetDeviceCaps(D3DCAPS9* caps) {
  // Caps come from the owning IDirect3D9 for the default adapter.
  return d3d_->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, caps);
}

HRESULT Device::Reset(D3DPRESENT_PARAMETERS* params) {
  // Not allowed inside a scene.
  if (!params || inScene_) return D3DERR_INVALIDCALL;
  // Like a lost D3D9 device: default-pool resources must be released before a reset.
  if (LiveDefaultPoolResources() > 0) return D3DERR_INVALIDCALL;
  params_ = *params;
  // Whatever draw framebuffer is bound now becomes the back buffer; BeginScene and Clear rebind
  // it.
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer_);
  backBufferWidth_ = params->BackBufferWidth;
  backBufferHeight_ = params->BackBufferHeight;
  // A zero width or height adopts the current GL viewport size and writes it back to both
  // parameter sets, e.g. a GL viewport of 1280 x 720 gives a 1280 x 720 back buffer.
  if (backBufferWidth_ == 0 || backBufferHeight_ == 0) {
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    backBufferWidth_ = static_cast<UINT>(viewport[2]);
    backBufferHeight_ = static_cast<UINT>(viewport[3]);
    params->BackBufferWidth = params_.BackBufferWidth = backBufferWidth_;
    params->BackBufferHeight = params_.BackBufferHeight = backBufferHeight_;
  }
  // The default format is stored in params_ only; the caller's struct keeps D3DFMT_UNKNOWN.
  if (params->BackBufferFormat == D3DFMT_UNKNOWN) params_.BackBufferFormat = D3DFMT_X8R8G8B8;
  SetDefaultState();
  // Counter-clockwise front faces are what the cull mapping in ApplyRasterState assumes.
  glFrontFace(GL_CCW);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_STENCIL_TEST);
  // Each texture unit gets its sampler object; ApplyTextures rebinds them only when the applied
  // record is invalid.
  for (int stage = 0; stage < kMaxStages; ++stage) glBindSampler(stage, samplers_[stage]);
  return D3D_OK;
}

HRESULT Device::Present(const RECT*, const RECT*, HWND, const void*) {
  // Nothing is swapped here: outside a scene Present only calls the hook, and the rectangles and
  // window are ignored.
  if (inScene_) return D3DERR_INVALIDCALL;
  if (g_presentHook) g_presentHook(g_presentUser);
  return D3D_OK;
}

// ---- Resources ------------------------------------------------------------------------------

HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage,
                              D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture,
                              HANDLE* shared) {
  // The out pointer is nulled first so every failure leaves it null.
  if (!texture) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  // Accepted: 1 to 8192 texels per side, the two 32-bit formats, only the dynamic and
  // autogen-mipmap usage bits, and no shared handle.
  if (shared || width == 0 || height == 0 || width > 8192 || height > 8192 ||
      (format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8) ||
      (usage & ~(D3DUSAGE_DYNAMIC | D3DUSAGE_AUTOGENMIPMAP)) != 0 || pool > D3DPOOL_SCRATCH)
    return D3DERR_INVALIDCALL;
  // The fault is consumed only after validation, so bad arguments still give D3DERR_INVALIDCALL
  // while a fault is armed.
  if (ConsumeFault(FaultPoint::Create)) return D3DERR_OUTOFVIDEOMEMORY;
  auto* t = new Texture(this, usage, format, pool);
  HRESULT hr = t->Init(width, height, levels);
  // The half-made texture is released and Init's result returned.
  if (hr != D3D_OK) {
    t->Release();
    return hr;
  }
  *texture = t;
  return D3D_OK;
}

HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                   IDirect3DVertexBuffer9** buffer, HANDLE* shared) {
  if (!buffer) return D3DERR_INVALIDCALL;
  *buffer = nullptr;
  if (shared || length == 0 || pool > D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
  // More than the device holds in one buffer, as a card without the memory for it answers.
  if (length > kMaxBufferBytes || ConsumeFault(FaultPoint::Create)) return D3DERR_OUTOFVIDEOMEMORY;
  auto* b = new VertexBuffer(this, usage, fvf, pool);
  // A failed Init is reported as out of video memory.
  if (!b->Init(length)) {
    b->Release();
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  *buffer = b;
  return D3D_OK;
}

HRESULT Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DIndexBuffer9** buffer, HANDLE* shared) {
  if (!buffer) return D3DERR_INVALIDCALL;
  *buffer = nullptr;
  if (shared || length == 0 || pool > D3DPOOL_SCRATCH || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32))
    return D3DERR_INVALIDCALL;
  if (length > kMaxBufferBytes || ConsumeFault(FaultPoint::Create)) return D3DERR_OUTOFVIDEOMEMORY;
  auto* b = new IndexBuffer(this, usage, format, pool);
  if (!b->Init(length)) {
    b->Release();
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  *buffer = b;
  return D3D_OK;
}

HRESULT Device::UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest) {
  auto* src = dynamic_cast<Texture*>(source);
  auto* dst = dynamic_cast<Texture*>(dest);
  // Only a system-memory to default-pool copy of the same format and top-level size is supported.
  if (!src || !dst || src->OwnerDevice() != this || dst->OwnerDevice() != this ||
      src->Pool() != D3DPOOL_SYSTEMMEM || dst->Pool() != D3DPOOL_DEFAULT ||
      src->Format() != dst->Format() || src->LevelWidth(0) != dst->LevelWidth(0) ||
      src->LevelHeight(0) != dst->LevelHeight(0))
    return D3DERR_INVALIDCALL;
  // An autogen-mipmap destination takes level 0 only and rebuilds the rest; otherwise as many
  // levels as both textures have are copied.
  const UINT levels = (dst->Usage() & D3DUSAGE_AUTOGENMIPMAP)
                          ? 1
                          : std::min(src->GetLevelCount(), dst->GetLevelCount());
  for (UINT level = 0; level < levels; ++level)
    dst->UploadLevel(level, src->LevelBytes(level), src->LevelWidth(level) * 4);
  if (dst->Usage() & D3DUSAGE_AUTOGENMIPMAP) dst->GenerateMipmaps();
  return D3D_OK;
}

HRESULT Device::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                        IDirect3DVertexDeclaration9** decl) {
  if (!decl) return D3DERR_INVALIDCALL;
  *decl = nullptr;
  if (!elements) return D3DERR_INVALIDCALL;
  VertexLayout layout;
  std::string why;
  // The reason FromElements gives is discarded; the caller only sees D3DERR_INVALIDCALL.
  if (!layout.FromElements(elements, &why)) return D3DERR_INVALIDCALL;
  if (ConsumeFault(FaultPoint::Create)) return D3DERR_OUTOFVIDEOMEMORY;
  *decl = new VertexDeclaration(this, layout);
  return D3D_OK;
}

HRESULT Device::CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) {
  if (!shader) return D3DERR_INVALIDCALL;
  *shader = nullptr;
  // A null result from GlslFromCode is refused before any object is made.
  const char* glsl = GlslFromCode(function);
  if (!glsl) return D3DERR_INVALIDCALL;
  if (ConsumeFault(FaultPoint::Create)) return D3DERR_OUTOFVIDEOMEMORY;
  auto* s = new VertexShader(this);
  std::string log;
  // A failed build releases the shader and reports an invalid call; the log is dropped.
  if (!s->GetProgram().Build(glsl, fragmentShader_, &log)) {
    s->Release();
    return D3DERR_INVALIDCALL;
  }
  *shader = s;
  return D3D_OK;
}

// ---- Frame ----------------------------------------------------------------------------------

HRESULT Device::BeginScene() {
  // Scenes do not nest.
  if (inScene_) return D3DERR_INVALIDCALL;
  inScene_ = true;
  // Draws go to the framebuffer captured by Reset, even if another was bound meanwhile.
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(framebuffer_));
  return D3D_OK;
}

HRESULT Device::EndScene() {
  if (!inScene_) return D3DERR_INVALIDCALL;
  inScene_ = false;
  // glFlush submits the scene's commands; EndScene does not wait for them to finish.
  glFlush();
  return D3D_OK;
}

HRESULT Device::Clear(DWORD count, const void* rects, DWORD flags, D3DCOLOR color, float z,
                      DWORD stencil) {
  // Only a clear of the whole viewport is supported: any rectangle list is refused.
  if (count != 0 || rects) return D3DERR_INVALIDCALL;
  if ((flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0 || flags == 0)
    return D3DERR_INVALIDCALL;
  // Depth or stencil can be cleared only when an automatic depth-stencil buffer was requested.
  if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !params_.EnableAutoDepthStencil)
    return D3DERR_INVALIDCALL;
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(framebuffer_));
  ApplyViewport();
  const D3DVIEWPORT9& vp = state_.viewport;
  glEnable(GL_SCISSOR_TEST);
  // The scissor limits the clear to the viewport, with y flipped to GL's bottom-left origin: a
  // 600-high back buffer and a viewport at Y 100 with height 200 give scissor y 300.
  glScissor(static_cast<GLint>(vp.X),
            static_cast<GLint>(backBufferHeight_) - static_cast<GLint>(vp.Y + vp.Height),
            static_cast<GLsizei>(vp.Width), static_cast<GLsizei>(vp.Height));
  GLbitfield mask = 0;
  if (flags & D3DCLEAR_TARGET) {
    // All channels are opened so the whole color is written whatever the mask was.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // D3DCOLOR packs ARGB; it is unpacked into GL's RGBA order, e.g. 0x80FF0000 gives 1, 0, 0 and
    // about 0.502.
    glClearColor(static_cast<float>((color >> 16) & 0xFF) / 255.0f,
                 static_cast<float>((color >> 8) & 0xFF) / 255.0f,
                 static_cast<float>(color & 0xFF) / 255.0f,
                 static_cast<float>((color >> 24) & 0xFF) / 255.0f);
    mask |= GL_COLOR_BUFFER_BIT;
  }
  if (flags & D3DCLEAR_ZBUFFER) {
    glDepthMask(GL_TRUE);
    // The record is updated so ApplyRasterState turns depth writes back off when
    // D3DRS_ZWRITEENABLE is 0.
    applied_.depthMask = true;
    glClearDepth(std::clamp(z, 0.0f, 1.0f));
    mask |= GL_DEPTH_BUFFER_BIT;
  }
  if (flags & D3DCLEAR_STENCIL) {
    glStencilMask(0xFF);
    glClearStencil(static_cast<GLint>(stencil & 0xFF));
    mask |= GL_STENCIL_BUFFER_BIT;
  }
  glClear(mask);
  // Draws never use the scissor, so it is turned off again.
  glDisable(GL_SCISSOR_TEST);
  return D3D_OK;
}

// ---- State ----------------------------------------------------------------------------------

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix) {
  if (!matrix) return D3DERR_INVALIDCALL;
  // Only view, projection and D3DTS_WORLD are kept; other transforms are refused.
  switch (type) {
    case D3DTS_VIEW: state_.view = *matrix; break;
    case D3DTS_PROJECTION: state_.projection = *matrix; break;
    case D3DTS_WORLD: state_.world = *matrix; break;
    default: return D3DERR_INVALIDCALL;
  }
  // Bumping the version makes each program re-send its world-view-projection on its next draw.
  ++transformVersion_;
  return D3D_OK;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE type, D3DMATRIX* matrix) {
  if (!matrix) return D3DERR_INVALIDCALL;
  switch (type) {
    case D3DTS_VIEW: *matrix = state_.view; return D3D_OK;
    case D3DTS_PROJECTION: *matrix = state_.projection; return D3D_OK;
    case D3DTS_WORLD: *matrix = state_.world; return D3D_OK;
    default: return D3DERR_INVALIDCALL;
  }
}

HRESULT Device::SetViewport(const D3DVIEWPORT9* viewport) {
  // The viewport must lie inside the back buffer, with depths inside [0, 1] and MinZ not above
  // MaxZ; the negated comparisons also reject NaN.
  if (!viewport || viewport->Width == 0 || viewport->Height == 0 ||
      viewport->X + viewport->Width > backBufferWidth_ ||
      viewport->Y + viewport->Height > backBufferHeight_ || !(viewport->MinZ >= 0.0f) ||
      !(viewport->MaxZ <= 1.0f) || viewport->MinZ > viewport->MaxZ)
    return D3DERR_INVALIDCALL;
  state_.viewport = *viewport;
  // The version drives per-program uniforms and the dirty flag drives glViewport, so both must
  // change.
  ++viewportVersion_;
  viewportDirty_ = true;
  return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT9* viewport) {
  if (!viewport) return D3DERR_INVALIDCALL;
  *viewport = state_.viewport;
  return D3D_OK;
}

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  if (static_cast<DWORD>(state) >= kRenderStateCount) return D3DERR_INVALIDCALL;
  state_.renderStates[state] = value;
  // Texture factor is the only render state fed into the stage uniforms; the rest are read again
  // by ApplyRasterState on each draw.
  if (state == D3DRS_TEXTUREFACTOR) ++stageVersion_;
  return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
  if (!value || static_cast<DWORD>(state) >= kRenderStateCount) return D3DERR_INVALIDCALL;
  *value = state_.renderStates[state];
  return D3D_OK;
}

HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
  if (stage >= kMaxStages) return D3DERR_INVALIDCALL;
  Texture* t = nullptr;
  if (texture) {
    t = dynamic_cast<Texture*>(texture);
    // System-memory textures cannot be sampled.
    if (!t || t->OwnerDevice() != this || t->Pool() == D3DPOOL_SYSTEMMEM ||
        t->Pool() == D3DPOOL_SCRATCH)
      return D3DERR_INVALIDCALL;
  }
  // The hasTexture uniform depends only on whether stage 0 has a texture, so only a switch between
  // textured and untextured bumps the version; swapping one texture for another changes only the
  // binding.
  if (stage == 0 && (state_.textures[0] == nullptr) != (t == nullptr)) ++stageVersion_;
  state_.textures[stage] = t;
  return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  if (stage >= kMaxStages || static_cast<DWORD>(type) >= kStageStateCount)
    return D3DERR_INVALIDCALL;
  state_.stageStates[stage][type] = value;
  // Only stage 0's states reach the shader uniforms.
  if (stage == 0) ++stageVersion_;
  return D3D_OK;
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
  if (!value || stage >= kMaxStages || static_cast<DWORD>(type) >= kStageStateCount)
    return D3DERR_INVALIDCALL;
  *value = state_.stageStates[stage][type];
  return D3D_OK;
}

HRESULT Device::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
  if (sampler >= kMaxStages || static_cast<DWORD>(type) >= kSamplerStateCount)
    return D3DERR_INVALIDCALL;
  // A sampler is marked dirty only on a real change, so ApplyTextures skips unchanged ones.
  if (state_.samplerStates[sampler][type] != value) {
    state_.samplerStates[sampler][type] = value;
    applied_.samplerDirty[sampler] = true;
  }
  return D3D_OK;
}

HRESULT Device::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
  if (!value || sampler >= kMaxStages || static_cast<DWORD>(type) >= kSamplerStateCount)
    return D3DERR_INVALIDCALL;
  *value = state_.samplerStates[sampler][type];
  return D3D_OK;
}

HRESULT Device::SetVertexDeclaration(IDirect3DVertexDeclaration9* decl) {
  VertexDeclaration* d = nullptr;
  if (decl) {
    d = dynamic_cast<VertexDeclaration*>(decl);
    if (!d || d->OwnerDevice() != this) return D3DERR_INVALIDCALL;
  }
  state_.declaration = d;
  // Setting a declaration clears the FVF, though CurrentLayout would prefer the declaration
  // anyway.
  state_.fvf = 0;
  return D3D_OK;
}

HRESULT Device::SetFVF(DWORD fvf) {
  // The layout built for an FVF is cached and rebuilt only for a new nonzero value; a value
  // FromFvf rejects leaves the previous state untouched.
  if (fvf != 0 && fvf != fvfLayoutOf_) {
    VertexLayout layout;
    if (!layout.FromFvf(fvf)) return D3DERR_INVALIDCALL;
    fvfLayout_ = layout;
    fvfLayoutOf_ = fvf;
    // ApplyVertexInput detects changes by comparing layout addresses, and fvfLayout_ changed in
    // place, so the applied pointer is dropped to force a re-apply.
    if (applied_.layout == &fvfLayout_) applied_.layout = nullptr;
  }
  state_.fvf = fvf;
  // FVF 0 leaves the declaration bound.
  if (fvf != 0) state_.declaration = nullptr;
  return D3D_OK;
}

HRESULT Device::SetVertexShader(IDirect3DVertexShader9* shader) {
  VertexShader* s = nullptr;
  if (shader) {
    s = dynamic_cast<VertexShader*>(shader);
    if (!s || s->OwnerDevice() != this) return D3DERR_INVALIDCALL;
  }
  state_.vertexShader = s;
  return D3D_OK;
}

HRESULT Device::SetVertexShaderConstantF(UINT start, const float* data, UINT count) {
  // count is compared with kMaxConstants - start so start + count cannot overflow; each constant
  // is four floats, and a count of 0 is accepted.
  if (!data || start >= kMaxConstants || count > kMaxConstants - start) return D3DERR_INVALIDCALL;
  std::memcpy(state_.constants[start], data, sizeof(float) * 4 * count);
  ++constantVersion_;
  return D3D_OK;
}

HRESULT Device::SetPixelShader(IDirect3DPixelShader9* shader) {
  // Pixel shaders are not supported: only null is accepted.
  return shader ? D3DERR_INVALIDCALL : D3D_OK;
}

HRESULT Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset,
                                UINT stride) {
  if (stream >= kMaxStreams) return D3DERR_INVALIDCALL;
  VertexBuffer* b = nullptr;
  if (buffer) {
    b = dynamic_cast<VertexBuffer*>(buffer);
    if (!b || b->OwnerDevice() != this) return D3DERR_INVALIDCALL;
  }
  // A null buffer unbinds the stream.
  state_.streams[stream] = {b, offset, stride};
  return D3D_OK;
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer9* indices) {
  IndexBuffer* b = nullptr;
  if (indices) {
    b = dynamic_cast<IndexBuffer*>(indices);
    if (!b || b->OwnerDevice() != this) return D3DERR_INVALIDCALL;
  }
  state_.indices = b;
  return D3D_OK;
}

// ---- Applying state -------------------------------------------------------------------------

const VertexLayout* Device::CurrentLayout() {
  // A declaration takes precedence over an FVF; with neither there is no layout and draws are
  // refused.
  if (state_.declaration) return &state_.declaration->Layout();
  if (state_.fvf != 0) return &fvfLayout_;
  return nullptr;
}

void Device::ApplyViewport() {
  // Skipped only when the viewport is unchanged and the applied record is valid, so an invalidated
  // record reissues glViewport.
  if (!viewportDirty_ && applied_.valid) return;
  const D3DVIEWPORT9& vp = state_.viewport;
  // GL's y runs up from the bottom, so the viewport's lower edge is backBufferHeight_ - (Y +
  // Height).
  glViewport(static_cast<GLint>(vp.X),
             static_cast<GLint>(backBufferHeight_) - static_cast<GLint>(vp.Y + vp.Height),
             static_cast<GLsizei>(vp.Width), static_cast<GLsizei>(vp.Height));
  glDepthRange(vp.MinZ, vp.MaxZ);
  viewportDirty_ = false;
}

void Device::ApplyRasterState() {
  const DWORD* rs = state_.renderStates;
  AppliedState& a = applied_;
  // With an invalid record every state is sent; otherwise only changed ones, and each call also
  // stores its value in the record.
  const bool force = !a.valid;
  auto toggle = [](GLenum cap, bool on) { on ? glEnable(cap) : glDisable(cap); };

  const bool blend = rs[D3DRS_ALPHABLENDENABLE] != 0;
  if (force || blend != a.blend) toggle(GL_BLEND, a.blend = blend);
  const GLenum src = BlendFactor(rs[D3DRS_SRCBLEND]);
  const GLenum dst = BlendFactor(rs[D3DRS_DESTBLEND]);
  if (force || src != a.blendSrc || dst != a.blendDst) glBlendFunc(a.blendSrc = src, a.blendDst = dst);
  const GLenum op = BlendEquation(rs[D3DRS_BLENDOP]);
  if (force || op != a.blendOp) glBlendEquation(a.blendOp = op);

  // Front faces: GL's window y points up, so on-screen clockwise is GL's clockwise; with
  // glFrontFace(GL_CCW) D3D's "cull counter-clockwise" is GL's front face.
  const DWORD cullMode = rs[D3DRS_CULLMODE];
  // D3DCULL_NONE and any other value turn culling off.
  const bool cull = cullMode == D3DCULL_CW || cullMode == D3DCULL_CCW;
  if (force || cull != a.cull) toggle(GL_CULL_FACE, a.cull = cull);
  const GLenum face = cullMode == D3DCULL_CW ? GL_BACK : GL_FRONT;
  // The cull face is only sent while culling is on.
  if (cull && (force || face != a.cullFace)) glCullFace(a.cullFace = face);

  // Any value other than D3DZB_FALSE turns the depth test on.
  const bool depthTest = rs[D3DRS_ZENABLE] != D3DZB_FALSE;
  if (force || depthTest != a.depthTest) toggle(GL_DEPTH_TEST, a.depthTest = depthTest);
  const bool depthMask = rs[D3DRS_ZWRITEENABLE] != 0;
  if (force || depthMask != a.depthMask) glDepthMask((a.depthMask = depthMask) ? GL_TRUE : GL_FALSE);
  const GLenum depthFunc = CompareFunc(rs[D3DRS_ZFUNC]);
  if (force || depthFunc != a.depthFunc) glDepthFunc(a.depthFunc = depthFunc);

  // Wireframe draws lines, point draws points, any other fill mode fills.
  const GLenum polygon = rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE
                         : rs[D3DRS_FILLMODE] == D3DFILL_POINT   ? GL_POINT
                                                                 : GL_FILL;
  if (force || polygon != a.polygonMode) glPolygonMode(GL_FRONT_AND_BACK, a.polygonMode = polygon);
  const bool dither = rs[D3DRS_DITHERENABLE] != 0;
  if (force || dither != a.dither) toggle(GL_DITHER, a.dither = dither);
  // Color writes are re-opened only on a forced pass.
  if (force) glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

void Device::ApplyTextures() {
  const bool force = !applied_.valid;
  for (int stage = 0; stage < kMaxStages; ++stage) {
    // GL names are compared, so a texture cleared by ForgetBindingsTo becomes name 0 and is
    // unbound.
    const GLuint name = state_.textures[stage] ? state_.textures[stage]->Name() : 0;
    if (force || name != applied_.textures[stage]) {
      // The active texture unit is left at the last stage that changed.
      glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(stage));
      glBindTexture(GL_TEXTURE_2D, name);
      applied_.textures[stage] = name;
    }
    if (force) glBindSampler(static_cast<GLuint>(stage), samplers_[stage]);
    if (force || applied_.samplerDirty[stage]) {
      const DWORD* ss = state_.samplerStates[stage];
      const GLuint sampler = samplers_[stage];
      // Filter values from linear upward count as linear, and a mip filter of none gives a
      // non-mipmapped filter. Example: MINFILTER linear with MIPFILTER point gives
      // GL_LINEAR_MIPMAP_NEAREST.
      const bool linearMin = ss[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
      GLint minFilter = linearMin ? GL_LINEAR : GL_NEAREST;
      if (ss[D3DSAMP_MIPFILTER] == D3DTEXF_POINT)
        minFilter = linearMin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
      else if (ss[D3DSAMP_MIPFILTER] >= D3DTEXF_LINEAR)
        minFilter = linearMin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
      glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, minFilter);
      glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER,
                          ss[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
      glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, AddressMode(ss[D3DSAMP_ADDRESSU]));
      glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, AddressMode(ss[D3DSAMP_ADDRESSV]));
      const DWORD border = ss[D3DSAMP_BORDERCOLOR];
      // The border color is ARGB, unpacked into RGBA floats.
      const float rgba[4] = {static_cast<float>((border >> 16) & 0xFF) / 255.0f,
                             static_cast<float>((border >> 8) & 0xFF) / 255.0f,
                             static_cast<float>(border & 0xFF) / 255.0f,
                             static_cast<float>(border >> 24) / 255.0f};
      glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, rgba);
      applied_.samplerDirty[stage] = false;
    }
  }
}

// The INT argument is unused.
void Device::ApplyVertexInput(const VertexLayout& layout, INT) {
  AppliedState& a = applied_;
  // Any difference in layout address or in a stream's buffer, offset or stride re-specifies every
  // attribute.
  bool changed = !a.valid || a.layout != &layout;
  for (int stream = 0; stream < kMaxStreams && !changed; ++stream) {
    const auto& s = state_.streams[stream];
    changed = a.streamBuffers[stream] != s.buffer || a.streamOffsets[stream] != s.offset ||
              a.streamStrides[stream] != s.stride;
  }
  if (!changed) return;
  uint32_t enabled = 0;
  for (int i = 0; i < layout.count; ++i) {
    const GlElement& e = layout.elements[i];
    const auto& s = state_.streams[e.stream];
    // PrepareDraw has checked that every stream this layout reads has a buffer with a GL name.
    glBindBuffer(GL_ARRAY_BUFFER, s.buffer->Name());
    glVertexAttribPointer(e.location, e.size, e.type, e.normalized, static_cast<GLsizei>(s.stride),
                          reinterpret_cast<const void*>(static_cast<uintptr_t>(s.offset + e.offset)));
    enabled |= 1u << e.location;
  }
  // Each attribute keeps the buffer it was given, so unbinding GL_ARRAY_BUFFER here changes none
  // of them.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  // Locations 0 to 5 are managed; each is enabled or disabled only when its bit differs from the
  // record, or on a forced pass.
  for (GLuint location = 0; location < 6; ++location) {
    const uint32_t bit = 1u << location;
    if ((enabled & bit) && (!a.valid || !(a.enabledAttribs & bit))) glEnableVertexAttribArray(location);
    if (!(enabled & bit) && (!a.valid || (a.enabledAttribs & bit))) {
      glDisableVertexAttribArray(location);
      // What D3D feeds for an element the vertex lacks: white diffuse, zero elsewhere.
      if (location == 5) glVertexAttrib4f(location, 1.0f, 1.0f, 1.0f, 1.0f);
      else glVertexAttrib4f(location, 0.0f, 0.0f, 0.0f, 1.0f);
    }
  }
  a.enabledAttribs = enabled;
  a.layout = &layout;
  for (int stream = 0; stream < kMaxStreams; ++stream) {
    a.streamBuffers[stream] = state_.streams[stream].buffer;
    a.streamOffsets[stream] = state_.streams[stream].offset;
    a.streamStrides[stream] = state_.streams[stream].stride;
  }
}

void Device::ApplyUniforms(Program& program, const VertexLayout& layout) {
  // Each program keeps version stamps of what it last received, so a uniform is re-sent only when
  // the device's counter has moved since; a negative location means the program lacks it.
  if (program.worldViewProj >= 0 && program.transformVersion != transformVersion_) {
    const D3DMATRIX wvp = Multiply(Multiply(state_.world, state_.view), state_.projection);
    // Row-major rows become GLSL columns, so `matrix * v` is D3D's v x M.
    glUniformMatrix4fv(program.worldViewProj, 1, GL_FALSE, &wvp.m[0][0]);
    program.transformVersion = transformVersion_;
  }
  // Depends on the layout rather than a version, so it is sent on every draw.
  if (program.pretransformed >= 0) glUniform1i(program.pretransformed, layout.pretransformed ? 1 : 0);
  // The viewport stamp is not set here; PrepareDraw sets it after the pixel offset, which depends
  // on the same viewport.
  if (program.viewportRect >= 0 && program.viewportVersion != viewportVersion_) {
    const D3DVIEWPORT9& vp = state_.viewport;
    glUniform4f(program.viewportRect, static_cast<float>(vp.X), static_cast<float>(vp.Y),
                static_cast<float>(vp.Width), static_cast<float>(vp.Height));
  }
  if (program.constants >= 0 && program.constantVersion != constantVersion_) {
    // Sends the program's constantCount registers starting from register 0.
    glUniform4fv(program.constants, program.constantCount, &state_.constants[0][0]);
    program.constantVersion = constantVersion_;
  }
  // The colorStage location gates all of the stage-0 uniforms; the raw D3D enum values are passed
  // to the shader.
  if (program.colorStage >= 0 && program.stageVersion != stageVersion_) {
    const DWORD* ts = state_.stageStates[0];
    glUniform1i(program.hasTexture, state_.textures[0] ? 1 : 0);
    glUniform3i(program.colorStage, static_cast<GLint>(ts[D3DTSS_COLOROP]),
                static_cast<GLint>(ts[D3DTSS_COLORARG1]), static_cast<GLint>(ts[D3DTSS_COLORARG2]));
    glUniform3i(program.alphaStage, static_cast<GLint>(ts[D3DTSS_ALPHAOP]),
                static_cast<GLint>(ts[D3DTSS_ALPHAARG1]), static_cast<GLint>(ts[D3DTSS_ALPHAARG2]));
    const DWORD f = state_.renderStates[D3DRS_TEXTUREFACTOR];
    // Texture factor is ARGB, sent as RGBA floats.
    glUniform4f(program.textureFactor, static_cast<float>((f >> 16) & 0xFF) / 255.0f,
                static_cast<float>((f >> 8) & 0xFF) / 255.0f, static_cast<float>(f & 0xFF) / 255.0f,
                static_cast<float>(f >> 24) / 255.0f);
    program.stageVersion = stageVersion_;
  }
}

void Device::SetPixelOffset(GLint location) {
  if (location < 0) return;
  // (0.5 - 1/256) pixel right and down, in clip units of the current viewport.
  constexpr float kShift = 1.0f - 2.0f / 256.0f;
  const D3DVIEWPORT9& vp = state_.viewport;
  // A viewport is 2 clip units wide, so half a pixel is 1 / width: with width 800 the x shift is
  // about 0.00124.
  glUniform2f(location, kShift / static_cast<float>(vp.Width),
              -kShift / static_cast<float>(vp.Height));
}

bool Device::StreamsCover(const VertexLayout& layout, int64_t first, int64_t last) const {
  // An empty range (last below first) counts as covered; a negative first vertex does not.
  if (first < 0 || last < first) return last < first;
  for (int stream = 0; stream < kMaxStreams; ++stream) {
    const int bytes = layout.StreamBytesNeeded(stream);
    // Streams the layout does not read are skipped.
    if (bytes == 0) continue;
    const auto& s = state_.streams[stream];
    if (!s.buffer || s.stride == 0) return false;
    // 64-bit math keeps last * stride from overflowing. Example: offset 0, stride 32, last vertex
    // 9 and 12 bytes needed give end 300, which must not pass the buffer size.
    const int64_t end = static_cast<int64_t>(s.offset) + last * s.stride + bytes;
    if (end > static_cast<int64_t>(s.buffer->Size())) return false;
  }
  return true;
}

// Checks scene, layout and streams, then applies viewport, raster state, textures and vertex input
// before selecting the program; applied_.valid is set only at the end, so a forced pass covers
// every step.
HRESULT Device::PrepareDraw(const VertexLayout** out) {
  if (!inScene_) return D3DERR_INVALIDCALL;
  const VertexLayout* layout = CurrentLayout();
  if (!layout || layout->count == 0) return D3DERR_INVALIDCALL;
  for (int i = 0; i < layout->count; ++i) {
    const auto& s = state_.streams[layout->elements[i].stream];
    // Every element's stream needs a buffer, a nonzero stride and a nonzero GL name.
    if (!s.buffer || s.stride == 0 || s.buffer->Name() == 0) return D3DERR_INVALIDCALL;
  }
  // The device's one vertex array holds the attribute setup and the element buffer binding.
  glBindVertexArray(vao_);
  ApplyViewport();
  ApplyRasterState();
  ApplyTextures();
  ApplyVertexInput(*layout, 0);

  Program* program = nullptr;
  // A program override bypasses the device's programs: no uniforms are sent, only the pixel offset
  // looked up by name.
  GLuint id = state_.programOverride;
  if (id == 0) {
    program = state_.vertexShader ? &state_.vertexShader->GetProgram() : &fixedFunction_;
    id = program->id;
  }
  // Programs outside the device may have been made current by their owners: always select.
  glUseProgram(id);
  if (program) {
    ApplyUniforms(*program, *layout);
    // The pixel offset depends on the viewport, so it is re-sent with the viewport stamp, which
    // also covers viewportRect.
    if (program->viewportVersion != viewportVersion_) {
      SetPixelOffset(program->pixelOffset);
      program->viewportVersion = viewportVersion_;
    }
  } else {
    // Looked up on every draw; a program without the uniform gives -1, which SetPixelOffset
    // ignores.
    SetPixelOffset(glGetUniformLocation(id, "qv_pixelOffset"));
  }
  applied_.valid = true;
  *out = layout;
  return D3D_OK;
}

// ---- Draws ----------------------------------------------------------------------------------

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) {
  GLenum mode = 0;
  // The vertex count is computed from a clamped count so the multiply cannot overflow before the
  // limit check rejects the call: 2^24 list triangles need 3 x 2^24 vertices, which fits in UINT.
  const UINT vertices = VertexCount(type, std::min(primitiveCount, MaxPrimitives()), &mode);
  if (mode == 0 || primitiveCount > MaxPrimitives()) return D3DERR_INVALIDCALL;
  // Zero primitives succeed inside a scene without touching GL.
  if (primitiveCount == 0) return inScene_ ? D3D_OK : D3DERR_INVALIDCALL;
  const VertexLayout* layout = nullptr;
  HRESULT hr = PrepareDraw(&layout);
  if (hr != D3D_OK) return hr;
  // The last vertex is computed in 64 bits, e.g. start 10 and 6 vertices read up to vertex 15.
  if (!StreamsCover(*layout, startVertex, static_cast<int64_t>(startVertex) + vertices - 1))
    return D3DERR_INVALIDCALL;
  glDrawArrays(mode, static_cast<GLint>(startVertex), static_cast<GLsizei>(vertices));
  return D3D_OK;
}

// The minimum vertex index and vertex count arguments are unused; coverage is checked from the
// indices themselves.
HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT,
                                     UINT, UINT startIndex, UINT primitiveCount) {
  GLenum mode = 0;
  const UINT count = VertexCount(type, std::min(primitiveCount, MaxPrimitives()), &mode);
  // A negative base vertex is refused.
  if (mode == 0 || primitiveCount > MaxPrimitives() || baseVertexIndex < 0)
    return D3DERR_INVALIDCALL;
  if (primitiveCount == 0) return inScene_ ? D3D_OK : D3DERR_INVALIDCALL;
  IndexBuffer* indices = state_.indices;
  // The index range must lie inside the index buffer, summed in 64 bits.
  if (!indices || indices->Name() == 0 ||
      static_cast<uint64_t>(startIndex) + count > indices->IndexCount())
    return D3DERR_INVALIDCALL;
  const VertexLayout* layout = nullptr;
  HRESULT hr = PrepareDraw(&layout);
  if (hr != D3D_OK) return hr;
  // Indices may come from files: a draw that would read past a stream is refused. The largest
  // index of the whole buffer is known from its last unlock; only when that does not fit is the
  // drawn range itself scanned.
  if (!StreamsCover(*layout, baseVertexIndex,
                    static_cast<int64_t>(baseVertexIndex) + indices->MaxIndexOverall()) &&
      !StreamsCover(*layout, baseVertexIndex,
                    static_cast<int64_t>(baseVertexIndex) + indices->MaxIndex(startIndex, count)))
    return D3DERR_INVALIDCALL;
  // The element buffer binding lives in the vertex array bound by PrepareDraw; the record skips
  // rebinding the same buffer.
  if (applied_.elementBuffer != indices->Name()) {
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices->Name());
    applied_.elementBuffer = indices->Name();
  }
  // Byte offset of the first index: start 100 with 16-bit indices gives 200.
  const uintptr_t offset = static_cast<uintptr_t>(startIndex) * indices->IndexSize();
  glDrawElementsBaseVertex(mode, static_cast<GLsizei>(count),
                           indices->IndexSize() == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                           reinterpret_cast<const void*>(offset), baseVertexIndex);
  return D3D_OK;
}

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* data,
                                UINT stride) {
  GLenum mode = 0;
  const UINT vertices = VertexCount(type, std::min(primitiveCount, MaxPrimitives()), &mode);
  if (mode == 0 || primitiveCount > MaxPrimitives() || !data || stride == 0)
    return D3DERR_INVALIDCALL;
  if (!inScene_) return D3DERR_INVALIDCALL;
  if (primitiveCount == 0) return D3D_OK;
  // Example: 100 list triangles at stride 24 are 300 vertices, 7200 bytes.
  const uint64_t bytes = static_cast<uint64_t>(vertices) * stride;
  if (bytes > kMaxBufferBytes) return D3DERR_INVALIDCALL;
  // The upload buffer only grows, to at least 64 KiB; a failed replacement leaves no upload buffer
  // until a later call makes one.
  if (!upStream_ || upStream_->Size() < bytes) {
    if (upStream_) upStream_->Release();
    upStream_ = new VertexBuffer(this, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_SYSTEMMEM);
    if (!upStream_->Init(static_cast<UINT>(std::max<uint64_t>(bytes, 64 * 1024)))) {
      upStream_->Release();
      upStream_ = nullptr;
      return E_OUTOFMEMORY;
    }
  }
  // Not through Lock: an armed lock fault is meant for the caller's own buffers.
  std::memcpy(upStream_->LockForDevice(static_cast<UINT>(bytes)), data, bytes);
  upStream_->Unlock();
  // Stream 0 is borrowed for the draw and left empty afterwards, whatever it held before the call.
  state_.streams[0] = {upStream_, 0, stride};
  // DrawPrimitive validates again and prepares the draw with the upload buffer as stream 0.
  HRESULT hr = DrawPrimitive(type, 0, primitiveCount);
  state_.streams[0] = {nullptr, 0, 0};
  return hr;
}

}  // namespace qv::gl
