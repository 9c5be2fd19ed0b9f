#include "app/scenario/level.h"

#include <cerrno>
#include <cstdio>
#include <iterator>
#include <string>
#include <utility>

#include "foundation/byte_cursor.h"
#include "foundation/datatree/byte_view.h"
#include "foundation/datatree/data_tree.h"
#include "foundation/datatree/data_tree_reader.h"
#include "foundation/file_base.h"
#include "foundation/message_ring.h"
#include "foundation/progress_meter.h"
#include "foundation/system_error_text.h"
#include "platform/win32/file_io.h"
#include "platform/win32/path_case.h"

namespace {

// Temporary save files are numbered QVL1.TMP to QVLFFFF.TMP, as Windows numbers them.
constexpr uint32_t kMaxTempNumber = 0xFFFF;

// The smallest stored tree-state entry: id, length byte, terminator byte.
constexpr uint64_t kMinTreeStateEntryBytes = 4 + 1 + 1;

}  // namespace

Level::Level() = default;

// Members go in reverse order: file name, grid, simulation, cinematic data,
// models, textures, effects, BookMark, HierList.
Level::~Level() = default;

bool Level::Load(DataTreeReader& reader, SharedString name) {
  m_FileName = name;
  return LoadSections(reader);
}

bool Level::LoadSections(DataTreeReader& reader) {
  ProgressMeter& progress = ProgressMeter::Instance();
  progress.Begin(4, false);
  if (m_TextureData.Load(reader)) progress.Step(1);
  if (m_ModelData.Load(reader)) progress.Step(2);
  if (m_EffectData.Load(reader)) progress.Step(3);
  progress.Step(4);
  // A section that fails has left its messages in the ring; the others still
  // load. The cinematic data comes after the simulation whose objects its
  // recorded commands name.
  m_GridData.Read(reader);
  m_SimulationManager.Load(reader);
  m_CinematicData.Read(reader, m_SimulationManager);
  ReadTreeStateBlob(reader, m_HierList, qv::kHierListPath);
  ReadTreeStateBlob(reader, m_BookMark, qv::kBookMarkPath);
  progress.End(false);
  return true;
}

bool Level::SaveSections(DataTree& tree) {
  ProgressMeter& progress = ProgressMeter::Instance();
  progress.Begin(4, false);
  progress.Step(1);
  if (m_TextureData.Save(tree)) progress.Step(1);
  if (m_EffectData.Save(tree)) progress.Step(2);
  if (m_ModelData.Save(tree)) progress.Step(3);
  if (m_GridData.Write(tree)) progress.Step(4);
  m_CinematicData.Write(tree, m_SimulationManager);
  m_SimulationManager.Save(tree);
  progress.End(false);
  return true;
}

bool Level::Save(SharedString* failure) {
  const SharedString target = m_FileName;
  SharedString message;

  // A link is saved through: the file it finally names is replaced, beside
  // itself, and the link stays.
  std::string finalTarget;
  if (!qv::FollowLinks(target.CStr(), &finalTarget)) {
    qv::SetLastErrorFromErrno(errno);
    message = SharedString("Unable to follow link:") + target + "\n" + qv::SystemErrorText(GetLastError());
  }

  // A new temporary file beside the target (same directory, so the rename
  // cannot cross file systems), made exclusively: an entry of any kind at a
  // name, a link above all, is never opened and moves on to the next number.
  const size_t slash = finalTarget.find_last_of('/');
  const std::string directory = slash == std::string::npos ? std::string() : finalTarget.substr(0, slash + 1);
  SharedString tempName;
  FileRef file;
  for (uint32_t number = 1; message.IsEmpty() && number <= kMaxTempNumber; ++number) {
    char name[16];
    std::snprintf(name, sizeof name, "QVL%X.TMP", static_cast<unsigned>(number));
    const std::string path = directory + name;
    tempName = SharedString(path.c_str());
    if (file.CreateNew(tempName, 0, FileRef::kAccessReadWrite, FileRef::kShareNone, 4096)) break;
    if (file.GetErrorCode() != FileRef::kErrorNameTaken) break;
    // What a save killed half way left behind is taken back.
    if (qv::RemoveLeftoverFile(path.c_str()) &&
        file.CreateNew(tempName, 0, FileRef::kAccessReadWrite, FileRef::kShareNone, 4096)) {
      break;
    }
    if (file.GetErrorCode() != FileRef::kErrorNameTaken) break;
  }
  if (!message.IsEmpty()) {
    // Nothing was made.
  } else if (!file || file->GetKind() != FileBase::kKindBuffered) {
    message = (file && file.GetErrorCode() == FileRef::kErrorNameTaken ? SharedString("Unable to create temp name:")
                                                                       : SharedString("Unable to create temp file:")) +
              target;
    file.Release();
  } else {
    // The replacement is readable by no one the old file kept out, from its
    // first byte on.
    const SharedString finalName(finalTarget.c_str());
    if (!qv::KeepFileIdentity(finalName.CStr(), tempName.CStr())) {
      message = SharedString("Unable to write file:") + target;
    }
    if (message.IsEmpty()) {
      DataTree tree;
      SaveSections(tree);
      // Every byte must be on the disk before the temporary file may replace the target.
      if (!tree.Save(file) || !file.Flush() || file.GetErrorCode() != 0) {
        message = SharedString("Unable to write file:") + target;
      }
    }
    file.Release();
    // The target is replaced in one rename, never deleted first: a failed
    // rename leaves the old file whole. A save reported done is on the disk.
    if (message.IsEmpty() && !MoveFileExW(tempName.WStr(), finalName.WStr(),
                                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      message = SharedString("\nUnable to rename tempfile to: ") + target;
    }
    // Only the file this save created is removed.
    if (!message.IsEmpty()) DeleteFileW(tempName.WStr());
  }

  if (message.IsEmpty()) return true;
  MessageRing::Instance().Push(message, MessageRing::kCodeMissingElement);
  if (failure) *failure = message;
  return false;
}

void Level::Clear() {
  m_EffectData.Clear();
  m_TextureData.Clear();
  m_ModelData.Clear();
  m_CinematicData.Clear();
  m_SimulationManager.Reset();
  m_GridData.Clear();
}

void Level::UpdateRoughFlags(qv::LevelScene* scene) {
  // Library indices of the smooth textures the library has; names it lacks
  // match no cell.
  int32_t smooth[std::size(qv::SmoothTerrainTextureNames)];
  int smoothCount = 0;
  for (const char* name : qv::SmoothTerrainTextureNames) {
    uint32_t index = 0;
    if (m_TextureData.NameIndex().FindUpperCase(name, index)) smooth[smoothCount++] = static_cast<int32_t>(index);
  }

  if (!m_GridData.HasCells()) m_GridData.AllocateCells();
  if (m_GridData.HasCells()) {
    uint32_t* cells = m_GridData.Cells();
    const int64_t count = m_GridData.CellCount();
    for (int64_t i = 0; i < count; ++i) {
      const int32_t texture = static_cast<int32_t>((cells[i] & qv::kCellTextureMask) >> qv::kCellTextureShift);
      bool rough = true;
      for (int k = 0; k < smoothCount; ++k) {
        if (smooth[k] == texture) {
          rough = false;
          break;
        }
      }
      cells[i] = rough ? cells[i] | qv::kRoughTerrainBit : cells[i] & ~qv::kRoughTerrainBit;
    }
  }
  if (scene) scene->SetTerrainGrid(m_GridData);
}

void Level::BindToScene(qv::LevelScene* scene) {
  if (!scene) return;
  scene->SetLevel(this);
  UpdateRoughFlags(scene);
  for (int i = 0; i < m_ModelData.Count(); ++i) scene->AddModel(m_ModelData.GetModel(i));
}

void Level::CopyGridFromScene(qv::LevelScene* scene) {
  if (scene) scene->CopyTerrainGridTo(m_GridData);
}

bool Level::ReadTreeStateBlob(DataTreeReader& reader, TreeStateList& list, const SharedString& path) {
  const void* data = nullptr;
  uint32_t size = 0;
  if (!reader.GetBlob(path, data, size)) return false;
  if (!ReadTreeStateList(data, size, list)) {
    MessageRing::Instance().Push(SharedString("Level file not valid--UI tree state incorrect: ") + path,
                                 MessageRing::kCodeInvalidScenarioData);
    return false;
  }
  return true;
}

bool Level::ReadTreeStateList(const void* blob, uint32_t size, TreeStateList& list) {
  if (blob == nullptr || size < 4) return false;
  const uint8_t* bytes = static_cast<const uint8_t*>(blob);
  const int32_t count = static_cast<int32_t>(qv::LoadU32LE(bytes));
  if (count <= 0) {
    list.Clear();
    return true;
  }
  // The count is outside input: it must fit the blob before anything is
  // sized by it.
  if (static_cast<uint64_t>(count) * kMinTreeStateEntryBytes > size - 4u) return false;

  TreeStateList read(32);
  read.Grow(count);
  if (!read.IsOk()) return false;
  ByteCursor cursor(bytes + 4, size - 4);
  for (int32_t i = 0; i < count; ++i) {
    TreeStateEntry entry;
    if (cursor.Remaining() < 4) return false;
    entry.id = static_cast<int32_t>(qv::LoadU32LE(cursor.Position()));
    cursor.Reset(cursor.Position() + 4, cursor.Remaining() - 4);
    if (!cursor.ReadCountedString(entry.text)) return false;
    read.Append(entry);
  }
  if (!read.IsOk() || read.Count() != count) return false;
  list = std::move(read);
  return true;
}
