#include "graphics/font_resource.h"

#include "platform/dxut/dxut.h"

FontResource::~FontResource() { ReleaseFont(); }

void FontResource::ReleaseFont() {
  if (font_) font_->Release();
  font_ = nullptr;
}

bool FontResource::Matches(const FontDescriptor& descriptor) const {
  return descriptor_.face.Equals(descriptor.face) && descriptor_.height == descriptor.height &&
         descriptor_.weight == descriptor.weight;
}

bool FontResource::RequestCreate(qv::GraphicsHost*) {
  pendingCreate_ = true;
  return true;
}

bool FontResource::OnCreateDevice(qv::GraphicsHost*) { return true; }

bool FontResource::OnDestroyDevice(qv::GraphicsHost*) {
  ReleaseFont();
  pendingCreate_ = true;
  return true;
}

bool FontResource::OnResetDevice(qv::GraphicsHost*) {
  if (pendingCreate_) {
    Create();
  } else if (font_) {
    font_->OnResetDevice();
  }
  return true;
}

bool FontResource::OnLostDevice(qv::GraphicsHost*) {
  if (font_) font_->OnLostDevice();
  return true;
}

bool FontResource::OnExit(qv::GraphicsHost*) {
  ReleaseFont();
  return true;
}

void FontResource::Create() {
  pendingCreate_ = false;
  D3DXFONT_DESCW desc{};
  desc.Height = descriptor_.height;
  desc.Width = 0;
  desc.Weight = static_cast<UINT>(descriptor_.weight);
  desc.MipLevels = 1;
  desc.Italic = FALSE;
  desc.CharSet = DEFAULT_CHARSET;
  desc.OutputPrecision = 0;
  desc.Quality = 0;
  desc.PitchAndFamily = 0;
  // At most 32 units; a name that fills the array has no terminator, which the font reads
  // safely up to its 32 units.
  const char16_t* face = descriptor_.face.WStr();
  for (int i = 0; i < LF_FACESIZE && face && face[i] != u'\0'; ++i) desc.FaceName[i] = face[i];

  ReleaseFont();
  IDirect3DDevice9* device = DXUTGetD3DDevice();
  if (device) D3DXCreateFontIndirectW(device, &desc, &font_);
  if (!font_) {
    lineHeight_ = 0;
    return;
  }
  float width = 0.0f;
  float height = 0.0f;
  lineHeight_ = Measure(SharedString("W"), width, height) ? static_cast<int32_t>(height)
                                                          : descriptor_.height;
}

bool FontResource::Measure(const SharedString& text, float& width, float& height) {
  if (!font_) return false;
  RECT rect{0, 50, 1, 51};
  const char16_t* units = text.WStr();
  if (font_->DrawTextW(nullptr, units, text.Length(), &rect, kMeasureFormat, 0) == 0) return false;
  width = static_cast<float>(rect.right - rect.left);
  height = static_cast<float>(rect.bottom - rect.top);
  return true;
}

bool FontResource::DrawText(float x, float y, uint32_t colour, const SharedString& text,
                            uint32_t format) {
  if (pendingCreate_) Create();
  if (!font_) return false;
  RECT rect;
  rect.left = static_cast<LONG>(x);
  rect.top = static_cast<LONG>(y);
  rect.right = static_cast<LONG>(x + 1.0f);
  rect.bottom = static_cast<LONG>(y + static_cast<float>(lineHeight_));
  if (format == 0) format = kDefaultFormat;
  // WStr converts the string's own buffer once; later draws of the same text reuse it.
  const char16_t* units = text.WStr();
  return font_->DrawTextW(nullptr, units, text.Length(), &rect, format, colour) != 0;
}
