/*
 * Builds and drives the engine's scene. The constructor registers the line renderer, the cursor
 * marker and the overlay objects in deviceObjects_, and links the drawable ones into sceneGraph_
 * as three branches of the root link. Device events reach the registered objects through CallAll.
 * OnFrameMove feeds input and the frame clock to the camera controller, and OnFrameRender turns
 * profiler readings into bar widths before it runs the update and render walks. After building,
 * the overlays are reached only through the plain pointers kept at build time, so toggles and bars
 * are changed in place rather than rebuilt.
 */
#include "graphics/scene_manager.h"

#include "foundation/frame_clock.h"
#include "foundation/profiler.h"
#include "graphics/camera_motion.h"
#include "graphics/cursor_marker.h"
#include "graphics/line_renderer.h"
#include "graphics/screen_overlay.h"
#include "graphics/sg_basic_nodes.h"
#include "graphics/sg_camera_node.h"
#include "graphics/sg_object_node.h"
#include "graphics/sg_switch_node.h"
#include "platform/dxut/dxut.h"

// The camera and its controller take the device from the framework and do not look at their
// application argument, so the engine passes none.

namespace {

constexpr uint32_t kGridColour = 0x80FFFF00;
constexpr uint32_t kLabelColour = 0xFFFFFF00;
constexpr uint32_t kPeakColour = 0x80FF0000;
constexpr uint32_t kCurrentColour = 0x8000FF00;

}  // namespace

// Members are initialised in declaration order, not list order. So camera_, deviceObjects_ and the
// flags already exist when sceneGraph_ and inputMapper_ are built, and deviceObjects_ exists
// before the objects below register in it.
SceneManager::SceneManager()
    : cameraController_(CreateCameraController()), sceneGraph_(this),
      inputMapper_(CountedPtr<InputMapper>::Create()) {
  cursorMarker_ = new CursorMarker(deviceObjects_, false);
  lineRenderer_ = new LineRenderer(deviceObjects_, false);
  // This class's own scene: a derived class builds its part from its own constructor.
  SceneManager::BuildScene();
  diagnosticsShown_ = true;
}

// Members are destroyed after this body in reverse declaration order, so the input mapper and the
// scene graph are emptied here while deviceObjects_ is still alive.
SceneManager::~SceneManager() {
  deviceObjects_.Clear();
  inputMapper_.Release();
  sceneGraph_.Clear();
  deviceObjects_.Clear();
  cameraController_.Release();
}

CountedPtr<CameraController> SceneManager::CreateCameraController() {
  return CountedPtr<CameraController>::Create();
}

// The cursor ends on the new link, so consecutive calls nest each node under the previous one
// instead of making siblings.
void SceneManager::AppendNode(SGCursor& cursor, CountedPtr<SGNode> node) {
  cursor.AppendChild();
  cursor.SetNode(std::move(node));
}

// MoveToParent returns the cursor to the root link, so the selection toggle becomes the root's
// second child. The selection branch leaves the cursor three levels down, hence the fresh root
// cursor before the profiler toggle is appended as the third child.
void SceneManager::BuildScene() {
  SGCursor cursor;
  sceneGraph_.GetRootCursor(cursor);
  AppendNode(cursor, CountedPtr<SGNode>(new SGObjectNode(CountedPtr<DeviceObject>(lineRenderer_))));
  cursor.MoveToParent();
  BuildSelectionBranch(cursor);
  sceneGraph_.GetRootCursor(cursor);
  BuildProfilerBranch(cursor);
}

// The three appends nest: the toggle under the cursor's link, the screen camera under the toggle,
// and the outline's object node under the camera. The toggle pointer is kept so the branch can be
// shown or hidden as one.
void SceneManager::BuildSelectionBranch(SGCursor& cursor) {
  selectionToggle_ = new SGToggleNode;
  AppendNode(cursor, CountedPtr<SGNode>(selectionToggle_));
  AppendNode(cursor, CountedPtr<SGNode>(new SGCameraNode));
  selectionRect_ = new RectOutline(deviceObjects_, false);
  AppendNode(cursor, CountedPtr<SGNode>(new SGObjectNode(CountedPtr<DeviceObject>(selectionRect_))));
}

// InsertSibling followed by SetNode puts the rectangle's node beside the cursor's link rather than
// under it, which is how the grid lines and bars chain after the labels. The returned pointer is
// how bars are resized later.
FilledRect* SceneManager::AddFilledRect(SGCursor& cursor, float x, float y, float width,
                                        float height, uint32_t colour) {
  auto* rect = new FilledRect(deviceObjects_, false);
  rect->SetRect(x, y, width, height);
  rect->SetColour(colour);
  cursor.InsertSibling();
  cursor.SetNode(CountedPtr<SGNode>(new SGObjectNode(CountedPtr<DeviceObject>(rect))));
  return rect;
}

// The group node takes the toggle's first child, and MoveToParent goes back to the toggle. So the
// camera becomes the toggle's second child, and the labels become the camera's first child.
void SceneManager::BuildProfilerBranch(SGCursor& cursor) {
  profilerToggle_ = new SGToggleNode;
  AppendNode(cursor, CountedPtr<SGNode>(profilerToggle_));
  AppendNode(cursor, CountedPtr<SGNode>(new SGGroupNode));
  cursor.MoveToParent();
  AppendNode(cursor, CountedPtr<SGNode>(new SGCameraNode));

  // Under the camera node, one chain of siblings: labels, grid, bars.
  profilerLabels_ = new TextList(deviceObjects_, false);
  profilerLabels_->SetFontDescription(FontDescriptor{"Arial", 12, 0});
  AppendNode(cursor, CountedPtr<SGNode>(new SGObjectNode(CountedPtr<DeviceObject>(profilerLabels_))));
  // Thirteen horizontal lines (i = 0..12) run from x = 170 to 490 at y = 50, 70, ... 290, framing
  // twelve 20-pixel rows.
  for (int i = 0; i <= 12; ++i) {
    AddFilledRect(cursor, 170.0f, 50.0f + 20.0f * static_cast<float>(i), 320.0f, 0.0f, kGridColour);
  }
  // The left edge at x = 170 spans y = 50 to 290, the same 240 pixels as the rows.
  AddFilledRect(cursor, 170.0f, 50.0f, 0.0f, 240.0f, kGridColour);
  // Seven vertical lines sit at x = 370, 390, ... 490. At 1200 pixels per second a 20-pixel step
  // is about 16.7 ms, so the last line marks 100 ms.
  for (int i = 0; i <= 6; ++i) {
    AddFilledRect(cursor, 370.0f + 20.0f * static_cast<float>(i), 50.0f, 0.0f, 240.0f, kGridColour);
  }
  // Bars grow to the right from x = 370; the vertical lines mark 20-pixel steps.
  for (int i = 0; i < kProfilerSections; ++i) {
    // Row i starts at y = 50 + 20i. Its label sits 1 pixel lower, and its 2-pixel bars, which
    // start at width 0, lie at 58 + 20i (peak) and 60 + 20i (current). Row 3, for example, has its
    // label at 111 and its bars at 118 and 120.
    const float y = 20.0f * static_cast<float>(i);
    profilerLabels_->AddText(175.0f, 51.0f + y, kLabelColour, SharedString(Profiler::Label(i)), 0);
    bars_[i].peak = AddFilledRect(cursor, 370.0f, 58.0f + y, 0.0f, 2.0f, kPeakColour);
    bars_[i].current = AddFilledRect(cursor, 370.0f, 60.0f + y, 0.0f, 2.0f, kCurrentColour);
  }
}

// OnFrameRender calls this before BeginFrame, so it reads the sections of the frame just finished.
// An expired peak is cleared before its width is taken, so the peak bar shrinks in the same call.
void SceneManager::UpdateProfilerBars() {
  Profiler& profiler = Profiler::Instance();
  const uint32_t now = FrameClock::Instance().TotalMilliseconds();
  for (int i = 0; i < kProfilerSections; ++i) {
    const double current = profiler.ReadSection(i);  // also raises and stamps the peak
    // Game times are compared through their signed difference.
    if (static_cast<int32_t>(now - profiler.Section(i).peakTime) >
        static_cast<int32_t>(kPeakHoldMilliseconds)) {
      // This is reached only after more than 3000 ms without a new peak. The signed cast keeps the
      // test right across the clock's wrap: with peakTime = 0xFFFFFFF0 and now = 5, the difference
      // is 21, so the peak is kept.
      profiler.ClearPeak(i);
    }
    // The peak is stored in the profiler's raw units and is scaled by kClockScale. Both widths
    // then use 1200 pixels per second, so 5 ms gives 6 pixels; the int cast truncates toward zero.
    const double peak = static_cast<double>(profiler.Section(i).peak) * qv::kClockScale;
    if (bars_[i].peak) bars_[i].peak->SetWidth(static_cast<int>(peak * kBarPixelsPerSecond));
    if (bars_[i].current) bars_[i].current->SetWidth(static_cast<int>(current * kBarPixelsPerSecond));
  }
}

// Everything after SwitchSection is charged to the overhead section. The toggle follows
// IsDiagnosticsShown on every frame, so ToggleDiagnostics, or an override of IsDiagnosticsShown,
// takes effect at the next render.
void SceneManager::OnFrameRender(qv::GraphicsHost* application) {
  UpdateProfilerBars();
  Profiler& profiler = Profiler::Instance();
  profiler.BeginFrame();
  profiler.SwitchSection(Profiler::kOverhead);
  if (profilerToggle_) profilerToggle_->SetVisible(IsDiagnosticsShown());

  // The view, matrices and frustum are refreshed and handed to the scene through SetContext before
  // the update walk, so that walk runs with this frame's camera.
  if (cameraController_) cameraController_->SetupView(camera_);
  camera_.UpdateMatrices();
  camera_.UpdateFrustum();
  sceneGraph_.SetContext(application, &camera_);
  if (!sceneGraph_.Update()) return;

  IDirect3DDevice9* device = DXUTGetD3DDevice();
  if (!device) return;
  // If the device is missing or BeginScene fails, the frame stays undrawn although the update walk
  // already ran. EndScene is reached only after a successful BeginScene.
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClearColour, 1.0f, 0);
  if (FAILED(device->BeginScene())) return;
  camera_.Apply(nullptr);
  sceneGraph_.Render();
  device->EndScene();
}

// The clock updates after camera input and before the motion controllers, which get this update's
// delta, narrowed to float.
void SceneManager::OnFrameMove(qv::GraphicsHost* application) {
  HandleCameraInput(application);
  FrameClock& clock = FrameClock::Instance();
  clock.Update();
  UpdateMotionControllers(static_cast<float>(clock.LastDelta()));
  if (cameraController_) cameraController_->Update();
}

void SceneManager::CallAll(DeviceObjectList::Operation op, qv::GraphicsHost* application) {
  deviceObjects_.CallAll(op, application);
}

// The clock gets its first reading before any object initialises.
bool SceneManager::OnInit(qv::GraphicsHost* application) {
  FrameClock::Instance().Update();
  CallAll(&DeviceObject::OnInit, application);
  return true;
}

bool SceneManager::OnCreateDevice(qv::GraphicsHost* application) {
  CallAll(&DeviceObject::OnCreateDevice, application);
  camera_.Apply(nullptr);
  return true;
}

bool SceneManager::OnLostDevice(qv::GraphicsHost* application) {
  if (SGSwitchNode* overlays = sceneGraph_.OverlaySwitch()) overlays->Clear(deviceObjects_);
  CallAll(&DeviceObject::OnLostDevice, application);
  return true;
}

// The projection is set only here, while the view is also set on every render. Without a
// controller the camera keeps its last projection and view.
bool SceneManager::OnResetDevice(qv::GraphicsHost* application) {
  if (cameraController_) {
    cameraController_->SetupProjection(camera_, nullptr);
    cameraController_->SetupView(camera_);
  }
  camera_.UpdateMatrices();
  camera_.UpdateFrustum();
  sceneGraph_.SetContext(application, &camera_);
  CallAll(&DeviceObject::OnResetDevice, application);
  return true;
}

bool SceneManager::OnDestroyDevice(qv::GraphicsHost* application) {
  if (SGSwitchNode* overlays = sceneGraph_.OverlaySwitch()) overlays->Clear(deviceObjects_);
  CallAll(&DeviceObject::OnDestroyDevice, application);
  return true;
}

bool SceneManager::OnExit(qv::GraphicsHost* application) {
  CallAll(&DeviceObject::OnExit, application);
  return true;
}

void SceneManager::HandleCameraInput(qv::GraphicsHost*) {
  if (cameraController_) cameraController_->HandleInput(inputMapper_);
}

void SceneManager::SetInputMapper(CountedPtr<InputMapper> mapper) { inputMapper_ = mapper; }

void SceneManager::SetCameraController(CameraController* controller) {
  cameraController_.Reset(controller);
}

bool SceneManager::IsWireframe() { return wireframe_; }

void SceneManager::ToggleWireframe() { wireframe_ = !wireframe_; }

bool SceneManager::IsShowingNormals() { return showNormals_; }

void SceneManager::ToggleNormals() { showNormals_ = !showNormals_; }

bool SceneManager::IsDiagnosticsShown() { return diagnosticsShown_; }

void SceneManager::ShowDiagnostics(bool show) {
  if (IsDiagnosticsShown() != show) ToggleDiagnostics();
}

void SceneManager::ToggleDiagnostics() { diagnosticsShown_ = !diagnosticsShown_; }

// The branch is shown even when there is no outline. The corners go through SetCorners, which
// orders them, so a drag from (300, 200) back to (100, 50) gives the rectangle from (100, 50) to
// (300, 200).
void SceneManager::ShowSelectionRect(float x0, float y0, float x1, float y1) {
  if (selectionToggle_) selectionToggle_->SetVisible(true);
  if (!selectionRect_) return;
  selectionRect_->SetCorners(x0, y0, x1, y1);
  selectionRect_->SetThickness(1.0f);
}

// Only the toggle is hidden; the outline keeps its corners until the next ShowSelectionRect.
void SceneManager::HideSelectionRect() {
  if (selectionToggle_) selectionToggle_->SetVisible(false);
}
