#pragma once
#include <cstdint>
#include <memory>

#include "foundation/counted_object.h"
#include "foundation/shared_string.h"
#include "platform/image/cx_image.h"

class DataTree;
class DataTreeReader;

// One texture of the library: the decoded image it came from and its pixels
// as 0xAARRGGBB values (bytes B, G, R, A in memory), rows of width pixels,
// row 0 being the BOTTOM row of the picture (the decoder's order).
class TextureEntry : public CountedObject {
 public:
  TextureEntry() = default;
  ~TextureEntry() override = default;

  // Fills the entry from the indexed element {index} of the list table at
  // listPath. True with the entry left empty when the list has no such
  // element, it is not a table, or it holds an empty name and no pixels (an
  // empty entry as Write stores it). Failures push a message (code 5001) and
  // return false; the entry is then to be dropped.
  bool Read(DataTreeReader& reader, const SharedString& listPath, int index, int version);
  // Sets "Name", and for an entry with pixels "RawDataWidth", "RawDataHeight"
  // and "RawDataARGB", under elementPath (which ends with a separator).
  // Always true.
  bool Write(DataTree& tree, const SharedString& elementPath) const;

  // Rebuilds the pixel buffer from the image: both sides rounded up to a
  // power of two, the part outside the picture opaque white. False (and no
  // pixels) without a valid image, or when memory runs out.
  bool ConvertImageToPixels();

  // Sets the name and takes the image (the previous one is destroyed).
  void SetImage(const SharedString& name, std::unique_ptr<CxImage> image);
  const SharedString& GetName() const { return m_name; }
  CxImage* GetImage() const { return m_image.get(); }
  bool HasImage() const { return m_image && m_image->IsValid(); }

  bool HasPixels() const { return m_pixels != nullptr; }
  int32_t GetWidth() const { return m_width; }
  int32_t GetHeight() const { return m_height; }
  const uint32_t* GetPixels() const { return m_pixels.get(); }

 private:
  bool ReadRaw(DataTreeReader& reader, const void* blob, uint32_t blobSize);
  bool ReadFile(DataTreeReader& reader);

  SharedString m_name;
  std::unique_ptr<CxImage> m_image;
  int32_t m_width = 0;
  int32_t m_height = 0;
  std::unique_ptr<uint32_t[]> m_pixels;
};

namespace qv {

// The smallest power of two not below n (1 for 0 and 1); 0 when that would
// pass 2^30, so that sizes made from it fit an int.
uint32_t TextureSideFor(uint32_t n);

// Decodes an image file with the format of its extension. Null and a reason
// in error (the decoder's text, "Unsupported File Type" for an extension
// without a format) on failure.
std::unique_ptr<CxImage> DecodeImageFile(const SharedString& path, SharedString& error);

}  // namespace qv
