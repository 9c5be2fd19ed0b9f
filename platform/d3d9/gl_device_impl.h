/*
 * The device records every D3D9 setter call in state_ and keeps applied_ as its record of what GL
 * currently holds, so the Apply* steps that run before a draw can skip state GL already has.
 * Clearing applied_.valid through InvalidateApplied, which GlDeviceInvalidateState reaches, makes
 * the next draw send everything again. The version counters and viewportDirty_ mark transform,
 * constant, stage and viewport changes for the same lazy pass. Children register on creation and
 * unregister on destruction, so the device can count live default-pool resources and drop its own
 * pointers to a child.
 */
#pragma once
// The device: D3D state kept in plain structs, applied to GL lazily before each draw (only what
// changed since the last draw reaches GL).
#include "platform/d3d9/gl_internal.h"

namespace qv::gl {

// D3D-side state: what the callers set.
struct DeviceState {
  // One value per D3DRENDERSTATETYPE. The Get* methods answer from these arrays, not from GL.
  DWORD renderStates[kRenderStateCount];
  DWORD stageStates[kMaxStages][kStageStateCount];
  DWORD samplerStates[kMaxStages][kSamplerStateCount];
  D3DMATRIX world, view, projection;
  D3DVIEWPORT9 viewport;
  Texture* textures[kMaxStages];
  VertexDeclaration* declaration;
  DWORD fvf;  // used when declaration is null
  VertexShader* vertexShader;
  float constants[kMaxConstants][4];
  struct Stream {
    VertexBuffer* buffer;
    UINT offset;
    UINT stride;
  } streams[kMaxStreams];
  IndexBuffer* indices;
  // Zero means draws use the device's own fixed-function or vertex-shader programs; non-zero
  // replaces them without touching any other state here.
  GLuint programOverride;
};

// GL-side mirror: what GL currently holds, so unchanged state is not sent again.
struct AppliedState {
  // While false, the mirror fields below are not trusted and the next draw re-applies all state.
  bool valid = false;
  bool blend, cull, depthTest, depthMask, dither;
  GLenum blendSrc, blendDst, blendOp, cullFace, depthFunc, polygonMode;
  GLuint textures[kMaxStages];
  // Set when a stage's sampler states change, so only those stages' GL sampler objects are
  // updated.
  bool samplerDirty[kMaxStages];
  // Vertex input: what the VAO was last set up with.
  const VertexLayout* layout;
  VertexBuffer* streamBuffers[kMaxStreams];
  UINT streamOffsets[kMaxStreams];
  UINT streamStrides[kMaxStreams];
  // D3D's baseVertexIndex is applied through the attribute offsets, so a draw with a different
  // base vertex re-points the attributes.
  INT baseVertex;
  GLuint elementBuffer;
  // Bit mask of vertex attribute locations enabled on the VAO, one bit per kAttrib* location.
  uint32_t enabledAttribs;
};

class Device final : public Counted<IDirect3DDevice9> {
 public:
  Device(IDirect3D9* d3d, DWORD flags);
  ~Device() override;
  HRESULT Init(const D3DPRESENT_PARAMETERS& params);

  // Registry of live children.
  void Register(DeviceChild* child);
  void Unregister(DeviceChild* child);
  int LiveDefaultPoolResources() const;

  // Only records the program; it takes effect at the next draw.
  void SetProgramOverride(GLuint program) { state_.programOverride = program; }
  void InvalidateApplied() { applied_.valid = false; }

  // Always succeeds, so callers never see a lost device.
  HRESULT TestCooperativeLevel() override { return D3D_OK; }
  HRESULT GetDirect3D(IDirect3D9** d3d) override;
  HRESULT GetDeviceCaps(D3DCAPS9* caps) override;
  HRESULT Reset(D3DPRESENT_PARAMETERS* params) override;
  HRESULT Present(const RECT*, const RECT*, HWND, const void*) override;

  HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                        D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* shared) override;
  HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                             IDirect3DVertexBuffer9** buffer, HANDLE* shared) override;
  HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                            IDirect3DIndexBuffer9** buffer, HANDLE* shared) override;
  HRESULT UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest) override;
  HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                  IDirect3DVertexDeclaration9** decl) override;
  HRESULT CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) override;

  HRESULT BeginScene() override;
  HRESULT EndScene() override;
  HRESULT Clear(DWORD count, const void* rects, DWORD flags, D3DCOLOR color, float z,
                DWORD stencil) override;

  HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
  HRESULT SetViewport(const D3DVIEWPORT9* viewport) override;
  HRESULT GetViewport(D3DVIEWPORT9* viewport) override;
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
  HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
  HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override;
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
  HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
  HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
  HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override;

  HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* decl) override;
  HRESULT SetFVF(DWORD fvf) override;
  HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override;
  HRESULT SetVertexShaderConstantF(UINT start, const float* data, UINT count) override;
  HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override;
  HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset,
                          UINT stride) override;
  HRESULT SetIndices(IDirect3DIndexBuffer9* indices) override;

  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override;
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minVertexIndex,
                               UINT numVertices, UINT startIndex, UINT primitiveCount) override;
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* data,
                          UINT stride) override;

 private:
  void SetDefaultState();
  void ForgetBindingsTo(DeviceChild* child);
  const VertexLayout* CurrentLayout();
  Program* CurrentProgram();
  // Checks that every stream the layout reads holds vertices [first, last].
  bool StreamsCover(const VertexLayout& layout, int64_t first, int64_t last) const;
  void ApplyRasterState();
  void ApplyTextures();
  void ApplyVertexInput(const VertexLayout& layout, INT baseVertex);
  void ApplyUniforms(Program& program, const VertexLayout& layout);
  void ApplyViewport();
  // Writes the qv_pixelOffset uniform that qv_clip reads, at the given location of the program
  // about to draw.
  void SetPixelOffset(GLint location);
  HRESULT PrepareDraw(const VertexLayout** layout);

  IDirect3D9* d3d_;
  DWORD flags_;
  D3DPRESENT_PARAMETERS params_{};
  UINT backBufferWidth_ = 0;
  UINT backBufferHeight_ = 0;
  GLint framebuffer_ = 0;
  bool inScene_ = false;

  DeviceState state_{};
  AppliedState applied_{};
  // Bumped when the matching state changes, so uniforms derived from it are re-sent only after a
  // change.
  uint64_t transformVersion_ = 1;
  uint64_t constantVersion_ = 1;
  uint64_t stageVersion_ = 1;
  uint64_t viewportVersion_ = 1;
  bool viewportDirty_ = true;

  VertexLayout fvfLayout_;
  // The FVF that fvfLayout_ was built for; the layout is rebuilt when the current FVF differs.
  DWORD fvfLayoutOf_ = 0xFFFFFFFF;

  std::vector<DeviceChild*> children_;

  GLuint vao_ = 0;
  // One GL sampler object per stage. Bound on the texture units, these override texture
  // parameters, so filtering and addressing come only from SetSamplerState.
  GLuint samplers_[kMaxStages] = {};
  GLuint fragmentShader_ = 0;
  Program fixedFunction_;
  GLuint upBuffer_ = 0;  // stream for DrawPrimitiveUP
  // The vertex buffer object that wraps upBuffer_ so that DrawPrimitiveUP can use the same stream
  // path as other draws.
  VertexBuffer* upStream_ = nullptr;
};

}  // namespace qv::gl
