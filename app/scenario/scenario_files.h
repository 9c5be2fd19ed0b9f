#pragma once
// Scenario files: finding the "*.QVLM" files of the working directory,
// loading one into the application's level and binding it to the scene, and
// switching from one scenario to the next while the device and the window
// stay. The user's own scenario is saved whenever it is left.
//
// The process's current directory is state here: the fallbacks of the scan
// and of LoadLevel change it, and every later relative name resolves against
// the changed directory.
#include <cstdint>

#include "app/scenario/level.h"
#include "foundation/chunked_array.h"
#include "foundation/find_files.h"
#include "foundation/shared_string.h"

class CameraMotion;
class DataTreeReaderRef;

// The program's directory, ending with a separator.
SharedString GetApplicationDirectory();

// A reader over the whole file, opened and read for reading only (a
// read-only file loads). False (out unchanged) when the file cannot be opened
// or read (missing, unreadable, empty, no regular file, or changed while it
// was read: then `changed`, when given, is set); otherwise out holds the new
// reader (and, through it, the bytes) with one reference.
bool OpenScenarioFile(DataTreeReaderRef& out, SharedString name, bool* changed = nullptr);

namespace qv {

inline constexpr const char kScenarioFilePattern[] = "*.QVLM";
inline constexpr const char kUserScenarioFileName[] = "UserScenario.qvlm";
// The scenario the program ships with (assets/, made by tools/make_demo_scenario).
inline constexpr const char kDefaultScenarioFileName[] = "QuorvelinDemo.QVLM";
// Sub-directory of the program's directory tried when a scenario is missing.
inline constexpr const char kScenarioFallbackDirectory[] = "Assets";

// The end of the box a load shows when the file changed while it was read.
inline constexpr const char kChangedWhileReadText[] = " The file is damaged or was changed while it was read.";

// The box a failed save shows: the save's reason, then what follows from it.
inline constexpr const char kSaveFailedCaption[] = "Save failed";
inline constexpr const char kQuitRefusedText[] =
    "The program stays open so that your changes are not lost. Quit again to quit without saving.";
inline constexpr const char kLeftUnsavedText[] = "The scenario was left without saving your changes.";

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
  // simulation, every agent placed with its box.
  virtual void OnLevelLoaded() = 0;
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
  // directory, sorted by name without regard to case. When the listing
  // itself fails the program's directory becomes the working directory.
  void ScanScenarioFiles();
  // Start-up: scan, current scenario 0, and entry 0 loaded when the list is
  // not empty; an entry that cannot be opened (its box shown) is skipped for
  // the next one. Returns whether a scenario is loaded.
  bool StartUp();
  // Loads the named file into the level and binds it to the scene. A name
  // missing from the working directory makes the program's directory
  // current, and when it is missing there too ("FINAL FAIL" box) its
  // "Assets" sub-directory. False, with a box, when the file cannot be
  // opened ("Possible Read-Only?"; a FIFO or device is never waited for) or
  // changed while it was read (kChangedWhileReadText); level, scene and
  // loaded flag then stay as they were. A damaged
  // section only leaves messages in the ring: the load succeeds.
  bool LoadLevel(SharedString name);
  // The current entry's file name is "UserScenario.qvlm" (any case).
  bool IsUserScenario() const;
  // Steps to the next entry, cyclically (the user scenario is saved before
  // it is left), or with toUserScenario on until the user scenario is
  // reached (at most one full round; nothing when it is current already),
  // and switches to it. False when the switch fails (the caller ends the
  // program) or the list is empty.
  bool NextLevel(bool toUserScenario);
  // Replaces the scene objects and loads name into the cleared level. False
  // when the load fails; nothing is rebuilt then.
  bool SwitchLevel(SharedString name);

  // Saves the level, showing a failure (SaveLevelShowingFailure with then).
  // A successful save makes the next quit save again.
  bool SaveLevel(const char* then = nullptr);
  // Quitting: saves the level. False when the save failed and the quit is
  // refused (the box says so); the next quit is then let through without
  // saving, unless a save succeeds or another level is loaded before it.
  bool SaveForQuit();

  int32_t CurrentScenario() const { return m_nCurrentScenario; }
  void SetCurrentScenario(int32_t index) { m_nCurrentScenario = index; }
  const ChunkedArray<FileListEntry>& ScenarioList() const { return m_Scenarios; }
  bool IsScenarioLoaded() const { return m_boScenarioLoaded; }
  // The name the last successful load used.
  const SharedString& CurrentFileName() const { return m_CurrentFileName; }

 private:
  bool IsUserScenarioAt(int32_t index) const;

  Level& m_level;
  ScenarioHost& m_host;
  int32_t m_nCurrentScenario = -1;
  ChunkedArray<FileListEntry> m_Scenarios{32};
  bool m_boScenarioLoaded = false;
  // A quit was refused because its save failed: the next one quits unsaved.
  bool m_boQuitRefused = false;
  SharedString m_CurrentFileName;
};

}  // namespace qv
