#include "graphics/resources/model_library.h"

#include <cstdint>

#include "foundation/datatree/checked_number.h"
#include "foundation/datatree/data_format.h"
#include "foundation/datatree/data_tree.h"
#include "foundation/datatree/data_tree_reader.h"
#include "foundation/message_ring.h"
#include "foundation/path_name.h"
#include "foundation/progress_meter.h"

namespace {

constexpr int kModelVersion = 1;
constexpr const char* kListPath = "ModelData\\ModelList";
constexpr const char* kSaveListPath = "\\ModelData\\ModelList";

SharedString ElementPath(const SharedString& listPath, int index) {
  SharedString path;
  path.Format("%s\\{%d}", listPath.CStr(), index);
  return path;
}

// A stored number as an int; `missing` when absent. False for a number that
// is present but no int (NaN, out of range).
bool ReadOptionalInt(DataTreeReader& reader, const char* key, int missing, int& out) {
  double stored = 0.0;
  if (!reader.GetNumber(key, stored)) {
    out = missing;
    return true;
  }
  int32_t value = 0;
  if (!qv::DoubleToInt32(stored, value)) return false;
  out = value;
  return true;
}

}  // namespace

// ---- Model ----------------------------------------------------------------

bool Model::Load(DataTreeReader& reader, SharedString elementPath, int version) {
  switch (qv::OpenModelTable(reader, elementPath)) {
    case qv::ModelTableState::kMissing:
      return true;
    case qv::ModelTableState::kDamaged: {
      SharedString text;
      text.Format("Model data error - Couldn't open %s", elementPath.CStr());
      MessageRing::Instance().Push(text, MessageRing::kCodeMissingElement);
      return false;
    }
    case qv::ModelTableState::kTable:
      break;
  }
  if (version != kModelVersion) {
    MessageRing::Instance().Push("Level file not valid--Unsupported model version number",
                                 MessageRing::kCodeInvalidScenarioData);
    return false;
  }
  if (!reader.GetString("Name", m_name)) {
    MessageRing::Instance().Push("Model file not valid--Name not found", MessageRing::kCodeInvalidScenarioData);
    return false;
  }
  return m_mesh.Read(reader, elementPath + "\\Mesh\\", kModelVersion);
}

bool Model::Save(DataTree& tree, SharedString elementPath) {
  if (!tree.SetString(elementPath + "Name", m_name)) return false;
  return m_mesh.Write(tree, elementPath + "Mesh\\");
}

// ---- ModelData ------------------------------------------------------------

bool ModelData::Load(DataTreeReader& reader) {
  if (qv::OpenModelTable(reader, "ModelData") == qv::ModelTableState::kMissing) return true;
  if (!ReadList(reader, kListPath)) {
    MessageRing::Instance().Push("ModelList element not found under ModelData", MessageRing::kCodeMissingElement);
    return false;
  }
  return true;
}

bool ModelData::ReadList(DataTreeReader& reader, SharedString listPath) {
  if (!reader.OpenTable(listPath)) {
    SharedString text;
    text.Format("Model data error - Couldn't open %s", listPath.CStr());
    MessageRing::Instance().Push(text, MessageRing::kCodeMissingElement);
    return false;
  }
  int version = -1;
  if (!ReadOptionalInt(reader, "Version", -1, version) || version < 0) return false;
  // A missing count means no models. A count beyond what the file can hold is
  // damage: every missing element would otherwise be read as an empty model.
  int count = -1;
  if (!ReadOptionalInt(reader, "ModelCount", -1, count)) return false;
  if (count > 0 && static_cast<uint64_t>(count) > reader.Image().Size() / qv::kDataIndexedEntrySize) return false;

  ProgressMeter& progress = ProgressMeter::Instance();
  progress.Begin(count, false);
  for (int i = 0; i < count; ++i) {
    progress.Step(i);
    CountedPtr<Model> model = CountedPtr<Model>::Create();
    if (!model->Load(reader, ElementPath(listPath, i), version)) {
      progress.End(false);
      return false;
    }
    AddModel(model);
  }
  progress.End(false);
  return true;
}

bool ModelData::AddModel(CountedPtr<Model> model) {
  if (!model) return true;
  const SharedString baseName = PathName(model->GetName()).GetBaseName();
  SharedString key = baseName;
  key.ToUpper();
  const int position = Find(key);
  if (position >= 0 && position < m_elements.Count()) {
    SharedString text;
    text.Format("Duplicate Model, Overwriting: %s", baseName.CStr());
    MessageRing::Instance().Push(text, MessageRing::kCodeWarning);
    m_elements.At(position) = model;
    return true;
  }
  const int count = m_elements.Count();
  m_elements.Append(model);
  if (m_elements.Count() == count + 1) m_nameIndex.Insert(key, static_cast<uint32_t>(count));
  return true;
}

bool ModelData::Save(DataTree& tree) {
  const int count = m_elements.Count();
  // A range of one step per model; no step is taken.
  ProgressMeter::Instance().Begin(count, false);
  const SharedString list = kSaveListPath;
  tree.SetNumber(list + "\\Version", kModelVersion);
  tree.SetNumber(list + "\\ModelCount", count);
  for (int i = 0; i < count; ++i) {
    if (!m_elements.At(i)->Save(tree, ElementPath(list, i) + "\\")) return false;
  }
  return true;
}

CountedPtr<Model> ModelData::GetModel(int index) const {
  CountedPtr<Model> out;
  m_elements.GetCounted(index, out);
  return out;
}
