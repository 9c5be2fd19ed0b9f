#pragma once
// D3DX effects over the GL device. There is no HLSL compiler here: an effect
// is our own text format, a small header of parameters, textures, techniques
// and passes followed by GLSL 3.30 stages. Any other text fails to compile
// with a readable message, as a failed compile does.
//
// Implemented: D3DXCreateEffect, D3DXCreateEffectFromFileW (macro
// definitions honoured, include handlers and pools ignored); ID3DXEffect:
// GetTechniqueByName, ValidateTechnique, SetTechnique, GetCurrentTechnique,
// SetValue, SetFloat, SetVector, SetMatrix, SetTexture, Begin, BeginPass,
// CommitChanges, EndPass, End.
// Not implemented: parameter handles and annotations, state saving beyond
// the effect's own program, effect pools, OnLostDevice/OnResetDevice.
//
// ---- Effect text format (version 1) ---------------------------------------
//   // comment                              (header lines; blank lines ignored)
//   effect 1                                first directive, required
//   parameter <type> <name>                 type: float float2 float3 float4 float4x4
//   texture <name> [filter=point|linear] [mipfilter=none|point|linear]
//                  [address=wrap|clamp|mirror]
//   technique <name>
//   pass <name> vertex=<stage> fragment=<stage>     (belongs to the technique above)
//   @vertex <stage>      GLSL body lines follow, up to the next '@' line
//   @fragment <stage>
//   @end                 optional; ends the last stage
//
// The compiler writes "#version 330 core", the macro definitions, a uniform
// for every parameter (float/vec2/vec3/vec4/mat4 of the same name) and a
// sampler2D for every texture above each stage body, and a "#line" so GLSL
// messages give the effect file's line numbers. Vertex stages also get
// `vec4 qv_clip(vec4)`: write `gl_Position = qv_clip(p)` with p a D3D clip
// position (depth 0..w). Vertex inputs use the device's fixed locations:
// position 0, normal 1, texcoord0 2, texcoord1 3, texcoord2 4, color0 5.
//
// Matrices: SetMatrix takes D3D row-vector matrices and uploads them
// transposed, so in GLSL `v * M` gives exactly D3D's v x M (HLSL mul(v, M)).
//
// Textures: the n-th texture line (n = 0..7) is texture unit n. BeginPass
// sets each onto device stage n (IDirect3DDevice9::SetTexture) and applies
// the sampler states given on its line; states not given stay as the device
// has them. Begin/BeginPass install the pass's program in the device's draw
// path; EndPass and End remove it.
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3dx9_math.h"
#include "platform/d3d9/d3dx9_shader.h"

// A technique or parameter: the name itself, or a handle the effect returned
// (which also reads as the name).
using D3DXHANDLE = LPCSTR;

struct ID3DXEffectPool;  // pools are not implemented; pass null
using LPD3DXEFFECTPOOL = ID3DXEffectPool*;

// Begin flags (accepted; the effect saves no device state in any case).
constexpr DWORD D3DXFX_DONOTSAVESTATE = 1u << 0;
constexpr DWORD D3DXFX_DONOTSAVESHADERSTATE = 1u << 1;
constexpr DWORD D3DXFX_DONOTSAVESAMPLERSTATE = 1u << 2;

struct ID3DXEffect : IUnknown {
  // Null when there is no such technique.
  virtual D3DXHANDLE GetTechniqueByName(LPCSTR name) = 0;
  // D3D_OK when the technique exists and runs here; fails otherwise (and
  // when a Validate fault is injected).
  virtual HRESULT ValidateTechnique(D3DXHANDLE technique) = 0;
  virtual HRESULT SetTechnique(D3DXHANDLE technique) = 0;
  virtual D3DXHANDLE GetCurrentTechnique() = 0;

  // bytes may be less than the parameter's size (the rest is kept), not more.
  virtual HRESULT SetValue(D3DXHANDLE parameter, const void* data, UINT bytes) = 0;
  // On a vector parameter sets its first component.
  virtual HRESULT SetFloat(D3DXHANDLE parameter, FLOAT value) = 0;
  virtual HRESULT SetVector(D3DXHANDLE parameter, const D3DXVECTOR4* value) = 0;
  virtual HRESULT SetMatrix(D3DXHANDLE parameter, const D3DXMATRIX* matrix) = 0;
  // The effect holds a reference to the texture until it is replaced.
  virtual HRESULT SetTexture(D3DXHANDLE parameter, IDirect3DBaseTexture9* texture) = 0;

  // Starts the current technique; *passes receives its pass count. An effect
  // left begun (a caller that returned early) is ended first, so a missed
  // EndPass/End never makes every later Begin fail.
  virtual HRESULT Begin(UINT* passes, DWORD flags) = 0;
  virtual HRESULT BeginPass(UINT pass) = 0;
  // Parameters set inside a pass take effect at once; this is kept for callers
  // written against D3DX.
  virtual HRESULT CommitChanges() = 0;
  virtual HRESULT EndPass() = 0;
  virtual HRESULT End() = 0;
};
using LPD3DXEFFECT = ID3DXEffect*;

// Compiles length bytes of effect text on device. On failure *effect is null
// and *errors (when given) receives a NUL-terminated message of the form
// "<name>(<line>): error: <text>" ("memory" as the name for text in memory).
HRESULT D3DXCreateEffect(LPDIRECT3DDEVICE9 device, const void* source, UINT length,
                         const D3DXMACRO* defines, LPD3DXINCLUDE include, DWORD flags,
                         LPD3DXEFFECTPOOL pool, LPD3DXEFFECT* effect, LPD3DXBUFFER* errors);
// The same from a file; the name resolves like the file stand-ins ('\' or '/',
// without regard to case). A missing file fails with D3DERR_NOTFOUND.
HRESULT D3DXCreateEffectFromFileW(LPDIRECT3DDEVICE9 device, LPCWSTR path,
                                  const D3DXMACRO* defines, LPD3DXINCLUDE include, DWORD flags,
                                  LPD3DXEFFECTPOOL pool, LPD3DXEFFECT* effect,
                                  LPD3DXBUFFER* errors);
