// The demonstration scene manager's frame move and frame render.
#include "app/demo_scene_manager.h"
#include "app/gui_manager.h"
#include "foundation/frame_clock.h"
#include "graphics/box_object.h"
#include "graphics/rts_camera_controller.h"

namespace {

// Above this camera height the boxes are drawn in their closed shape.
constexpr float kHighCameraHeight = 64.0f;

}  // namespace

void DemoSceneManager::OnFrameMove(qv::GraphicsHost* application) {
  if (!m_boFirstFrameDone) {
    m_boFirstFrameDone = true;
    SyncControls();
  }
  ShowPathStatistics();
  SceneManager::OnFrameMove(application);  // input (HandleInput), clock, camera motion

  if (!m_pLevel) return;
  FrameClock& clock = FrameClock::Instance();
  if (m_boDemoRunning && m_pCamera) {
    m_pLevel->GetCinematicData().UpdatePlayback(m_pLevel->GetSimulationManager(), m_pCamera->Motion(),
                                                m_pGui ? m_pGui->GetCinematicGui() : nullptr,
                                                static_cast<float>(clock.LastDelta()));
  }
  m_pLevel->GetSimulationManager().Update(clock.TotalMilliseconds());
  UpdateBoxes();
}

void DemoSceneManager::OnFrameRender(qv::GraphicsHost* application) {
  HighCameraFlag = m_pCamera && m_pCamera->Motion().Y.value > kHighCameraHeight;
  SceneManager::OnFrameRender(application);
}
