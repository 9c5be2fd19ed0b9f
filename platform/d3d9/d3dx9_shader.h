#pragma once
// Vertex-shader assembly and the D3DX buffer object.
//
// Implemented: ID3DXBuffer, D3DXCreateBuffer, D3DXAssembleShader for this vs_1_1 subset:
//   vs_1_1; dcl_position, dcl_normal, dcl_texcoord[0-2], dcl_color[0] on v0..v15;
//   mov, add, mul, dp3, dp4, m4x4 with destinations oPos, oD0, oT0..oT2, r0..r11 (optional
//   write mask) and sources v#, r#, c# (optional swizzle, leading minus); comments (// ; #).
// Anything else fails with a readable message (line number and text) in the error buffer.
//
// The code buffer is not D3D byte code: it holds the version token, our own tag, the generated
// GLSL and the end token, and only this device's CreateVertexShader reads it.
#include "platform/d3d9/d3d9.h"

// D3DX result codes.
constexpr HRESULT D3DXERR_CANNOTMODIFYINDEXBUFFER = MakeD3dResult(2900);
constexpr HRESULT D3DXERR_INVALIDMESH = MakeD3dResult(2901);
constexpr HRESULT D3DXERR_CANNOTATTRSORT = MakeD3dResult(2902);
constexpr HRESULT D3DXERR_SKINNINGNOTSUPPORTED = MakeD3dResult(2903);
constexpr HRESULT D3DXERR_TOOMANYINFLUENCES = MakeD3dResult(2904);
constexpr HRESULT D3DXERR_INVALIDDATA = MakeD3dResult(2905);
constexpr HRESULT D3DXERR_LOADEDMESHASNODATA = MakeD3dResult(2906);
constexpr HRESULT D3DXERR_DUPLICATENAMEDFRAGMENT = MakeD3dResult(2907);
constexpr HRESULT D3DXERR_CANNOTREMOVELASTITEM = MakeD3dResult(2908);

// A reference-counted block of bytes (code or message text).
struct ID3DXBuffer : IUnknown {
  virtual void* GetBufferPointer() = 0;
  virtual DWORD GetBufferSize() = 0;
};
using LPD3DXBUFFER = ID3DXBuffer*;

struct D3DXMACRO {
  LPCSTR Name;
  LPCSTR Definition;
};
struct ID3DXInclude;  // include handlers are not implemented
using LPD3DXINCLUDE = ID3DXInclude*;

// A new zero-filled buffer of size bytes with one reference.
HRESULT D3DXCreateBuffer(DWORD size, LPD3DXBUFFER* buffer);

// Assembles length bytes of text. On success *shader (when given) receives the code buffer and
// *errors stays null. On failure the result is D3DXERR_INVALIDDATA and *errors (when given)
// receives a NUL-terminated message. Defines and include handlers must be null.
HRESULT D3DXAssembleShader(LPCSTR source, UINT length, const D3DXMACRO* defines,
                           LPD3DXINCLUDE include, DWORD flags, LPD3DXBUFFER* shader,
                           LPD3DXBUFFER* errors);
