#pragma once
// D3DX sprites over the GL device: screen-space textured rectangles drawn in
// batches through the device (DrawPrimitiveUP with the sprite's own program),
// so the device's render states apply to them like to any other draw.
//
// Implemented: D3DXCreateSprite; ID3DXSprite: GetDevice, GetTransform,
// SetTransform, Begin (flags D3DXSPRITE_ALPHABLEND, D3DXSPRITE_DONOTSAVESTATE,
// D3DXSPRITE_DONOTMODIFY_RENDERSTATE; others accepted and ignored), Draw,
// Flush, End, OnLostDevice, OnResetDevice.
// Not implemented: object-space and billboard sprites, sorting, SetWorldView*.
//
// Begin, unless D3DXSPRITE_DONOTMODIFY_RENDERSTATE, sets: cull none, depth
// test off, solid fill, sampler 0 linear with clamped addressing and, with
// D3DXSPRITE_ALPHABLEND, blending SRCALPHA / INVSRCALPHA. Without that flag
// the device's blend state is used as it stands (the framework's dialogs set
// it themselves). End restores those states unless D3DXSPRITE_DONOTSAVESTATE.
// Texture stage 0 is left holding the last drawn texture and the sprite's
// vertex declaration stays set.
//
// Coordinates are pixels of the render target, origin top-left, y down; a
// texel maps to a pixel exactly when the position is a whole number.
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3dx9_math.h"

constexpr DWORD D3DXSPRITE_DONOTSAVESTATE = 1u << 0;
constexpr DWORD D3DXSPRITE_DONOTMODIFY_RENDERSTATE = 1u << 1;
constexpr DWORD D3DXSPRITE_OBJECTSPACE = 1u << 2;
constexpr DWORD D3DXSPRITE_BILLBOARD = 1u << 3;
constexpr DWORD D3DXSPRITE_ALPHABLEND = 1u << 4;
constexpr DWORD D3DXSPRITE_SORT_TEXTURE = 1u << 5;
constexpr DWORD D3DXSPRITE_SORT_DEPTH_FRONTTOBACK = 1u << 6;
constexpr DWORD D3DXSPRITE_SORT_DEPTH_BACKTOFRONT = 1u << 7;

struct ID3DXSprite : IUnknown {
  virtual HRESULT GetDevice(LPDIRECT3DDEVICE9* device) = 0;  // adds a reference
  virtual HRESULT GetTransform(D3DXMATRIX* transform) = 0;
  // Applied to every later Draw: vertex = (corner - centre + position) x transform.
  virtual HRESULT SetTransform(const D3DXMATRIX* transform) = 0;
  virtual HRESULT Begin(DWORD flags) = 0;
  // Queues the source rectangle (null: the whole texture) of texture with its
  // centre (null: the top-left corner) at position (null: the origin); colour
  // (ARGB) multiplies the texels. Drawn at Flush or End, in call order.
  virtual HRESULT Draw(LPDIRECT3DTEXTURE9 texture, const RECT* source, const D3DXVECTOR3* centre,
                       const D3DXVECTOR3* position, D3DCOLOR colour) = 0;
  virtual HRESULT Flush() = 0;
  virtual HRESULT End() = 0;
  virtual HRESULT OnLostDevice() = 0;
  virtual HRESULT OnResetDevice() = 0;
};
using LPD3DXSPRITE = ID3DXSprite*;

HRESULT D3DXCreateSprite(LPDIRECT3DDEVICE9 device, LPD3DXSPRITE* sprite);

namespace qv {
// D3DXCreateSprite without the injectable creation fault: the fonts' own
// sprite, so that one armed fault fails the font creation and nothing else.
HRESULT CreateSpriteUnfaulted(LPDIRECT3DDEVICE9 device, LPD3DXSPRITE* sprite);
}  // namespace qv
