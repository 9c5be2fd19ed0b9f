// Draws reach the window: the same scene through the real framework (SDL's offscreen driver,
// DXUTCreateDevice, the window's default framebuffer) and through the EGL framebuffer-object
// fixture must light the same pixels.
#include <SDL2/SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/d3d9/d3dx9_font.h"
#include "platform/d3d9/d3dx9_sprite.h"
#include "platform/d3d9/offscreen_context.h"
#include "platform/dxut/dxut.h"

namespace {

// Both paths render at this size, so index i of one scene's pixels is the same place as index i of
// the other's; WindowScene checks that the drawable has this size.
constexpr int kWidth = 1024;
constexpr int kHeight = 768;
// Channels are alpha 0xFF, red 0x20, green 0x30, blue 0x40; Lit counts a pixel as lit when any RGB
// channel differs from these by more than 8.
constexpr D3DCOLOR kClear = 0xFF203040;

// The layout must match the FVF set before each draw (four floats, then a 32-bit colour), because
// sizeof(ScreenVertex) is passed as the stride; x and y are pixel positions, with rhw 1.
struct ScreenVertex {  // D3DFVF_XYZRHW | D3DFVF_DIFFUSE
  float x, y, z, rhw;
  D3DCOLOR color;
};

struct Scene {
  // WindowScene flips the GL rows, which start at the bottom, to keep this order.
  std::vector<uint32_t> pixels;  // 0xAARRGGBB, top row first
  // What DrawTextW returned; the two paths must agree on it.
  INT textHeight = 0;
};

// Regions of the scene, in pixels (x right, y down).
constexpr RECT kTriangleBox{100, 100, 300, 300};
constexpr int kLineY = 400;   // red line from x = 100 to 600
constexpr int kLineX = 700;   // green line from y = 100 to 600
constexpr RECT kTextRect{100, 500, 600, 540};

// Depth, culling, lighting, the vertex shader and texture 0 are switched off, so the
// pre-transformed vertices come out in their own colours. An ASSERT that fails here returns from
// DrawScene only, leaving textHeight unset.
void DrawScene(IDirect3DDevice9* device, ID3DXFont* font, ID3DXSprite* sprite, INT* textHeight) {
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0), D3D_OK);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetVertexShader(nullptr);
  device->SetTexture(0, nullptr);
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  // A right triangle with its corner at (100,100) and legs 200 long fills half of kTriangleBox,
  // about 200 * 201 / 2 = 20100 pixels.
  const ScreenVertex triangle[3] = {{100, 100, 0.5f, 1, 0xFFFFFFFF},
                                    {300, 100, 0.5f, 1, 0xFFFFFFFF},
                                    {100, 300, 0.5f, 1, 0xFFFFFFFF}};
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(ScreenVertex)), D3D_OK);
  // A line list of 2 primitives uses 4 vertices: a red horizontal line at y = 400 and a green
  // vertical one at x = 700.
  const ScreenVertex lines[4] = {{100, kLineY, 0.5f, 1, 0xFFFF0000},
                                 {600, kLineY, 0.5f, 1, 0xFFFF0000},
                                 {kLineX, 100, 0.5f, 1, 0xFF00FF00},
                                 {kLineX, 600, 0.5f, 1, 0xFF00FF00}};
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_LINELIST, 2, lines, sizeof(ScreenVertex)), D3D_OK);
  RECT rect = kTextRect;
  // The sprite is optional; when one is given, the text is drawn through it inside Begin/End with
  // alpha blending, which is the second test's case.
  if (sprite) sprite->Begin(D3DXSPRITE_ALPHABLEND);
  *textHeight = font->DrawTextW(sprite, u"Draws reach the window", -1, &rect, DT_NOCLIP, 0xFFFFFFFF);
  if (sprite) sprite->End();
  // An ASSERT that fails here returns from DrawScene only.
  ASSERT_EQ(device->EndScene(), D3D_OK);
}

// The scene drawn by a device over the fixture's framebuffer object.
Scene ReferenceScene(bool withSprite) {
  Scene scene;
  std::string error;
  // On failure `error` holds the reason and an empty scene comes back, which the size ASSERT in
  // ExpectSameScene then rejects.
  auto context = qv::OffscreenContext::Create(kWidth, kHeight, &error);
  EXPECT_NE(context, nullptr) << error;
  if (!context) return scene;
  IDirect3DDevice9* device = nullptr;
  EXPECT_EQ(context->CreateDevice(&device), D3D_OK);
  if (!device) return scene;
  ID3DXFont* font = nullptr;
  ID3DXSprite* sprite = nullptr;
  EXPECT_EQ(D3DXCreateFontW(device, 24, 0, FW_BOLD, 1, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                            DEFAULT_QUALITY, 0, u"Arial", &font),
            D3D_OK);
  if (withSprite) {
    EXPECT_EQ(D3DXCreateSprite(device, &sprite), D3D_OK);
  }
  if (font) DrawScene(device, font, sprite, &scene.textHeight);
  scene.pixels = context->ReadPixels();
  if (sprite) sprite->Release();
  if (font) font->Release();
  // The sprite and font are released first, so the device's last Release is expected to bring its
  // count to zero.
  EXPECT_EQ(device->Release(), 0u);
  return scene;
}

// The scene drawn through the framework into the window, read back before the swap.
Scene WindowScene(bool withSprite) {
  Scene scene;
  // Picks SDL's offscreen driver before DXUTInit and window creation, so no display is needed.
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
  EXPECT_EQ(DXUTInit(false, false, false), S_OK);
  EXPECT_EQ(DXUTCreateWindow(u"window pixels"), S_OK);
  EXPECT_EQ(DXUTCreateDevice(D3DADAPTER_DEFAULT, true, kWidth, kHeight), S_OK);
  IDirect3DDevice9* device = DXUTGetD3DDevice();
  EXPECT_NE(device, nullptr);
  if (!device) return scene;
  ID3DXFont* font = nullptr;
  ID3DXSprite* sprite = nullptr;
  EXPECT_EQ(D3DXCreateFontW(device, 24, 0, FW_BOLD, 1, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                            DEFAULT_QUALITY, 0, u"Arial", &font),
            D3D_OK);
  if (withSprite) {
    EXPECT_EQ(D3DXCreateSprite(device, &sprite), D3D_OK);
  }
  if (font) DrawScene(device, font, sprite, &scene.textHeight);

  GLint width = 0, height = 0;
  // The framework's HWND is used here as the SDL_Window itself.
  SDL_GL_GetDrawableSize(reinterpret_cast<SDL_Window*>(DXUTGetHWND()), &width, &height);
  EXPECT_EQ(width, kWidth);
  EXPECT_EQ(height, kHeight);
  // Four bytes per pixel, one GL_RGBA read of the whole 1024 x 768 drawable.
  std::vector<uint8_t> rgba(static_cast<size_t>(kWidth) * kHeight * 4);
  // Framebuffer 0 is the window's default framebuffer; GL_BACK reads the frame just drawn, as
  // nothing has been swapped.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glReadBuffer(GL_BACK);
  // Each row is 1024 * 4 bytes, a multiple of 4, so no row padding comes into the buffer.
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  scene.pixels.resize(static_cast<size_t>(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // GL row 0 is the bottom row, so scene row y is GL row kHeight - 1 - y; for example y = 0
      // reads GL row 767.
      const uint8_t* p = &rgba[(static_cast<size_t>(kHeight - 1 - y) * kWidth + x) * 4];
      // Repacks the bytes R, G, B, A into 0xAARRGGBB, the layout the reference scene is compared
      // in.
      scene.pixels[static_cast<size_t>(y) * kWidth + x] =
          (uint32_t{p[3]} << 24) | (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    }
  }
  if (sprite) sprite->Release();
  if (font) font->Release();
  // Only one framework runs per process, so it is shut down before the test ends.
  DXUTShutdown(0);
  return scene;
}

// Compares only the blue, green and red bytes (shifts 0, 8, 16) and ignores alpha. With tolerance
// 8, red 0x20 against 0x28 counts as near, but 0x29 does not.
bool Near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift = 0; shift < 24; shift += 8) {
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance)
      return false;
  }
  return true;
}

// Pixels within box (left, top inclusive; right, bottom exclusive) not of the clear colour.
int Lit(const Scene& s, const RECT& box) {
  int lit = 0;
  for (LONG y = box.top; y < box.bottom; ++y)
    for (LONG x = box.left; x < box.right; ++x)
      lit += Near(s.pixels[static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)], kClear, 8) ? 0 : 1;
  return lit;
}

// Alpha is masked off, so the checks compare RGB only.
uint32_t At(const Scene& s, int x, int y) { return s.pixels[static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)] & 0xFFFFFFu; }

void ExpectSameScene(const Scene& window, const Scene& reference) {
  // These ASSERTs stop the check when either scene came back empty.
  ASSERT_EQ(window.pixels.size(), static_cast<size_t>(kWidth) * kHeight);
  ASSERT_EQ(reference.pixels.size(), window.pixels.size());

  // The reference itself: a 200 x 200 half square, two 500-pixel lines, a line of text.
  const RECT triangleBox = kTriangleBox;
  const int referenceTriangle = Lit(reference, triangleBox);
  // 20100 pixels for the half square, give or take 300 for how the diagonal edge is rasterised.
  EXPECT_NEAR(referenceTriangle, 200 * 201 / 2, 300);
  // Exactly 500 lit pixels in a 520 x 10 box around the red line: a line one pixel thick and 500
  // long, with nothing else lit near it.
  EXPECT_EQ(Lit(reference, RECT{90, kLineY - 5, 610, kLineY + 5}), 500);
  EXPECT_EQ(Lit(reference, RECT{kLineX - 5, 90, kLineX + 5, 610}), 500);
  const RECT textBox = kTextRect;
  const int referenceText = Lit(reference, textBox);
  // More than 400 lit pixels shows that the text was really drawn.
  EXPECT_GT(referenceText, 400);
  EXPECT_EQ(reference.textHeight, window.textHeight);

  // The window: the same pixels, region by region and then as a whole.
  EXPECT_EQ(At(window, 150, 150), 0xFFFFFFu);
  EXPECT_EQ(At(window, 5, 5), kClear & 0xFFFFFFu);
  // The window must match the measured reference within 20 pixels, tighter than the reference's
  // own margin.
  EXPECT_NEAR(Lit(window, triangleBox), referenceTriangle, 20);
  EXPECT_EQ(Lit(window, RECT{90, kLineY - 5, 610, kLineY + 5}), 500);
  EXPECT_EQ(At(window, 350, kLineY), 0xFF0000u);
  EXPECT_EQ(Lit(window, RECT{kLineX - 5, 90, kLineX + 5, 610}), 500);
  EXPECT_EQ(At(window, kLineX, 350), 0x00FF00u);
  // Within 5 percent of the reference: a reference of 2000 text pixels allows 1900 to 2100.
  EXPECT_NEAR(Lit(window, textBox), referenceText, referenceText / 20);
  int different = 0;
  // Counts the pixels whose RGB differs from the reference by more than 8 in any channel; fewer
  // than 100 of the 786432 may differ.
  for (size_t i = 0; i < window.pixels.size(); ++i) different += Near(window.pixels[i], reference.pixels[i], 8) ? 0 : 1;
  EXPECT_LT(different, 100) << "pixels that differ from the framebuffer-object reference";
  // Only when the comparison failed and QV_WINDOW_PIXELS_DUMP is set are both scenes written out
  // as PPM images.
  if (different >= 100 && std::getenv("QV_WINDOW_PIXELS_DUMP")) {
    qv::OffscreenContext::WritePpm("window_pixels_window.ppm", window.pixels, kWidth, kHeight);
    qv::OffscreenContext::WritePpm("window_pixels_reference.ppm", reference.pixels, kWidth, kHeight);
  }
}

// Each test runs in a process of its own (one framework per process).
TEST(WindowPixels, TrianglesLinesAndFontTextMatchTheFramebufferObjectPath) {
  const Scene reference = ReferenceScene(false);
  const Scene window = WindowScene(false);
  ExpectSameScene(window, reference);
}

TEST(WindowPixels, TextThroughTheCallersSpriteMatchesTheFramebufferObjectPath) {
  const Scene reference = ReferenceScene(true);
  const Scene window = WindowScene(true);
  ExpectSameScene(window, reference);
}

}  // namespace

namespace {

// A settings callback that swaps the requested back-buffer size for 800 x 600; the test then
// checks that the drawable takes that size.
bool ModifyTo800x600(DXUTDeviceSettings* settings, const D3DCAPS9*, void*) {
  settings->pp.BackBufferWidth = 800;
  settings->pp.BackBufferHeight = 600;
  return true;
}

// The size the settings callback asks for is the size of what is drawn into: a triangle in
// the bottom-right corner of the back buffer lands in the window's bottom-right corner.
TEST(WindowPixels, SizeFromTheSettingsCallbackReachesTheDrawable) {
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
  ASSERT_EQ(DXUTInit(false, false, false), S_OK);
  // The user-context pointer is null and ModifyTo800x600 is the settings callback.
  ASSERT_EQ(DXUTCreateDevice(D3DADAPTER_DEFAULT, true, 1024, 768, nullptr, ModifyTo800x600), S_OK);
  EXPECT_EQ(DXUTGetBackBufferSurfaceDesc()->Width, 800u);
  EXPECT_EQ(DXUTGetBackBufferSurfaceDesc()->Height, 600u);
  IDirect3DDevice9* device = DXUTGetD3DDevice();
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0), D3D_OK);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  // A triangle whose corners sit at the bottom-right of an 800 x 600 buffer.
  const ScreenVertex corner[3] = {{780, 580, 0.5f, 1, 0xFFFFFFFF},
                                  {800, 580, 0.5f, 1, 0xFFFFFFFF},
                                  {800, 600, 0.5f, 1, 0xFFFFFFFF}};
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, corner, sizeof(ScreenVertex)), D3D_OK);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  uint8_t bottomRight[4] = {}, topLeft[4] = {};
  // GL row 1 is D3D row 598 only when the drawable is 600 high; in a 768-high drawable the
  // triangle would sit far from there.
  glReadPixels(798, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, bottomRight);  // GL rows count upwards
  glReadPixels(0, 599, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, topLeft);
  // Red and blue at 255 come from the white triangle; the clear colour has 0x20 and 0x40.
  EXPECT_EQ(bottomRight[0], 255);
  EXPECT_EQ(bottomRight[2], 255);
  // The top-left pixel keeps the clear colour's red 0x20 and blue 0x40.
  EXPECT_EQ(topLeft[0], 0x20);
  EXPECT_EQ(topLeft[2], 0x40);
  DXUTShutdown(0);
}

// What the program's device checks ask of the framework's device: shader versions, the
// fog-vertex raster cap, hardware transform, and the render-target and texture formats.
TEST(WindowDeviceCaps, PassEveryCallersCheck) {
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
  ASSERT_EQ(DXUTInit(false, false, false), S_OK);
  ASSERT_EQ(DXUTCreateDevice(D3DADAPTER_DEFAULT, true, 640, 480), S_OK);
  // The caps the framework holds for its device.
  const D3DCAPS9* caps = DXUTGetDeviceCaps();
  EXPECT_GE(caps->VertexShaderVersion, D3DVS_VERSION(3, 0));
  EXPECT_GE(caps->PixelShaderVersion, D3DPS_VERSION(3, 0));
  EXPECT_TRUE(caps->RasterCaps & D3DPRASTERCAPS_FOGVERTEX);
  EXPECT_TRUE(caps->DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
  IDirect3D9* d3d = DXUTGetD3DObject();
  ASSERT_NE(d3d, nullptr);
  // An X8R8G8B8 adapter must take A8R8G8B8 render-target surfaces with blending after the pixel
  // shader.
  EXPECT_EQ(d3d->CheckDeviceFormat(caps->AdapterOrdinal, caps->DeviceType, D3DFMT_X8R8G8B8,
                                   D3DUSAGE_RENDERTARGET | D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING,
                                   D3DRTYPE_SURFACE, D3DFMT_A8R8G8B8),
            D3D_OK);
  // The same format and usage query, this time for textures.
  EXPECT_EQ(d3d->CheckDeviceFormat(caps->AdapterOrdinal, caps->DeviceType, D3DFMT_X8R8G8B8,
                                   D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING, D3DRTYPE_TEXTURE,
                                   D3DFMT_A8R8G8B8),
            D3D_OK);
  // The device itself answers the same.
  D3DCAPS9 deviceCaps{};
  ASSERT_EQ(DXUTGetD3DDevice()->GetDeviceCaps(&deviceCaps), D3D_OK);
  // The shader versions the device reports must equal the framework's.
  EXPECT_EQ(deviceCaps.VertexShaderVersion, caps->VertexShaderVersion);
  EXPECT_EQ(deviceCaps.PixelShaderVersion, caps->PixelShaderVersion);
  DXUTShutdown(0);
}

}  // namespace
