#include "graphics/resources/texture_entry.h"

#include <bit>
#include <cstring>
#include <new>

#include "foundation/datatree/data_tree.h"
#include "foundation/datatree/data_tree_reader.h"
#include "foundation/message_ring.h"
#include "foundation/path_name.h"
#include "graphics/resources/named_resource_list.h"
#include "graphics/resources/texture_library.h"

// Raw texture blobs hold the pixel values as they lie in memory.
static_assert(std::endian::native == std::endian::little, "RawDataARGB blobs are little-endian");

namespace {

bool Fail(const char* text) {
  MessageRing::Instance().Push(text, MessageRing::kCodeInvalidScenarioData);
  return false;
}

bool Fail(const SharedString& text) {
  MessageRing::Instance().Push(text, MessageRing::kCodeInvalidScenarioData);
  return false;
}

}  // namespace

namespace qv {

uint32_t TextureSideFor(uint32_t n) {
  if (n <= 1) return 1;
  if (n > (1u << 30)) return 0;
  return std::bit_ceil(n);
}

SharedString BaseNameKey(const SharedString& name) {
  SharedString key = PathName(name).GetBaseName();
  key.ToUpper();
  return key;
}

std::unique_ptr<CxImage> DecodeImageFile(const SharedString& path, SharedString& error) {
  error = SharedString();
  SharedString extension = PathName(path).GetExtension();
  extension.ToLower();
  const int format = ImageTypeFromExtension(extension);
  if (format == 0) {
    error = "Unsupported File Type";
    return nullptr;
  }
  auto image = std::make_unique<CxImage>(path.CStr(), static_cast<DWORD>(format));
  if (!image->IsValid() || image->GetLastError()[0] != 0) {
    error = image->GetLastError()[0] != 0 ? image->GetLastError() : "Couldn't decode the image";
    return nullptr;
  }
  return image;
}

}  // namespace qv

void TextureEntry::SetImage(const SharedString& name, std::unique_ptr<CxImage> image) {
  m_name = name;
  m_image = std::move(image);
}

bool TextureEntry::Read(DataTreeReader& reader, const SharedString& listPath, int index, int /*version*/) {
  if (!reader.OpenTable(listPath)) return false;
  // A missing element, or one that is no table, leaves an empty entry.
  if (index < 0 || reader.GetIndexedType(static_cast<uint32_t>(index)) != static_cast<uint32_t>(DataValueType::Table)) {
    return true;
  }
  SharedString elementPath;
  elementPath.Format("%s\\{%d}", listPath.CStr(), index);
  if (!reader.OpenTable(elementPath)) return Fail("Level file not valid--Texture information incorrect");

  const void* blob = nullptr;
  uint32_t blobSize = 0;
  if (reader.GetBlob("RawDataARGB", blob, blobSize)) return ReadRaw(reader, blob, blobSize);
  return ReadFile(reader);
}

bool TextureEntry::ReadRaw(DataTreeReader& reader, const void* blob, uint32_t blobSize) {
  int width = 0;
  int height = 0;
  SharedString name;
  if (!reader.GetInt("RawDataWidth", width)) return Fail("Missing width in texture data");
  if (!reader.GetInt("RawDataHeight", height)) return Fail("Missing height in texture data");
  if (!reader.GetString("Name", name)) return Fail("Level file not valid--Texture number not found");

  // The size comes from the file: the blob must hold every pixel it claims.
  const uint64_t bytes = width > 0 && height > 0 ? static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4 : 0;
  if (bytes == 0 || bytes > blobSize) return Fail("Raw Texture Data could not be converted into bitmap");
  const size_t count = static_cast<size_t>(bytes / 4);
  std::unique_ptr<uint32_t[]> pixels(new (std::nothrow) uint32_t[count]);
  if (!pixels) return Fail("Raw Texture Data could not be converted into bitmap");
  std::memcpy(pixels.get(), blob, static_cast<size_t>(bytes));

  auto image = std::make_unique<CxImage>(CXIMAGE_FORMAT_BMP);
  if (!image->AlphaIsValid()) image->AlphaCreate();
  if (!image->CreateFromArray(reinterpret_cast<const BYTE*>(pixels.get()), static_cast<DWORD>(width),
                              static_cast<DWORD>(height), 32, static_cast<DWORD>(width) * 4, false)) {
    return Fail("Raw Texture Data could not be converted into bitmap");
  }
  SetImage(name, std::move(image));
  m_pixels = std::move(pixels);
  m_width = width;
  m_height = height;
  return true;
}

bool TextureEntry::ReadFile(DataTreeReader& reader) {
  SharedString name;
  if (!reader.GetString("Name", name)) return Fail("Level file not valid--Texture number not found");
  // An empty entry is saved as an empty name without pixels: it loads back empty.
  if (name.IsEmpty()) return true;
  PathName path(name);
  if (path.IsEmpty() || !path.RelocateUnderCurrentDirectory()) {
    SharedString text;
    text.Format("Missing texture file: %s", path.GetFileName().CStr());
    return Fail(text);
  }
  SharedString extension = path.GetExtension();
  extension.ToLower();
  const int format = ImageTypeFromExtension(extension);
  if (format == 0) return Fail("Unsupported File Type");

  const SharedString fullPath = path.ToString();
  auto image = std::make_unique<CxImage>(fullPath.CStr(), static_cast<DWORD>(format));
  if (!image->IsValid() || image->GetLastError()[0] != 0) {
    SharedString text;
    text.Format("Level file not valid--Couldn't load Texture %s (%s)", fullPath.CStr(), image->GetLastError());
    return Fail(text);
  }
  SetImage(fullPath, std::move(image));
  ConvertImageToPixels();
  return true;
}

bool TextureEntry::Write(DataTree& tree, const SharedString& elementPath) const {
  tree.SetString(elementPath + "Name", m_name);
  const uint64_t bytes = static_cast<uint64_t>(m_width) * static_cast<uint64_t>(m_height) * 4;
  // A buffer the format cannot hold as one blob goes out by name only.
  if (m_pixels && m_width > 0 && m_height > 0 && bytes <= UINT32_MAX) {
    tree.SetNumber(elementPath + "RawDataWidth", m_width);
    tree.SetNumber(elementPath + "RawDataHeight", m_height);
    tree.SetBlob(elementPath + "RawDataARGB", m_pixels.get(), static_cast<uint32_t>(bytes));
  }
  return true;
}

bool TextureEntry::ConvertImageToPixels() {
  m_pixels.reset();
  m_width = 0;
  m_height = 0;
  if (!HasImage()) return false;
  const CxImage& image = *m_image;
  const uint32_t imageWidth = image.GetWidth();
  const uint32_t imageHeight = image.GetHeight();
  const uint32_t width = qv::TextureSideFor(imageWidth);
  const uint32_t height = qv::TextureSideFor(imageHeight);
  const uint64_t count = static_cast<uint64_t>(width) * height;
  if (width == 0 || height == 0 || count > SIZE_MAX / sizeof(uint32_t)) return false;
  std::unique_ptr<uint32_t[]> pixels(new (std::nothrow) uint32_t[static_cast<size_t>(count)]);
  if (!pixels) return false;

  const bool alphaChannel = image.AlphaIsValid();
  const bool keyed = image.GetTransIndex() >= 0;
  for (uint32_t y = 0; y < height; ++y) {
    uint32_t* row = &pixels[static_cast<size_t>(y) * width];
    uint32_t x = 0;
    if (y < imageHeight) {
      for (; x < width && x < imageWidth; ++x) {
        const long px = static_cast<long>(x);
        const long py = static_cast<long>(y);
        const RGBQUAD c = image.GetPixelColor(px, py, true);
        uint32_t a = 0xFF;
        if (alphaChannel) {
          a = image.AlphaGet(px, py);
        } else if (keyed) {
          a = image.IsTransparent(px, py) ? 0 : 0xFF;
        }
        row[x] = a << 24 | static_cast<uint32_t>(c.rgbRed) << 16 | static_cast<uint32_t>(c.rgbGreen) << 8 | c.rgbBlue;
      }
    }
    // Padding outside the picture is opaque white.
    for (; x < width; ++x) row[x] = 0xFFFFFFFFu;
  }
  m_pixels = std::move(pixels);
  m_width = static_cast<int32_t>(width);
  m_height = static_cast<int32_t>(height);
  return true;
}
