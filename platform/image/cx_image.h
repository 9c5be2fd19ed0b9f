#pragma once
// Our stand-in for the image-decoding library the texture library was written
// against, over SDL2_image. Implemented, and only these:
//   [x] CxImage(type): an empty image of a format number
//   [x] CxImage(file name, type): decodes a file (names resolve as on Windows:
//       '\' separators, any case), checking that it holds the asked format
//   [x] CreateFromArray: from 24- or 32-bit B,G,R(,A) rows
//   [x] AlphaCreate, AlphaIsValid, AlphaGet
//   [x] GetPixelColor, IsTransparent, GetTransIndex
//   [x] IsValid, GetLastError, GetWidth, GetHeight, GetType
// Decoded formats: BMP, GIF, JPEG, PNG, ICO, TIFF, TGA, PCX and PNM; the other
// format numbers fail with a readable error text.
//
// Rows are kept in the decoder's order: y = 0 is the BOTTOM row of the
// picture. Pixel access outside the image gives 0 (and "not transparent").
#include <cstdint>
#include <memory>

#include "platform/win32/windows_types.h"

struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};

// Format numbers of the decoder.
enum : DWORD {
  CXIMAGE_FORMAT_UNKNOWN = 0,
  CXIMAGE_FORMAT_BMP = 1,
  CXIMAGE_FORMAT_GIF = 2,
  CXIMAGE_FORMAT_JPG = 3,
  CXIMAGE_FORMAT_PNG = 4,
  CXIMAGE_FORMAT_ICO = 5,
  CXIMAGE_FORMAT_TIF = 6,
  CXIMAGE_FORMAT_TGA = 7,
  CXIMAGE_FORMAT_PCX = 8,
  CXIMAGE_FORMAT_WBMP = 9,
  CXIMAGE_FORMAT_WMF = 10,
  CXIMAGE_FORMAT_JP2 = 11,
  CXIMAGE_FORMAT_JPC = 12,
  CXIMAGE_FORMAT_PGX = 13,
  CXIMAGE_FORMAT_PNM = 14,
  CXIMAGE_FORMAT_RAS = 15,
};

class CxImage {
 public:
  // An empty (not valid) image that will be of the given format.
  explicit CxImage(DWORD imageType = CXIMAGE_FORMAT_UNKNOWN);
  // Decodes the file. On failure the image is not valid and GetLastError
  // says why ("Couldn't open ...", "File is not a PNG image", the decoder's
  // own text, "Unsupported image format").
  CxImage(const char* fileName, DWORD imageType);
  ~CxImage();
  CxImage(const CxImage&) = delete;
  CxImage& operator=(const CxImage&) = delete;

  // Replaces the pixels with `height` rows of `width` pixels read from array,
  // rows bytesPerLine apart, each pixel B, G, R (24 bits) or B, G, R, A (32
  // bits; the image then has an alpha channel). Without flipImage row 0 of
  // the array is row 0 (the bottom) of the image. The array must hold
  // height x bytesPerLine bytes. False (error text set, image left as it was)
  // for a null array, a zero size, another depth, or bytesPerLine too small.
  bool CreateFromArray(const BYTE* array, DWORD width, DWORD height, DWORD bitsPerPixel, DWORD bytesPerLine,
                       bool flipImage);

  bool IsValid() const { return pixels_ != nullptr; }
  // "" when the last operation succeeded.
  const char* GetLastError() const { return error_; }
  DWORD GetWidth() const { return width_; }
  DWORD GetHeight() const { return height_; }
  DWORD GetType() const { return type_; }

  // Gives the image an alpha channel, all opaque (an existing one is kept).
  // False for an image without pixels.
  bool AlphaCreate();
  bool AlphaIsValid() const { return hasAlpha_; }
  BYTE AlphaGet(long x, long y) const;

  // The colour at (x, y); rgbReserved is the alpha value when getAlpha is set
  // and the image has an alpha channel, else 0.
  RGBQUAD GetPixelColor(long x, long y, bool getAlpha = true) const;
  // True for a pixel of the transparent colour of a keyed (palette) image,
  // and for alpha 0 in an image with an alpha channel.
  bool IsTransparent(long x, long y) const;
  // The palette index of the transparent colour, -1 when there is none.
  long GetTransIndex() const { return transIndex_; }

 private:
  bool Inside(long x, long y) const {
    return x >= 0 && y >= 0 && static_cast<DWORD>(x) < width_ && static_cast<DWORD>(y) < height_;
  }
  uint32_t Pixel(long x, long y) const { return pixels_[static_cast<size_t>(y) * width_ + static_cast<size_t>(x)]; }
  void SetError(const char* text);
  void Decode(const char* fileName);

  DWORD type_ = CXIMAGE_FORMAT_UNKNOWN;
  DWORD width_ = 0;
  DWORD height_ = 0;
  // 0xAARRGGBB, bottom row first. The alpha byte is kept for every image:
  // it is the alpha channel when hasAlpha_, 0 for the key colour of a keyed
  // image, 0xFF otherwise.
  std::unique_ptr<uint32_t[]> pixels_;
  bool hasAlpha_ = false;
  long transIndex_ = -1;
  char error_[256] = {};
};
