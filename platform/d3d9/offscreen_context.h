#pragma once
// A GL 3.3 core context with no window system, for tests and benchmarks: EGL on Mesa's
// surfaceless platform, rendering into a framebuffer object of RGBA8 colour and 24-bit depth
// with 8-bit stencil.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"

namespace qv {

class OffscreenContext {
 public:
  // Null with *error set when no context can be made.
  static std::unique_ptr<OffscreenContext> Create(int width, int height, std::string* error);
  ~OffscreenContext();
  OffscreenContext(const OffscreenContext&) = delete;
  OffscreenContext& operator=(const OffscreenContext&) = delete;

  int Width() const { return width_; }
  int Height() const { return height_; }
  // Makes the context current and binds its framebuffer (drawn into by devices made later).
  bool MakeCurrent();

  // A device over this context's framebuffer, windowed, with depth buffer; the caller releases
  // the device (and must do so before the context goes).
  HRESULT CreateDevice(IDirect3DDevice9** device, bool depth = true);

  // The framebuffer's pixels as D3DCOLOR (0xAARRGGBB), top row first.
  std::vector<uint32_t> ReadPixels() const;
  // One pixel, x from the left, y from the top.
  uint32_t Pixel(int x, int y) const;

  // Writes the pixels (top row first) as a binary PPM, for looking at a failed test.
  static bool WritePpm(const std::string& path, const std::vector<uint32_t>& pixels, int width,
                       int height);

 private:
  OffscreenContext() = default;
  struct Egl;
  std::unique_ptr<Egl> egl_;
  int width_ = 0;
  int height_ = 0;
  unsigned framebuffer_ = 0;
  unsigned colour_ = 0;
  unsigned depth_ = 0;
};

}  // namespace qv
