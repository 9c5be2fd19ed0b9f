#pragma once
// Scenario files: finding the "*.QVLM" files of the working directory,
// loading one into the application's level and binding it to the scene, and
// switching from one scenario to the next while the device and the window
// stay. The user's own scenario is saved whenever it is left.
//
// The process's current directory is state here: the fallbacks of the scan
// and of LoadLevel change it, and every later relative name resolves against
// the changed directory.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/scenario/level.h"
#include "foundation/chunked_array.h"
#include "foundation/find_files.h"
#include "foundation/shared_string.h"

class CameraMotion;
class DataTreeReader;
class DataTreeReaderRef;

// The program's directory, ending with a separator.
SharedString GetApplicationDirectory();

// Why a scenario file could not be opened and read: not opened at all
// (missing, unreadable, no regular file), opened but not read (too large, a
// read error; the file's error code says which), empty, or changed while it
// was read.
enum class ScenarioOpenFailure { kNone, kCannotOpen, kCannotRead, kEmpty, kChangedWhileRead };

// A reader over the whole file, opened and read for reading only (a
// read-only file loads). False (out unchanged) when the file cannot be opened
// or read; `failure`, when given, says why, and `errorCode` the file's error
// code. Otherwise out holds the new reader (and, through it, the bytes) with
// one reference.
bool OpenScenarioFile(DataTreeReaderRef& out, SharedString name, ScenarioOpenFailure* failure = nullptr,
                      uint32_t* errorCode = nullptr);

namespace qv {

inline constexpr const char kScenarioFilePattern[] = "*.QVLM";
inline constexpr const char kUserScenarioFileName[] = "UserScenario.qvlm";
// The scenario the program ships with (assets/, made by tools/make_demo_scenario).
inline constexpr const char kDefaultScenarioFileName[] = "QuorvelinDemo.QVLM";
// Sub-directory of the program's directory tried when a scenario is missing.
inline constexpr const char kScenarioFallbackDirectory[] = "Assets";

// The end of the box a load shows when the file changed while it was read.
inline constexpr const char kChangedWhileReadText[] = " The file is damaged or was changed while it was read.";
// The ends of the "Unable to open file:" box for what was found at the name.
inline constexpr const char kBackslashNameText[] =
    " Its name holds a backslash (\\), which this program takes for a folder separator: rename the file to load it.";
inline constexpr const char kNotFoundText[] = " The file was not found.";
inline constexpr const char kDanglingLinkText[] = " It is a link to nothing.";
inline constexpr const char kFifoText[] = " It is a FIFO (a named pipe), not a file.";
inline constexpr const char kDeviceText[] = " It is a device, not a file.";
inline constexpr const char kSocketText[] = " It is a socket, not a file.";
inline constexpr const char kFolderText[] = " It is a folder, not a file.";
inline constexpr const char kUnreadableText[] = " You may not read it.";
inline constexpr const char kNotReadText[] = " It could not be read:";

// The box of a scenario that is not loaded at all: "Unable to load scenario:"
// and the name, what is wrong (with the loaders' messages), then
// kSkippedText. The program goes on with another scenario.
inline constexpr const char kSkippedCaption[] = "Scenario skipped";
inline constexpr const char kUnableToLoadText[] = "Unable to load scenario:";
inline constexpr const char kEmptyFileText[] = "The file is empty.";
inline constexpr const char kNotAScenarioText[] =
    "It is not a scenario file: it does not begin as one (a file of another kind, or one cut short at its start).";
inline constexpr const char kCutShortText[] = "It is cut short: its end, which lists what it holds, is missing.";
inline constexpr const char kNoGridText[] = "Its map grid is missing or cannot be read:";
inline constexpr const char kSkippedText[] = "It was skipped and left as it is.";
// The middle of that box for a map that cannot be held: its size and the memory it needs, and
// either the memory the program can have (room) or that memory ran out while it was made.
std::string MapTooLargeText(int32_t rows, int32_t columns, uint64_t need, uint64_t room);
std::string MapRanOutText(int32_t rows, int32_t columns, uint64_t need);
// The box of a scenario that loaded without all it held: the name, then
// kDamagedText, the loaders' messages, and kNotSavedOverText.
inline constexpr const char kDamagedCaption[] = "Damaged scenario";
inline constexpr const char kDamagedText[] = " is damaged. Some of what it holds could not be read and is missing:";
// The same box for a file read whole whose objects' reserved masks had to be mended: then
// kNotAsSavedText in place of kDamagedText, and a line saying what was left out. Units the
// load could not place on the map are told in that box too, or, in a scenario otherwise
// whole, in a box of their own (kUnplacedCaption, kUnplacedText, then kKeptAsTheyAreText in
// place of kNotSavedOverText): how many and why, then kLoadAlsoSaidText and what else the
// load said.
inline constexpr const char kNotAsSavedText[] = " is damaged. Some of what it holds cannot be used as it was saved:";
inline constexpr const char kUnplacedCaption[] = "Units off the map";
inline constexpr const char kUnplacedText[] = " is loaded, but not all of its units could be placed on the map:";
inline constexpr const char kLoadAlsoSaidText[] = "The load also said:";
inline constexpr const char kKeptAsTheyAreText[] =
    "They stay off the map and are saved as they are, so that the file keeps them as it has them.";
inline constexpr const char kNotSavedOverText[] =
    "It is not saved over when you leave it or quit; press \"Save\" to save it as it is now.";
// The box of a start-up that loaded nothing: kNothingLoadedText, the folder
// searched, what was found there (kNoScenarioFileText, or kNoneLoadedText and
// the names; kFolderNotReadText when it could not be listed, kFolderRemovedText
// when it had been removed), then how to
// start the program: kRunCommandText and the run command's path when the
// program sits where that command builds it (<source>/build/app/), else
// kStartHelpText; then kOtherFolderText.
inline constexpr const char kNothingLoadedCaption[] = "No scenario loaded";
// Boxes break lines only where told: the texts keep to lines a box shows whole.
inline constexpr const char kNothingLoadedText[] =
    "The program found no scenario to start with. It looks for scenario files (*.QVLM)\n"
    "in the folder it is started in:";
inline constexpr const char kFolderNotReadText[] = "That folder could not be read.";
inline constexpr const char kFolderRemovedText[] = "That folder has been removed.";
inline constexpr const char kNoScenarioFileText[] = "That folder holds none.";
inline constexpr const char kNoneLoadedText[] = "None of those found there could be loaded (each one's box says why):";
inline constexpr const char kRunCommandText[] =
    "To start it with the scenarios it comes with, run this command, which starts it\n"
    "in build/work/ of its source folder, a working copy of the shipped scenarios in assets/:";
inline constexpr const char kStartHelpText[] =
    "To start it with the scenarios it comes with, run scripts/run.sh in its source folder,\n"
    "which starts it in build/work/ there, a working copy of the shipped scenarios in assets/.";
inline constexpr const char kOtherFolderText[] = "Or start it in a folder that holds scenario files.";
// At most this many of the loaders' messages are shown in a box.
inline constexpr int kMaxBoxMessages = 12;

// The box a failed save shows: the save's reason, then what follows from it.
inline constexpr const char kSaveFailedCaption[] = "Save failed";
inline constexpr const char kQuitRefusedText[] =
    "The program stays open so that your changes are not lost. Quit again to quit without saving.";
inline constexpr const char kLeftUnsavedText[] = "The scenario was left without saving your changes.";
// The quit that nobody can answer (a signal) goes ahead all the same.
inline constexpr const char kEndedUnsavedText[] = "The program ended without saving your changes.";

// Saves the level; a failure shows a "Save failed" box with the save's
// reason and, when given, `then` on the next line. True when saved.
bool SaveLevelShowingFailure(Level& level, const char* then = nullptr);

// The program path GetApplicationDirectory takes its directory from; empty
// (the default) means the running executable. For tests.
void SetApplicationPathOverride(const SharedString& path);

// What loading and switching need from the application. The demonstration
// application implements it over its scene manager, camera, input mapper and
// device-event fan-out.
class ScenarioHost {
 public:
  // The camera motion that new camera keys are built from (the RTS camera's);
  // null keeps the cinematic data's own.
  virtual const CameraMotion* GetCameraMotion() = 0;
  // The scene the level binds to (the demonstration scene manager); null for
  // none.
  virtual LevelScene* GetLevelScene() = 0;
  // After the level is bound to the scene: the input mapper and the camera
  // to the scene manager, the statistics text off, the terrain cells to the
  // simulation, every agent placed with its box. False when the terrain's
  // copy of the grid or the simulation's map could not be made (memory ran
  // out, or the program is to end).
  virtual bool OnLevelLoaded() = 0;
  // A switch begins: the framework's own device objects go, then the
  // application's lost, destroyed and exit operations run directly.
  virtual void ReleaseForSwitch() = 0;
  // A new texture device cache and a new scene manager (with its GUI).
  virtual void CreateSceneObjects() = 0;
  // The new level is loaded: the application's init, device created and
  // device reset run directly, then the framework's device objects are made
  // again. Results are not looked at.
  virtual void RestoreAfterSwitch() = 0;

 protected:
  ~ScenarioHost() = default;
};

// The scenario list of the application and the operations over it. The
// level and the host are borrowed and must outlive this object.
class ScenarioFiles {
 public:
  ScenarioFiles(Level& level, ScenarioHost& host) : m_level(level), m_host(host) {}
  ScenarioFiles(const ScenarioFiles&) = delete;
  ScenarioFiles& operator=(const ScenarioFiles&) = delete;

  // Current scenario -1; the list becomes the "*.QVLM" files of the working
  // directory, sorted by name without regard to case. Names of the pattern
  // that are no file (a folder, a link to one or to nothing) are kept apart.
  // When the listing itself fails the program's directory becomes the
  // working directory.
  void ScanScenarioFiles();
  // Start-up: scan, each name kept apart told ("Unable to open file:" and
  // what is there), current scenario 0, and entry 0 loaded when the list is
  // not empty; an entry that cannot be loaded (its box shown) is skipped for
  // the next one, until a load is cut short (LoadWasCut). When none loads,
  // the kNothingLoadedCaption box says why, unless an end signal came (the
  // program ends as asked). Returns whether a
  // scenario is loaded.
  bool StartUp();
  // Loads the named file into the level and binds it to the scene. Only a
  // name with nothing at it in the working directory makes the program's
  // directory current, and when it is missing there too ("FINAL FAIL" box)
  // its "Assets" sub-directory; a load that fails goes back to the directory
  // it began in. A name holding "\" that is a file here as it stands (the
  // program reads "\" as a separator) is not looked for elsewhere. False,
  // with a box, when the file cannot be opened ("Unable to open file:" and
  // what was found there, under kSkippedCaption; a FIFO or device is never
  // opened), is empty,
  // changed while it was read (kChangedWhileReadText), is not a whole
  // scenario file or has no grid that can be read (kSkippedCaption); level,
  // scene and loaded flag then stay as they were. A map that needs more
  // memory than the process can have is refused the same way before any of
  // it is made (MapTooLargeText; a file that tells its map's size is not
  // even read whole); memory that runs out while the map is made is told as
  // well (MapRanOutText), and then, as for a load cut short because the
  // program is to end (LoadWasCut, no box), nothing of the scenario stays:
  // the level is emptied, the scene objects are made anew and no scenario
  // is loaded. Every box tells a map's need the same way: the map's memory
  // and its file's size. A file that loads without all it held, or whose
  // objects' reserved masks had bits no reservation marks (left out), shows
  // the kDamagedCaption box and is kept from being saved over (IsDamaged).
  // Objects the load leaves off the map are told (how many and why) in that
  // box, or else in a kUnplacedCaption box; they stay in the level as the
  // file has them, and a save writes them back unchanged. Each
  // file's boxes are shown once per run: again only once it has changed on
  // disk (or come or gone).
  bool LoadLevel(SharedString name);
  // The current entry's file name is "UserScenario.qvlm" (any case).
  bool IsUserScenario() const;
  // Steps to the next entry that loads, cyclically (the user scenario is
  // saved before it is left; a full round ends at the current entry, loaded
  // again), or with toUserScenario on to the user scenario (at most one full
  // round; nothing when it is current already), and switches to it. An entry
  // that cannot be loaded shows its box and is passed over; when none loads,
  // the current level stays as it is. A load cut short ends the round.
  // `switched`, when given, tells whether another level was loaded. False
  // only when no level is loaded at all.
  bool NextLevel(bool toUserScenario, bool* switched = nullptr);
  // Checks the file first; only a file that can be loaded makes the scene
  // objects go, and they are rebuilt around the level loaded from it. False
  // (box shown, nothing torn down) when it cannot be loaded; false too when
  // memory runs out while its map is made or the load is cut short (see
  // LoadLevel): the scene objects are then rebuilt around an empty level.
  bool SwitchLevel(SharedString name);

  // A load gave up because the program is to end (qv::QuitRequested):
  // nothing of that scenario stays, no scenario is loaded and nothing is
  // saved; the program should end.
  bool LoadWasCut() const { return m_boLoadCut; }
  // The current level's terrain could not be made for lack of memory (what
  // was half made already given back): told as for a map that ran out of
  // memory while it was loaded. No scenario is loaded from then on, so
  // nothing saves it and a NextLevel that loads no other returns false; its
  // file is passed over by later loads while it stays as it is.
  void RefuseCurrentMap();

  // The "Save" action: saves the level whatever it was loaded from, showing a
  // failure (SaveLevelShowingFailure with then). A successful save makes the
  // next quit save again and lets a damaged scenario be saved when left.
  // With no scenario loaded (none yet, or a load that did not end) nothing is
  // written (false).
  bool SaveLevel(const char* then = nullptr);
  // The saves nobody asked for (leaving the user scenario, escape): as
  // SaveLevel, except that a damaged scenario, or none, is not written (true).
  bool SaveUnlessDamaged(const char* then = nullptr);
  // Quitting: saves the level unless it is damaged or none is loaded. False when the save
  // failed and the quit is refused (the box says so); the next quit is then
  // let through without saving, unless a save succeeds or another level is
  // loaded before it.
  bool SaveForQuit();
  // The level was loaded without all its file held, and has not been saved
  // with "Save" since: nothing but "Save" writes over its file.
  bool IsDamaged() const { return m_boDamaged; }

  int32_t CurrentScenario() const { return m_nCurrentScenario; }
  void SetCurrentScenario(int32_t index) { m_nCurrentScenario = index; }
  const ChunkedArray<FileListEntry>& ScenarioList() const { return m_Scenarios; }
  bool IsScenarioLoaded() const { return m_boScenarioLoaded; }
  // The name the last successful load used.
  const SharedString& CurrentFileName() const { return m_CurrentFileName; }

 private:
  // What is at a name now (stat's device, inode, size, times and mode; all
  // zero for nothing), and whether a file's box is due: not yet shown for the
  // file in this state, which is then noted.
  using FileState = std::array<int64_t, 8>;
  static FileState StateOf(const SharedString& name);
  bool FirstTold(const SharedString& name, const FileState& state);
  void TellNothingLoaded();
  bool IsUserScenarioAt(int32_t index) const;
  struct MapSize {
    int32_t rows = 0;
    int32_t columns = 0;
  };
  // Opens the file and checks that it can be loaded and its map held; false
  // with its box (none when the load was cut short).
  bool OpenForLoad(const SharedString& name, DataTreeReaderRef& reader, MapSize& map);
  enum class LoadEnd { kLoaded, kCut, kRanOut };
  // The box a load that ended shows: none (empty text) when the file loaded whole.
  struct LoadBox {
    SharedString text;
    const char* caption = nullptr;
  };
  // Loads from a checked file into the level and binds it; `box` gets the box
  // to show (damaged, or objects off the map). A load
  // that does not end leaves nothing (Discard), its box shown.
  LoadEnd LoadFrom(DataTreeReader& reader, const SharedString& name, const MapSize& map, LoadBox& box);
  // The level emptied and new scene objects: nothing of a load that did not end stays.
  void Discard();
  // What a new map may take: the process's room, with the current map's memory back.
  uint64_t RoomForMap();
  // A file whose map ran out of memory while it was made, in the state it was in then.
  struct RanOut {
    std::string name;
    FileState state;
    MapSize map;
  };
  // Notes the file, in its state now, and tells it (once in that state).
  void RanOutOfMemory(const SharedString& name, const MapSize& map);
  // The memory a map needs as every box tells it: the map's and its file's (the file's size
  // is that of its state).
  static uint64_t MapNeed(const MapSize& map, const FileState& state);

  Level& m_level;
  ScenarioHost& m_host;
  int32_t m_nCurrentScenario = -1;
  ChunkedArray<FileListEntry> m_Scenarios{32};
  // What the last scan searched and found beside the list: the folder (empty
  // when unknown), whether it could be listed, and the names of the pattern
  // that are no file.
  SharedString m_ScanFolder;
  bool m_boScanFailed = false;
  bool m_boScanFolderGone = false;  // the folder had been removed
  std::vector<std::string> m_NoFiles;
  bool m_boScenarioLoaded = false;
  // A quit was refused because its save failed: the next one quits unsaved.
  bool m_boQuitRefused = false;
  bool m_boDamaged = false;
  bool m_boLoadCut = false;
  // Start-up: the window and its device are still to be made.
  bool m_boBeforeWindow = false;
  SharedString m_CurrentFileName;
  std::vector<RanOut> m_RanOut;
  // The state each file was in when its box was last shown.
  std::vector<std::pair<std::string, FileState>> m_Told;
};

}  // namespace qv
