#include "app/scenario/level.h"

#include <cstring>
#include <iterator>
#include <utility>

#include "foundation/byte_cursor.h"
#include "foundation/datatree/byte_view.h"
#include "foundation/datatree/data_tree.h"
#include "foundation/datatree/data_tree_reader.h"
#include "foundation/file_base.h"
#include "foundation/file_replacement.h"
#include "foundation/message_ring.h"
#include "foundation/progress_meter.h"
#include "graphics/terrain_blend_coding.h"
#include "platform/win32/win32_error.h"

namespace {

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
  MessageRing& ring = MessageRing::Instance();
  m_LoadLosses.Clear();
  // A section that could not be read whole loses what it left out, and its
  // messages say what; one that says nothing about it gets a message of its
  // own. Messages of a section that read whole (an image file missing from
  // the folder, say) lose nothing of the file.
  const auto section = [&](const char* what, auto&& read) {
    const uint64_t before = ring.PushCount();
    if (read()) return true;
    if (ring.PushCount() == before) {
      ring.Push(SharedString(what) + " could not be read whole", MessageRing::kCodeInvalidScenarioData);
    }
    const int count = m_LoadLosses.Count();
    ring.AppendSince(before, m_LoadLosses);
    if (m_LoadLosses.Count() == count) m_LoadLosses.Append(SharedString(what) + " could not be read whole");
    return false;
  };
  progress.Begin(4, false);
  if (section("TextureData", [&] { return m_TextureData.Load(reader); })) progress.Step(1);
  if (section("ModelData", [&] { return m_ModelData.Load(reader); })) progress.Step(2);
  if (section("EffectData", [&] { return m_EffectData.Load(reader); })) progress.Step(3);
  progress.Step(4);
  // A section that fails has left its messages in the ring; the others still
  // load. The cinematic data comes after the simulation whose objects its
  // recorded commands name.
  section("GridData", [&] { return m_GridData.Read(reader); });
  section("ObjectList", [&] { return m_SimulationManager.Load(reader); });
  section("CinematicData", [&] { return m_CinematicData.Read(reader, m_SimulationManager); });
  // Nothing writes the tree state, so only a damaged one counts, not a missing one.
  // Plain names, not structured bindings: clang 14 lets no lambda capture those.
  for (const auto& entry : {std::pair{&m_HierList, qv::kHierListPath}, std::pair{&m_BookMark, qv::kBookMarkPath}}) {
    TreeStateList* const list = entry.first;
    const char* const path = entry.second;
    const void* blob = nullptr;
    uint32_t size = 0;
    const bool present = reader.GetBlob(path, blob, size);
    section("UI tree state", [&] { return ReadTreeStateBlob(reader, *list, path) || !present; });
  }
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
  // The system's own words for why, on a line of their own.
  const auto because = [](const SharedString& reason) {
    return reason.IsEmpty() ? SharedString() : SharedString("\n") + reason;
  };

  // What may be replaced, and how, is the file layer's: links are followed
  // to the file they name, only a regular file is replaced, and the locked
  // temporary file beside it gets the replaced file's identity.
  qv::FileReplacement replacement;
  FileRef file;
  if (!replacement.Prepare(target) && replacement.FailedStep() != qv::FileReplacement::Step::kTempFile) {
    message = replacement.FailedStep() == qv::FileReplacement::Step::kNotAFile
                  ? SharedString("Unable to save to:") + target + "\n" + replacement.Reason()
                  : SharedString("Unable to follow link:") + target + "\n" + replacement.Reason();
  } else if (replacement.FailedStep() == qv::FileReplacement::Step::kTempFile ||
             !replacement.CreateTemporary(file, 4096)) {
    message = (replacement.FailedStep() == qv::FileReplacement::Step::kTempName
                   ? SharedString("Unable to create temp name:")
                   : SharedString("Unable to create temp file:")) +
              target + because(replacement.SystemReason());
  } else {
    DataTree tree;
    SaveSections(tree);
    // Every byte must be on the disk before the temporary file may replace the target.
    const bool written = tree.Save(file) && file.Flush() && file.GetErrorCode() == 0;
    const uint32_t writeError = file.GetErrorCode();
    file.Release();
    if (!written) {
      const int error = qv::ErrnoFromWin32(writeError);
      message = SharedString("Unable to write file:") + target +
                because(error != 0 ? SharedString(std::strerror(error)) : SharedString());
      replacement.Abandon();
    } else if (!replacement.Commit()) {
      // A change found or another program's lock is told as such: no rename was tried.
      const qv::FileReplacement::Step step = replacement.FailedStep();
      message = step == qv::FileReplacement::Step::kChanged || step == qv::FileReplacement::Step::kInUse
                    ? SharedString("Unable to save to:") + target + "\n" + replacement.Reason()
                    : SharedString("\nUnable to rename tempfile to: ") + target + because(replacement.SystemReason());
    } else if (replacement.SyncFailed()) {
      // The rename is done: the save happened, it may only not be on the disk yet.
      MessageRing::Instance().Push(SharedString("Saved, but the folder could not be synced to the disk:") + target +
                                       "\n" + replacement.SyncReason(),
                                   MessageRing::kCodeWarning);
    }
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
  if (!scene) return;
  // The terrain codes its blend into the cells it draws, by the textures and these flags.
  // Coded here, before the terrain and the simulation take their copies, the three hold the
  // same words, the terrain's coding changes nothing, and an undo of these words gives the
  // map back as it was.
  qv::ComputeBlendCodes(m_GridData);
  scene->SetTerrainGrid(m_GridData);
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
