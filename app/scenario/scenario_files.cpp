#include "app/scenario/scenario_files.h"

#include <unistd.h>

#include <string>

#include "foundation/datatree/data_tree_reader.h"
#include "foundation/file_base.h"
#include "foundation/file_exists.h"
#include "foundation/mapped_file.h"
#include "foundation/path_name.h"
#include "graphics/camera_motion.h"
#include "platform/win32/message_box.h"

namespace {

SharedString& ApplicationPathOverride() {
  static SharedString path;
  return path;
}

// The running executable's full path (the link /proc/self/exe names it).
SharedString ExecutablePath() {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return SharedString();
    if (static_cast<size_t>(n) < buffer.size()) return SharedString(buffer.data(), static_cast<int>(n));
    if (buffer.size() >= (1u << 16)) return SharedString();
    buffer.resize(buffer.size() * 2);
  }
}

void ShowBox(const SharedString& text) { MessageBoxW(nullptr, text.WStr(), nullptr, MB_OK); }

}  // namespace

namespace qv {

void SetApplicationPathOverride(const SharedString& path) { ApplicationPathOverride() = path; }

bool SaveLevelShowingFailure(Level& level, const char* then) {
  SharedString reason;
  if (level.Save(&reason)) return true;
  // Some reasons start with a line break of their own.
  std::string text = reason.CStr();
  text.erase(0, text.find_first_not_of("\r\n"));
  if (then && then[0]) text.append("\n").append(then);
  const SharedString box(text.c_str());
  const SharedString caption(kSaveFailedCaption);
  MessageBoxW(nullptr, box.WStr(), caption.WStr(), MB_OK | MB_ICONERROR);
  return false;
}

}  // namespace qv

SharedString GetApplicationDirectory() {
  const SharedString& forced = ApplicationPathOverride();
  const SharedString path = forced.IsEmpty() ? ExecutablePath() : forced;
  if (path.IsEmpty()) return SharedString();
  return PathName(path).GetDirectory();
}

bool OpenScenarioFile(DataTreeReaderRef& out, SharedString name, bool* changed) {
  FileRef file;
  file.OpenMapped(name, 0, 0, FileRef::kAccessRead);
  if (file.GetErrorCode() != 0 || file.GetData() == nullptr) {
    if (changed && file && file->GetKind() == FileBase::kKindMapped) {
      *changed = static_cast<MappedFile*>(file.Get())->ChangedWhileRead();
    }
    return false;
  }
  out.Release();
  out = DataTreeReaderRef(new DataTreeReader(file));
  return true;
}

namespace qv {

void ScenarioFiles::ScanScenarioFiles() {
  m_nCurrentScenario = -1;
  m_Scenarios.Clear();
  if (!ListFiles(".", kScenarioFilePattern, m_Scenarios)) ChangeCurrentDirectory(GetApplicationDirectory());
}

bool ScenarioFiles::StartUp() {
  ScanScenarioFiles();
  m_nCurrentScenario = 0;
  // An entry that cannot be opened (a FIFO, say) has shown why; the program
  // starts with the next one that loads, while the listed directory is still
  // the current one (a missing file's fallbacks leave it).
  SharedString listed;
  GetCurrentDirectoryText(listed);
  for (int32_t i = 0; i < m_Scenarios.Count(); ++i) {
    if (LoadLevel(m_Scenarios.At(i).fileName)) {
      m_nCurrentScenario = i;
      break;
    }
    SharedString now;
    GetCurrentDirectoryText(now);
    if (!now.Equals(listed)) break;
  }
  return m_boScenarioLoaded;
}

bool ScenarioFiles::LoadLevel(SharedString name) {
  const SharedString directory = GetApplicationDirectory();
  if (!FileExists(name)) {
    ChangeCurrentDirectory(directory);
    if (!FileExists(name)) {
      ShowBox("FINAL FAIL");
      ChangeCurrentDirectory(directory + kScenarioFallbackDirectory);
    }
  }

  if (const CameraMotion* motion = m_host.GetCameraMotion()) {
    static_cast<CameraMotion&>(m_level.GetCinematicData()) = *motion;
  }

  DataTreeReaderRef reader;
  bool changed = false;
  if (!OpenScenarioFile(reader, name, &changed)) {
    ShowBox(SharedString("Unable to open file:") + name + (changed ? kChangedWhileReadText : " Possible Read-Only?"));
    return false;
  }
  m_level.Load(*reader, name);
  m_level.BindToScene(m_host.GetLevelScene());
  m_host.OnLevelLoaded();
  m_CurrentFileName = name;
  m_boScenarioLoaded = true;
  m_boQuitRefused = false;
  return true;
}

bool ScenarioFiles::IsUserScenarioAt(int32_t index) const {
  if (index < 0 || index >= m_Scenarios.Count()) return false;
  return m_Scenarios.At(index).fileName.Compare(kUserScenarioFileName, SharedString::kCompareNoCase) == 0;
}

bool ScenarioFiles::IsUserScenario() const { return IsUserScenarioAt(m_nCurrentScenario); }

bool ScenarioFiles::NextLevel(bool toUserScenario) {
  const int32_t count = m_Scenarios.Count();
  if (count == 0) return false;
  const bool user = IsUserScenario();
  if (toUserScenario && user) return true;
  // A failed save is shown; the switch still goes ahead.
  if (!toUserScenario && user) SaveLevel(kLeftUnsavedText);

  // Without a user scenario in the list a full round comes back to the
  // current entry, which is then loaded again.
  int32_t index = m_nCurrentScenario;
  int32_t steps = 0;
  do {
    index = (index < 0 || index + 1 >= count) ? 0 : index + 1;
    ++steps;
  } while (toUserScenario && steps < count && !IsUserScenarioAt(index));
  m_nCurrentScenario = index;
  return SwitchLevel(m_Scenarios.At(index).fileName);
}

bool ScenarioFiles::SwitchLevel(SharedString name) {
  m_host.ReleaseForSwitch();
  m_level.Clear();
  m_host.CreateSceneObjects();
  if (!LoadLevel(name)) return false;
  m_host.RestoreAfterSwitch();
  return true;
}

bool ScenarioFiles::SaveLevel(const char* then) {
  if (!SaveLevelShowingFailure(m_level, then)) return false;
  m_boQuitRefused = false;
  return true;
}

bool ScenarioFiles::SaveForQuit() {
  if (m_boQuitRefused) return true;
  if (SaveLevel(kQuitRefusedText)) return true;
  m_boQuitRefused = true;
  return false;
}

}  // namespace qv
