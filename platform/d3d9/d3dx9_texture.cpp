/*
 * Rebuilds the mip levels below a source level of a 32-bit 2D texture. D3DXFilterTexture checks
 * the texture and then takes one of two paths: for a default-pool texture that is not dynamic it
 * has GL generate the chain from the texture's GL name; otherwise it reads the source level with
 * ReadLevel, halves it with BoxDown and writes each level with WriteLevel, feeding each result
 * into the next level.
 */
#include "platform/d3d9/d3dx9_texture.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/d3d9/gl_device.h"

namespace {

// Averages 2 x 2 blocks per channel (edge texels repeat on odd sizes).
void BoxDown(const std::vector<uint32_t>& src, UINT sw, UINT sh, std::vector<uint32_t>* dst,
             UINT dw, UINT dh) {
  dst->assign(static_cast<size_t>(dw) * dh, 0);
  for (UINT y = 0; y < dh; ++y) {
    // Clamping repeats the last row or column when the source is odd: with sw 3 and dw 2, x 1
    // reads columns 2 and 2.
    const UINT y0 = std::min(2 * y, sh - 1), y1 = std::min(2 * y + 1, sh - 1);
    for (UINT x = 0; x < dw; ++x) {
      const UINT x0 = std::min(2 * x, sw - 1), x1 = std::min(2 * x + 1, sw - 1);
      const uint32_t p[4] = {src[y0 * sw + x0], src[y0 * sw + x1], src[y1 * sw + x0],
                             src[y1 * sw + x1]};
      uint32_t out = 0;
      // Each byte channel is averaged on its own, so no sum carries into its neighbour.
      for (int shift = 0; shift < 32; shift += 8) {
        uint32_t sum = 2;  // rounds to nearest
        for (uint32_t v : p) sum += (v >> shift) & 0xFF;
        // Example: channel values 1, 2, 2, 2 sum to 7, plus 2 is 9, and 9 / 4 gives 2.
        out |= ((sum / 4) & 0xFF) << shift;
      }
      (*dst)[static_cast<size_t>(y) * dw + x] = out;
    }
  }
}

HRESULT ReadLevel(IDirect3DTexture9* t, UINT level, std::vector<uint32_t>* pixels, UINT* w, UINT* h) {
  D3DSURFACE_DESC desc{};
  HRESULT hr = t->GetLevelDesc(level, &desc);
  if (FAILED(hr)) return hr;
  D3DLOCKED_RECT locked{};
  hr = t->LockRect(level, &locked, nullptr, D3DLOCK_READONLY);
  // On a failed lock the outputs are left untouched.
  if (FAILED(hr)) return hr;
  *w = desc.Width;
  *h = desc.Height;
  pixels->resize(static_cast<size_t>(desc.Width) * desc.Height);
  // Rows are copied one by one because the lock's Pitch can exceed Width * 4; the copy comes out
  // tightly packed.
  for (UINT y = 0; y < desc.Height; ++y)
    std::memcpy(&(*pixels)[static_cast<size_t>(y) * desc.Width],
                static_cast<const uint8_t*>(locked.pBits) + static_cast<size_t>(y) * static_cast<size_t>(locked.Pitch),
                desc.Width * 4u);
  return t->UnlockRect(level);
}

HRESULT WriteLevel(IDirect3DTexture9* t, UINT level, const std::vector<uint32_t>& pixels, UINT w, UINT h) {
  D3DLOCKED_RECT locked{};
  const HRESULT hr = t->LockRect(level, &locked, nullptr, 0);
  if (FAILED(hr)) return hr;
  for (UINT y = 0; y < h; ++y)
    std::memcpy(static_cast<uint8_t*>(locked.pBits) + static_cast<size_t>(y) * static_cast<size_t>(locked.Pitch),
                &pixels[static_cast<size_t>(y) * w], w * 4u);
  return t->UnlockRect(level);
}

}  // namespace

HRESULT D3DXFilterTexture(LPDIRECT3DBASETEXTURE9 base, const PALETTEENTRY* /*palette*/,
                          UINT srcLevel, DWORD filter) {
  if (!base || base->GetType() != D3DRTYPE_TEXTURE) return D3DERR_INVALIDCALL;
  auto* texture = static_cast<IDirect3DTexture9*>(base);
  // D3DX_DEFAULT means level 0.
  if (srcLevel == D3DX_DEFAULT) srcLevel = 0;
  const DWORD levels = texture->GetLevelCount();
  if (srcLevel >= levels) return D3DERR_INVALIDCALL;
  // With no filter, or a source that is already the last level, there is nothing to rebuild and
  // the call succeeds.
  if (filter == D3DX_FILTER_NONE || srcLevel + 1 == levels) return D3D_OK;
  D3DSURFACE_DESC desc{};
  HRESULT hr = texture->GetLevelDesc(srcLevel, &desc);
  if (FAILED(hr)) return hr;
  // BoxDown and the row copies treat every texel as four bytes, so other formats are refused.
  if (desc.Format != D3DFMT_A8R8G8B8 && desc.Format != D3DFMT_X8R8G8B8) return D3DERR_INVALIDCALL;

  if (desc.Pool == D3DPOOL_DEFAULT && !(desc.Usage & D3DUSAGE_DYNAMIC)) {
    const unsigned name = qv::GlTextureName(texture);
    // glGenerateMipmap builds from the base level, so only a source level of 0 fits this path.
    if (name == 0 || srcLevel != 0) return D3DERR_INVALIDCALL;
    // Stale errors are drained so the final glGetError reflects only the calls below.
    while (glGetError() != GL_NO_ERROR) {
    }  // report only this call's errors
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, name);
    glGenerateMipmap(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));  // the device's record stays true
    return glGetError() == GL_NO_ERROR ? D3D_OK : D3DERR_DRIVERINTERNALERROR;
  }

  std::vector<uint32_t> src, dst;
  UINT w = 0, h = 0;
  hr = ReadLevel(texture, srcLevel, &src, &w, &h);
  if (FAILED(hr)) return hr;
  // Each level is filtered from the one just written, not from srcLevel, and its size comes from
  // its own description rather than from halving.
  for (UINT level = srcLevel + 1; level < levels; ++level) {
    D3DSURFACE_DESC next{};
    hr = texture->GetLevelDesc(level, &next);
    if (FAILED(hr)) return hr;
    BoxDown(src, w, h, &dst, next.Width, next.Height);
    hr = WriteLevel(texture, level, dst, next.Width, next.Height);
    if (FAILED(hr)) return hr;
    // The swap makes the new level the next source and reuses the old source's storage for the
    // next output.
    src.swap(dst);
    w = next.Width;
    h = next.Height;
  }
  return D3D_OK;
}
