#include "platform/image/cx_image.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "platform/win32/path_case.h"

namespace {

struct FormatDecoder {
  DWORD type;
  const char* name;
  int (*is)(SDL_RWops*);  // null: the format has no signature to check
  SDL_Surface* (*load)(SDL_RWops*);
};

// TGA has no signature; ICO files are checked by their header.
const FormatDecoder kDecoders[] = {
    {CXIMAGE_FORMAT_BMP, "BMP", IMG_isBMP, IMG_LoadBMP_RW},  {CXIMAGE_FORMAT_GIF, "GIF", IMG_isGIF, IMG_LoadGIF_RW},
    {CXIMAGE_FORMAT_JPG, "JPEG", IMG_isJPG, IMG_LoadJPG_RW}, {CXIMAGE_FORMAT_PNG, "PNG", IMG_isPNG, IMG_LoadPNG_RW},
    {CXIMAGE_FORMAT_ICO, "ICO", IMG_isICO, IMG_LoadICO_RW},  {CXIMAGE_FORMAT_TIF, "TIFF", IMG_isTIF, IMG_LoadTIF_RW},
    {CXIMAGE_FORMAT_TGA, "TGA", nullptr, IMG_LoadTGA_RW},    {CXIMAGE_FORMAT_PCX, "PCX", IMG_isPCX, IMG_LoadPCX_RW},
    {CXIMAGE_FORMAT_PNM, "PNM", IMG_isPNM, IMG_LoadPNM_RW},
};

const FormatDecoder* FindDecoder(DWORD type) {
  for (const FormatDecoder& d : kDecoders) {
    if (d.type == type) return &d;
  }
  return nullptr;
}

// Pixel buffers are limited so that every byte count fits in a size_t and
// an int pitch.
bool SizeFits(DWORD width, DWORD height) {
  if (width == 0 || height == 0) return false;
  const uint64_t pixels = static_cast<uint64_t>(width) * height;
  return width <= 0x20000000u && pixels <= (static_cast<uint64_t>(1) << 32);
}

}  // namespace

CxImage::CxImage(DWORD imageType) : type_(imageType) {}

CxImage::CxImage(const char* fileName, DWORD imageType) : type_(imageType) { Decode(fileName); }

CxImage::~CxImage() = default;

void CxImage::SetError(const char* text) { std::snprintf(error_, sizeof error_, "%s", text ? text : ""); }

void CxImage::Decode(const char* fileName) {
  const FormatDecoder* decoder = FindDecoder(type_);
  if (!decoder) {
    SetError("Unsupported image format");
    return;
  }
  FILE* file = fileName ? qv::FOpen(fileName, "rb") : nullptr;
  if (!file) {
    std::snprintf(error_, sizeof error_, "Couldn't open %s", fileName ? fileName : "");
    return;
  }
  SDL_RWops* rw = SDL_RWFromFP(file, SDL_TRUE);
  if (!rw) {
    std::fclose(file);
    SetError(SDL_GetError());
    return;
  }
  // Decode with the asked format only, as the format number promises.
  if (decoder->is && !decoder->is(rw)) {
    SDL_RWclose(rw);
    std::snprintf(error_, sizeof error_, "File is not a %s image", decoder->name);
    return;
  }
  SDL_ClearError();
  SDL_Surface* surface = decoder->load(rw);
  SDL_RWclose(rw);
  if (!surface) {
    const char* why = SDL_GetError();
    SetError(why && *why ? why : "Couldn't decode the image");
    return;
  }

  Uint32 key = 0;
  const bool keyed = SDL_GetColorKey(surface, &key) == 0;
  const bool indexed = SDL_ISPIXELFORMAT_INDEXED(surface->format->format);
  const bool alpha = SDL_ISPIXELFORMAT_ALPHA(surface->format->format) || (surface->format->Amask != 0);
  const DWORD width = static_cast<DWORD>(surface->w);
  const DWORD height = static_cast<DWORD>(surface->h);
  if (!SizeFits(width, height)) {
    SDL_FreeSurface(surface);
    SetError("Image has no pixels or is too large");
    return;
  }
  // The conversion to a format with alpha turns key-coloured pixels into alpha 0.
  SDL_Surface* argb = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(surface);
  if (!argb) {
    SetError(SDL_GetError());
    return;
  }
  std::unique_ptr<uint32_t[]> pixels(new (std::nothrow) uint32_t[static_cast<size_t>(width) * height]);
  if (!pixels) {
    SDL_FreeSurface(argb);
    SetError("Out of memory");
    return;
  }
  SDL_LockSurface(argb);
  const auto* base = static_cast<const uint8_t*>(argb->pixels);
  for (DWORD y = 0; y < height; ++y) {
    // Bottom row first.
    const uint8_t* row = base + static_cast<size_t>(height - 1 - y) * static_cast<size_t>(argb->pitch);
    std::memcpy(&pixels[static_cast<size_t>(y) * width], row, static_cast<size_t>(width) * 4);
  }
  SDL_UnlockSurface(argb);
  SDL_FreeSurface(argb);

  pixels_ = std::move(pixels);
  width_ = width;
  height_ = height;
  // A keyed picture without a palette has its key turned into alpha: it keeps
  // that as its alpha channel.
  hasAlpha_ = alpha || (keyed && !indexed);
  transIndex_ = keyed && indexed ? static_cast<long>(key) : -1;
  if (!hasAlpha_ && transIndex_ < 0) {
    const size_t count = static_cast<size_t>(width) * height;
    for (size_t i = 0; i < count; ++i) pixels_[i] |= 0xFF000000u;
  }
  SetError("");
}

bool CxImage::CreateFromArray(const BYTE* array, DWORD width, DWORD height, DWORD bitsPerPixel, DWORD bytesPerLine,
                              bool flipImage) {
  if (!array || (bitsPerPixel != 24 && bitsPerPixel != 32)) {
    SetError("CreateFromArray: no pixels or an unsupported depth");
    return false;
  }
  if (!SizeFits(width, height)) {
    SetError("CreateFromArray: width and height must be greater than zero");
    return false;
  }
  const DWORD bytesPerPixel = bitsPerPixel / 8;
  if (static_cast<uint64_t>(bytesPerLine) < static_cast<uint64_t>(width) * bytesPerPixel) {
    SetError("CreateFromArray: lines shorter than the width");
    return false;
  }
  std::unique_ptr<uint32_t[]> pixels(new (std::nothrow) uint32_t[static_cast<size_t>(width) * height]);
  if (!pixels) {
    SetError("Out of memory");
    return false;
  }
  for (DWORD y = 0; y < height; ++y) {
    const DWORD sourceRow = flipImage ? height - 1 - y : y;
    const BYTE* in = array + static_cast<size_t>(sourceRow) * bytesPerLine;
    uint32_t* out = &pixels[static_cast<size_t>(y) * width];
    for (DWORD x = 0; x < width; ++x, in += bytesPerPixel) {
      const uint32_t a = bitsPerPixel == 32 ? in[3] : 0xFFu;
      out[x] = a << 24 | static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[1]) << 8 | in[0];
    }
  }
  pixels_ = std::move(pixels);
  width_ = width;
  height_ = height;
  // 32 bits carry an alpha channel; an alpha channel made before stays.
  hasAlpha_ = hasAlpha_ || bitsPerPixel == 32;
  transIndex_ = -1;
  SetError("");
  return true;
}

bool CxImage::AlphaCreate() {
  if (!pixels_) return false;
  if (!hasAlpha_) {
    const size_t count = static_cast<size_t>(width_) * height_;
    for (size_t i = 0; i < count; ++i) pixels_[i] |= 0xFF000000u;
    hasAlpha_ = true;
  }
  return true;
}

BYTE CxImage::AlphaGet(long x, long y) const {
  if (!hasAlpha_ || !Inside(x, y)) return 0;
  return static_cast<BYTE>(Pixel(x, y) >> 24);
}

RGBQUAD CxImage::GetPixelColor(long x, long y, bool getAlpha) const {
  RGBQUAD q{0, 0, 0, 0};
  if (!pixels_ || !Inside(x, y)) return q;
  const uint32_t p = Pixel(x, y);
  q.rgbBlue = static_cast<BYTE>(p);
  q.rgbGreen = static_cast<BYTE>(p >> 8);
  q.rgbRed = static_cast<BYTE>(p >> 16);
  q.rgbReserved = getAlpha && hasAlpha_ ? static_cast<BYTE>(p >> 24) : 0;
  return q;
}

bool CxImage::IsTransparent(long x, long y) const {
  if (!pixels_ || !Inside(x, y)) return false;
  if (!hasAlpha_ && transIndex_ < 0) return false;
  return (Pixel(x, y) >> 24) == 0;
}
