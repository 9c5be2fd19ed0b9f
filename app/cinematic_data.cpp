// The demonstration script's life cycle and its timed playback: captions,
// recorded commands, the camera's walk and the scenario interval.
#include "app/cinematic_data.h"

#include <cmath>
#include <cstdint>

#include "pathfinding/simulation/command.h"
#include "pathfinding/simulation/simulation_manager.h"

namespace {

// now - trunc(seconds x -1000), in the wrapping ms arithmetic of game times:
// the end of a caption phase that lasts `seconds`. A time from the editor or a
// file may be anything; past the i32 range it saturates and NaN counts as 0.
uint32_t PhaseEnd(uint32_t now, double seconds) {
  const double ms = std::trunc(seconds * -1000.0);
  int32_t delta = 0;
  if (ms >= 2147483647.0) {
    delta = INT32_MAX;
  } else if (ms <= -2147483648.0) {
    delta = INT32_MIN;
  } else if (!std::isnan(ms)) {
    delta = static_cast<int32_t>(ms);
  }
  return now - static_cast<uint32_t>(delta);
}

}  // namespace

CinematicData::CinematicData() = default;

// Members go in reverse order: the queue, the commands, the texts, then the
// path's samples, control points and keys; the camera-motion base last.
CinematicData::~CinematicData() = default;

void CinematicData::Clear() {
  m_Path.Clear();
  m_nCurrentText = -1;
  m_nEditedText = -1;
  m_DemoTexts.Free();
  m_Commands.Free();
  m_TimedQueue.Free();
}

// ---- Recorded commands ----

void CinematicData::RecordCommand(const Command& command) {
  m_Commands.Append(new Command(command));
}

void CinematicData::ClearCommands() { m_Commands.Clear(); }

// ---- Playback ----

void CinematicData::StartPlayback(qv::CinematicGui* gui) {
  StoreEditedText(gui);

  m_dFirstCommandDelay = kFirstCommandDelay;
  m_dCommandSpacing = kCommandSpacing;
  m_TimedQueue.Clear();

  const double start = m_pClock->TotalSeconds();
  double t = start + m_dFirstCommandDelay;
  for (int i = 0; i < m_Commands.Count(); ++i) {
    m_TimedQueue.Push(m_Commands[i], -t);
    t += m_dCommandSpacing;
  }
  m_dLoopPeriod = t - start;
  m_dBusyDelay = kBusyDelay;

  m_Path.BuildPath();

  const uint32_t now = m_pClock->TotalMilliseconds();
  m_uIntervalStart = now;
  m_nCurrentText = -1;
  m_boCaptionShown = false;
  m_uCaptionEndTime = now;
}

void CinematicData::UpdatePlayback(SimulationManager& simulation, CameraMotion& camera, qv::CinematicGui* gui,
                                   float dt) {
  UpdateCaptions(gui, m_pClock->TotalMilliseconds());
  IssueDueCommands(simulation);
  m_Path.MoveCamera(camera, dt);
}

void CinematicData::UpdateCaptions(qv::CinematicGui* gui, uint32_t now) {
  const int count = m_DemoTexts.Count();
  if (count == 0) {
    if (gui) gui->SetCaptionFlag(false);
    return;
  }
  if (static_cast<int32_t>(now - m_uCaptionEndTime) <= 0) return;

  if (m_boCaptionShown) {
    m_boCaptionShown = false;
    if (gui) gui->SetCaptionFlag(false);
    // The editor may have removed the text since it was shown: no blank then.
    const double blank = m_DemoTexts.IsValidIndex(m_nCurrentText) ? m_DemoTexts[m_nCurrentText].TimeBlank : 0.0;
    m_uCaptionEndTime = PhaseEnd(now, blank);
    return;
  }

  ++m_nCurrentText;
  if (m_nCurrentText < 0 || m_nCurrentText >= count) m_nCurrentText = 0;
  const DemoText& text = m_DemoTexts[m_nCurrentText];
  m_boCaptionShown = true;
  m_uCaptionEndTime = PhaseEnd(now, text.TimeDisplay);
  if (gui) {
    gui->SetControlText(qv::CinematicGui::kCaptionControl, text.Text);
    gui->SetCaptionFlag(true);
  }
}

void CinematicData::IssueDueCommands(SimulationManager& simulation) {
  const double t = m_pClock->TotalSeconds();
  // Every command goes back at least half a second ahead (loop period,
  // busy delay), so this ends within one pass over the queue.
  while (!m_TimedQueue.IsEmpty() && m_TimedQueue.At(0).key > -t) {
    CountedPtr<Command> command;
    double key = 0.0;
    m_TimedQueue.Pop(command, key);
    if (!command) continue;

    const int sourceCount = command->m_sources.Count();
    const int third = sourceCount / 3;
    int busy = 0;
    for (int i = 0; i < sourceCount; ++i) {
      const Agent* agent = command->m_sources.At(i).Get();
      if (agent && agent->m_fAgentVelocity != 0.0f && !agent->IsMovementDone() && !agent->IsBlocked()) ++busy;
    }

    if (busy > third) {
      m_TimedQueue.Push(command.Get(), -(t + m_dBusyDelay));
    } else {
      simulation.ExecuteCommand(*command);
      m_TimedQueue.Push(command.Get(), -(t + m_dLoopPeriod));
    }
  }
}

bool CinematicData::IsScenarioIntervalOver() const {
  if (!(m_fScenarioInterval > 0.0f)) return false;
  const int32_t elapsed = static_cast<int32_t>(m_pClock->TotalMilliseconds() - m_uIntervalStart);
  // Compared in double: an interval from a file may be beyond the i32 range.
  return static_cast<double>(elapsed) > std::trunc(static_cast<double>(m_fScenarioInterval) * 1000.0);
}
