#pragma once
// D3DX texture helpers. Implemented: D3DXFilterTexture for 2D textures of
// 32-bit formats: the levels below srcLevel are rebuilt from it. Lockable
// textures (managed, system-memory) are box-filtered on the CPU; default-pool
// textures, which cannot be locked, have GL build their levels from level 0
// (a box filter as well). Palettes and the other filter kinds are not
// implemented: every filter except D3DX_FILTER_NONE behaves as
// D3DX_FILTER_BOX.
#include "platform/d3d9/d3d9.h"

struct PALETTEENTRY {
  BYTE peRed, peGreen, peBlue, peFlags;
};

constexpr DWORD D3DX_DEFAULT = 0xFFFFFFFFu;
constexpr DWORD D3DX_FILTER_NONE = 1;
constexpr DWORD D3DX_FILTER_POINT = 2;
constexpr DWORD D3DX_FILTER_LINEAR = 3;
constexpr DWORD D3DX_FILTER_TRIANGLE = 4;
constexpr DWORD D3DX_FILTER_BOX = 5;

// D3DERR_INVALIDCALL for a null or non-2D texture, a srcLevel past the
// chain, or (in the default pool) a source level other than 0.
HRESULT D3DXFilterTexture(LPDIRECT3DBASETEXTURE9 texture, const PALETTEENTRY* palette,
                          UINT srcLevel, DWORD filter);
