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

#include "app/scenario/map_memory.h"
#include "foundation/datatree/checked_number.h"
#include "foundation/datatree/data_file_peek.h"
#include "foundation/datatree/data_format.h"
#include "foundation/datatree/data_tree_reader.h"
#include "foundation/file_base.h"
#include "foundation/file_exists.h"
#include "foundation/mapped_file.h"
#include "foundation/message_ring.h"
#include "foundation/path_name.h"
#include "foundation/quit_request.h"
#include "graphics/camera_motion.h"
#include "foundation/system_error_text.h"
#include "graphics/resources/grid_data.h"
#include "pathfinding/simulation/agent.h"
#include "pathfinding/simulation/object_marks.h"
#include "pathfinding/simulation/simulation_manager.h"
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

// A message as a sentence of a box: the loaders' messages often end without a full stop,
// and a box read as one line (its line on standard error) runs them into the next.
std::string Sentence(const char* message) {
  std::string text = message;
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (!text.empty() && std::strchr(".!?:", text.back()) == nullptr) text.push_back('.');
  return text;
}

// Messages (or names) for a box, each on a line of its own after a line break; only the
// first few of a long list, and how many more there were.
std::string Lines(const ChunkedArray<SharedString>& messages, bool sentences = true) {
  std::string lines;
  const int shown = messages.Count() < qv::kMaxBoxMessages ? messages.Count() : qv::kMaxBoxMessages;
  for (int i = 0; i < shown; ++i) {
    lines.append("\n").append(sentences ? Sentence(messages.At(i).CStr()) : std::string(messages.At(i).CStr()));
  }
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
// grid that can be read; the grid's reader says what is wrong with one. The
// grid's size goes to rows and columns; nothing of it is copied.
const char* WhyNoScenario(DataTreeReader& reader, int32_t& rows, int32_t& columns) {
  const uint8_t* header = reader.Image().At(0, qv::kDataHeaderSize);
  if (header == nullptr || std::memcmp(header, qv::kDataFileSignature, sizeof qv::kDataFileSignature) != 0) {
    return qv::kNotAScenarioText;
  }
  if (!reader.HasRoot()) return qv::kCutShortText;
  const void* cells = nullptr;
  if (!GridData::Locate(reader, rows, columns, cells)) return qv::kNoGridText;
  return nullptr;
}

// The grid's size as the file's last bytes tell it, without reading the file whole (as the
// section's reader takes it: whole numbers, a blob of their product's cells). False when the
// peek cannot tell.
bool PeekMapSize(DataFilePeek& peek, int32_t& rows, int32_t& columns) {
  double storedRows = 0.0;
  double storedColumns = 0.0;
  uint32_t bytes = 0;
  if (!peek.GetNumber({"GridData", "NumRow"}, storedRows) || !peek.GetNumber({"GridData", "NumCol"}, storedColumns) ||
      !peek.GetBlobSize({"GridData", "Grid"}, bytes) || !qv::DoubleToInt32(storedRows, rows) ||
      !qv::DoubleToInt32(storedColumns, columns) || rows < 1 || columns < 1) {
    return false;
  }
  return static_cast<uint64_t>(rows) * static_cast<uint64_t>(columns) * sizeof(uint32_t) == bytes;
}

uint64_t Plus(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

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

// The name the working folder had when it has been removed since, else empty.
std::string RemovedWorkingFolder() {
  std::string target(4096, '\0');
  const ssize_t n = readlink("/proc/self/cwd", target.data(), target.size());
  if (n <= 0 || static_cast<size_t>(n) >= target.size()) return std::string();
  target.resize(static_cast<size_t>(n));
  const std::string deleted = " (deleted)";
  if (target.size() <= deleted.size() || target.compare(target.size() - deleted.size(), deleted.size(), deleted) != 0) {
    return std::string();
  }
  target.resize(target.size() - deleted.size());
  return target;
}

// "1 unit", "40 units".
std::string Units(int count) { return std::to_string(count) + (count == 1 ? " unit" : " units"); }

// Leaves out the bits of the loaded objects' reserved masks that no reservation marks (the
// map counts reservation, occupation and obstruction only), so that the map's marks are
// what the objects say they mark. A box line telling it, or empty.
std::string MendReservedMasks(SimulationManager& simulation) {
  int mended = 0;
  uint32_t bits = 0;
  for (int32_t i = 0; i < simulation.ObjectCount(); ++i) {
    Agent* object = simulation.Object(i);
    const uint32_t extra = object->m_uAgentReservedMask & ~ObjectMarks::kCountedBits;
    if (extra == 0) continue;
    bits |= extra;
    ++mended;
    object->SetReservedMask(object->m_uAgentReservedMask & ObjectMarks::kCountedBits);
  }
  if (mended == 0) return std::string();
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", bits);
  return Units(mended) + (mended == 1 ? " reserves" : " reserve") + " its cells with bits no reservation can mark (" +
         hex + "): they are left out.";
}

// The loaded objects that could not be placed on the map, how many and why, as a box line;
// empty when all stand on it.
std::string UnplacedText(const SimulationManager& simulation) {
  const Grid2D* map = simulation.Map();
  if (map == nullptr) return std::string();
  int total = 0;
  int impossible = 0;
  int beyond = 0;
  int ground = 0;
  int crowded = 0;
  std::string sizes;
  for (int32_t i = 0; i < simulation.ObjectCount(); ++i) {
    const Agent* object = simulation.Object(i);
    if (object->m_nState == kAgentRemoved || !object->m_boNotPlaced) continue;
    ++total;
    const int32_t size = object->m_nAgentSize;
    if (size < 1 || size > map->rows || size > map->columns) {
      if (impossible++ < 4) sizes.append(sizes.empty() ? "" : ", ").append(std::to_string(size));
    } else if (!simulation.FootprintOnMap(object->m_nTargetTile, size)) {
      ++beyond;
    } else if (!simulation.TerrainAllows(object->m_nTargetTile, size, object->m_uAgentObstructedTestMask)) {
      ++ground;
    } else {
      ++crowded;
    }
  }
  if (total == 0) return std::string();
  if (impossible > 4) sizes.append(", ...");
  std::vector<std::string> why;
  if (impossible > 0) why.push_back(std::to_string(impossible) + " of a size no place on this map can hold (" + sizes + ")");
  if (beyond > 0) why.push_back(std::to_string(beyond) + " beyond the map's edge");
  if (ground > 0) why.push_back(std::to_string(ground) + " on rough or obstructed ground");
  if (crowded > 0) why.push_back(std::to_string(crowded) + " inside a building");
  std::string text = Units(total) + " could not be placed on the map and " + (total == 1 ? "stays" : "stay") +
                     " off it: ";
  for (size_t k = 0; k < why.size(); ++k) text.append(k == 0 ? "" : ", ").append(why[k]);
  return text + ".";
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

std::string MapTooLargeText(int32_t rows, int32_t columns, uint64_t need, uint64_t room) {
  // Figures close enough to read the same are told with the digits that set them apart.
  std::string needText = MemoryText(need);
  std::string roomText = MemoryText(room);
  for (int more = 1; more <= 6 && need != room && needText == roomText; ++more) {
    needText = MemoryText(need, more);
    roomText = MemoryText(room, more);
  }
  return "Its map of " + std::to_string(rows) + " x " + std::to_string(columns) + " cells needs about " + needText +
         " of memory, more than the program can have (about " + roomText + ").";
}

std::string MapRanOutText(int32_t rows, int32_t columns, uint64_t need) {
  return "Its map of " + std::to_string(rows) + " x " + std::to_string(columns) + " cells needs about " +
         MemoryText(need) + " of memory, and memory ran out while it was made.";
}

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
  m_boScanFolderGone = false;
  GetCurrentDirectoryText(m_ScanFolder);
  if (m_ScanFolder.IsEmpty()) {
    // A folder removed while the program stands in it has no name the usual way; the
    // kernel still knows the one it had.
    const std::string removed = RemovedWorkingFolder();
    m_boScanFolderGone = !removed.empty();
    m_ScanFolder = SharedString(removed.c_str());
  }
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
  m_boBeforeWindow = true;
  // A name like a scenario's with no file at it is no scenario either: its box says what
  // is there.
  for (const std::string& name : m_NoFiles) {
    DataTreeReaderRef reader;
    MapSize map;
    OpenForLoad(SharedString(name.c_str()), reader, map);
  }
  // An entry that cannot be loaded has shown why; the program starts with the
  // next one that loads.
  for (int32_t i = 0; i < m_Scenarios.Count() && !m_boLoadCut; ++i) {
    if (LoadLevel(m_Scenarios.At(i).fileName)) {
      m_nCurrentScenario = i;
      break;
    }
  }
  m_boBeforeWindow = false;
  // A start that loads nothing says why, unless the program was asked to end.
  if (!m_boScenarioLoaded && !m_boLoadCut && !DxutEndSignalled()) TellNothingLoaded();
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
  if (m_boScanFolderGone) {
    text.append("\n").append(kFolderRemovedText);
  } else if (m_boScanFailed) {
    text.append("\n").append(kFolderNotReadText);
  } else if (names.empty()) {
    text.append("\n").append(kNoScenarioFileText);
  } else {
    text.append("\n").append(kNoneLoadedText).append(Lines(found, false));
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

uint64_t ScenarioFiles::RoomForMap() {
  const GridData& current = m_level.GetGridData();
  // The level's map, whether it is still a scenario or one refused, goes before the new one is made.
  const uint64_t freed = current.HasCells() ? MapMemoryBytes(current.NumRow, current.NumCol) : 0;
  return MemoryRoom(ReadProcessMemory(), freed, !m_boBeforeWindow);
}

bool ScenarioFiles::OpenForLoad(const SharedString& name, DataTreeReaderRef& out, MapSize& map) {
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
  // The program is to end: nothing more is read, and nothing is told.
  const auto cut = [&] {
    m_boLoadCut = true;
    return refuse();
  };
  if (QuitRequested()) return cut();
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
    tell(SharedString("Unable to open file:") + name + kBackslashNameText, kSkippedCaption);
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

  const auto skip = [&](const std::string& why) {
    tell(SharedString(kUnableToLoadText) + name + "\n" + why.c_str() + "\n" + kSkippedText, kSkippedCaption);
    return refuse();
  };
  // A map that ran out of memory before is not made again while its file stays as it was.
  for (const RanOut& ranOut : m_RanOut) {
    if (ranOut.name != name.CStr() || ranOut.state != state) continue;
    return skip(MapRanOutText(ranOut.map.rows, ranOut.map.columns, MapNeed(ranOut.map, state)));
  }
  // A map that cannot be held is refused before its file is read: the file
  // tells its map's size in its last bytes.
  {
    DataFilePeek peek(name);
    int32_t rows = 0;
    int32_t columns = 0;
    if (PeekMapSize(peek, rows, columns)) {
      const uint64_t need = Plus(MapMemoryBytes(rows, columns), peek.Size());
      const uint64_t room = RoomForMap();
      if (need > room) return skip(MapTooLargeText(rows, columns, need, room));
    }
  }

  DataTreeReaderRef reader;
  ScenarioOpenFailure failure = ScenarioOpenFailure::kNone;
  uint32_t errorCode = 0;
  const uint64_t mark = MessageRing::Instance().PushCount();
  const char* why = nullptr;
  if (!OpenScenarioFile(reader, name, &failure, &errorCode)) {
    if (QuitRequested()) return cut();
    if (failure != ScenarioOpenFailure::kEmpty) {
      tell(SharedString("Unable to open file:") + name + WhatWasFound(name, failure, errorCode).c_str(),
           kSkippedCaption);
      return refuse();
    }
    why = kEmptyFileText;
  } else {
    why = WhyNoScenario(*reader, map.rows, map.columns);
  }
  if (QuitRequested()) return cut();
  if (why != nullptr) return skip(why + MessagesSince(mark));
  // The file's bytes are held now, and counted among those in use.
  const uint64_t fileBytes = reader->Image().Size();
  const uint64_t need = Plus(MapMemoryBytes(map.rows, map.columns), fileBytes);
  const uint64_t room = Plus(RoomForMap(), fileBytes);
  if (need > room) return skip(MapTooLargeText(map.rows, map.columns, need, room));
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

ScenarioFiles::LoadEnd ScenarioFiles::LoadFrom(DataTreeReader& reader, const SharedString& name, const MapSize& map,
                                               LoadBox& box) {
  if (const CameraMotion* motion = m_host.GetCameraMotion()) {
    static_cast<CameraMotion&>(m_level.GetCinematicData()) = *motion;
  }
  // Each step of a large map takes long: a program that is to end stops
  // between them. A grid the check found whole is missing now, or a terrain
  // or simulation map not made, only for lack of memory.
  const auto ended = [&](bool made) {
    if (QuitRequested()) return LoadEnd::kCut;
    return made ? LoadEnd::kLoaded : LoadEnd::kRanOut;
  };
  const uint64_t mark = MessageRing::Instance().PushCount();
  m_level.Load(reader, name);
  const std::string mended = MendReservedMasks(m_level.GetSimulationManager());
  const GridData& grid = m_level.GetGridData();
  LoadEnd end = ended(grid.HasCells() && grid.NumRow == map.rows && grid.NumCol == map.columns);
  if (end == LoadEnd::kLoaded) {
    m_level.BindToScene(m_host.GetLevelScene());
    end = ended(true);
  }
  if (end == LoadEnd::kLoaded) end = ended(m_host.OnLevelLoaded());
  if (end != LoadEnd::kLoaded) {
    Discard();
    if (end == LoadEnd::kRanOut) {
      RanOutOfMemory(name, map);
    } else {
      m_boLoadCut = true;
    }
    return end;
  }
  m_CurrentFileName = name;
  m_boScenarioLoaded = true;
  m_boQuitRefused = false;
  // Objects left off the map are told, but stay in the level as the file has them: a save
  // writes them back unchanged. Masks mended, or sections lost, keep the file from being
  // saved over.
  const std::string unplaced = UnplacedText(m_level.GetSimulationManager());
  m_boDamaged = m_level.LoadWasIncomplete() || !mended.empty();
  box = LoadBox();
  if (!m_boDamaged && unplaced.empty()) return LoadEnd::kLoaded;
  std::string text = std::string("Scenario ") + name.CStr();
  if (m_level.LoadWasIncomplete()) {
    text += kDamagedText + Lines(m_level.LoadLosses());
  } else {
    text += m_boDamaged ? kNotAsSavedText : kUnplacedText;
  }
  if (!mended.empty()) text.append("\n").append(mended);
  if (!unplaced.empty()) {
    text.append("\n").append(unplaced);
    // What else the load said may tell why (a texture the file names that is not to be had
    // leaves its ground rough).
    ChunkedArray<SharedString> said(32);
    MessageRing::Instance().AppendSince(mark, said);
    ChunkedArray<SharedString> others(32);
    for (int i = 0; i < said.Count(); ++i) {
      bool loss = false;
      for (int k = 0; k < m_level.LoadLosses().Count() && !loss; ++k) loss = said.At(i).Equals(m_level.LoadLosses().At(k));
      if (!loss) others.Append(said.At(i));
    }
    if (others.Count() > 0) text.append("\n").append(kLoadAlsoSaidText).append(Lines(others));
  }
  text.append("\n").append(m_boDamaged ? kNotSavedOverText : kKeptAsTheyAreText);
  box = LoadBox{SharedString(text.c_str()), m_boDamaged ? kDamagedCaption : kUnplacedCaption};
  return LoadEnd::kLoaded;
}

void ScenarioFiles::Discard() {
  m_level.Clear();
  m_host.CreateSceneObjects();
  m_boScenarioLoaded = false;
  m_boDamaged = false;
}

void ScenarioFiles::RanOutOfMemory(const SharedString& name, const MapSize& map) {
  const FileState state = StateOf(name);
  bool noted = false;
  for (RanOut& ranOut : m_RanOut) {
    if (ranOut.name != name.CStr()) continue;
    ranOut.state = state;
    ranOut.map = map;
    noted = true;
  }
  if (!noted) m_RanOut.push_back(RanOut{name.CStr(), state, map});
  if (!FirstTold(name, state)) return;
  ShowBox(SharedString(kUnableToLoadText) + name + "\n" + MapRanOutText(map.rows, map.columns, MapNeed(map, state)).c_str() +
              "\n" + kSkippedText,
          kSkippedCaption);
}

uint64_t ScenarioFiles::MapNeed(const MapSize& map, const FileState& state) {
  // As the checks before a load count it: the map and the file's bytes.
  return Plus(MapMemoryBytes(map.rows, map.columns), static_cast<uint64_t>(state[2] > 0 ? state[2] : 0));
}

void ScenarioFiles::RefuseCurrentMap() {
  const GridData& grid = m_level.GetGridData();
  // It is no scenario from now on: nothing saves it, and a switch that finds no other to
  // load ends the program.
  m_boScenarioLoaded = false;
  m_boDamaged = false;
  RanOutOfMemory(m_CurrentFileName, MapSize{grid.NumRow, grid.NumCol});
}

bool ScenarioFiles::LoadLevel(SharedString name) {
  DataTreeReaderRef reader;
  MapSize map;
  if (!OpenForLoad(name, reader, map)) return false;
  LoadBox box;
  if (LoadFrom(*reader, name, map, box) != LoadEnd::kLoaded) return false;
  if (!box.text.IsEmpty() && FirstTold(name, StateOf(name))) ShowBox(box.text, box.caption);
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
    // "Experiment" has one place to go; without it the program stays. A
    // program that is to end goes nowhere.
    if (toUserScenario || m_boLoadCut) break;
  }
  return m_boScenarioLoaded;
}

bool ScenarioFiles::SwitchLevel(SharedString name) {
  // The file is read and checked before anything goes: a file that cannot be
  // loaded leaves the program as it was.
  DataTreeReaderRef reader;
  MapSize map;
  if (!OpenForLoad(name, reader, map)) return false;
  m_host.ReleaseForSwitch();
  m_level.Clear();
  m_host.CreateSceneObjects();
  LoadBox box;
  const LoadEnd end = LoadFrom(*reader, name, map, box);
  // The file's bytes go before the terrain is built.
  reader.Release();
  m_host.RestoreAfterSwitch();
  if (end != LoadEnd::kLoaded) return false;
  if (!box.text.IsEmpty() && FirstTold(name, StateOf(name))) ShowBox(box.text, box.caption);
  return true;
}

bool ScenarioFiles::SaveLevel(const char* then) {
  // A load that did not end left an empty level, whose file is not this.
  if (!m_boScenarioLoaded) return false;
  if (!SaveLevelShowingFailure(m_level, then)) return false;
  m_boQuitRefused = false;
  m_boDamaged = false;
  return true;
}

bool ScenarioFiles::SaveUnlessDamaged(const char* then) { return m_boDamaged || !m_boScenarioLoaded || SaveLevel(then); }

bool ScenarioFiles::SaveForQuit() {
  if (m_boQuitRefused || m_boDamaged || !m_boScenarioLoaded) return true;
  if (SaveLevel(kQuitRefusedText)) return true;
  m_boQuitRefused = true;
  return false;
}

}  // namespace qv
