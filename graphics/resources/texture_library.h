#pragma once
#include "foundation/counted_object.h"
#include "foundation/shared_string.h"
#include "graphics/resources/named_resource_list.h"
#include "graphics/resources/texture_entry.h"

class DataTree;
class DataTreeReader;

// Base names every scenario must end up with, in this order: the terrain's
// and the blend textures, and the framework dialogs' control skin.
inline constexpr const char* RequiredTextureNames[] = {"GRASS0",  "ROCK0",   "BLEND00",     "BLEND01",
                                                       "BLEND02", "BLEND03", "DXUTCONTROLS"};
// Image files searched below the working directory, in this order.
inline constexpr const char* TextureImagePatterns[] = {"*.jpg", "*.jpeg", "*.bmp", "*.gif", "*.png", "*.tiff", "*.tif"};

// The decoder's format number for a file extension (without the '.'),
// compared without regard to case; 0 for an unsupported one.
int ImageTypeFromExtension(SharedString extension);

// A scenario's texture library, read from and written to the "TextureData"
// section. Elements are keyed by their upper-cased base name, so names match
// without regard to case, directory or extension.
class TextureData : public NamedResourceList<TextureEntry> {
 public:
  TextureData() = default;
  virtual ~TextureData() = default;

  // Reads the section, then LoadRequiredTextures (also when the read
  // failed). False (with a message in the ring) when the section or its list
  // is missing or an element fails; the elements read before a failing one
  // stay.
  bool Load(DataTreeReader& reader);
  bool ReadList(DataTreeReader& reader, const SharedString& listPath);
  // Refreshes every entry from an image file of the same base name found
  // below the working directory, then loads the required textures the
  // library lacks. Missing or undecodable files only push messages; always
  // true.
  bool LoadRequiredTextures();
  // Adds the entry, or replaces the one of the same base name (pushing
  // "Duplicate, Overwriting: <file name>" as a warning).
  void AddTexture(CountedPtr<TextureEntry> entry);

  // Writes the section; false only when one of the two list numbers cannot
  // be set.
  bool Save(DataTree& tree) const;
};
