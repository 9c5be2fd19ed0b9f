#pragma once
// One D3DX font shared by every drawable that asks for the same face, height and weight.
// Fonts live in the application's FontCache. A font is made lazily: flagged when acquired and
// created at its first draw or the next device reset, whichever comes first; its line height
// is measured once, at creation.
#include <cstdint>

#include "foundation/counted_object.h"
#include "foundation/shared_string.h"
#include "graphics/device_object.h"
#include "platform/d3d9/d3dx9_font.h"

struct FontDescriptor {
  SharedString face;  // e.g. "Arial"; compared exactly (case-sensitive)
  int32_t height = 0;  // cell height in logical units, as D3DX takes it
  int32_t weight = 0;  // 0: the default weight
};

class FontResource : public CountedObject {
 public:
  // DT_NOCLIP | DT_SINGLELINE | DT_BOTTOM, what a format of 0 stands for in DrawText.
  static constexpr uint32_t kDefaultFormat = 0x128;
  // DT_CALCRECT | DT_SINGLELINE | DT_BOTTOM, used to measure.
  static constexpr uint32_t kMeasureFormat = 0x428;

  explicit FontResource(const FontDescriptor& descriptor) : descriptor_(descriptor) {}
  ~FontResource() override;

  // Same face text (exact), height and weight.
  virtual bool Matches(const FontDescriptor& descriptor) const;
  // Flags the font for creation at the next draw or device reset; true.
  virtual bool RequestCreate(qv::GraphicsHost* application);
  virtual bool OnCreateDevice(qv::GraphicsHost* application);
  // Releases the font and flags it again, so the next reset makes (and measures) it anew.
  virtual bool OnDestroyDevice(qv::GraphicsHost* application);
  // Creates the font when flagged, else passes the reset on to it; true.
  virtual bool OnResetDevice(qv::GraphicsHost* application);
  virtual bool OnLostDevice(qv::GraphicsHost* application);
  // Releases the font without flagging it: it stays gone.
  virtual bool OnExit(qv::GraphicsHost* application);

  // Makes the font on the current device and measures its line height ("W"; the descriptor
  // height when the measurement fails, 0 when there is no font).
  void Create();
  // The rectangle one line of text needs. False without a font or when the font fails.
  bool Measure(const SharedString& text, float& width, float& height);
  // One line of text, left-aligned at x, in the band y .. y + line height; format 0 means
  // kDefaultFormat. Creates the font first when flagged. False without a font or when the
  // draw fails.
  bool DrawText(float x, float y, uint32_t colour, const SharedString& text, uint32_t format);

  bool PendingCreate() const { return pendingCreate_; }
  ID3DXFont* Font() const { return font_; }
  int32_t LineHeight() const { return lineHeight_; }
  const FontDescriptor& Descriptor() const { return descriptor_; }

 private:
  void ReleaseFont();

  bool pendingCreate_ = false;
  ID3DXFont* font_ = nullptr;
  int32_t lineHeight_ = 0;
  FontDescriptor descriptor_;
};
