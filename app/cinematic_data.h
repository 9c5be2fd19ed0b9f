#pragma once
#include <cstdint>

#include "app/cinematic_camera_path.h"
#include "app/cinematic_gui.h"
#include "app/command_playback.h"
#include "app/demo_texts.h"
#include "foundation/shared_string.h"
#include "graphics/camera_motion.h"

class Command;
class DataTree;
class DataTreeReader;
class SimulationManager;

// The script of the self-running demonstration, one per level: the camera
// keys and the path flown through them, the caption texts shown in turn, the
// recorded move commands re-issued on a fixed cycle, and the scenario
// interval after which the application moves on to the next scenario.
//
// The camera-motion base is the template from which camera keys read from a
// file are built; the level loader assigns it from the camera controller's
// motion (CameraMotion::operator=). It is never registered.
//
// The GUI is reached through qv::CinematicGui (null allowed: nothing is shown
// or read). Game time comes from a qv::PlaybackClock, by default the
// process-wide frame clock. Single thread.
class CinematicData : public CameraMotion {
 public:
  static constexpr double kFirstCommandDelay = 0.5;  // s after the start
  static constexpr double kCommandSpacing = 0.25;    // s between recorded commands
  static constexpr double kBusyDelay = 1.0;          // s a busy command waits
  static constexpr float kDefaultScenarioInterval = 60.0f;
  static constexpr float kOldKeySpeed = 10.0f;  // Speed of keys from files before version 1

  CinematicData();
  ~CinematicData();
  CinematicData(const CinematicData&) = delete;
  CinematicData& operator=(const CinematicData&) = delete;

  // Before a level load: no keys, texts, commands, path or queue; current
  // key and text indices -1; CameraSpeed 10. ScenarioInterval stays.
  void Clear();

  // The clock playback reads (borrowed; null restores the frame clock).
  void SetClock(const qv::PlaybackClock* clock) { m_pClock = clock ? clock : &m_defaultClock; }

  // ---- Recorded commands and timed playback ----

  // Appends a copy of the command (the "Record Commands" tool).
  void RecordCommand(const Command& command);
  // Empties the recorded commands ("Clear Commands"). Commands already
  // queued for playback stay queued until the next start.
  void ClearCommands();

  // Starts or restarts the demonstration: keeps the editor's unsaved input,
  // queues every recorded command (the first 0.5 s from now, then every
  // 0.25 s), builds the camera path and restarts the captions and the
  // scenario interval.
  void StartPlayback(qv::CinematicGui* gui);
  // Once per frame while the demonstration runs: the caption phase, the due
  // commands (a command waits 1 s while more than a third of its movable
  // sources are still walking; otherwise it runs and comes back one loop
  // period later), then the camera's step of dt seconds along the path.
  void UpdatePlayback(SimulationManager& simulation, CameraMotion& camera, qv::CinematicGui* gui, float dt);
  // True once more than ScenarioInterval seconds of game time have passed
  // since the start; never with an interval of 0 or less.
  bool IsScenarioIntervalOver() const;

  // ---- Editing: camera keys (cam is the live camera motion) ----

  int GetKeyCount() const { return m_Path.m_Keys.Count(); }
  // A copy of cam after the current key (appended when the current key is
  // the last or none); it becomes current.
  void CaptureKey(const CameraMotion& cam);
  // The current key becomes cam.
  void ModifyKey(CameraMotion& cam);
  // Removes the current key; the camera moves to the key that is then current.
  void DeleteKey(CameraMotion& cam);
  // Move the current key and the camera; false (current -1) without keys.
  bool FirstKey(CameraMotion& cam);
  bool LastKey(CameraMotion& cam);
  bool NextKey(CameraMotion& cam);  // after the last comes the first
  bool PrevKey(CameraMotion& cam);  // before the first comes the last

  // ---- Editing: caption texts through controls 150 to 152 ----

  // Off keeps the editor's input; on shows the list-start position.
  void SetTextEditing(bool on, qv::CinematicGui* gui);
  // Inserts "<New Text Block>" (5 s, blank 1 s) after the current text.
  void AddText(qv::CinematicGui* gui);
  void DeleteText(qv::CinematicGui* gui);
  // The list is walked as a ring with the list-start position -1 between
  // the last text and the first; each keeps the editor's input first.
  void FirstText(qv::CinematicGui* gui);
  void NextText(qv::CinematicGui* gui);
  void PrevText(qv::CinematicGui* gui);
  // The editor's controls into the edited text (times that are not numbers
  // become 0.0); nothing when no text is being edited.
  void StoreEditedText(qv::CinematicGui* gui);
  // The current text (or the list-start message) into the editor's controls.
  void ShowCurrentText(qv::CinematicGui* gui);

  // ---- Path timing test ----

  // Times a search from every source of every recorded move to the move's
  // tile, twice (fresh path array, then grown), into the first free file
  // "<prefix>PathTiming<nnn>.csv" with nnn below 1000. Agents are not moved.
  // A file that cannot be created pushes "Couldn't open timing file" (-1).
  void RunTimingTest(const SharedString& prefix, SimulationManager& simulation);

  // ---- The "CinematicData" section ----

  // False at the first value that cannot be stored.
  bool Write(DataTree& tree, SimulationManager& simulation) const;
  // Reads commands (their objects found through the simulation manager),
  // camera keys (appended to those held), texts and the scenario interval.
  // False for a missing section (message, code 0), a missing count, a count
  // the file cannot hold or a missing entry table (message, code 5001), or a
  // missing value inside an entry; what was read before stays.
  bool Read(DataTreeReader& reader, SimulationManager& simulation);

  // Camera keys, path and walk: m_Path.m_Keys, m_Path.m_nCurrentKey,
  // m_Path.m_fCameraSpeed ("CameraSpeed") and the rest.
  qv::CinematicCameraPath m_Path;

  DemoTextList m_DemoTexts;
  int32_t m_nCurrentText = -1;  // caption shown or last shown; -1 before the first
  int32_t m_nEditedText = -1;   // text the editor's controls show; -1 the list start
  bool m_boCaptionShown = false;
  uint32_t m_uCaptionEndTime = 0;  // ms when the current caption phase ends

  CommandList m_Commands;  // recording order
  TimedCommandQueue m_TimedQueue;
  double m_dFirstCommandDelay = kFirstCommandDelay;
  double m_dCommandSpacing = kCommandSpacing;
  double m_dLoopPeriod = 0.0;  // s from one run of a command to its next
  double m_dBusyDelay = kBusyDelay;

  uint32_t m_uIntervalStart = 0;  // ms
  float m_fScenarioInterval = kDefaultScenarioInterval;  // "ScenarioInterval", s

 private:
  bool IsValidKey(int32_t i) const { return i >= 0 && i < m_Path.m_Keys.Count(); }
  void MoveCameraToKey(CameraMotion& cam, int32_t i) const;
  void UpdateCaptions(qv::CinematicGui* gui, uint32_t now);
  void IssueDueCommands(SimulationManager& simulation);

  qv::PlaybackClock m_defaultClock;
  const qv::PlaybackClock* m_pClock = &m_defaultClock;
};

namespace qv {

// The process-wide number of the next timing file to try (0 at start, kept
// between runs; 1000 once every number is taken).
int32_t TimingFileNumber();
void SetTimingFileNumber(int32_t number);

}  // namespace qv
