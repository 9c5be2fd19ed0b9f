#include "graphics/resources/texture_library.h"

#include <cstring>

#include "foundation/datatree/data_format.h"
#include "foundation/datatree/data_tree.h"
#include "foundation/datatree/data_tree_reader.h"
#include "foundation/find_files.h"
#include "foundation/message_ring.h"
#include "foundation/path_name.h"
#include "foundation/progress_meter.h"
#include "foundation/string_hash_map.h"

namespace {

void Push(const SharedString& text, uint32_t code) { MessageRing::Instance().Push(text, code); }

SharedString Formatted(const char* format, const char* a, const char* b = "") {
  SharedString text;
  text.Format(format, a, b);
  return text;
}

// Decodes a found image file into a new entry named by its full path, or
// pushes why it could not.
CountedPtr<TextureEntry> LoadFoundTexture(const SharedString& path) {
  SharedString error;
  std::unique_ptr<CxImage> image = qv::DecodeImageFile(path, error);
  if (!image) {
    Push(Formatted("Couldn't load Texture %s (%s)", path.CStr(), error.CStr()), MessageRing::kCodeInvalidScenarioData);
    return CountedPtr<TextureEntry>();
  }
  CountedPtr<TextureEntry> entry = CountedPtr<TextureEntry>::Create();
  entry->SetImage(path, std::move(image));
  return entry;
}

}  // namespace

int ImageTypeFromExtension(SharedString extension) {
  struct Row {
    const char* extension;
    int number;
  };
  static constexpr Row kTable[] = {
      {"bmp", 1},  {"gif", 2},  {"jpg", 3},  {"jpeg", 3}, {"png", 4},  {"ico", 5},  {"tif", 6},  {"tiff", 6},
      {"tga", 7},  {"pcx", 8},  {"wbmp", 9}, {"wmf", 10}, {"emf", 10}, {"jp2", 11}, {"j2k", 11}, {"jpc", 12},
      {"j2c", 12}, {"pgx", 13}, {"pnm", 14}, {"pgm", 14}, {"ppm", 14}, {"ras", 15},
  };
  extension.ToLower();
  for (const Row& row : kTable) {
    if (extension.Equals(row.extension)) return row.number;
  }
  return 0;
}

bool TextureData::Load(DataTreeReader& reader) {
  bool loaded = true;
  if (!reader.OpenTable("\\TextureData")) {
    Push("TextureData element not found in file", MessageRing::kCodeMissingElement);
    loaded = false;
  } else if (!ReadList(reader, "TextureData\\TextureList")) {
    Push("TextureList element not found under TextureData", MessageRing::kCodeMissingElement);
    loaded = false;
  }
  // Also after a failure: the save of this library always has a list, and
  // its reload must end with the same textures.
  LoadRequiredTextures();
  return loaded;
}

bool TextureData::ReadList(DataTreeReader& reader, const SharedString& listPath) {
  if (!reader.OpenTable(listPath)) return false;
  int version = 0;
  reader.GetInt("Version", version);
  // A missing count means no elements.
  int count = 0;
  reader.GetInt("TextureCount", count);
  // The count comes from the file: every element takes at least an indexed
  // entry, so a count the file cannot hold is damage, not a list of empty
  // elements to walk for minutes.
  if (count > 0 && static_cast<uint64_t>(count) > reader.Image().Size() / qv::kDataIndexedEntrySize) {
    Push("Level file not valid--Texture information incorrect", MessageRing::kCodeInvalidScenarioData);
    return false;
  }

  ProgressMeter& progress = ProgressMeter::Instance();
  progress.Begin(count, false);
  for (int i = 0; i < count; ++i) {
    progress.Step(i);
    CountedPtr<TextureEntry> entry = CountedPtr<TextureEntry>::Create();
    if (!entry->Read(reader, listPath, i, version)) {
      progress.End(false);
      return false;
    }
    // The first element of a base name wins; later ones are dropped quietly.
    const SharedString key = qv::BaseNameKey(entry->GetName());
    if (Find(key) >= 0) continue;
    const int position = m_elements.Count();
    m_elements.Append(entry);
    if (m_elements.Count() != position + 1) {
      progress.End(false);
      return false;
    }
    m_nameIndex.Insert(key, static_cast<uint32_t>(position));
  }
  progress.End(false);
  return true;
}

bool TextureData::LoadRequiredTextures() {
  ChunkedArray<SharedString> paths;
  for (const char* pattern : TextureImagePatterns) FindFiles(".", pattern, paths, true);
  // First path per base name: the earlier pattern, then the earlier find, wins.
  StringHashMap found;
  for (int i = 0; i < paths.Count(); ++i) found.Insert(qv::BaseNameKey(paths.At(i)), static_cast<uint32_t>(i));

  // Refresh every entry from its file.
  for (int j = 0; j < m_elements.Count(); ++j) {
    const SharedString name = m_elements.At(j)->GetName();
    uint32_t position = 0;
    if (!found.Find(qv::BaseNameKey(name), position)) {
      Push(Formatted("Couldn't find required Texture %s", name.CStr()), MessageRing::kCodeInvalidScenarioData);
      continue;
    }
    CountedPtr<TextureEntry> entry = LoadFoundTexture(paths.At(static_cast<int>(position)));
    if (entry) AddTexture(entry);
  }

  // Load the required textures the library lacks.
  for (const char* required : RequiredTextureNames) {
    if (m_nameIndex.ContainsUpperCase(required)) continue;
    uint32_t position = 0;
    if (!found.Find(required, position)) {
      Push(Formatted("Couldn't find required Texture %s", required), MessageRing::kCodeInvalidScenarioData);
      continue;
    }
    CountedPtr<TextureEntry> entry = LoadFoundTexture(paths.At(static_cast<int>(position)));
    if (entry) AddTexture(entry);
  }
  return true;
}

void TextureData::AddTexture(CountedPtr<TextureEntry> entry) {
  if (!entry) return;
  const SharedString key = qv::BaseNameKey(entry->GetName());
  const int existing = Find(key);
  if (existing >= 0) {
    const SharedString fileName = PathName(entry->GetName()).GetFileName();
    Push(Formatted("Duplicate, Overwriting: %s", fileName.CStr()), MessageRing::kCodeWarning);
    m_elements.At(existing) = entry;
    return;
  }
  const int position = m_elements.Count();
  m_elements.Append(entry);
  if (m_elements.Count() == position + 1) m_nameIndex.Insert(key, static_cast<uint32_t>(position));
}

bool TextureData::Save(DataTree& tree) const {
  const int count = m_elements.Count();
  ProgressMeter::Instance().Begin(count, false);
  if (!tree.SetNumber("\\TextureData\\TextureList\\Version", 0.0) ||
      !tree.SetNumber("\\TextureData\\TextureList\\TextureCount", count)) {
    return false;
  }
  for (int i = 0; i < count; ++i) {
    SharedString elementPath;
    elementPath.Format("\\TextureData\\TextureList\\{%d}\\", i);
    if (const TextureEntry* entry = m_elements.At(i).Get()) entry->Write(tree, elementPath);
  }
  // Nothing reads the group list; it is written as it always was.
  tree.SetNumber("\\TextureData\\GroupList\\GroupCount", 1.0);
  DataArray group;
  group.SetStringAndThreeNumbers("all", 0.0, 1.0, 2.0);
  tree.SetArray("\\TextureData\\GroupList\\{0}", group);
  return true;
}
