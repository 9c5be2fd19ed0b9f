#pragma once
// Recording nodes and device objects for the scene-graph, traversal and scene-manager tests.
#include <string>
#include <vector>

#include "foundation/counted_object.h"
#include "graphics/device_object.h"
#include "graphics/intersection.h"
#include "graphics/scene_graph.h"
#include "graphics/view_frustum.h"

namespace qv::scene_test {

using Log = std::vector<std::string>;

// An application without caches or libraries.
class NullHost : public GraphicsHost {
 public:
  TextureDeviceCache* GetTextureDeviceCache() override { return nullptr; }
  TechniqueCache* GetTechniqueCache() override { return nullptr; }
  FontCache* GetFontCache() override { return nullptr; }
  EffectData* GetEffectData() override { return nullptr; }
};

// A node that logs every traversal call as "<name>.<call>" and answers as configured.
class RecordingNode : public SGNode {
 public:
  RecordingNode(Log* log, std::string name) : log_(log), name_(std::move(name)) {}

  int32_t UpdateEnter(SceneGraph&) override {
    Note("enter");
    return updateResult;
  }
  bool UpdateLeaf(SceneGraph&) override { return Note("leaf"), true; }
  void UpdateLeave(SceneGraph&) override { Note("leave"); }
  bool RenderEnter(SceneGraph&) override { return Note("renter"), true; }
  bool RenderLeaf(SceneGraph&) override { return Note("rleaf"), true; }
  void RenderLeave(SceneGraph&) override { Note("rleave"); }
  bool PickEnter(SceneGraph&) override { return Note("penter"), pickEnter; }
  bool PickLeaf(SceneGraph&) override { return Note("pleaf"), pickHit; }
  bool PickLeave(SceneGraph&) override { return Note("pleave"), false; }

  int32_t updateResult = kUpdateVisible;
  bool pickEnter = true;
  bool pickHit = false;

 private:
  void Note(const char* call) {
    if (log_) log_->push_back(name_ + "." + call);
  }
  Log* log_;
  std::string name_;
};

// A device object with a bounding sphere: volume and ray tests as a drawable would answer
// them, and a log of the device events, draws and node flags it received.
class SphereObject : public DeviceObject {
 public:
  SphereObject(DeviceObjectList& list, Log* log, std::string name, D3DXVECTOR3 centre = {},
               float radius = 1.0f)
      : DeviceObject(list, false), log_(log), name_(std::move(name)), centre_(centre), radius_(radius) {}

  bool OnInit(GraphicsHost*) override { return Note("init"); }
  bool OnCreateDevice(GraphicsHost*) override { return Note("create"); }
  bool OnDestroyDevice(GraphicsHost*) override { return Note("destroy"); }
  bool OnResetDevice(GraphicsHost*) override { return Note("reset"); }
  bool OnLostDevice(GraphicsHost*) override { return Note("lost"); }
  bool OnExit(GraphicsHost*) override { return Note("exit"); }
  bool Render(GraphicsHost*) override {
    ++renders;
    return Note("render");
  }
  void SetNodeFlags(uint32_t flags) override { lastFlags = flags; }
  bool IsInVolume(const Frustum& volume) override { return volume.IsSphereInside(centre_, radius_); }
  bool IntersectRay(const float* start, const float* end, float* hitPoint) override {
    int count = 0;
    D3DXVECTOR3 a, b;
    if (!IntersectSegmentSphere(D3DXVECTOR3(start), D3DXVECTOR3(end), centre_, radius_, &count, &a, &b))
      return false;
    hitPoint[0] = centre_.x;
    hitPoint[1] = centre_.y;
    hitPoint[2] = centre_.z;
    return true;
  }

  // The answer of every event operation (failure is reported, the callers ignore it).
  bool eventResult = true;
  int renders = 0;
  uint32_t lastFlags = 0;

 private:
  bool Note(const char* call) {
    if (log_) log_->push_back(name_ + "." + call);
    return eventResult;
  }
  Log* log_;
  std::string name_;
  D3DXVECTOR3 centre_;
  float radius_;
};

// The node names of a tree's links in pre-order, "-" for an empty link, children in brackets.
inline std::string Shape(const SGLink* link, const std::vector<std::pair<const SGNode*, std::string>>& names) {
  std::string out;
  for (; link; link = link->Next()) {
    if (!out.empty()) out += " ";
    std::string name = "?";
    if (!link->Node()) name = "-";
    for (const auto& [node, text] : names) {
      if (node == link->Node()) name = text;
    }
    out += name;
    if (link->FirstChild()) out += "[" + Shape(link->FirstChild(), names) + "]";
  }
  return out;
}

}  // namespace qv::scene_test
