#pragma once
// The application's single entry into the engine. The scene manager owns the scene camera and
// its controller, the device-object list every drawable registers in, the scene graph, an
// input mapper for camera input, a line renderer, a cursor marker and two screen-space
// overlays: the selection rectangle and the profiler overlay (a bar pair per profiler
// section). The application forwards its device events and frame callbacks here; the device
// events reach every device object in list order, and each frame runs the camera update, the
// update traversal and the render traversal.
//
// The demonstration's scene manager derives from this class and overrides the scene building,
// the frame callbacks, the input and the view switches. The application argument of every
// operation is the application as the engine sees it.
#include <cstdint>

#include "foundation/counted_object.h"
#include "graphics/camera.h"
#include "graphics/camera_controller.h"
#include "graphics/device_object.h"
#include "graphics/input_mapper.h"
#include "graphics/scene_graph.h"

class CursorMarker;
class FilledRect;
class LineRenderer;
class RectOutline;
class SGToggleNode;
class TextList;

class SceneManager : public CountedObject {
 public:
  static constexpr int kProfilerSections = 12;
  // Width in pixels of a bar per second of section time.
  static constexpr double kBarPixelsPerSecond = 1200.0;
  // A peak not exceeded for this long (game milliseconds) drops back to 0.
  static constexpr uint32_t kPeakHoldMilliseconds = 3000;
  // Alpha 0x80 over black.
  static constexpr D3DCOLOR kClearColour = 0x80000000;

  // Base camera controller, default camera, empty list, the scene graph (which becomes the
  // current scene), an input mapper, the cursor marker and line renderer, then this class's
  // scene (see BuildScene). Diagnostics start shown; the profiler overlay itself is hidden
  // until the first frame render.
  SceneManager();
  // Clears the device-object list, releases the input mapper, clears the scene graph (the
  // objects held only by nodes go now), clears the list again and releases the controller.
  ~SceneManager() override;
  SceneManager(const SceneManager&) = delete;
  SceneManager& operator=(const SceneManager&) = delete;

  // Profiler bars, profiler frame, camera view, update traversal, then clear, begin scene,
  // camera, render traversal, end scene. A failing BeginScene skips the drawing.
  virtual void OnFrameRender(qv::GraphicsHost* application);
  // Camera input, frame clock, motion controllers with the clock's delta, controller update.
  virtual void OnFrameMove(qv::GraphicsHost* application);
  // Every operation from OnInit to OnExit calls the device objects in list order and ignores
  // their results (a failing object does not stop the others); each returns true.
  // Frame clock update, then every object's OnInit.
  virtual bool OnInit(qv::GraphicsHost* application);
  // Every object's OnCreateDevice, then the camera is applied.
  virtual bool OnCreateDevice(qv::GraphicsHost* application);
  // Empties the tile-overlay switch (its objects leave the list), then every object's
  // OnLostDevice.
  virtual bool OnLostDevice(qv::GraphicsHost* application);
  // Projection and view from the controller, derived matrices and frustum, the scene's
  // context, then every object's OnResetDevice.
  virtual bool OnResetDevice(qv::GraphicsHost* application);
  // Empties the tile-overlay switch, then every object's OnDestroyDevice.
  virtual bool OnDestroyDevice(qv::GraphicsHost* application);
  virtual bool OnExit(qv::GraphicsHost* application);
  // The controller reads the input mapper (it gets a counted copy).
  virtual void HandleCameraInput(qv::GraphicsHost* application);
  // Three children of the root link, in order: the line renderer's node, the selection branch
  // (toggle - screen camera - outline) and the profiler branch (toggle with a group and a
  // screen camera holding the labels, the grid lines and the bars).
  virtual void BuildScene();
  // Replaces the input mapper (assigning the held one changes nothing).
  virtual void SetInputMapper(CountedPtr<InputMapper> mapper);
  // Keeps the new controller with a reference, releasing the old one (null allowed).
  virtual void SetCameraController(CameraController* controller);
  virtual bool IsWireframe();
  virtual void ToggleWireframe();
  virtual bool IsShowingNormals();
  virtual void ToggleNormals();
  virtual bool IsDiagnosticsShown();
  // Toggles (through ToggleDiagnostics) only when IsDiagnosticsShown differs from `show`.
  virtual void ShowDiagnostics(bool show);
  virtual void ToggleDiagnostics();

  // The selection rectangle of the mouse tools, corners in screen pixels in any order,
  // thickness 1.
  void ShowSelectionRect(float x0, float y0, float x1, float y1);
  void HideSelectionRect();

  Camera& GetCamera() { return camera_; }
  CameraController* GetCameraController() const { return cameraController_.Get(); }
  DeviceObjectList& GetDeviceObjects() { return deviceObjects_; }
  SceneGraph& GetSceneGraph() { return sceneGraph_; }
  const CountedPtr<InputMapper>& GetInputMapper() const { return inputMapper_; }
  CursorMarker* GetCursorMarker() const { return cursorMarker_; }
  LineRenderer* GetLineRenderer() const { return lineRenderer_; }
  RectOutline* GetSelectionRect() const { return selectionRect_; }
  SGToggleNode* GetSelectionToggle() const { return selectionToggle_; }
  SGToggleNode* GetProfilerToggle() const { return profilerToggle_; }
  // The bars of profiler section `section` (0-11).
  FilledRect* GetPeakBar(int section) const { return bars_[section].peak; }
  FilledRect* GetCurrentBar(int section) const { return bars_[section].current; }
  TextList* GetProfilerLabels() const { return profilerLabels_; }

 protected:
  // The profiler readings of the frame just finished become bar lengths.
  void UpdateProfilerBars();

 private:
  struct BarPair {
    FilledRect* peak = nullptr;
    FilledRect* current = nullptr;
  };

  static CountedPtr<CameraController> CreateCameraController();
  // Puts `node` into a new last child of the cursor's link and moves the cursor to it.
  static void AppendNode(SGCursor& cursor, CountedPtr<SGNode> node);
  void BuildSelectionBranch(SGCursor& cursor);
  void BuildProfilerBranch(SGCursor& cursor);
  FilledRect* AddFilledRect(SGCursor& cursor, float x, float y, float width, float height,
                            uint32_t colour);
  void CallAll(DeviceObjectList::Operation op, qv::GraphicsHost* application);

  // Objects behind plain pointers live on through the device-object list or scene links.
  CountedPtr<CameraController> cameraController_;
  Camera camera_;
  CursorMarker* cursorMarker_ = nullptr;  // registered, never placed in the scene
  LineRenderer* lineRenderer_ = nullptr;
  DeviceObjectList deviceObjects_;
  bool showNormals_ = false;
  bool wireframe_ = false;
  SGToggleNode* profilerToggle_ = nullptr;
  BarPair bars_[kProfilerSections];
  TextList* profilerLabels_ = nullptr;
  SGToggleNode* selectionToggle_ = nullptr;
  RectOutline* selectionRect_ = nullptr;
  bool diagnosticsShown_ = false;
  SceneGraph sceneGraph_;
  CountedPtr<InputMapper> inputMapper_;
};
