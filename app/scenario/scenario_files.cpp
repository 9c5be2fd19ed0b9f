#include "app/scenario/scenario_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/datatree/data_format.h"
#include "foundation/datatree/data_tree_reader.h"
#include "foundation/file_base.h"
#include "foundation/file_exists.h"
#include "foundation/mapped_file.h"
#include "foundation/message_ring.h"
#include "foundation/path_name.h"
#include "graphics/camera_motion.h"
#include "foundation/system_error_text.h"
#include "graphics/resources/grid_data.h"
#include "platform/dxut/dxut.h"
#include "platform/win32/message_box.h"
#include "platform/win32/path_case.h"
#include "platform/win32/win32_error.h"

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

void ShowBox(const SharedString& text, const char* caption) {
  const SharedString title(caption);
  MessageBoxW(nullptr, text.WStr(), title.WStr(), MB_OK | MB_ICONWARNING);
}

// Messages for a box, each on a line of its own after a line break; only the
// first few of a long list, and how many more there were.
std::string Lines(const ChunkedArray<SharedString>& messages) {
  std::string lines;
  const int shown = messages.Count() < qv::kMaxBoxMessages ? messages.Count() : qv::kMaxBoxMessages;
  for (int i = 0; i < shown; ++i) lines.append("\n").append(messages.At(i).CStr());
  if (messages.Count() > shown) lines.append("\n(and ").append(std::to_string(messages.Count() - shown)).append(" more)");
  return lines;
}

// The messages pushed since `mark` (warnings left out), as box lines.
std::string MessagesSince(uint64_t mark) {
  ChunkedArray<SharedString> messages(32);
  MessageRing::Instance().AppendSince(mark, messages);
  return Lines(messages);
}

// Why a whole file that opened cannot be a scenario, or null: it must be a
// whole tagged data file (its header, and its root table at its end) with a
// grid that can be read; the grid's reader says what is wrong with one.
const char* WhyNoScenario(DataTreeReader& reader) {
  const uint8_t* header = reader.Image().At(0, qv::kDataHeaderSize);
  if (header == nullptr || std::memcmp(header, qv::kDataFileSignature, sizeof qv::kDataFileSignature) != 0) {
    return qv::kNotAScenarioText;
  }
  if (!reader.HasRoot()) return qv::kCutShortText;
  GridData grid;
  if (!grid.Read(reader)) return qv::kNoGridText;
  return nullptr;
}

// A listed name that the program cannot open as it stands: it holds "\", which names a
// folder here, while the file the listing found has it in its name.
bool IsBackslashName(const SharedString& name) {
  struct stat st;
  return std::strchr(name.CStr(), '\\') != nullptr && lstat(name.CStr(), &st) == 0;
}

// What is at a name that did not open, as the end of the "Unable to open file:" box. Nothing
// but a regular file is opened to find out.
std::string WhatWasFound(const SharedString& name, ScenarioOpenFailure failure, uint32_t errorCode) {
  if (failure == ScenarioOpenFailure::kChangedWhileRead) return qv::kChangedWhileReadText;
  if (failure == ScenarioOpenFailure::kCannotRead) {
    return std::string(qv::kNotReadText) + " " + qv::SystemErrorText(errorCode).CStr();
  }
  const std::string path = qv::ResolvePathCase(name.CStr());
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    const int error = errno;
    if (error == ENOENT) return lstat(path.c_str(), &st) == 0 ? qv::kDanglingLinkText : qv::kNotFoundText;
    return std::string(" ") + qv::SystemErrorText(qv::Win32ErrorFromErrno(error)).CStr();
  }
  if (S_ISFIFO(st.st_mode)) return qv::kFifoText;
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return qv::kDeviceText;
  if (S_ISSOCK(st.st_mode)) return qv::kSocketText;
  if (S_ISDIR(st.st_mode)) return qv::kFolderText;
  if (faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0 && errno == EACCES) return qv::kUnreadableText;
  return std::string(qv::kNotReadText) + " " + qv::SystemErrorText(errorCode).CStr();
}

// The names of `pattern` in the working directory that end at no file, which the listing of
// files leaves out: a folder, a link to one, a link to nothing or in a loop. Sorted as the
// listing is.
std::vector<std::string> NamesThatAreNoFiles(const char* pattern) {
  std::vector<std::string> names;
  DIR* dir = opendir(".");
  if (dir == nullptr) return names;
  const int fd = dirfd(dir);
  while (const dirent* entry = readdir(dir)) {
    if (!qv::MatchFilePattern(pattern, entry->d_name)) continue;
    struct stat st;
    if (fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
    if (fstatat(fd, entry->d_name, &st, 0) != 0 || S_ISDIR(st.st_mode)) names.emplace_back(entry->d_name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return qv::FileNameLess(a, b); });
  return names;
}

// The source folder of a program that sits where its run command builds it
// (<source>/build/app/), known by that command; empty anywhere else.
std::string SourceFolderOfProgram() {
  const SharedString directory = GetApplicationDirectory();
  if (directory.IsEmpty()) return std::string();
  char* resolved = realpath((std::string(directory.CStr()) + "../..").c_str(), nullptr);
  if (resolved == nullptr) return std::string();
  const std::string source = resolved;
  std::free(resolved);
  struct stat st;
  if (stat((source + "/scripts/run.sh").c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::string();
  return source;
}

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

bool OpenScenarioFile(DataTreeReaderRef& out, SharedString name, ScenarioOpenFailure* failure,
                      uint32_t* errorCode) {
  FileRef file;
  file.OpenMapped(name, 0, 0, FileRef::kAccessRead);
  if (file.GetErrorCode() != 0 || file.GetData() == nullptr) {
    ScenarioOpenFailure why = ScenarioOpenFailure::kCannotOpen;
    if (file && file->GetKind() == FileBase::kKindMapped) {
      // A file that opened but gave no bytes: changed while it was read, empty, or not read.
      const auto* mapped = static_cast<MappedFile*>(file.Get());
      why = mapped->ChangedWhileRead()                     ? ScenarioOpenFailure::kChangedWhileRead
            : file.GetErrorCode() == ERROR_FILE_INVALID ? ScenarioOpenFailure::kEmpty
                                                           : ScenarioOpenFailure::kCannotRead;
    }
    if (failure) *failure = why;
    if (errorCode) *errorCode = file.GetErrorCode();
    return false;
  }
  if (failure) *failure = ScenarioOpenFailure::kNone;
  if (errorCode) *errorCode = 0;
  out.Release();
  out = DataTreeReaderRef(new DataTreeReader(file));
  return true;
}

namespace qv {

void ScenarioFiles::ScanScenarioFiles() {
  m_nCurrentScenario = -1;
  m_Scenarios.Clear();
  m_NoFiles.clear();
  m_ScanFolder = SharedString();
  GetCurrentDirectoryText(m_ScanFolder);
  m_boScanFailed = !ListFiles(".", kScenarioFilePattern, m_Scenarios);
  if (m_boScanFailed) {
    ChangeCurrentDirectory(GetApplicationDirectory());
    return;
  }
  m_NoFiles = NamesThatAreNoFiles(kScenarioFilePattern);
}

bool ScenarioFiles::StartUp() {
  ScanScenarioFiles();
  m_nCurrentScenario = 0;
  // A name like a scenario's with no file at it is no scenario either: its box says what
  // is there.
  for (const std::string& name : m_NoFiles) {
    DataTreeReaderRef reader;
    OpenForLoad(SharedString(name.c_str()), reader);
  }
  // An entry that cannot be loaded has shown why; the program starts with the
  // next one that loads.
  for (int32_t i = 0; i < m_Scenarios.Count(); ++i) {
    if (LoadLevel(m_Scenarios.At(i).fileName)) {
      m_nCurrentScenario = i;
      break;
    }
  }
  // A start that loads nothing says why, unless the program was asked to end.
  if (!m_boScenarioLoaded && !DxutEndSignalled()) TellNothingLoaded();
  return m_boScenarioLoaded;
}

void ScenarioFiles::TellNothingLoaded() {
  std::string text = kNothingLoadedText;
  if (!m_ScanFolder.IsEmpty()) text.append("\n").append(m_ScanFolder.CStr());
  std::vector<std::string> names = m_NoFiles;
  for (int i = 0; i < m_Scenarios.Count(); ++i) names.emplace_back(m_Scenarios.At(i).fileName.CStr());
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return FileNameLess(a, b); });
  ChunkedArray<SharedString> found(32);
  for (const std::string& name : names) found.Append(SharedString(name.c_str()));
  if (m_boScanFailed) {
    text.append("\n").append(kFolderNotReadText);
  } else if (names.empty()) {
    text.append("\n").append(kNoScenarioFileText);
  } else {
    text.append("\n").append(kNoneLoadedText).append(Lines(found));
  }
  const std::string source = SourceFolderOfProgram();
  if (source.empty()) {
    text.append("\n").append(kStartHelpText);
  } else {
    text.append("\n").append(kRunCommandText).append("\n").append(source).append("/scripts/run.sh");
  }
  text.append("\n").append(kOtherFolderText);
  ShowBox(SharedString(text.c_str()), kNothingLoadedCaption);
}

bool ScenarioFiles::OpenForLoad(const SharedString& name, DataTreeReaderRef& out) {
  // A file that is not loaded changes nothing, the working directory
  // included: later names (and saves) still resolve where they did.
  SharedString before;
  GetCurrentDirectoryText(before);
  const auto refuse = [&] {
    SharedString now;
    GetCurrentDirectoryText(now);
    if (!before.IsEmpty() && !now.Equals(before)) ChangeCurrentDirectory(before);
    return false;
  };
  // A file is told once in each state: an unattended demonstration passes the same
  // broken file again and again.
  const FileState state = StateOf(name);
  bool asked = false;
  bool due = false;
  const auto tell = [&](const SharedString& text, const char* caption) {
    if (!asked) due = FirstTold(name, state);
    asked = true;
    if (!due) return;
    if (caption) {
      ShowBox(text, caption);
    } else {
      ShowBox(text);
    }
  };
  if (IsBackslashName(name)) {
    tell(SharedString("Unable to open file:") + name + kBackslashNameText, nullptr);
    return refuse();
  }
  // Only a name with nothing at it is looked for elsewhere: anything there
  // (unreadable, a device) is this scenario, and fails with its own box.
  const SharedString directory = GetApplicationDirectory();
  if (!NameExists(name)) {
    ChangeCurrentDirectory(directory);
    if (!NameExists(name)) {
      tell("FINAL FAIL", nullptr);
      ChangeCurrentDirectory(directory + kScenarioFallbackDirectory);
    }
  }

  DataTreeReaderRef reader;
  ScenarioOpenFailure failure = ScenarioOpenFailure::kNone;
  uint32_t errorCode = 0;
  const uint64_t mark = MessageRing::Instance().PushCount();
  const char* why = nullptr;
  if (!OpenScenarioFile(reader, name, &failure, &errorCode)) {
    if (failure != ScenarioOpenFailure::kEmpty) {
      tell(SharedString("Unable to open file:") + name + WhatWasFound(name, failure, errorCode).c_str(), nullptr);
      return refuse();
    }
    why = kEmptyFileText;
  } else {
    why = WhyNoScenario(*reader);
  }
  if (why != nullptr) {
    tell(SharedString(kUnableToLoadText) + name + "\n" + why + MessagesSince(mark).c_str() + "\n" + kSkippedText,
         kSkippedCaption);
    return refuse();
  }
  out = reader;
  return true;
}

ScenarioFiles::FileState ScenarioFiles::StateOf(const SharedString& name) {
  struct stat st;
  const std::string path = ResolvePathCase(name.CStr());
  if (stat(path.c_str(), &st) != 0 && stat(name.CStr(), &st) != 0 && lstat(path.c_str(), &st) != 0) return FileState{};
  return FileState{static_cast<int64_t>(st.st_dev),      static_cast<int64_t>(st.st_ino),
                   static_cast<int64_t>(st.st_size),     static_cast<int64_t>(st.st_mtim.tv_sec),
                   static_cast<int64_t>(st.st_mtim.tv_nsec), static_cast<int64_t>(st.st_ctim.tv_sec),
                   static_cast<int64_t>(st.st_ctim.tv_nsec), static_cast<int64_t>(st.st_mode)};
}

bool ScenarioFiles::FirstTold(const SharedString& name, const FileState& state) {
  for (auto& told : m_Told) {
    if (told.first != name.CStr()) continue;
    if (told.second == state) return false;
    told.second = state;
    return true;
  }
  m_Told.emplace_back(name.CStr(), state);
  return true;
}

SharedString ScenarioFiles::LoadFrom(DataTreeReader& reader, const SharedString& name) {
  if (const CameraMotion* motion = m_host.GetCameraMotion()) {
    static_cast<CameraMotion&>(m_level.GetCinematicData()) = *motion;
  }
  m_level.Load(reader, name);
  m_level.BindToScene(m_host.GetLevelScene());
  m_host.OnLevelLoaded();
  m_CurrentFileName = name;
  m_boScenarioLoaded = true;
  m_boQuitRefused = false;
  m_boDamaged = m_level.LoadWasIncomplete();
  if (!m_boDamaged) return SharedString();
  return SharedString("Scenario ") + name + kDamagedText + Lines(m_level.LoadLosses()).c_str() + "\n" +
         kNotSavedOverText;
}

bool ScenarioFiles::LoadLevel(SharedString name) {
  DataTreeReaderRef reader;
  if (!OpenForLoad(name, reader)) return false;
  const SharedString damaged = LoadFrom(*reader, name);
  if (!damaged.IsEmpty() && FirstTold(name, StateOf(name))) ShowBox(damaged, kDamagedCaption);
  return true;
}

bool ScenarioFiles::IsUserScenarioAt(int32_t index) const {
  if (index < 0 || index >= m_Scenarios.Count()) return false;
  return m_Scenarios.At(index).fileName.Compare(kUserScenarioFileName, SharedString::kCompareNoCase) == 0;
}

bool ScenarioFiles::IsUserScenario() const { return IsUserScenarioAt(m_nCurrentScenario); }

bool ScenarioFiles::NextLevel(bool toUserScenario, bool* switched) {
  if (switched) *switched = false;
  const int32_t count = m_Scenarios.Count();
  if (count == 0) return m_boScenarioLoaded;
  const bool user = IsUserScenario();
  if (toUserScenario && user) return true;
  // A failed save is shown; the switch still goes ahead.
  if (!toUserScenario && user) SaveUnlessDamaged(kLeftUnsavedText);

  // Without a user scenario in the list a full round comes back to the
  // current entry, which is then loaded again.
  int32_t index = m_nCurrentScenario;
  for (int32_t steps = 1; steps <= count; ++steps) {
    index = (index < 0 || index + 1 >= count) ? 0 : index + 1;
    if (toUserScenario && steps < count && !IsUserScenarioAt(index)) continue;
    if (SwitchLevel(m_Scenarios.At(index).fileName)) {
      m_nCurrentScenario = index;
      if (switched) *switched = true;
      return true;
    }
    // "Experiment" has one place to go; without it the program stays.
    if (toUserScenario) break;
  }
  return m_boScenarioLoaded;
}

bool ScenarioFiles::SwitchLevel(SharedString name) {
  // The file is read and checked before anything goes: a file that cannot be
  // loaded leaves the program as it was.
  DataTreeReaderRef reader;
  if (!OpenForLoad(name, reader)) return false;
  m_host.ReleaseForSwitch();
  m_level.Clear();
  m_host.CreateSceneObjects();
  const SharedString damaged = LoadFrom(*reader, name);
  m_host.RestoreAfterSwitch();
  if (!damaged.IsEmpty() && FirstTold(name, StateOf(name))) ShowBox(damaged, kDamagedCaption);
  return true;
}

bool ScenarioFiles::SaveLevel(const char* then) {
  if (!SaveLevelShowingFailure(m_level, then)) return false;
  m_boQuitRefused = false;
  m_boDamaged = false;
  return true;
}

bool ScenarioFiles::SaveUnlessDamaged(const char* then) { return m_boDamaged || SaveLevel(then); }

bool ScenarioFiles::SaveForQuit() {
  if (m_boQuitRefused || m_boDamaged) return true;
  if (SaveLevel(kQuitRefusedText)) return true;
  m_boQuitRefused = true;
  return false;
}

}  // namespace qv
