/*
 * Keeps effect source texts in a list keyed by upper-cased file name. Load reads the stored list
 * and then merges every .fx file found on disk. Save merges the disk files again and writes each
 * entry under a numbered element path. CompileEffect turns a name into a new compiled effect, from
 * the stored text or else from the file. Read problems go to the message ring, and compile
 * failures show a message box.
 */
#include "graphics/resources/effect_library.h"

#include <cstdint>

#include "foundation/datatree/checked_number.h"
#include "foundation/datatree/data_format.h"
#include "foundation/datatree/data_tree.h"
#include "foundation/datatree/data_tree_reader.h"
#include "foundation/file_buffer.h"
#include "foundation/find_files.h"
#include "foundation/message_ring.h"
#include "foundation/path_name.h"
#include "foundation/progress_meter.h"
#include "graphics/check_hresult.h"
#include "platform/dxut/dxut.h"
#include "platform/win32/message_box.h"

namespace {

constexpr const char* kListPath = "EffectData\\EffectList";
constexpr const char* kSaveListPath = "\\EffectData\\EffectList";
constexpr const char* kEffectPattern = "*.fx";

void PushMessage(const SharedString& text, uint32_t code) { MessageRing::Instance().Push(text, code); }

SharedString FormatText(const char* format, const SharedString& argument) {
  SharedString text;
  text.Format(format, argument.CStr());
  return text;
}

// Builds the path of one element inside a list table: index 3 under EffectData\EffectList gives
// EffectData\EffectList\{3}.
SharedString ElementPath(const SharedString& listPath, int index) {
  SharedString path;
  path.Format("%s\\{%d}", listPath.CStr(), index);
  return path;
}

// The last path component ('\' or '/' separated), as written.
SharedString FileNameOf(const SharedString& name) {
  // start tracks the character after the last separator seen. For Assets\Effects\Light.fx it ends
  // at 15 and Mid returns Light.fx; a name with no separator is returned whole.
  const char* text = name.CStr();
  int start = 0;
  for (int i = 0; text[i] != 0; ++i) {
    if (text[i] == '\\' || text[i] == '/') start = i + 1;
  }
  return start == 0 ? name : name.Mid(start, name.Length() - start);
}

void ShowError(const SharedString& text) {
  SharedString wide = text;
  MessageBoxW(nullptr, wide.WStr(), u"Error", MB_OK);
}

}  // namespace

// ---- EffectEntry ----------------------------------------------------------

void EffectEntry::Set(SharedString name, SharedString source) {
  m_name = name;
  m_source = source;
}

bool EffectEntry::Read(DataTreeReader& reader, SharedString listPath, int index, int /*version*/) {
  if (index < 0 || !reader.OpenTable(listPath)) return false;
  // A hole in the list reads as an empty entry.
  if (reader.GetIndexedType(static_cast<uint32_t>(index)) != static_cast<uint32_t>(DataValueType::Table)) {
    return true;
  }
  // The element is already known to be a table, so failing to open it means the data is damaged,
  // not merely sparse.
  if (!reader.OpenTable(ElementPath(listPath, index))) {
    PushMessage("Level file not valid--Effect information incorrect", MessageRing::kCodeInvalidScenarioData);
    return false;
  }
  SharedString name;
  if (!reader.GetString("EffectName", name)) {
    PushMessage("Missing Effect Name", MessageRing::kCodeInvalidScenarioData);
    return false;
  }
  SharedString source;
  if (!reader.GetString("EffectSource", source)) {
    PushMessage("Missing Effect Source", MessageRing::kCodeInvalidScenarioData);
    return false;
  }
  Set(name, source);
  return true;
}

bool EffectEntry::Write(DataTree& tree, SharedString elementPath) {
  tree.SetString(elementPath + "EffectName", m_name);
  tree.SetString(elementPath + "EffectSource", m_source);
  return true;
}

// ---- EffectData -----------------------------------------------------------

SharedString EffectData::KeyOf(const SharedString& name) {
  SharedString key = FileNameOf(name);
  key.ToUpper();
  return key;
}

bool EffectData::Load(DataTreeReader& reader) {
  // Every exit runs LoadEffectFiles, so effects on disk are available even when the stored section
  // is missing or damaged; only the return value reports the section's state.
  if (!reader.OpenTable("EffectData")) {
    PushMessage("EffectData element not found in file", MessageRing::kCodeMissingElement);
    LoadEffectFiles();
    return false;
  }
  if (!ReadList(reader, kListPath)) {
    PushMessage("EffectList element not found under EffectData", MessageRing::kCodeMissingElement);
    LoadEffectFiles();
    return false;
  }
  LoadEffectFiles();
  return true;
}

bool EffectData::ReadList(DataTreeReader& reader, SharedString listPath) {
  if (!reader.OpenTable(listPath)) return false;
  int version = 0;
  // A list without a version reads as version 0, the only version Save writes.
  if (!reader.GetInt("Version", version)) version = 0;

  // A missing count means no elements; a count that is not an int, or more
  // elements than the file has room for, marks the list as damaged (every
  // missing element would otherwise become an entry of its own).
  int count = 0;
  double stored = 0.0;
  if (reader.GetNumber("EffectCount", stored)) {
    int32_t value = 0;
    if (!qv::DoubleToInt32(stored, value)) return false;
    count = value;
  }
  // A count above the image size divided by the entry size is refused before any entry is made, so
  // a huge stored count cannot start a huge loop.
  if (count > 0 && static_cast<uint64_t>(count) > reader.Image().Size() / qv::kDataIndexedEntrySize) return false;

  ProgressMeter& progress = ProgressMeter::Instance();
  progress.Begin(count, false);
  for (int i = 0; i < count; ++i) {
    progress.Step(i);
    CountedPtr<EffectEntry> entry = CountedPtr<EffectEntry>::Create();
    if (!entry->Read(reader, listPath, i, version)) {
      progress.End(false);
      return false;
    }
    // Duplicate names stay in the list here; look-ups reach the first.
    const int position = m_elements.Count();
    m_elements.Append(entry);
    // Append is checked by the count growing by exactly one, so the name index only records
    // positions that really hold the entry.
    if (m_elements.Count() != position + 1) {
      progress.End(false);
      return false;
    }
    m_nameIndex.Insert(KeyOf(entry->GetName()), static_cast<uint32_t>(position));
  }
  progress.End(false);
  return true;
}

void EffectData::LoadEffectFiles() {
  ChunkedArray<SharedString> paths;
  // Searches recursively from the working directory; if the search itself fails, nothing is added.
  if (!FindFiles(".", kEffectPattern, paths, true)) return;
  for (int i = 0; i < paths.Count(); ++i) {
    const SharedString& path = paths.At(i);
    FileBuffer file;
    // An unreadable file is reported and skipped, and the remaining files are still taken in.
    if (!file.Load(path.CStr())) {
      PushMessage(FormatText("Couldn't load Effect File %s", path), MessageRing::kCodeMissingElement);
      continue;
    }
    CountedPtr<EffectEntry> entry = CountedPtr<EffectEntry>::Create();
    // The entry's name is the path that was found, so its key is the upper-cased file name and
    // matches a stored entry from any directory.
    entry->Set(path, SharedString(file.Text()));
    AddEffect(entry);
  }
}

void EffectData::AddEffect(CountedPtr<EffectEntry> entry) {
  if (!entry) return;
  const SharedString key = KeyOf(entry->GetName());
  const int position = Find(key);
  // Replacing in place keeps the existing position, so the name index needs no update; a stored
  // entry is overwritten by the disk file with the same file name.
  if (position >= 0 && position < m_elements.Count()) {
    PushMessage(FormatText("Duplicate, Overwriting: %s", FileNameOf(entry->GetName())), MessageRing::kCodeWarning);
    m_elements.At(position) = entry;
    return;
  }
  const int count = m_elements.Count();
  m_elements.Append(entry);
  if (m_elements.Count() == count + 1) m_nameIndex.Insert(key, static_cast<uint32_t>(count));
}

bool EffectData::Save(DataTree& tree) {
  ProgressMeter& progress = ProgressMeter::Instance();
  progress.Begin(m_elements.Count(), false);
  // Merging first means the written list holds every current disk file with its current text, in
  // place of stored text with the same file name.
  LoadEffectFiles();
  const SharedString list = kSaveListPath;
  tree.SetNumber(list + "\\Version", 0.0);
  tree.SetNumber(list + "\\EffectCount", m_elements.Count());
  for (int i = 0; i < m_elements.Count(); ++i) {
    // Each element path gets a trailing separator because Write appends the field names directly,
    // giving \EffectData\EffectList\{0}\EffectName.
    m_elements.At(i)->Write(tree, ElementPath(list, i) + "\\");
  }
  progress.End(false);
  return true;
}

bool EffectData::FindEffect(SharedString name, CountedPtr<EffectEntry>& out) const {
  const int position = Find(KeyOf(name));
  if (position >= 0 && position < m_elements.Count()) {
    out = m_elements.At(position);
    return true;
  }
  out = nullptr;
  return false;
}

bool EffectData::CreateEffect(qv::GraphicsHost* /*application*/, SharedString name, ID3DXEffect** effect) {
  // Any effect already held through the pointer is released first, so a caller can pass its
  // current effect in order to rebuild it.
  if (!effect) return false;
  if (*effect) {
    (*effect)->Release();
    *effect = nullptr;
  }
  return CompileEffect(DXUTGetD3DDevice(), name, effect);
}

bool EffectData::CompileEffect(IDirect3DDevice9* device, SharedString name, ID3DXEffect** effect) {
  if (!effect) return false;
  LPD3DXBUFFER errors = nullptr;
  HRESULT result = D3D_OK;
  CountedPtr<EffectEntry> entry;
  // A library entry wins over the file system; only names the library lacks are compiled from a
  // file, and that file must be found under the current directory.
  if (FindEffect(name, entry)) {
    const SharedString& source = entry->GetSource();
    result = D3DXCreateEffect(device, source.CStr(), static_cast<UINT>(source.Length()), nullptr, nullptr, 0,
                              nullptr, effect, &errors);
  } else {
    PathName path(name);
    if (!path.RelocateUnderCurrentDirectory()) {
      ShowError(FormatText("Couldn't find Effect file: %s", name));
      return false;
    }
    SharedString fullPath = path.ToString();
    result = D3DXCreateEffectFromFileW(device, fullPath.WStr(), nullptr, nullptr, 0, nullptr, effect, &errors);
  }

  SharedString compilerText;
  // Compiler messages are copied up to the first NUL or the buffer's size, whichever comes first,
  // and the buffer is released after both success and failure.
  if (errors) {
    const char* text = static_cast<const char*>(errors->GetBufferPointer());
    const DWORD size = errors->GetBufferSize();
    // The buffer is meant to end in a NUL; never read past it when it does not.
    DWORD length = 0;
    while (text && length < size && text[length] != 0) ++length;
    if (length > 0) compilerText = SharedString(text, static_cast<int>(length));
    errors->Release();
  }

  // CheckHResult is true for a failed result here; any effect the call still produced is released,
  // so the caller sees null.
  if (CheckHResult(result)) {
    if (*effect) {
      (*effect)->Release();
      *effect = nullptr;
    }
    if (compilerText.IsEmpty()) {
      ShowError(FormatText("Error reading or processing effect file: %s", name));
    } else {
      ShowError(compilerText + " in file " + name);
    }
    return false;
  }
  return true;
}
