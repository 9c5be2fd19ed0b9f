#pragma once
// Screen-space overlays drawn in pixels on top of the scene: a hollow rectangle (the mouse
// tools' selection rectangle), a solid rectangle (the profiler's bars and grid) and fixed
// lines of text (the profiler's labels). They are meant to hang under a scene-graph camera
// node whose camera is orthographic with one world unit per pixel and a view moved 100 units
// along the depth axis: the rectangles map the pixel (x, y) (origin top-left, y downwards) to
// the point (x - W/2, H/2 - y, 0) of the current viewport (W x H). The rectangles append to
// the shared colour-technique batch; the text draws through a shared font.
#include <cstdint>

#include "foundation/chunked_array.h"
#include "foundation/counted_object.h"
#include "foundation/shared_string.h"
#include "graphics/device_object.h"
#include "graphics/font_resource.h"
#include "graphics/render_technique.h"
#include "platform/d3d9/d3dx9_math.h"

namespace qv {

// The colour technique shared by the two rectangles: held from the device events, asked
// for once per acquisition.
class OverlayTechnique {
 public:
  // When none is held, asks the application's technique cache and keeps the result.
  void Acquire(GraphicsHost* application);
  void Release() { technique_.Release(); }
  RenderTechnique* Get() const { return technique_.Get(); }
  // Appends through the colour technique under "Dynamic Buffer Copy"; false when none is
  // held or the batch refuses the geometry.
  bool Append(GraphicsHost* application, const D3DXVECTOR3* positions, const uint32_t* colours,
              int vertexCount, const uint32_t* indices, int indexCount);

 private:
  TechniqueDescriptor descriptor_;  // kind 0, no name
  CountedPtr<RenderTechnique> technique_;
};

}  // namespace qv

// A hollow rectangle: four bands of the given thickness inside the corners.
class RectOutline : public DeviceObject {
 public:
  static constexpr uint32_t kInitialColour = 0x80ff0000;  // half-transparent red

  // Registers the outline in list (see DeviceObject); corners (0, 0) and (1, 1), thickness 1.
  RectOutline(DeviceObjectList& list, bool startReferenced);
  ~RectOutline() override;

  bool OnInit(qv::GraphicsHost* application) override;
  bool OnCreateDevice(qv::GraphicsHost* application) override;
  bool OnDestroyDevice(qv::GraphicsHost* application) override;
  bool OnResetDevice(qv::GraphicsHost* application) override;
  bool OnLostDevice(qv::GraphicsHost* application) override;
  bool OnExit(qv::GraphicsHost* application) override;
  // Appends the four bands (twelve vertices, eight triangles) to the colour batch, which must
  // be open. An outline narrower or lower than twice its thickness gives overlapping bands;
  // nothing is clamped. False without a colour technique or current device, or when the
  // batch refuses the geometry.
  bool Render(qv::GraphicsHost* application) override;

  // Stores the corners, each axis ordered so that x0 <= x1 and y0 <= y1.
  void SetCorners(float x0, float y0, float x1, float y1);
  void SetThickness(float thickness) { thickness_ = thickness; }
  void SetColour(uint32_t colour) { colour_ = colour; }

  float X0() const { return x0_; }
  float Y0() const { return y0_; }
  float X1() const { return x1_; }
  float Y1() const { return y1_; }
  float Thickness() const { return thickness_; }
  uint32_t Colour() const { return colour_; }
  RenderTechnique* Technique() const { return technique_.Get(); }

 private:
  float x0_ = 0.0f;
  float y0_ = 0.0f;
  float x1_ = 1.0f;
  float y1_ = 1.0f;
  float thickness_ = 1.0f;
  uint32_t colour_ = kInitialColour;
  qv::OverlayTechnique technique_;
};

// A solid rectangle.
class FilledRect : public DeviceObject {
 public:
  static constexpr uint32_t kInitialColour = 0x80ff0000;

  // Registers the rectangle in list (see DeviceObject); corners (0, 0) and (1, 1).
  FilledRect(DeviceObjectList& list, bool startReferenced);
  ~FilledRect() override;

  bool OnInit(qv::GraphicsHost* application) override;
  bool OnCreateDevice(qv::GraphicsHost* application) override;
  bool OnDestroyDevice(qv::GraphicsHost* application) override;
  bool OnResetDevice(qv::GraphicsHost* application) override;
  bool OnLostDevice(qv::GraphicsHost* application) override;
  bool OnExit(qv::GraphicsHost* application) override;
  // Appends two triangles to the colour batch with the technique the device events acquired
  // (it is held whenever the scene draws); a zero-width rectangle still appends its two
  // degenerate triangles. False without a held technique or current device, or when the
  // batch refuses the geometry.
  bool Render(qv::GraphicsHost* application) override;

  // Corners (x, y) and (x + width, y + height), each axis then ordered.
  void SetRect(float x, float y, float width, float height);
  // x1 = x0 + width and nothing else: for bars whose length changes every frame.
  void SetWidth(int width);
  void SetColour(uint32_t colour) { colour_ = colour; }

  float X0() const { return x0_; }
  float Y0() const { return y0_; }
  float X1() const { return x1_; }
  float Y1() const { return y1_; }
  uint32_t Colour() const { return colour_; }
  RenderTechnique* Technique() const { return technique_.Get(); }

 private:
  float x0_ = 0.0f;
  float y0_ = 0.0f;
  float x1_ = 1.0f;
  float y1_ = 1.0f;
  uint32_t colour_ = kInitialColour;
  qv::OverlayTechnique technique_;
};

// One line of a text list: the pixel position of its top-left corner, its colour (ARGB),
// the text and the DrawText format flags (0: the font's default).
struct TextItem {
  float x = 0.0f;
  float y = 0.0f;
  uint32_t colour = 0;
  SharedString text;
  uint32_t format = 0;
};

// Fixed lines of text in one font. The font is kept across device loss: the font cache
// resets its fonts itself.
class TextList : public DeviceObject {
 public:
  // Registers the list in list (see DeviceObject); no items, no font description.
  TextList(DeviceObjectList& list, bool startReferenced);
  ~TextList() override;

  bool OnInit(qv::GraphicsHost* application) override;
  bool OnCreateDevice(qv::GraphicsHost* application) override;
  bool OnDestroyDevice(qv::GraphicsHost* application) override;
  bool OnResetDevice(qv::GraphicsHost* application) override;
  bool OnLostDevice(qv::GraphicsHost* application) override;
  bool OnExit(qv::GraphicsHost* application) override;
  // Every item in list order through the font; drawing failures are ignored. True.
  bool Render(qv::GraphicsHost* application) override;

  // Appends one item; items are never removed while the list lives.
  void AddText(float x, float y, uint32_t colour, const SharedString& text, uint32_t format);
  // Face, height and weight of the font; set by the owner before the first device event.
  void SetFontDescription(const FontDescriptor& description) { fontDescription_ = description; }
  // When no font is held, asks the application's font cache once and keeps the result. True.
  bool AcquireFont(qv::GraphicsHost* application);

  int Count() const { return items_.Count(); }
  const TextItem& Item(int index) const { return items_.At(index); }
  const FontDescriptor& FontDescription() const { return fontDescription_; }
  FontResource* Font() const { return font_.Get(); }

 private:
  ChunkedArray<TextItem> items_;
  FontDescriptor fontDescription_;
  CountedPtr<FontResource> font_;
};
