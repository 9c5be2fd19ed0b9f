/*
 * Sets up a headless OpenGL 3.3 core context on EGL's Mesa surfaceless platform, with a
 * framebuffer object of RGBA8 colour and 24/8 depth-stencil renderbuffers as its only render
 * target. A D3D9 device is then created over that context with a back buffer of the same size.
 * Results come back as 0xAARRGGBB words with the top row first, and can be written as a PPM file.
 * Create must succeed before any other call, and MakeCurrent (which CreateDevice calls) rebinds
 * the framebuffer and viewport before use.
 */
#include "platform/d3d9/offscreen_context.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cstdio>

namespace qv {

// The null defaults mark handles that Create did not reach, so the destructor can tell what to
// tear down.
struct OffscreenContext::Egl {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
};

// Any failure returns null, and the half-built object is destroyed by its unique_ptr, so the
// destructor releases whatever was already created. Sizes must be 1 to 8192 on each side.
std::unique_ptr<OffscreenContext> OffscreenContext::Create(int width, int height,
                                                           std::string* error) {
  auto fail = [&](const char* what) {
    if (error) *error = what;
    return std::unique_ptr<OffscreenContext>();
  };
  if (width <= 0 || height <= 0 || width > 8192 || height > 8192) return fail("bad size");
  if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless"))
    return fail("EGL has no surfaceless platform (EGL_MESA_platform_surfaceless)");

  std::unique_ptr<OffscreenContext> self(new OffscreenContext());
  self->egl_ = std::make_unique<Egl>();
  Egl& egl = *self->egl_;
  // eglGetPlatformDisplay (the EGL 1.5 name) aborts under libepoxy here; the EXT one works.
  egl.display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY,
                                         nullptr);
  EGLint major = 0, minor = 0;
  if (egl.display == EGL_NO_DISPLAY || !eglInitialize(egl.display, &major, &minor))
    return fail("cannot initialise the surfaceless EGL display");
  if (!eglBindAPI(EGL_OPENGL_API)) return fail("EGL cannot bind the OpenGL API");

  EGLConfig config = nullptr;
  const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
  EGLint configs = 0;
  // With EGL_KHR_no_config_context the context is created with a null config; otherwise the first
  // OpenGL-renderable config is used.
  if (!epoxy_has_egl_extension(egl.display, "EGL_KHR_no_config_context") &&
      (!eglChooseConfig(egl.display, configAttribs, &config, 1, &configs) || configs < 1))
    return fail("no EGL config for OpenGL");
  const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3,
                                   EGL_CONTEXT_MINOR_VERSION, 3,
                                   EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                   EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                   EGL_NONE};
  egl.context = eglCreateContext(egl.display, config, EGL_NO_CONTEXT, contextAttribs);
  if (egl.context == EGL_NO_CONTEXT) return fail("cannot create a GL 3.3 core context");
  // No surface is bound, so all drawing goes to the framebuffer object made below.
  if (!eglMakeCurrent(egl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, egl.context))
    return fail("cannot make the surfaceless context current");

  self->width_ = width;
  self->height_ = height;
  glGenFramebuffers(1, &self->framebuffer_);
  glBindFramebuffer(GL_FRAMEBUFFER, self->framebuffer_);
  glGenRenderbuffers(1, &self->colour_);
  glBindRenderbuffer(GL_RENDERBUFFER, self->colour_);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, self->colour_);
  glGenRenderbuffers(1, &self->depth_);
  glBindRenderbuffer(GL_RENDERBUFFER, self->depth_);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                            self->depth_);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
    return fail("the offscreen framebuffer is incomplete");
  glViewport(0, 0, width, height);
  return self;
}

// The context is made current again because the framebuffer and renderbuffer names belong to it.
OffscreenContext::~OffscreenContext() {
  if (!egl_) return;
  if (egl_->context != EGL_NO_CONTEXT) {
    eglMakeCurrent(egl_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, egl_->context);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
    if (colour_) glDeleteRenderbuffers(1, &colour_);
    if (depth_) glDeleteRenderbuffers(1, &depth_);
    eglMakeCurrent(egl_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(egl_->display, egl_->context);
  }
  // The display stays initialised for the life of the process: terminating it unloads the
  // driver, whose few remaining allocations would then show as leaks of an unknown module.
  eglReleaseThread();
}

// The framebuffer and viewport are rebound on every call, since a context keeps whatever bindings
// were last set on it.
bool OffscreenContext::MakeCurrent() {
  if (!eglMakeCurrent(egl_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, egl_->context)) return false;
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  glViewport(0, 0, width_, height_);
  return true;
}

// The context is made current first, so GL calls made while the device is created go to this
// context. The back buffer matches the framebuffer size, and depth-stencil is D24S8 only when
// depth is true.
HRESULT OffscreenContext::CreateDevice(IDirect3DDevice9** device, bool depth) {
  if (!device) return D3DERR_INVALIDCALL;
  *device = nullptr;
  if (!MakeCurrent()) return D3DERR_NOTAVAILABLE;
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  if (!d3d) return D3DERR_NOTAVAILABLE;
  D3DPRESENT_PARAMETERS params{};
  params.BackBufferWidth = static_cast<UINT>(width_);
  params.BackBufferHeight = static_cast<UINT>(height_);
  params.BackBufferFormat = D3DFMT_A8R8G8B8;
  params.BackBufferCount = 1;
  params.SwapEffect = D3DSWAPEFFECT_DISCARD;
  params.Windowed = TRUE;
  params.EnableAutoDepthStencil = depth ? TRUE : FALSE;
  params.AutoDepthStencilFormat = D3DFMT_D24S8;
  HRESULT hr = d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                                 D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, device);
  d3d->Release();
  return hr;
}

std::vector<uint32_t> OffscreenContext::ReadPixels() const {
  // The read is tightly packed, since rows of 4-byte pixels are always 4-byte aligned.
  std::vector<uint32_t> rows(static_cast<size_t>(width_) * static_cast<size_t>(height_));
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  // BGRA bytes read as little-endian words are 0xAARRGGBB.
  glReadPixels(0, 0, width_, height_, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
  // GL's row 0 is the bottom one.
  std::vector<uint32_t> pixels(rows.size());
  // Rows are flipped into top-first order: with height 4, GL row 0 becomes output row 3.
  for (int y = 0; y < height_; ++y)
    std::copy_n(rows.begin() + static_cast<ptrdiff_t>(y) * width_, width_,
                pixels.begin() + static_cast<ptrdiff_t>(height_ - 1 - y) * width_);
  return pixels;
}

uint32_t OffscreenContext::Pixel(int x, int y) const {
  // Coordinates outside the target read as 0. y counts from the top, so y = 0 reads GL row height
  // - 1.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  uint32_t value = 0;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(x, height_ - 1 - y, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, &value);
  return value;
}

// The pixel count must equal width * height. Alpha is dropped, and red, green and blue come from
// bits 16 to 23, 8 to 15 and 0 to 7. The result reports whether the file closed cleanly.
bool OffscreenContext::WritePpm(const std::string& path, const std::vector<uint32_t>& pixels,
                                int width, int height) {
  if (width <= 0 || height <= 0 ||
      pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height))
    return false;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  std::fprintf(file, "P6\n%d %d\n255\n", width, height);
  for (uint32_t p : pixels) {
    const unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16),
                                  static_cast<unsigned char>(p >> 8), static_cast<unsigned char>(p)};
    std::fwrite(rgb, 1, 3, file);
  }
  return std::fclose(file) == 0;
}

}  // namespace qv
