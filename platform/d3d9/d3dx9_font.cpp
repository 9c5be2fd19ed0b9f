/*
 * Implements ID3DXFont on fontconfig and SDL_ttf. Creation asks fontconfig for a font file
 * matching the face, weight and italic flag, opens it at a size fitted to the asked height, and
 * adds synthetic bold or italic only when the matched file lacks them. DrawTextW decodes UTF-16 to
 * code points and loads any new glyphs into 512x512 atlas pages, each with a CPU shadow. It hands
 * line breaking and placement to the qv layout helpers, uploads dirty shadow rows, then draws one
 * clipped sprite quad per glyph. Each font owns a sprite, a TTF font, its page textures and a
 * device reference, all released in the destructor.
 */
#include "platform/d3d9/d3dx9_font.h"

#include <SDL2/SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/d3d9/d3dx9_shader.h"
#include "platform/d3d9/d3dx9_text_layout.h"
#include "platform/d3d9/fault_injection.h"
#include "platform/win32/path_case.h"

namespace {

constexpr int kPageSize = 512;
constexpr int kDefaultCharacterHeight = 12;

// The static local runs the setup once per process and caches the result, so a failed setup is not
// retried. TTF_Init is skipped when SDL_ttf is already initialised.
bool InitLibraries() {
  static const bool ok = [] {
    if (!FcInit()) return false;
    std::atexit(FcFini);  // its caches are otherwise reported as leaks at exit
    if (TTF_WasInit() == 0 && TTF_Init() != 0) return false;
    return true;
  }();
  return ok;
}

// fontconfig's best file for the face; false when it has none at all.
bool ResolveFace(const std::string& face, UINT weight, bool italic, std::string* file, int* index,
                 bool* bold, bool* slanted) {
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return false;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(face.c_str()));
  // Weights of 600 and up ask for bold (700), anything lower for regular (400); for example 500
  // asks for regular.
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight >= 600 ? 700 : 400));
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return false;
  FcChar8* path = nullptr;
  bool ok = FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path;
  if (ok) {
    *file = reinterpret_cast<const char*>(path);
    int i = 0;
    *index = FcPatternGetInteger(match, FC_INDEX, 0, &i) == FcResultMatch ? i : 0;
    // Defaults stand when the match lacks a weight or slant. The bold and slanted outputs tell the
    // caller whether the chosen file already carries the style.
    int w = FC_WEIGHT_REGULAR, s = FC_SLANT_ROMAN;
    FcPatternGetInteger(match, FC_WEIGHT, 0, &w);
    FcPatternGetInteger(match, FC_SLANT, 0, &s);
    *bold = w >= FC_WEIGHT_DEMIBOLD;
    *slanted = s != FC_SLANT_ROMAN;
  }
  FcPatternDestroy(match);
  return ok;
}

// Opens the file at the TrueType size that gives the asked pixel height.
TTF_Font* OpenSized(const std::string& file, int index, INT height) {
  // A height of zero uses 12. A negative height is used directly as the point size, capped at
  // 1000; for example -16 opens at size 16.
  if (height <= 0) {
    const int pt = height == 0 ? kDefaultCharacterHeight : -height;
    return TTF_OpenFontIndex(file.c_str(), std::min(pt, 1000), index);
  }
  // Cell height: the size whose ascent + descent is nearest (the smaller
  // size on a tie). Heights grow with the size, so scan a narrow band.
  const int target = std::min(height, 1000);
  // A positive height opens the font at that size, then scans sizes target/2..target for the
  // FontHeight nearest the target. Scanning upward with a strict comparison keeps the smaller size
  // on a tie. For example, height 20 tries sizes 10 to 20.
  TTF_Font* font = TTF_OpenFontIndex(file.c_str(), target, index);
  if (!font) return nullptr;
  int best = target, bestError = 1 << 30;
  for (int pt = std::max(1, target / 2); pt <= target; ++pt) {
    if (TTF_SetFontSize(font, pt) != 0) continue;
    const int error = std::abs(TTF_FontHeight(font) - target);
    if (error < bestError) {
      best = pt;
      bestError = error;
    }
  }
  TTF_SetFontSize(font, best);
  return font;
}

// A glyph with page -1 or width 0 still advances the pen but draws nothing; spaces, control
// characters and glyphs that failed to render end up this way.
struct Glyph {
  int advance = 0;
  int xOffset = 0;  // of the bitmap from the pen position
  int width = 0, height = 0;
  int page = -1;
  int tx = 0, ty = 0;  // bitmap's top-left texel in its page
};

// Shelf fields are the packing cursor. When dirtyTop >= dirtyBottom no rows await upload, so the
// defaults mean clean.
struct Page {
  IDirect3DTexture9* texture = nullptr;
  std::vector<uint32_t> pixels;  // shadow of level 0, uploaded by dirty row band
  int shelfX = 0, shelfY = 0, shelfHeight = 0;
  int dirtyTop = kPageSize, dirtyBottom = 0;
};

class Font final : public ID3DXFont {
 public:
  Font(IDirect3DDevice9* device, const D3DXFONT_DESCW& desc, TTF_Font* ttf, LPD3DXSPRITE sprite)
      : device_(device), desc_(desc), ttf_(ttf), sprite_(sprite) {
    device_->AddRef();
    // Clamped to at least 1 so line placement never gets a zero line height.
    lineHeight_ = std::max(1, TTF_FontHeight(ttf_));
    // -1 marks an ASCII slot whose glyph is not loaded yet.
    ascii_.fill(-1);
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

  HRESULT GetDescW(D3DXFONT_DESCW* desc) override {
    if (!desc) return D3DERR_INVALIDCALL;
    *desc = desc_;
    return D3D_OK;
  }

  INT DrawTextW(LPD3DXSPRITE sprite, LPCWSTR text, INT count, RECT* rect, DWORD format,
                D3DCOLOR colour) override {
    // A negative count means the text is NUL-terminated. The result is the pixel height of the
    // laid-out lines, or 0 on empty input or any failure.
    if (!text || !rect) return 0;
    if (count < 0) {
      count = 0;
      while (text[count] != 0) ++count;
    }
    if (count == 0) return 0;
    Decode(text, count);
    if (codes_.empty()) return 0;
    const int n = static_cast<int>(codes_.size());
    advances_.resize(codes_.size());
    // GlyphFor loads every new glyph here, before Upload, so their rows are already in the dirty
    // bands when textures are refreshed.
    for (int i = 0; i < n; ++i) advances_[i] = GlyphFor(codes_[i]).advance;
    qv::BreakLines(codes_.data(), advances_.data(), n, format, rect->right - rect->left, &lines_);
    int top = 0;
    const RECT covered = qv::PlaceLines(*rect, format, lineHeight_, lines_, &lineLeft_, &top);
    const INT height = lineHeight_ * static_cast<INT>(lines_.size());
    // DT_CALCRECT only reports the covered rectangle; nothing is uploaded or drawn.
    if (format & DT_CALCRECT) {
      *rect = covered;
      return height;
    }
    if (!Upload()) return 0;

    LPD3DXSPRITE target = sprite ? sprite : sprite_;
    // Without a caller's sprite, the font's own sprite is bracketed with Begin/End around the
    // draw.
    if (!sprite && FAILED(sprite_->Begin(D3DXSPRITE_ALPHABLEND))) return 0;
    const bool clip = (format & DT_NOCLIP) == 0;
    bool ok = true;
    for (size_t l = 0; l < lines_.size() && ok; ++l) {
      int pen = lineLeft_[l];
      const int y = top + static_cast<int>(l) * lineHeight_;
      for (int i = lines_[l].begin; i < lines_[l].end; ++i) {
        const Glyph& g = GlyphFor(codes_[i]);
        // DrawGlyph is still called after a failure within the line; the outer loop stops at the
        // next line and the call returns 0.
        if (g.page >= 0 && g.width > 0) ok = DrawGlyph(target, g, pen + g.xOffset, y, clip, *rect, colour) && ok;
        pen += g.advance;
      }
    }
    if (!sprite && FAILED(sprite_->End())) ok = false;
    return ok ? height : 0;
  }

  // Only the font's own sprite needs lost/reset handling; atlas pages live in the managed pool.
  HRESULT OnLostDevice() override { return sprite_->OnLostDevice(); }
  HRESULT OnResetDevice() override { return sprite_->OnResetDevice(); }

 private:
  ~Font() override {
    for (Page& p : pages_)
      if (p.texture) p.texture->Release();
    sprite_->Release();
    TTF_CloseFont(ttf_);
    device_->Release();
  }

  // Pairs a high surrogate with a following low surrogate, for example D83D DE00 gives 0x10000 +
  // (0x3D << 10) + 0x200 = 0x1F600. Lone surrogates become U+FFFD.
  void Decode(LPCWSTR text, int count) {
    codes_.clear();
    for (int i = 0; i < count; ++i) {
      char32_t c = text[i];
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && text[i + 1] >= 0xDC00 &&
          text[i + 1] <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(text[i + 1]) - 0xDC00);
        ++i;
      } else if (c >= 0xD800 && c <= 0xDFFF) {
        c = 0xFFFD;  // a lone surrogate
      }
      codes_.push_back(c);
    }
  }

  // ASCII goes through the fixed array and all other code points through the hash map; both hold
  // indices into glyphs_. The returned reference is valid only until the next Load grows glyphs_.
  const Glyph& GlyphFor(char32_t c) {
    if (c < 128) {
      int& slot = ascii_[c];
      if (slot < 0) slot = Load(c);
      return glyphs_[static_cast<size_t>(slot)];
    }
    auto it = others_.find(c);
    if (it == others_.end()) it = others_.emplace(c, Load(c)).first;
    return glyphs_[static_cast<size_t>(it->second)];
  }

  // Measures and rasterises one glyph into an atlas page.
  int Load(char32_t c) {
    Glyph g;
    const int index = static_cast<int>(glyphs_.size());
    // Tabs are measured and drawn as spaces.
    if (c == U'\t') c = U' ';
    // The empty entry is still cached, so a control character is looked up only once.
    if (c < 0x20 || c == 0x7F) {  // control characters take no room
      glyphs_.push_back(g);
      return index;
    }
    int minx = 0, maxx = 0, miny = 0, maxy = 0, advance = 0;
    // A character the font cannot measure is cached as an empty glyph taking no room.
    if (TTF_GlyphMetrics32(ttf_, static_cast<Uint32>(c), &minx, &maxx, &miny, &maxy, &advance) != 0) {
      glyphs_.push_back(g);
      return index;
    }
    g.advance = advance;
    // Only a negative minx moves the bitmap left of the pen; otherwise it starts at the pen.
    g.xOffset = std::min(0, minx);
    if (c != U' ' && maxx > minx) {
      SDL_Surface* s = TTF_RenderGlyph32_Blended(ttf_, static_cast<Uint32>(c), SDL_Color{255, 255, 255, 255});
      // Only 32-bit surfaces smaller than a page are packed, which guarantees Place can fit them
      // on a fresh page. Others keep their advance but get no bitmap.
      if (s && s->format->BytesPerPixel == 4 && s->w > 0 && s->h > 0 && s->w < kPageSize &&
          s->h < kPageSize && Place(s->w, s->h, &g)) {
        Page& p = pages_[static_cast<size_t>(g.page)];
        SDL_LockSurface(s);
        for (int y = 0; y < s->h; ++y) {
          const uint32_t* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(s->pixels) + y * s->pitch);
          uint32_t* dst = &p.pixels[static_cast<size_t>(g.ty + y) * kPageSize + static_cast<size_t>(g.tx)];
          // ARGB8888: keep the coverage, white colour (the draw colour tints it).
          for (int x = 0; x < s->w; ++x) dst[x] = (row[x] & 0xFF000000u) | 0x00FFFFFFu;
        }
        SDL_UnlockSurface(s);
        // Widens the page's pending band to include the new bitmap rows.
        p.dirtyTop = std::min(p.dirtyTop, g.ty);
        p.dirtyBottom = std::max(p.dirtyBottom, g.ty + g.height);
      }
      if (s) SDL_FreeSurface(s);
    }
    glyphs_.push_back(g);
    return index;
  }

  // Shelf packing with one texel of space between glyphs.
  bool Place(int w, int h, Glyph* g) {
    // Only the last page is tried. If the glyph overflows the row, a new shelf starts below the
    // tallest glyph on it. For example, a width of 20 at shelfX 495 needs 516 > 512. If the shelf
    // overflows the page height, one fresh page is added and the loop tries again; earlier pages
    // are never revisited.
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (!pages_.empty()) {
        Page& p = pages_.back();
        if (p.shelfX + w + 1 > kPageSize) {
          p.shelfY += p.shelfHeight + 1;
          p.shelfX = 0;
          p.shelfHeight = 0;
        }
        if (p.shelfY + h + 1 <= kPageSize) {
          g->page = static_cast<int>(pages_.size() - 1);
          g->tx = p.shelfX;
          g->ty = p.shelfY;
          g->width = w;
          g->height = h;
          p.shelfX += w + 1;
          p.shelfHeight = std::max(p.shelfHeight, h);
          return true;
        }
      }
      if (!AddPage()) return false;
    }
    return false;
  }

  // Single-level managed texture. The shadow starts as transparent white and is marked wholly
  // dirty, so the first Upload clears the whole texture.
  bool AddPage() {
    Page p;
    if (FAILED(device_->CreateTexture(kPageSize, kPageSize, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                      &p.texture, nullptr)))
      return false;
    p.pixels.assign(static_cast<size_t>(kPageSize) * kPageSize, 0x00FFFFFFu);
    p.dirtyTop = 0;
    p.dirtyBottom = kPageSize;
    pages_.push_back(std::move(p));
    return true;
  }

  // Sends the rows of new glyphs to their textures.
  bool Upload() {
    for (Page& p : pages_) {
      // Each page locks only its dirty band. Offsets are relative to the band top because pBits
      // points at the band's first row, and every row is copied at its full width of kPageSize * 4
      // bytes.
      if (p.dirtyTop >= p.dirtyBottom) continue;
      RECT band{0, p.dirtyTop, kPageSize, p.dirtyBottom};
      D3DLOCKED_RECT locked{};
      // A lock failure stops the upload and leaves this and later bands dirty for the next draw.
      if (FAILED(p.texture->LockRect(0, &locked, &band, 0))) return false;
      for (int y = p.dirtyTop; y < p.dirtyBottom; ++y)
        std::memcpy(static_cast<uint8_t*>(locked.pBits) + static_cast<size_t>(y - p.dirtyTop) * static_cast<size_t>(locked.Pitch),
                    &p.pixels[static_cast<size_t>(y) * kPageSize], kPageSize * 4);
      p.texture->UnlockRect(0);
      p.dirtyTop = kPageSize;
      p.dirtyBottom = 0;
    }
    return true;
  }

  bool DrawGlyph(LPD3DXSPRITE sprite, const Glyph& g, int x, int y, bool clip, const RECT& r,
                 D3DCOLOR colour) {
    // With clipping on, the quad is intersected with the rect and the source rect is shifted by
    // the same amounts. For example, x = -3 with left 0 reads texels tx+3..tx+width. A glyph
    // clipped away entirely counts as success.
    int x0 = x, y0 = y, x1 = x + g.width, y1 = y + g.height;
    if (clip) {
      x0 = std::max(x0, static_cast<int>(r.left));
      y0 = std::max(y0, static_cast<int>(r.top));
      x1 = std::min(x1, static_cast<int>(r.right));
      y1 = std::min(y1, static_cast<int>(r.bottom));
      if (x0 >= x1 || y0 >= y1) return true;
    }
    const RECT source{g.tx + (x0 - x), g.ty + (y0 - y), g.tx + (x1 - x), g.ty + (y1 - y)};
    const D3DXVECTOR3 position(static_cast<float>(x0), static_cast<float>(y0), 0.0f);
    return SUCCEEDED(sprite->Draw(pages_[static_cast<size_t>(g.page)].texture, &source, nullptr,
                                  &position, colour));
  }

  // The creator holds the first reference.
  ULONG refs_ = 1;
  IDirect3DDevice9* device_;
  D3DXFONT_DESCW desc_;
  TTF_Font* ttf_;
  LPD3DXSPRITE sprite_;  // for draws without a caller's sprite
  int lineHeight_ = 1;
  std::vector<Glyph> glyphs_;
  std::array<int, 128> ascii_{};
  std::unordered_map<char32_t, int> others_;
  std::vector<Page> pages_;
  // Scratch reused by every draw.
  std::vector<char32_t> codes_;
  std::vector<int> advances_;
  std::vector<qv::TextLine> lines_;
  std::vector<int> lineLeft_;
};

}  // namespace

HRESULT D3DXCreateFontIndirectW(LPDIRECT3DDEVICE9 device, const D3DXFONT_DESCW* desc,
                                LPD3DXFONT* font) {
  // The out pointer is nulled first so every failure below leaves it null.
  if (!font) return D3DERR_INVALIDCALL;
  *font = nullptr;
  if (!device || !desc) return D3DERR_INVALIDCALL;
  if (qv::ConsumeFault(qv::FaultPoint::Create)) return D3DERR_OUTOFVIDEOMEMORY;
  if (!InitLibraries()) return D3DXERR_INVALIDDATA;

  // The face name may fill all 32 units with no terminator: never read past it.
  D3DXFONT_DESCW copy = *desc;
  int length = 0;
  while (length < LF_FACESIZE && copy.FaceName[length] != 0) ++length;
  // An unterminated 32-unit name is cut to 31 units.
  if (length == LF_FACESIZE) length = LF_FACESIZE - 1;
  copy.FaceName[length] = 0;
  const std::string face = qv::Utf8FromWide(copy.FaceName);

  std::string file;
  int index = 0;
  bool bold = false, slanted = false;
  if (!ResolveFace(face, copy.Weight, copy.Italic != FALSE, &file, &index, &bold, &slanted))
    return D3DXERR_INVALIDDATA;
  TTF_Font* ttf = OpenSized(file, index, copy.Height);
  if (!ttf) return D3DXERR_INVALIDDATA;
  int style = TTF_STYLE_NORMAL;
  // Synthetic styles are added only when the asked style is missing from the matched file.
  if (copy.Weight >= 600 && !bold) style |= TTF_STYLE_BOLD;
  if (copy.Italic && !slanted) style |= TTF_STYLE_ITALIC;
  TTF_SetFontStyle(ttf, style);
  TTF_SetFontHinting(ttf, TTF_HINTING_NORMAL);

  LPD3DXSPRITE sprite = nullptr;
  const HRESULT hr = qv::CreateSpriteUnfaulted(device, &sprite);
  // On sprite failure the opened TTF font is closed. On success the Font takes over both the TTF
  // font and the sprite.
  if (FAILED(hr)) {
    TTF_CloseFont(ttf);
    return hr;
  }
  *font = new Font(device, copy, ttf, sprite);
  return D3D_OK;
}

HRESULT D3DXCreateFontW(LPDIRECT3DDEVICE9 device, INT height, UINT width, UINT weight,
                        UINT mipLevels, BOOL italic, DWORD charSet, DWORD outputPrecision,
                        DWORD quality, DWORD pitchAndFamily, LPCWSTR faceName, LPD3DXFONT* font) {
  D3DXFONT_DESCW desc{};
  desc.Height = height;
  desc.Width = width;
  desc.Weight = weight;
  desc.MipLevels = mipLevels;
  desc.Italic = italic;
  desc.CharSet = static_cast<BYTE>(charSet);
  desc.OutputPrecision = static_cast<BYTE>(outputPrecision);
  desc.Quality = static_cast<BYTE>(quality);
  desc.PitchAndFamily = static_cast<BYTE>(pitchAndFamily);
  // Copies at most 31 units of the face name; a null name gives an empty one. The byte-sized
  // fields are truncated to BYTE.
  int i = 0;
  if (faceName)
    for (; i < LF_FACESIZE - 1 && faceName[i] != 0; ++i) desc.FaceName[i] = faceName[i];
  desc.FaceName[i] = 0;
  return D3DXCreateFontIndirectW(device, &desc, font);
}
