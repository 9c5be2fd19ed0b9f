#pragma once
// D3DX fonts over SDL2_ttf and fontconfig. Face names resolve through
// fontconfig ("Arial" -> Liberation Sans, "Courier New" -> Liberation Mono
// where fonts-liberation2 is installed); glyphs are rendered once into
// texture atlases (512 x 512 managed textures) and text is drawn as sprite
// quads, so drawing a known line costs no rasterising and no upload.
//
// Implemented: D3DXCreateFontW, D3DXCreateFontIndirectW; ID3DXFont:
// GetDevice, GetDescW, DrawTextW (with or without a sprite), OnLostDevice,
// OnResetDevice. Format flags: DT_LEFT, DT_CENTER, DT_RIGHT, DT_TOP,
// DT_VCENTER, DT_BOTTOM, DT_WORDBREAK, DT_SINGLELINE, DT_NOCLIP, DT_CALCRECT;
// the others are accepted and ignored ('&' is drawn as it stands, tabs are
// one blank wide).
//
// Heights are pixels as in D3DX: a negative height is the character (em)
// height, a positive one the cell height (ascent + descent; the nearest
// TrueType size is taken), 0 is a 12-pixel character height. Weight 600 and
// above asks for a bold face (synthesised when the family has none). The
// line height is the cell height.
//
// DrawTextW returns the height of the text block (lines x line height), 0 for
// empty text or failure. DT_VCENTER and DT_BOTTOM place the whole block, also
// when it has several lines. DT_CALCRECT draws nothing and sets the rectangle
// to the one the text would cover with the given flags (wrapping at the
// rectangle's width with DT_WORDBREAK). Without DT_NOCLIP glyphs are clipped
// to the rectangle. Without a sprite the font draws through its own, with
// alpha blending, restoring the states it changes; with a sprite the glyphs
// are queued into it and drawn at its Flush or End.
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3dx9_sprite.h"

#ifndef DT_TOP
#define DT_TOP 0x00000000
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
#define DT_VCENTER 0x00000004
#define DT_BOTTOM 0x00000008
#define DT_WORDBREAK 0x00000010
#define DT_SINGLELINE 0x00000020
#define DT_EXPANDTABS 0x00000040
#define DT_TABSTOP 0x00000080
#define DT_NOCLIP 0x00000100
#define DT_EXTERNALLEADING 0x00000200
#define DT_CALCRECT 0x00000400
#define DT_NOPREFIX 0x00000800
#endif

constexpr UINT FW_DONTCARE = 0;
constexpr UINT FW_NORMAL = 400;
constexpr UINT FW_BOLD = 700;
constexpr BYTE ANSI_CHARSET = 0;
constexpr BYTE DEFAULT_CHARSET = 1;
constexpr BYTE OUT_DEFAULT_PRECIS = 0;
constexpr BYTE DEFAULT_QUALITY = 0;
constexpr BYTE ANTIALIASED_QUALITY = 4;
constexpr BYTE DEFAULT_PITCH = 0;
constexpr BYTE FF_DONTCARE = 0;

constexpr int LF_FACESIZE = 32;

struct D3DXFONT_DESCW {
  INT Height;
  UINT Width;  // ignored: glyphs keep their own proportions
  UINT Weight;
  UINT MipLevels;
  BOOL Italic;
  BYTE CharSet;
  BYTE OutputPrecision;
  BYTE Quality;
  BYTE PitchAndFamily;
  WCHAR FaceName[LF_FACESIZE];  // read up to its terminator or its 32 units
};

struct ID3DXFont : IUnknown {
  virtual HRESULT GetDevice(LPDIRECT3DDEVICE9* device) = 0;  // adds a reference
  // The description it was made from; FaceName is always terminated.
  virtual HRESULT GetDescW(D3DXFONT_DESCW* desc) = 0;
  // count < 0: text is NUL-terminated. Colour is ARGB.
  virtual INT DrawTextW(LPD3DXSPRITE sprite, LPCWSTR text, INT count, RECT* rect, DWORD format,
                        D3DCOLOR colour) = 0;
  virtual HRESULT OnLostDevice() = 0;  // nothing lives in the default pool
  virtual HRESULT OnResetDevice() = 0;
};
using LPD3DXFONT = ID3DXFont*;

// Fails with D3DXERR_INVALIDDATA when no font file can be found for the face.
HRESULT D3DXCreateFontIndirectW(LPDIRECT3DDEVICE9 device, const D3DXFONT_DESCW* desc,
                                LPD3DXFONT* font);
// A face name longer than 31 units is cut to 31, leaving room for the
// terminator.
HRESULT D3DXCreateFontW(LPDIRECT3DDEVICE9 device, INT height, UINT width, UINT weight,
                        UINT mipLevels, BOOL italic, DWORD charSet, DWORD outputPrecision,
                        DWORD quality, DWORD pitchAndFamily, LPCWSTR faceName, LPD3DXFONT* font);
