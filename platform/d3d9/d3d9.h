/*
 * Declares a Direct3D 9-style API over OpenGL: abstract interfaces plus the constants and plain
 * structs they exchange. A caller gets an IDirect3D9 from Direct3DCreate9 and creates one device
 * from it while a GL context is current. It then creates buffers, textures, declarations and
 * shaders through that device, and draws by setting transform, render, stage and sampler state
 * before calling a Draw method. Results come back as HRESULT values, many built by MakeD3dResult.
 * Every interface carries the IUnknown reference count that decides when its object is freed.
 */
#pragma once
// Our Direct3D-9-like device interface over OpenGL 3.3 core.
//
// Implemented:
//   [x] Direct3DCreate9; IDirect3D9: GetAdapterCount, GetAdapterDisplayMode, CheckDeviceType,
//       CheckDeviceFormat, GetDeviceCaps, CreateDevice
//   [x] IDirect3DDevice9: TestCooperativeLevel, GetDirect3D, GetDeviceCaps, Reset, Present,
//       CreateTexture, CreateVertexBuffer, CreateIndexBuffer, UpdateTexture,
//       CreateVertexDeclaration, CreateVertexShader, BeginScene, EndScene, Clear (no rectangles),
//       SetTransform/GetTransform (view, projection, world), SetViewport/GetViewport,
//       SetRenderState/GetRenderState, SetTexture, SetTextureStageState/GetTextureStageState
//       (stage 0 colour and alpha operations take effect), SetSamplerState/GetSamplerState
//       (filters and addressing), SetVertexDeclaration, SetFVF, SetVertexShader,
//       SetVertexShaderConstantF, SetPixelShader (null only), SetStreamSource, SetIndices,
//       DrawPrimitive, DrawIndexedPrimitive, DrawPrimitiveUP (triangle list, line list,
//       triangle fan, triangle strip, line strip)
//   [x] Vertex/index buffers: Lock (whole or part; discard), Unlock, GetDesc
//   [x] Textures (A8R8G8B8, X8R8G8B8): GetLevelCount, GetLevelDesc, LockRect, UnlockRect
//   [ ] surfaces, swap chains, state blocks, pixel shaders, queries, cube and volume textures,
//       fixed-function lighting and fog (their render states are kept but do not change output)
//
// Conventions: row vectors, left-handed, matrices m[row][col]; clip depth 0..1; D3DCOLOR is
// 0xAARRGGBB; texture row 0 is the top of the image; front faces are clockwise on screen.
// Everything is reference counted: Release at zero frees. Results: 0 success, D3DERR_* failure.
#include <cstddef>

#include "platform/win32/windows_types.h"

// ---- Result codes ---------------------------------------------------------------------------
constexpr HRESULT MakeD3dResult(unsigned code) {
  // ORs a code into the low bits under the 0x88760000 prefix, which gives every D3DERR_ code below
  // its top bit. Example: 2156 is 0x86C, so D3DERR_INVALIDCALL is 0x8876086C. Every code passed
  // here is below 0x10000, so none of them reaches into the prefix.
  return static_cast<HRESULT>(0x88760000u | code);
}
constexpr HRESULT D3D_OK = 0;
// Written out in full rather than through MakeD3dResult: its top bit is clear, so unlike the
// D3DERR_ codes it lies outside the failure range.
constexpr HRESULT D3DOK_NOAUTOGEN = static_cast<HRESULT>(0x0876086Fu);
constexpr HRESULT D3DERR_WRONGTEXTUREFORMAT = MakeD3dResult(2072);
constexpr HRESULT D3DERR_UNSUPPORTEDCOLOROPERATION = MakeD3dResult(2073);
constexpr HRESULT D3DERR_UNSUPPORTEDCOLORARG = MakeD3dResult(2074);
constexpr HRESULT D3DERR_UNSUPPORTEDALPHAOPERATION = MakeD3dResult(2075);
constexpr HRESULT D3DERR_UNSUPPORTEDALPHAARG = MakeD3dResult(2076);
constexpr HRESULT D3DERR_TOOMANYOPERATIONS = MakeD3dResult(2077);
constexpr HRESULT D3DERR_CONFLICTINGTEXTUREFILTER = MakeD3dResult(2078);
constexpr HRESULT D3DERR_UNSUPPORTEDFACTORVALUE = MakeD3dResult(2079);
constexpr HRESULT D3DERR_CONFLICTINGRENDERSTATE = MakeD3dResult(2081);
constexpr HRESULT D3DERR_UNSUPPORTEDTEXTUREFILTER = MakeD3dResult(2082);
constexpr HRESULT D3DERR_CONFLICTINGTEXTUREPALETTE = MakeD3dResult(2086);
constexpr HRESULT D3DERR_DRIVERINTERNALERROR = MakeD3dResult(2087);
constexpr HRESULT D3DERR_NOTFOUND = MakeD3dResult(2150);
constexpr HRESULT D3DERR_MOREDATA = MakeD3dResult(2151);
constexpr HRESULT D3DERR_DEVICELOST = MakeD3dResult(2152);
constexpr HRESULT D3DERR_DEVICENOTRESET = MakeD3dResult(2153);
constexpr HRESULT D3DERR_NOTAVAILABLE = MakeD3dResult(2154);
// A smaller code under the same prefix: 380 is 0x17C, giving 0x8876017C.
constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = MakeD3dResult(380);
constexpr HRESULT D3DERR_INVALIDDEVICE = MakeD3dResult(2155);
constexpr HRESULT D3DERR_INVALIDCALL = MakeD3dResult(2156);
constexpr HRESULT D3DERR_DRIVERINVALIDCALL = MakeD3dResult(2157);
// 540 is 0x21C, giving 0x8876021C.
constexpr HRESULT D3DERR_WASSTILLDRAWING = MakeD3dResult(540);

// The only value Direct3DCreate9 accepts; any other value makes it return null.
constexpr UINT D3D_SDK_VERSION = 32;
constexpr UINT D3DADAPTER_DEFAULT = 0;

// ---- Enumerations ---------------------------------------------------------------------------
enum D3DDEVTYPE : DWORD { D3DDEVTYPE_HAL = 1, D3DDEVTYPE_REF = 2, D3DDEVTYPE_SW = 3, D3DDEVTYPE_NULLREF = 4 };

// Of these, the texture list above names only A8R8G8B8 and X8R8G8B8. INDEX16 and INDEX32 are the
// index buffer formats, at 2 and 4 bytes per index.
enum D3DFORMAT : DWORD {
  D3DFMT_UNKNOWN = 0,
  D3DFMT_R8G8B8 = 20,
  D3DFMT_A8R8G8B8 = 21,
  D3DFMT_X8R8G8B8 = 22,
  D3DFMT_R5G6B5 = 23,
  D3DFMT_X1R5G5B5 = 24,
  D3DFMT_A1R5G5B5 = 25,
  D3DFMT_A4R4G4B4 = 26,
  D3DFMT_A8 = 28,
  D3DFMT_A2R10G10B10 = 35,
  D3DFMT_D16 = 80,
  D3DFMT_D24S8 = 75,
  D3DFMT_D24X8 = 77,
  D3DFMT_D32 = 71,
  D3DFMT_INDEX16 = 101,
  D3DFMT_INDEX32 = 102,
};

// Reported by a resource's GetType and in the Type field of the buffer and surface descriptions.
// The surface, volume and cube kinds appear only as names, since the header lists those resources
// as not implemented.
enum D3DRESOURCETYPE : DWORD {
  D3DRTYPE_SURFACE = 1,
  D3DRTYPE_VOLUME = 2,
  D3DRTYPE_TEXTURE = 3,
  D3DRTYPE_VOLUMETEXTURE = 4,
  D3DRTYPE_CUBETEXTURE = 5,
  D3DRTYPE_VERTEXBUFFER = 6,
  D3DRTYPE_INDEXBUFFER = 7,
};

// The pool decides whether a texture can be locked (see LockRect). DEFAULT also matters to Reset,
// which fails while default-pool resources are alive.
enum D3DPOOL : DWORD { D3DPOOL_DEFAULT = 0, D3DPOOL_MANAGED = 1, D3DPOOL_SYSTEMMEM = 2, D3DPOOL_SCRATCH = 3 };

enum D3DMULTISAMPLE_TYPE : DWORD { D3DMULTISAMPLE_NONE = 0, D3DMULTISAMPLE_NONMASKABLE = 1 };
enum D3DSWAPEFFECT : DWORD { D3DSWAPEFFECT_DISCARD = 1, D3DSWAPEFFECT_FLIP = 2, D3DSWAPEFFECT_COPY = 3 };

// The header lists triangle list, line list, triangle fan, triangle strip and line strip as
// drawable. POINTLIST is declared but not among them.
enum D3DPRIMITIVETYPE : DWORD {
  D3DPT_POINTLIST = 1,
  D3DPT_LINELIST = 2,
  D3DPT_LINESTRIP = 3,
  D3DPT_TRIANGLELIST = 4,
  D3DPT_TRIANGLESTRIP = 5,
  D3DPT_TRIANGLEFAN = 6,
};

// Only VIEW, PROJECTION and WORLD are listed for SetTransform and GetTransform. With row vectors,
// a position passes through them as v x World x View x Projection.
enum D3DTRANSFORMSTATETYPE : DWORD {
  D3DTS_VIEW = 2,
  D3DTS_PROJECTION = 3,
  D3DTS_TEXTURE0 = 16,
  D3DTS_WORLD = 256,
};
// Maps a world-matrix index onto the numbering from 256 upward. Index 0 gives 256, the same value
// as D3DTS_WORLD; index 1 gives 257.
constexpr D3DTRANSFORMSTATETYPE D3DTS_WORLDMATRIX(int index) {
  return static_cast<D3DTRANSFORMSTATETYPE>(index + 256);
}

// Values are sparse (ZENABLE is 7, CLIPPING 136). The fog, lighting and material-source states are
// stored and read back but leave output unchanged. ZENABLE starts from EnableAutoDepthStencil of
// the present parameters.
enum D3DRENDERSTATETYPE : DWORD {
  D3DRS_ZENABLE = 7,
  D3DRS_FILLMODE = 8,
  D3DRS_SHADEMODE = 9,
  D3DRS_ZWRITEENABLE = 14,
  D3DRS_ALPHATESTENABLE = 15,
  D3DRS_LASTPIXEL = 16,
  D3DRS_SRCBLEND = 19,
  D3DRS_DESTBLEND = 20,
  D3DRS_CULLMODE = 22,
  D3DRS_ZFUNC = 23,
  D3DRS_ALPHAREF = 24,
  D3DRS_ALPHAFUNC = 25,
  D3DRS_DITHERENABLE = 26,
  D3DRS_ALPHABLENDENABLE = 27,
  D3DRS_FOGENABLE = 28,
  D3DRS_SPECULARENABLE = 29,
  D3DRS_FOGCOLOR = 34,
  D3DRS_FOGTABLEMODE = 35,
  D3DRS_FOGSTART = 36,
  D3DRS_FOGEND = 37,
  D3DRS_FOGDENSITY = 38,
  D3DRS_RANGEFOGENABLE = 48,
  D3DRS_STENCILENABLE = 52,
  D3DRS_TEXTUREFACTOR = 60,
  D3DRS_CLIPPING = 136,
  D3DRS_LIGHTING = 137,
  D3DRS_AMBIENT = 139,
  D3DRS_FOGVERTEXMODE = 140,
  D3DRS_COLORVERTEX = 141,
  D3DRS_LOCALVIEWER = 142,
  D3DRS_NORMALIZENORMALS = 143,
  D3DRS_DIFFUSEMATERIALSOURCE = 145,
  D3DRS_SPECULARMATERIALSOURCE = 146,
  D3DRS_AMBIENTMATERIALSOURCE = 147,
  D3DRS_EMISSIVEMATERIALSOURCE = 148,
  D3DRS_VERTEXBLEND = 151,
  D3DRS_CLIPPLANEENABLE = 152,
  D3DRS_POINTSIZE = 154,
  D3DRS_MULTISAMPLEANTIALIAS = 161,
  D3DRS_MULTISAMPLEMASK = 162,
  D3DRS_COLORWRITEENABLE = 168,
  D3DRS_BLENDOP = 171,
  D3DRS_SCISSORTESTENABLE = 174,
  D3DRS_SEPARATEALPHABLENDENABLE = 206,
  D3DRS_SRCBLENDALPHA = 207,
  D3DRS_DESTBLENDALPHA = 208,
  D3DRS_BLENDOPALPHA = 209,
};

// Values for D3DRS_ZENABLE.
enum D3DZBUFFERTYPE : DWORD { D3DZB_FALSE = 0, D3DZB_TRUE = 1 };
enum D3DFILLMODE : DWORD { D3DFILL_POINT = 1, D3DFILL_WIREFRAME = 2, D3DFILL_SOLID = 3 };
enum D3DSHADEMODE : DWORD { D3DSHADE_FLAT = 1, D3DSHADE_GOURAUD = 2, D3DSHADE_PHONG = 3 };
// Values for D3DRS_CULLMODE. Front faces are clockwise on screen, so D3DCULL_CCW removes back
// faces and D3DCULL_CW removes front faces; D3DCULL_NONE keeps both.
enum D3DCULL : DWORD { D3DCULL_NONE = 1, D3DCULL_CW = 2, D3DCULL_CCW = 3 };
// Comparison for D3DRS_ZFUNC and D3DRS_ALPHAFUNC, with the incoming value on the left. Under
// D3DCMP_LESSEQUAL, a fragment at depth 0.4 passes over a stored 0.5.
enum D3DCMPFUNC : DWORD {
  D3DCMP_NEVER = 1,
  D3DCMP_LESS = 2,
  D3DCMP_EQUAL = 3,
  D3DCMP_LESSEQUAL = 4,
  D3DCMP_GREATER = 5,
  D3DCMP_NOTEQUAL = 6,
  D3DCMP_GREATEREQUAL = 7,
  D3DCMP_ALWAYS = 8,
};
// Factors for D3DRS_SRCBLEND and D3DRS_DESTBLEND and their ALPHA forms. SRCALPHA with INVSRCALPHA
// under D3DBLENDOP_ADD gives src*a + dst*(1-a): a source of 1.0 with alpha 0.25 over a destination
// of 0.0 gives 0.25.
enum D3DBLEND : DWORD {
  D3DBLEND_ZERO = 1,
  D3DBLEND_ONE = 2,
  D3DBLEND_SRCCOLOR = 3,
  D3DBLEND_INVSRCCOLOR = 4,
  D3DBLEND_SRCALPHA = 5,
  D3DBLEND_INVSRCALPHA = 6,
  D3DBLEND_DESTALPHA = 7,
  D3DBLEND_INVDESTALPHA = 8,
  D3DBLEND_DESTCOLOR = 9,
  D3DBLEND_INVDESTCOLOR = 10,
  D3DBLEND_SRCALPHASAT = 11,
};
// Combines the two weighted terms. SUBTRACT is source minus destination and REVSUBTRACT the
// reverse.
enum D3DBLENDOP : DWORD {
  D3DBLENDOP_ADD = 1,
  D3DBLENDOP_SUBTRACT = 2,
  D3DBLENDOP_REVSUBTRACT = 3,
  D3DBLENDOP_MIN = 4,
  D3DBLENDOP_MAX = 5,
};
// Modes for D3DRS_FOGTABLEMODE and D3DRS_FOGVERTEXMODE; stored but, like all fog state here,
// without effect on output.
enum D3DFOGMODE : DWORD { D3DFOG_NONE = 0, D3DFOG_EXP = 1, D3DFOG_EXP2 = 2, D3DFOG_LINEAR = 3 };
// Sources for the material-source render states, which belong to fixed-function lighting and so
// are kept without effect.
enum D3DMATERIALCOLORSOURCE : DWORD { D3DMCS_MATERIAL = 0, D3DMCS_COLOR1 = 1, D3DMCS_COLOR2 = 2 };

// Of these, the header lists stage 0's colour and alpha operations as taking effect. The other
// types are held for GetTextureStageState.
enum D3DTEXTURESTAGESTATETYPE : DWORD {
  D3DTSS_COLOROP = 1,
  D3DTSS_COLORARG1 = 2,
  D3DTSS_COLORARG2 = 3,
  D3DTSS_ALPHAOP = 4,
  D3DTSS_ALPHAARG1 = 5,
  D3DTSS_ALPHAARG2 = 6,
  D3DTSS_TEXCOORDINDEX = 11,
  D3DTSS_TEXTURETRANSFORMFLAGS = 24,
  D3DTSS_CONSTANT = 32,
};
// MODULATE multiplies the two arguments per channel, and MODULATE2X and MODULATE4X scale that
// product by 2 and 4, saturating at 1. So 0.5 times 0.6 gives 0.3, 0.6 and 1.0 (1.2 clamped).
enum D3DTEXTUREOP : DWORD {
  D3DTOP_DISABLE = 1,
  D3DTOP_SELECTARG1 = 2,
  D3DTOP_SELECTARG2 = 3,
  D3DTOP_MODULATE = 4,
  D3DTOP_MODULATE2X = 5,
  D3DTOP_MODULATE4X = 6,
  D3DTOP_ADD = 7,
};
// An argument keeps its source in the low four bits, picked out with D3DTA_SELECTMASK. It may OR
// in COMPLEMENT (1 - x) or ALPHAREPLICATE (alpha copied to every channel). Example: D3DTA_TEXTURE
// | D3DTA_COMPLEMENT is 0x12, and 0x12 & D3DTA_SELECTMASK is 2, the texture.
constexpr DWORD D3DTA_SELECTMASK = 0x0000000f;
constexpr DWORD D3DTA_DIFFUSE = 0x00000000;
constexpr DWORD D3DTA_CURRENT = 0x00000001;
constexpr DWORD D3DTA_TEXTURE = 0x00000002;
constexpr DWORD D3DTA_TFACTOR = 0x00000003;
constexpr DWORD D3DTA_SPECULAR = 0x00000004;
constexpr DWORD D3DTA_COMPLEMENT = 0x00000010;
constexpr DWORD D3DTA_ALPHAREPLICATE = 0x00000020;

// The header lists the filter and addressing types as taking effect.
enum D3DSAMPLERSTATETYPE : DWORD {
  D3DSAMP_ADDRESSU = 1,
  D3DSAMP_ADDRESSV = 2,
  D3DSAMP_ADDRESSW = 3,
  D3DSAMP_BORDERCOLOR = 4,
  D3DSAMP_MAGFILTER = 5,
  D3DSAMP_MINFILTER = 6,
  D3DSAMP_MIPFILTER = 7,
  D3DSAMP_MIPMAPLODBIAS = 8,
  D3DSAMP_MAXMIPLEVEL = 9,
  D3DSAMP_MAXANISOTROPY = 10,
};
enum D3DTEXTUREFILTERTYPE : DWORD {
  D3DTEXF_NONE = 0,
  D3DTEXF_POINT = 1,
  D3DTEXF_LINEAR = 2,
  D3DTEXF_ANISOTROPIC = 3,
};
// Values for D3DSAMP_ADDRESSU and V. WRAP repeats, MIRROR reflects every other repeat, and CLAMP
// holds the edge texel, so u = 1.25 reads at 0.25, at 0.75 and at the edge respectively.
enum D3DTEXTUREADDRESS : DWORD {
  D3DTADDRESS_WRAP = 1,
  D3DTADDRESS_MIRROR = 2,
  D3DTADDRESS_CLAMP = 3,
  D3DTADDRESS_BORDER = 4,
};

// Usage, lock, clear and creation flags.
constexpr DWORD D3DUSAGE_RENDERTARGET = 0x00000001;
// Usage bits are ORed together. D3DUSAGE_DYNAMIC makes a DEFAULT-pool texture lockable under
// LockRect's rule. The QUERY bits go to CheckDeviceFormat, not to creation.
constexpr DWORD D3DUSAGE_DEPTHSTENCIL = 0x00000002;
constexpr DWORD D3DUSAGE_WRITEONLY = 0x00000008;
constexpr DWORD D3DUSAGE_DYNAMIC = 0x00000200;
constexpr DWORD D3DUSAGE_AUTOGENMIPMAP = 0x00000400;
constexpr DWORD D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING = 0x00080000;
constexpr DWORD D3DUSAGE_QUERY_FILTER = 0x00020000;

// Lock flags. The header lists whole or partial locks and DISCARD as implemented for buffers.
constexpr DWORD D3DLOCK_READONLY = 0x00000010;
constexpr DWORD D3DLOCK_DISCARD = 0x00002000;
constexpr DWORD D3DLOCK_NOOVERWRITE = 0x00001000;
constexpr DWORD D3DLOCK_NOSYSLOCK = 0x00000800;

// ORed to pick which buffers Clear resets: TARGET | ZBUFFER is 3. The area is the viewport, since
// rectangles are not implemented.
constexpr DWORD D3DCLEAR_TARGET = 0x00000001;
constexpr DWORD D3DCLEAR_ZBUFFER = 0x00000002;
constexpr DWORD D3DCLEAR_STENCIL = 0x00000004;

// Behaviour flags, ORed together into CreateDevice's flags argument.
constexpr DWORD D3DCREATE_FPU_PRESERVE = 0x00000002;
constexpr DWORD D3DCREATE_MULTITHREADED = 0x00000004;
constexpr DWORD D3DCREATE_PUREDEVICE = 0x00000010;
constexpr DWORD D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x00000020;
constexpr DWORD D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x00000040;
constexpr DWORD D3DCREATE_MIXED_VERTEXPROCESSING = 0x00000080;

// PresentationInterval values. IMMEDIATE is the top bit alone, so it never equals a small interval
// such as ONE.
constexpr UINT D3DPRESENT_INTERVAL_DEFAULT = 0x00000000;
constexpr UINT D3DPRESENT_INTERVAL_ONE = 0x00000001;
constexpr UINT D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000;
constexpr DWORD D3DPRESENTFLAG_LOCKABLE_BACKBUFFER = 0x00000001;
constexpr DWORD D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL = 0x00000002;

// Capability bits the callers test.
constexpr DWORD D3DDEVCAPS_HWTRANSFORMANDLIGHT = 0x00010000;
// Tested against the D3DCAPS9 field whose name they share: DEVCAPS in DevCaps, PRASTERCAPS in
// RasterCaps, PTEXTURECAPS in TextureCaps, CAPS2 in Caps2. Example: (caps.TextureCaps &
// D3DPTEXTURECAPS_MIPMAP) != 0.
constexpr DWORD D3DDEVCAPS_PUREDEVICE = 0x00100000;
constexpr DWORD D3DDEVCAPS_HWRASTERIZATION = 0x00080000;
constexpr DWORD D3DPRASTERCAPS_DITHER = 0x00000001;
constexpr DWORD D3DPRASTERCAPS_ZTEST = 0x00000010;
constexpr DWORD D3DPRASTERCAPS_FOGVERTEX = 0x00000080;
constexpr DWORD D3DPRASTERCAPS_FOGTABLE = 0x00000100;
constexpr DWORD D3DPTEXTURECAPS_POW2 = 0x00000002;
constexpr DWORD D3DPTEXTURECAPS_ALPHA = 0x00000004;
constexpr DWORD D3DPTEXTURECAPS_MIPMAP = 0x00004000;
constexpr DWORD D3DCAPS2_CANAUTOGENMIPMAP = 0x40000000;
// Packs a version behind a type prefix, 0xFFFE for vertex and 0xFFFF for pixel: D3DVS_VERSION(2,
// 0) is 0xFFFE0200. Major and minor must each fit in 8 bits, or major spills into the prefix.
constexpr DWORD D3DVS_VERSION(DWORD major, DWORD minor) { return 0xFFFE0000u | (major << 8) | minor; }
constexpr DWORD D3DPS_VERSION(DWORD major, DWORD minor) { return 0xFFFF0000u | (major << 8) | minor; }
// Reads the two bytes back whatever the prefix: D3DSHADER_VERSION_MAJOR(0xFFFE0200) is 2, and
// D3DSHADER_VERSION_MINOR of it is 0.
constexpr DWORD D3DSHADER_VERSION_MAJOR(DWORD version) { return (version >> 8) & 0xFF; }
constexpr DWORD D3DSHADER_VERSION_MINOR(DWORD version) { return version & 0xFF; }

// Flexible vertex format bits. Position (XYZ or XYZRHW), normal, diffuse, up to one 2D
// texture coordinate set are implemented; the elements follow each other in that order.
constexpr DWORD D3DFVF_XYZ = 0x002;
constexpr DWORD D3DFVF_XYZRHW = 0x004;
constexpr DWORD D3DFVF_NORMAL = 0x010;
constexpr DWORD D3DFVF_DIFFUSE = 0x040;
constexpr DWORD D3DFVF_SPECULAR = 0x080;
constexpr DWORD D3DFVF_TEX0 = 0x000;
// The texture set count sits in bits 8 to 11: (D3DFVF_TEX1 & D3DFVF_TEXCOUNT_MASK) >>
// D3DFVF_TEXCOUNT_SHIFT is 1. D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1 is 0x142. It lays out a
// 12-byte position, a 4-byte D3DCOLOR and an 8-byte coordinate pair, a 24-byte stride.
constexpr DWORD D3DFVF_TEX1 = 0x100;
// Isolates the position kind. XYZ (0x2) and XYZRHW (0x4) both lie inside it, so compare the masked
// value rather than testing single bits.
constexpr DWORD D3DFVF_POSITION_MASK = 0x400E;
constexpr DWORD D3DFVF_TEXCOUNT_MASK = 0xf00;
constexpr DWORD D3DFVF_TEXCOUNT_SHIFT = 8;

// Vertex declarations.
enum D3DDECLTYPE : BYTE {
  // Element sizes: FLOAT1 to FLOAT4 take 4 to 16 bytes, and D3DCOLOR and UBYTE4 take 4 each.
  // UNUSED appears only in the D3DDECL_END terminator.
  D3DDECLTYPE_FLOAT1 = 0,
  D3DDECLTYPE_FLOAT2 = 1,
  D3DDECLTYPE_FLOAT3 = 2,
  D3DDECLTYPE_FLOAT4 = 3,
  D3DDECLTYPE_D3DCOLOR = 4,
  D3DDECLTYPE_UBYTE4 = 5,
  D3DDECLTYPE_UNUSED = 17,
};
enum D3DDECLMETHOD : BYTE { D3DDECLMETHOD_DEFAULT = 0 };
// With UsageIndex this names an element's role: TEXCOORD 0 and TEXCOORD 1 for two coordinate sets.
enum D3DDECLUSAGE : BYTE {
  D3DDECLUSAGE_POSITION = 0,
  D3DDECLUSAGE_BLENDWEIGHT = 1,
  D3DDECLUSAGE_BLENDINDICES = 2,
  D3DDECLUSAGE_NORMAL = 3,
  D3DDECLUSAGE_PSIZE = 4,
  D3DDECLUSAGE_TEXCOORD = 5,
  D3DDECLUSAGE_TANGENT = 6,
  D3DDECLUSAGE_BINORMAL = 7,
  D3DDECLUSAGE_TESSFACTOR = 8,
  D3DDECLUSAGE_POSITIONT = 9,
  D3DDECLUSAGE_COLOR = 10,
  D3DDECLUSAGE_FOG = 11,
  D3DDECLUSAGE_DEPTH = 12,
  D3DDECLUSAGE_SAMPLE = 13,
};
// One entry of the array given to CreateVertexDeclaration. A FLOAT3 position at Offset 0 and a
// D3DCOLOR at 12 describe a 16-byte vertex, to be bound with stride 16.
struct D3DVERTEXELEMENT9 {
  WORD Stream;  // 0..4; 0xFF ends the list
  WORD Offset;  // bytes from the start of the stream's vertex
  BYTE Type;    // D3DDECLTYPE
  BYTE Method;  // D3DDECLMETHOD_DEFAULT only
  BYTE Usage;   // D3DDECLUSAGE
  BYTE UsageIndex;
};
// The list terminator, Stream 0xFF with type UNUSED. Every element array must end with it, as the
// array carries no separate length.
#define D3DDECL_END() \
  { 0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0 }

// ---- Structures -----------------------------------------------------------------------------
struct D3DVECTOR {
  float x, y, z;
};

// Row-major 4 x 4 matrix; row vectors multiply from the left (v' = v x M).
struct D3DMATRIX {
  // _RC and m[R-1][C-1] name the same float; _43 is m[3][2]. With row vectors, translation sits in
  // the fourth row: (x, y, z, 1) times a matrix with _41 = 5 and an identity otherwise moves x by
  // 5.
  union {
    struct {
      float _11, _12, _13, _14;
      float _21, _22, _23, _24;
      float _31, _32, _33, _34;
      float _41, _42, _43, _44;
    };
    float m[4][4];
  };
};

// Covers pixels (X, Y) through (X + Width - 1, Y + Height - 1). Clip depth 0..1 is mapped into
// MinZ..MaxZ.
struct D3DVIEWPORT9 {
  DWORD X, Y;           // top-left corner in pixels, y downwards
  DWORD Width, Height;  // pixels
  float MinZ, MaxZ;     // depth range, 0..1
};

// Filled by GetAdapterDisplayMode.
struct D3DDISPLAYMODE {
  UINT Width, Height, RefreshRate;
  D3DFORMAT Format;
};

// Given to CreateDevice and again to Reset, which takes its back-buffer size from it.
struct D3DPRESENT_PARAMETERS {
  UINT BackBufferWidth;   // 0: the size of the framebuffer bound at creation
  UINT BackBufferHeight;
  D3DFORMAT BackBufferFormat;
  UINT BackBufferCount;
  D3DMULTISAMPLE_TYPE MultiSampleType;
  DWORD MultiSampleQuality;
  D3DSWAPEFFECT SwapEffect;
  HWND hDeviceWindow;
  BOOL Windowed;
  BOOL EnableAutoDepthStencil;  // also decides D3DRS_ZENABLE's initial value
  D3DFORMAT AutoDepthStencilFormat;
  DWORD Flags;
  UINT FullScreen_RefreshRateInHz;
  UINT PresentationInterval;
};

// Filled by GetLevelDesc for one mip level of a texture.
struct D3DSURFACE_DESC {
  D3DFORMAT Format;
  D3DRESOURCETYPE Type;
  DWORD Usage;
  D3DPOOL Pool;
  D3DMULTISAMPLE_TYPE MultiSampleType;
  DWORD MultiSampleQuality;
  UINT Width, Height;
};

struct D3DVERTEXBUFFER_DESC {
  D3DFORMAT Format;
  D3DRESOURCETYPE Type;
  DWORD Usage;
  D3DPOOL Pool;
  UINT Size;
  DWORD FVF;
};

struct D3DINDEXBUFFER_DESC {
  D3DFORMAT Format;
  D3DRESOURCETYPE Type;
  DWORD Usage;
  D3DPOOL Pool;
  UINT Size;
};

// In a 32-bit format, texel (x, y) starts at pBits + y * Pitch + x * 4. With Pitch 1024, texel (3,
// 2) is 2060 bytes in. Step rows by Pitch, not by Width * 4.
struct D3DLOCKED_RECT {
  INT Pitch;    // bytes between rows
  void* pBits;  // row 0 is the top row
};

// Filled by either GetDeviceCaps; the capability bit constants above are tested against its
// fields.
struct D3DCAPS9 {
  D3DDEVTYPE DeviceType;
  UINT AdapterOrdinal;
  DWORD Caps, Caps2, Caps3;
  DWORD PresentationIntervals;
  DWORD DevCaps;
  DWORD PrimitiveMiscCaps;
  DWORD RasterCaps;
  DWORD ZCmpCaps;
  DWORD SrcBlendCaps, DestBlendCaps;
  DWORD AlphaCmpCaps;
  DWORD ShadeCaps;
  DWORD TextureCaps;
  DWORD TextureFilterCaps;
  DWORD TextureAddressCaps;
  DWORD LineCaps;
  DWORD MaxTextureWidth, MaxTextureHeight;
  DWORD MaxTextureRepeat, MaxTextureAspectRatio, MaxAnisotropy;
  DWORD TextureOpCaps;
  DWORD FVFCaps;
  DWORD MaxTextureBlendStages;
  DWORD MaxSimultaneousTextures;
  DWORD MaxActiveLights;
  DWORD MaxPrimitiveCount;
  DWORD MaxVertexIndex;
  DWORD MaxStreams;
  DWORD MaxStreamStride;
  DWORD VertexShaderVersion;
  DWORD MaxVertexShaderConst;
  DWORD PixelShaderVersion;
  DWORD DevCaps2;
  DWORD NumSimultaneousRTs;
};

// ---- Interfaces -----------------------------------------------------------------------------
struct IUnknown {
  // Both return the count after the change. Once Release has returned 0 the object is gone and the
  // pointer must not be used.
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  // Protected, so nothing can delete an object through an interface pointer; Release is the only
  // way it is freed.
  virtual ~IUnknown() = default;
};

struct IDirect3DDevice9;

// Common base of buffers and textures; GetType tells which one, matching the Type field of their
// descriptions.
struct IDirect3DResource9 : IUnknown {
  virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;  // adds a reference
  virtual D3DRESOURCETYPE GetType() = 0;
};

// Level 0 is the full-size image; each further level is a smaller mip level.
struct IDirect3DBaseTexture9 : IDirect3DResource9 {
  virtual DWORD GetLevelCount() = 0;
};

// Two-dimensional texture whose levels are locked and unlocked one at a time by index.
struct IDirect3DTexture9 : IDirect3DBaseTexture9 {
  virtual HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) = 0;
  // Pools SYSTEMMEM and MANAGED, and DEFAULT with D3DUSAGE_DYNAMIC, can be locked; rect null
  // locks the whole level.
  virtual HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
  // Ends the LockRect on the same level; the pointer from that lock must not be used after it.
  virtual HRESULT UnlockRect(UINT level) = 0;
};

// Vertex data, bound for drawing through SetStreamSource.
struct IDirect3DVertexBuffer9 : IDirect3DResource9 {
  // size 0 locks from offset to the end. The pointer stays valid until Unlock.
  virtual HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) = 0;
  virtual HRESULT Unlock() = 0;
  virtual HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) = 0;
};

// Index data, bound through SetIndices, in D3DFMT_INDEX16 or D3DFMT_INDEX32.
struct IDirect3DIndexBuffer9 : IDirect3DResource9 {
  virtual HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) = 0;
  virtual HRESULT Unlock() = 0;
  virtual HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) = 0;
};

// Built from a D3DVERTEXELEMENT9 list and made active with SetVertexDeclaration.
struct IDirect3DVertexDeclaration9 : IUnknown {
  virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
};

// Built by CreateVertexShader and bound with SetVertexShader. It reads the registers written by
// SetVertexShaderConstantF.
struct IDirect3DVertexShader9 : IUnknown {
  virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
};

// Carries nothing beyond reference counting, since SetPixelShader accepts only null.
struct IDirect3DPixelShader9 : IUnknown {};

struct IDirect3D9;

// All resources and all drawing go through one device, which draws into the framebuffer bound when
// it was created.
struct IDirect3DDevice9 : IUnknown {
  virtual HRESULT TestCooperativeLevel() = 0;
  virtual HRESULT GetDirect3D(IDirect3D9** d3d) = 0;  // adds a reference
  virtual HRESULT GetDeviceCaps(D3DCAPS9* caps) = 0;
  // Takes the new back-buffer size and restores every state to its creation default. Fails with
  // D3DERR_INVALIDCALL while default-pool resources are alive, as a lost device would.
  virtual HRESULT Reset(D3DPRESENT_PARAMETERS* params) = 0;
  // Calls the present hook (qv::SetPresentHook); the arguments are ignored.
  virtual HRESULT Present(const RECT* source, const RECT* dest, HWND window, const void* dirty) = 0;

  // Takes A8R8G8B8 or X8R8G8B8. Pool and usage decide whether LockRect works on the result.
  virtual HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage,
                                D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture,
                                HANDLE* shared) = 0;
  // length is in bytes; pool and usage have the same meaning as for textures.
  virtual HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                     IDirect3DVertexBuffer9** buffer, HANDLE* shared) = 0;
  // Each index takes 2 bytes in INDEX16 and 4 in INDEX32, so 300 16-bit indices need a length of
  // 600.
  virtual HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                    IDirect3DIndexBuffer9** buffer, HANDLE* shared) = 0;
  // Source in D3DPOOL_SYSTEMMEM, destination in D3DPOOL_DEFAULT; levels match from the top.
  virtual HRESULT UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest) = 0;
  // elements is read up to its D3DDECL_END entry.
  virtual HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                          IDirect3DVertexDeclaration9** decl) = 0;
  // function: the code buffer of D3DXAssembleShader.
  virtual HRESULT CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) = 0;

  // Draw calls go between BeginScene and EndScene.
  virtual HRESULT BeginScene() = 0;
  virtual HRESULT EndScene() = 0;
  // Clears the viewport. Rectangles are not implemented (count must be 0).
  virtual HRESULT Clear(DWORD count, const void* rects, DWORD flags, D3DCOLOR color, float z,
                        DWORD stencil) = 0;

  // Accepts VIEW, PROJECTION and WORLD; the matrix is row-major and multiplies row vectors from
  // the right.
  virtual HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) = 0;
  virtual HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) = 0;
  virtual HRESULT SetViewport(const D3DVIEWPORT9* viewport) = 0;
  virtual HRESULT GetViewport(D3DVIEWPORT9* viewport) = 0;
  // The value has the type that state expects, e.g. SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW).
  virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) = 0;
  virtual HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) = 0;
  virtual HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) = 0;  // stages 0..7
  // Arguments take D3DTA_ values; of all stage states, only stage 0's colour and alpha operations
  // change output.
  virtual HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) = 0;
  virtual HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) = 0;
  // The sampler index is the same number as the SetTexture stage it filters.
  virtual HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) = 0;
  virtual HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) = 0;

  virtual HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* decl) = 0;
  virtual HRESULT SetFVF(DWORD fvf) = 0;
  virtual HRESULT SetVertexShader(IDirect3DVertexShader9* shader) = 0;
  // Registers 0..255.
  virtual HRESULT SetVertexShaderConstantF(UINT start, const float* data, UINT count) = 0;
  virtual HRESULT SetPixelShader(IDirect3DPixelShader9* shader) = 0;  // null only
  // Vertex n of a draw is read at offset + n * stride bytes in the buffer; both values are in
  // bytes.
  virtual HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset,
                                  UINT stride) = 0;
  // Chooses the buffer DrawIndexedPrimitive reads its indices from.
  virtual HRESULT SetIndices(IDirect3DIndexBuffer9* indices) = 0;

  // primitiveCount counts shapes, not vertices. A list of n triangles reads 3n vertices, a strip
  // or fan n + 2, a line list 2n and a line strip n + 1. So 10 strip triangles from startVertex 4
  // read vertices 4 to 15.
  virtual HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) = 0;
  // Reads indices from startIndex on and fetches vertex baseVertexIndex + index for each.
  // minVertexIndex and numVertices bound the range those vertices fall in.
  virtual HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex,
                                       UINT minVertexIndex, UINT numVertices, UINT startIndex,
                                       UINT primitiveCount) = 0;
  // Draws from caller memory through stream 0, which is unbound afterwards.
  virtual HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* data,
                                  UINT stride) = 0;
};

// Entry object from Direct3DCreate9: it reports adapters and capabilities and creates the device.
struct IDirect3D9 : IUnknown {
  virtual UINT GetAdapterCount() = 0;
  virtual HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) = 0;
  virtual HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                  D3DFORMAT backBufferFormat, BOOL windowed) = 0;
  // Asks whether a format suits a resource type and usage; the D3DUSAGE_QUERY_ bits are meant for
  // this call.
  virtual HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                    DWORD usage, D3DRESOURCETYPE resourceType,
                                    D3DFORMAT checkFormat) = 0;
  // Fills the same D3DCAPS9 as the device's GetDeviceCaps.
  virtual HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) = 0;
  // A GL 3.3 core context must be current; the device draws into the framebuffer bound now.
  virtual HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD flags,
                               D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) = 0;
};

// Returns a new object with one reference, or null when sdkVersion is not D3D_SDK_VERSION.
IDirect3D9* Direct3DCreate9(UINT sdkVersion);

using LPDIRECT3D9 = IDirect3D9*;
using LPDIRECT3DDEVICE9 = IDirect3DDevice9*;
using LPDIRECT3DTEXTURE9 = IDirect3DTexture9*;
using LPDIRECT3DBASETEXTURE9 = IDirect3DBaseTexture9*;
using LPDIRECT3DVERTEXBUFFER9 = IDirect3DVertexBuffer9*;
using LPDIRECT3DINDEXBUFFER9 = IDirect3DIndexBuffer9*;
using LPDIRECT3DVERTEXDECLARATION9 = IDirect3DVertexDeclaration9*;
using LPDIRECT3DVERTEXSHADER9 = IDirect3DVertexShader9*;
