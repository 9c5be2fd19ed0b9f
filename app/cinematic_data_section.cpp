// The "CinematicData" section of scenario files: recorded commands, camera
// keys, caption texts and the scenario interval.
#include <cmath>
#include <cstdint>

#include "app/cinematic_data.h"
#include "foundation/datatree/checked_number.h"
#include "foundation/datatree/data_format.h"
#include "foundation/datatree/data_tree.h"
#include "foundation/datatree/data_tree_reader.h"
#include "foundation/message_ring.h"
#include "pathfinding/simulation/command.h"
#include "pathfinding/simulation/record_values.h"
#include "pathfinding/simulation/simulation_manager.h"

namespace {

// The Version written at the head of each list; Read passes the command list's version to
// Command::Load and reads each camera key's Speed only from version 1 on.
constexpr double kListVersion = 2.0;

const char* const kSection = "\\CinematicData";
const char* const kCommandList = "\\CinematicData\\CommandList";
const char* const kCameraList = "\\CinematicData\\CameraList";
const char* const kDemoTextList = "\\CinematicData\\DemoTextList";
const char* const kScenarioList = "\\CinematicData\\ScenarioList";

const char* const kSectionMissing = "CinematicData element not found in file";
const char* const kCommandsInvalid = "Level file not valid--Command information incorrect";
const char* const kCinematicInvalid = "Level file not valid--Cinematic information incorrect";

// "<list>\<key>".
SharedString ListKey(const char* list, const char* key) {
  // Example: ListKey(kCameraList, "CameraCount") gives "\CinematicData\CameraList\CameraCount".
  SharedString path;
  path.Format("%s\\%s", list, key);
  return path;
}

// "<list>\{i}" (the entry's table), and with a key below it.
SharedString EntryPath(const char* list, int32_t i) {
  // Example: EntryKey(kCameraList, 3, "X") gives "\CinematicData\CameraList\{3}\X"; EntryPath
  // gives the same without the final key.
  SharedString path;
  path.Format("%s\\{%d}", list, static_cast<int>(i));
  return path;
}

SharedString EntryKey(const char* list, int32_t i, const char* key) {
  SharedString path;
  path.Format("%s\\{%d}\\%s", list, static_cast<int>(i), key);
  return path;
}

// Every entry of a list needs at least its indexed entry and its table
// record in the file, so no file holds more entries than this.
int64_t MaxEntriesInImage(const DataTreeReader& reader) {
  // Integer division rounds down, so this is an upper bound used only to refuse counts; it lets
  // Reserve be called with a count the file could really hold.
  return static_cast<int64_t>(reader.Image().Size()) / (qv::kDataIndexedEntrySize + qv::kDataTableRecordSize);
}

enum class CountResult { kOk, kMissing, kInvalid };

// A list's count: missing, or refused when negative, not a whole number's
// worth of i32, or more than the file can hold.
CountResult ReadCount(DataTreeReader& reader, const char* list, const char* key, int32_t& count) {
  double value = 0.0;
  if (!reader.GetNumber(ListKey(list, key), value)) return CountResult::kMissing;
  int32_t n = 0;
  // On refusal count is left untouched, and the caller returns before anything of that list is
  // changed.
  if (!qv::DoubleToInt32(value, n) || n < 0 || n > MaxEntriesInImage(reader)) return CountResult::kInvalid;
  count = n;
  return CountResult::kOk;
}

// A float a key can hold; false (value unchanged) when missing or unusable.
bool ReadFloat(DataTreeReader& reader, const SharedString& path, float& value) {
  double number = 0.0;
  return reader.GetNumber(path, number) && qv::StoredNumberToFloat(number, value);
}

// A time in seconds; false when missing or not finite.
bool ReadSeconds(DataTreeReader& reader, const SharedString& path, double& value) {
  double number = 0.0;
  // Non-finite times are refused here so they never reach the caption timing.
  if (!reader.GetNumber(path, number) || !std::isfinite(number)) return false;
  value = number;
  return true;
}

// Uses the invalid-scenario-data code, which the header gives as 5001.
void PushInvalid(const char* text) { MessageRing::Instance().Push(text, MessageRing::kCodeInvalidScenarioData); }

}  // namespace

// Writes the lists in a fixed order (commands, camera, texts, interval); on a failure it stops,
// and whatever was already set stays in the tree.
bool CinematicData::Write(DataTree& tree, SimulationManager& simulation) const {
  (void)simulation;  // command records name their objects by id

  if (!tree.SetNumber(ListKey(kCommandList, "Version"), kListVersion) ||
      !tree.SetNumber(ListKey(kCommandList, "CommandCount"), m_Commands.Count())) {
    return false;
  }
  for (int32_t i = 0; i < m_Commands.Count(); ++i) {
    // The entry path plus a trailing backslash is the prefix under which the command stores its
    // own keys, for example "\CinematicData\CommandList\{0}\".
    if (!m_Commands[i]->Save(tree, EntryPath(kCommandList, i) + "\\")) return false;
  }

  const CameraKeyList& keys = m_Path.m_Keys;
  if (!tree.SetNumber(ListKey(kCameraList, "Version"), kListVersion) ||
      !tree.SetNumber(ListKey(kCameraList, "CameraCount"), keys.Count()) ||
      !tree.SetNumber(ListKey(kCameraList, "CameraSpeed"), m_Path.m_fCameraSpeed)) {
    return false;
  }
  for (int32_t i = 0; i < keys.Count(); ++i) {
    const CameraMotion& key = keys[i];
    // lastX and lastZ are not stored; Read rebuilds them from X and Z.
    if (!tree.SetNumber(EntryKey(kCameraList, i, "X"), key.X.value) ||
        !tree.SetNumber(EntryKey(kCameraList, i, "Y"), key.Y.value) ||
        !tree.SetNumber(EntryKey(kCameraList, i, "Z"), key.Z.value) ||
        !tree.SetNumber(EntryKey(kCameraList, i, "RotateY"), key.RotateY.value) ||
        !tree.SetNumber(EntryKey(kCameraList, i, "Tilt"), key.Tilt.value) ||
        !tree.SetNumber(EntryKey(kCameraList, i, "Speed"), key.Speed)) {
      return false;
    }
  }

  if (!tree.SetNumber(ListKey(kDemoTextList, "Version"), kListVersion) ||
      !tree.SetNumber(ListKey(kDemoTextList, "DemoTextCount"), m_DemoTexts.Count())) {
    return false;
  }
  for (int32_t i = 0; i < m_DemoTexts.Count(); ++i) {
    const DemoText& text = m_DemoTexts[i];
    if (!tree.SetString(EntryKey(kDemoTextList, i, "Text"), text.Text) ||
        !tree.SetNumber(EntryKey(kDemoTextList, i, "TimeDisplay"), text.TimeDisplay) ||
        !tree.SetNumber(EntryKey(kDemoTextList, i, "TimeBlank"), text.TimeBlank)) {
      return false;
    }
  }

  // The result of this last write is the result of the whole write.
  return tree.SetNumber(ListKey(kScenarioList, "ScenarioInterval"), m_fScenarioInterval);
}

bool CinematicData::Read(DataTreeReader& reader, SimulationManager& simulation) {
  // Cleared by a missing value; while cleared no further key or text is
  // added, but reading goes on.
  bool ok = true;
  // Scratch value shared by the Version reads below.
  double value = 0.0;

  // Without the section nothing is changed and a missing-element message is pushed.
  if (!reader.OpenTable(kSection)) {
    MessageRing::Instance().Push(kSectionMissing, MessageRing::kCodeMissingElement);
    return false;
  }

  // Recorded commands.
  if (!reader.OpenTable(kCommandList)) {
    // A missing command list pushes no message; it clears ok, so no camera key is added later.
    ok = false;
  } else {
    int32_t version = 0;
    // A missing Version leaves version 0, the oldest format.
    if (reader.GetNumber(ListKey(kCommandList, "Version"), value)) qv::DoubleToInt32(value, version);
    int32_t count = 0;
    // A missing count returns without a message; a refused count pushes one.
    switch (ReadCount(reader, kCommandList, "CommandCount", count)) {
      case CountResult::kMissing:
        return false;
      case CountResult::kInvalid:
        PushInvalid(kCommandsInvalid);
        return false;
      case CountResult::kOk:
        break;
    }
    // Unlike keys and texts, commands replace those held, and only after the count is accepted.
    // Reserve's result is not checked, because Append grows the list again when it has to.
    m_Commands.Clear();
    m_Commands.Reserve(count);
    for (int32_t i = 0; i < count; ++i) {
      // A missing entry table aborts the whole read; commands loaded before it stay in the list.
      if (!reader.OpenTable(EntryPath(kCommandList, i))) {
        PushInvalid(kCommandsInvalid);
        return false;
      }
      CountedPtr<Command> command = CountedPtr<Command>::Create();
      // A command that fails to load is dropped and clears ok, but the remaining entries are still
      // read.
      if (command->Load(reader, version, simulation)) {
        m_Commands.Append(command.Get());
      } else {
        ok = false;
      }
    }
  }

  // Camera keys, appended to those held.
  if (!reader.OpenTable(kCameraList)) {
    ok = false;
  } else {
    // A missing Version counts as the current format, so each key's Speed is read.
    int32_t version = 2;  // files without a version are current
    if (reader.GetNumber(ListKey(kCameraList, "Version"), value)) qv::DoubleToInt32(value, version);
    int32_t count = 0;
    switch (ReadCount(reader, kCameraList, "CameraCount", count)) {
      case CountResult::kMissing:
        return false;
      case CountResult::kInvalid:
        PushInvalid(kCinematicInvalid);
        return false;
      case CountResult::kOk:
        break;
    }
    // A missing or unusable CameraSpeed keeps the speed held and does not clear ok.
    ReadFloat(reader, ListKey(kCameraList, "CameraSpeed"), m_Path.m_fCameraSpeed);
    // Room is reserved only when keys will be kept; once ok is false none are added.
    if (ok) m_Path.m_Keys.Reserve(m_Path.m_Keys.Count() + count);
    for (int32_t i = 0; i < count; ++i) {
      if (!reader.OpenTable(EntryPath(kCameraList, i))) {
        PushInvalid(kCinematicInvalid);
        return false;
      }
      // Starts from the camera-motion base, so every value the file does not hold comes from that
      // template.
      CameraMotion key(*this);
      if (!ReadFloat(reader, EntryKey(kCameraList, i, "X"), key.X.value)) ok = false;
      if (!ReadFloat(reader, EntryKey(kCameraList, i, "Z"), key.Z.value)) ok = false;
      if (!ReadFloat(reader, EntryKey(kCameraList, i, "Y"), key.Y.value)) ok = false;
      if (!ReadFloat(reader, EntryKey(kCameraList, i, "RotateY"), key.RotateY.value)) ok = false;
      if (!ReadFloat(reader, EntryKey(kCameraList, i, "Tilt"), key.Tilt.value)) ok = false;
      // Version 0 files have no per-key speed; every key gets kOldKeySpeed (10).
      if (version >= 1) {
        if (!ReadFloat(reader, EntryKey(kCameraList, i, "Speed"), key.Speed)) ok = false;
      } else {
        key.Speed = kOldKeySpeed;
      }
      // The last position is set to the key's own position instead of being kept from the
      // template.
      key.lastX = key.X.value;
      key.lastZ = key.Z.value;
      // Appends. After any earlier failure, including a failed command load, each later key is
      // still read and checked but dropped.
      if (ok) m_Path.m_Keys.Insert(m_Path.m_Keys.Count(), key);
    }
  }

  // Caption texts, appended to those held. Older files have none, and then
  // the section counts as read.
  if (!reader.OpenTable(kDemoTextList)) {
    ok = true;
  } else {
    int32_t count = 0;
    switch (ReadCount(reader, kDemoTextList, "DemoTextCount", count)) {
      case CountResult::kMissing:
        return false;
      case CountResult::kInvalid:
        PushInvalid(kCinematicInvalid);
        return false;
      case CountResult::kOk:
        break;
    }
    // As with keys, room is reserved only while texts can still be kept.
    if (ok) m_DemoTexts.Reserve(m_DemoTexts.Count() + count);
    for (int32_t i = 0; i < count; ++i) {
      if (!reader.OpenTable(EntryPath(kDemoTextList, i))) {
        PushInvalid(kCinematicInvalid);
        return false;
      }
      DemoText text;
      if (!reader.GetString(EntryKey(kDemoTextList, i, "Text"), text.Text)) ok = false;
      if (!ReadSeconds(reader, EntryKey(kDemoTextList, i, "TimeDisplay"), text.TimeDisplay)) ok = false;
      const bool haveBlank = ReadSeconds(reader, EntryKey(kDemoTextList, i, "TimeBlank"), text.TimeBlank);
      if (!haveBlank) ok = false;
      // A text is kept only when all three values were read and nothing failed before it.
      if (haveBlank && ok) m_DemoTexts.Append(text);
    }
  }

  // The scenario interval; older files have none.
  if (reader.OpenTable(kScenarioList)) {
    // A missing or unusable value keeps the interval held (Clear does not reset it) and clears ok;
    // without the table the interval is left as it is.
    if (!ReadFloat(reader, ListKey(kScenarioList, "ScenarioInterval"), m_fScenarioInterval)) ok = false;
  }
  return ok;
}
