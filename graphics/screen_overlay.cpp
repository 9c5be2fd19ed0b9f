/*
 * Implements the pixel-space overlays. RectOutline and FilledRect convert their pixel corners
 * through ScreenPoint and append coloured triangles to the colour-shader batch held by
 * OverlayTechnique. TextList draws its items straight through a font from the font cache. Each
 * object acquires its technique or font on init, device creation and reset; the rectangles release
 * theirs on loss and destruction, while the text list keeps its font. Rendering a rectangle only
 * appends geometry, which appears when the batch is flushed.
 */
#include "graphics/screen_overlay.h"

#include <utility>

#include "foundation/profiler.h"
#include "graphics/color_shader_technique.h"
#include "graphics/font_cache.h"
#include "graphics/technique_cache.h"
#include "platform/dxut/dxut.h"

namespace {

// The current viewport's size; false without a device.
bool ViewportSize(float* width, float* height) {
  IDirect3DDevice9* device = DXUTGetD3DDevice();
  if (!device) return false;
  D3DVIEWPORT9 viewport{};
  if (device->GetViewport(&viewport) != D3D_OK) return false;
  *width = static_cast<float>(viewport.Width);
  *height = static_cast<float>(viewport.Height);
  return true;
}

// Pixel (x, y), origin top-left and y downwards, to the screen camera's world point.
D3DXVECTOR3 ScreenPoint(float x, float y, float width, float height) {
  // Example for an 800 x 600 viewport: pixel (0, 0) maps to (-400, 300, 0), and pixel (400, 300)
  // maps to the origin.
  return D3DXVECTOR3(x - width * 0.5f, height * 0.5f - y, 0.0f);
}

// The setters call this so that x0 <= x1 and y0 <= y1 hold after each call.
void Order(float& low, float& high) {
  if (low > high) std::swap(low, high);
}

}  // namespace

namespace qv {

void OverlayTechnique::Acquire(GraphicsHost* application) {
  // Nothing happens while a technique is held or without an application, so repeated calls from
  // device events and Render ask the cache once. Without a cache nothing is held, and the next
  // call asks again.
  if (technique_ || !application) return;
  TechniqueCache* cache = application->GetTechniqueCache();
  if (cache) technique_.Reset(cache->Acquire(application, descriptor_));
}

bool OverlayTechnique::Append(GraphicsHost* application, const D3DXVECTOR3* positions,
                              const uint32_t* colours, int vertexCount, const uint32_t* indices,
                              int indexCount) {
  // vertexCount is passed below as both the position count and the colour count, since each vertex
  // has one of each.
  ProfileScope scope(Profiler::kDynamicBufferCopy);
  ColorShaderTechnique* technique = ColorShaderTechnique::FromTechnique(technique_.Get());
  if (!technique) return false;
  return technique->AddGeometry(application, positions, vertexCount, colours, vertexCount,
                                indices, indexCount);
}

}  // namespace qv

// ---- RectOutline ---------------------------------------------------------------------------

RectOutline::RectOutline(DeviceObjectList& list, bool startReferenced)
    : DeviceObject(list, startReferenced) {}

RectOutline::~RectOutline() = default;

bool RectOutline::OnInit(qv::GraphicsHost* application) {
  technique_.Acquire(application);
  return true;
}
bool RectOutline::OnCreateDevice(qv::GraphicsHost* application) {
  technique_.Acquire(application);
  return true;
}
bool RectOutline::OnDestroyDevice(qv::GraphicsHost*) {
  technique_.Release();
  return true;
}
bool RectOutline::OnResetDevice(qv::GraphicsHost* application) {
  technique_.Acquire(application);
  return true;
}
bool RectOutline::OnLostDevice(qv::GraphicsHost*) {
  technique_.Release();
  return true;
}
bool RectOutline::OnExit(qv::GraphicsHost*) { return true; }

// Example: (10, 20, 4, 2) stores x0 = 4, x1 = 10, y0 = 2, y1 = 20.
void RectOutline::SetCorners(float x0, float y0, float x1, float y1) {
  x0_ = x0;
  y0_ = y0;
  x1_ = x1;
  y1_ = y1;
  Order(x0_, x1_);
  Order(y0_, y1_);
}

// Unlike FilledRect, the outline also acquires here, so it can get a technique on render even
// before any device event.
bool RectOutline::Render(qv::GraphicsHost* application) {
  technique_.Acquire(application);
  float width = 0.0f;
  float height = 0.0f;
  if (!ViewportSize(&width, &height)) return false;
  const float t = thickness_;
  // Outer corners 0-3, then the inner points of the top band (4-7) and of the bottom band
  // (8-11). The left and right bands span the full height, the top and bottom ones lie
  // between them, so no pixel is covered twice.
  const float pixels[12][2] = {{x0_, y0_},         {x1_, y0_},         {x1_, y1_},
                               {x0_, y1_},         {x0_ + t, y0_},     {x1_ - t, y0_},
                               {x1_ - t, y0_ + t}, {x0_ + t, y0_ + t}, {x0_ + t, y1_ - t},
                               {x1_ - t, y1_ - t}, {x1_ - t, y1_},     {x0_ + t, y1_}};
  // For corners (10, 10)-(50, 30) with t = 1: 0-11-4 and 0-3-11 fill the left band (x 10..11, y
  // 10..30); 4-6-5 and 4-7-6 the top band (x 11..49, y 10..11); 5-2-1 and 5-10-2 the right band (x
  // 49..50); 8-10-9 and 8-11-10 the bottom band (y 29..30).
  static constexpr uint32_t kIndices[24] = {0, 11, 4, 0, 3, 11,  4, 6, 5,  4, 7,  6,
                                            5, 2,  1, 5, 10, 2, 8, 10, 9, 8, 11, 10};
  D3DXVECTOR3 positions[12];
  uint32_t colours[12];
  for (int i = 0; i < 12; ++i) {
    positions[i] = ScreenPoint(pixels[i][0], pixels[i][1], width, height);
    colours[i] = colour_;
  }
  return technique_.Append(application, positions, colours, 12, kIndices, 24);
}

// ---- FilledRect ----------------------------------------------------------------------------

FilledRect::FilledRect(DeviceObjectList& list, bool startReferenced)
    : DeviceObject(list, startReferenced) {}

FilledRect::~FilledRect() = default;

bool FilledRect::OnInit(qv::GraphicsHost* application) {
  technique_.Acquire(application);
  return true;
}
bool FilledRect::OnCreateDevice(qv::GraphicsHost* application) {
  technique_.Acquire(application);
  return true;
}
bool FilledRect::OnDestroyDevice(qv::GraphicsHost*) {
  technique_.Release();
  return true;
}
bool FilledRect::OnResetDevice(qv::GraphicsHost* application) {
  technique_.Acquire(application);
  return true;
}
bool FilledRect::OnLostDevice(qv::GraphicsHost*) {
  technique_.Release();
  return true;
}
bool FilledRect::OnExit(qv::GraphicsHost*) { return true; }

// Example from the profiler: (370, 58, 0, 2) gives x0 = x1 = 370 and y running from 58 to 60.
void FilledRect::SetRect(float x, float y, float width, float height) {
  x0_ = x;
  y0_ = y;
  x1_ = x + width;
  y1_ = y + height;
  Order(x0_, x1_);
  Order(y0_, y1_);
}

// Nothing is reordered here, so a negative width leaves x1 left of x0; y is untouched.
void FilledRect::SetWidth(int width) { x1_ = x0_ + static_cast<float>(width); }

// No Acquire here: the technique comes only from the device events.
bool FilledRect::Render(qv::GraphicsHost* application) {
  float width = 0.0f;
  float height = 0.0f;
  if (!ViewportSize(&width, &height)) return false;
  const D3DXVECTOR3 positions[4] = {
      ScreenPoint(x0_, y0_, width, height), ScreenPoint(x1_, y0_, width, height),
      ScreenPoint(x1_, y1_, width, height), ScreenPoint(x0_, y1_, width, height)};
  const uint32_t colours[4] = {colour_, colour_, colour_, colour_};
  // Vertices go top-left, top-right, bottom-right, bottom-left in pixels. The triangles 0-2-1 and
  // 0-3-2 share the diagonal from corner 0 to corner 2.
  static constexpr uint32_t kIndices[6] = {0, 2, 1, 0, 3, 2};
  return technique_.Append(application, positions, colours, 4, kIndices, 6);
}

// ---- TextList ------------------------------------------------------------------------------

TextList::TextList(DeviceObjectList& list, bool startReferenced)
    : DeviceObject(list, startReferenced), items_(ChunkedArray<TextItem>::kDefaultPageSize) {}

TextList::~TextList() = default;

// Always true, even without a cache, so a missing font never fails a device event.
bool TextList::AcquireFont(qv::GraphicsHost* application) {
  if (font_ || !application) return true;
  FontCache* cache = application->GetFontCache();
  if (cache) font_.Reset(cache->Acquire(application, fontDescription_));
  return true;
}

bool TextList::OnInit(qv::GraphicsHost* application) { return AcquireFont(application); }
bool TextList::OnCreateDevice(qv::GraphicsHost* application) { return AcquireFont(application); }
// Nothing is released on loss or destruction, so the font survives a device reset.
bool TextList::OnDestroyDevice(qv::GraphicsHost*) { return true; }
bool TextList::OnResetDevice(qv::GraphicsHost* application) { return AcquireFont(application); }
bool TextList::OnLostDevice(qv::GraphicsHost*) { return true; }
bool TextList::OnExit(qv::GraphicsHost*) { return true; }

void TextList::AddText(float x, float y, uint32_t colour, const SharedString& text,
                       uint32_t format) {
  TextItem item;
  item.x = x;
  item.y = y;
  item.colour = colour;
  item.text = text;
  item.format = format;
  items_.Append(item);
}

bool TextList::Render(qv::GraphicsHost* application) {
  // Without a font the items are kept and the call still succeeds. Each render asks again, so the
  // text appears once a later call finds the font.
  AcquireFont(application);
  if (!font_) return true;
  for (int i = 0; i < items_.Count(); ++i) {
    const TextItem& item = items_.At(i);
    font_->DrawText(item.x, item.y, item.colour, item.text, item.format);
  }
  return true;
}
