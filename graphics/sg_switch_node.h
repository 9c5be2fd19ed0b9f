#pragma once
// A switch passes every traversal call to the one selected node of a list it owns. Its
// children are not links of the tree: they are reached only through the switch. The scene
// uses one for the tile overlays, stepped through one at a time.
#include <cstdint>

#include "foundation/chunked_array.h"
#include "foundation/counted_object.h"
#include "graphics/sg_basic_nodes.h"

class DeviceObjectList;

class SGSwitchNode : public SGParamNode {
 public:
  explicit SGSwitchNode(uint32_t parameter = 0);

  int32_t GetType() const override;
  // Forwarded to the selected child; without a selection: UpdateEnter kUpdateVisible, leaf
  // and render operations true, pick operations false, leave operations nothing.
  int32_t UpdateEnter(SceneGraph& scene) override;
  bool UpdateLeaf(SceneGraph& scene) override;
  void UpdateLeave(SceneGraph& scene) override;
  bool RenderEnter(SceneGraph& scene) override;
  bool RenderLeaf(SceneGraph& scene) override;
  void RenderLeave(SceneGraph& scene) override;
  bool PickEnter(SceneGraph& scene) override;
  bool PickLeaf(SceneGraph& scene) override;
  bool PickLeave(SceneGraph& scene) override;

  // Appends to the child list (the switch holds a reference).
  void AddChild(CountedPtr<SGNode> node);
  // Selects the next child; past the last one the selection becomes -1 (none). Returns the
  // incremented index, which equals ChildCount() when it wrapped.
  int32_t SelectNext();
  // Takes the device object of every object-node child out of `list` (its first entry for
  // that object), then releases all children; no selection afterwards.
  void Clear(DeviceObjectList& list);

  int32_t Selected() const { return selected_; }
  int ChildCount() const { return children_.Count(); }
  SGNode* Child(int index) const { return children_.At(index).Get(); }

 private:
  SGNode* SelectedChild() const;

  int32_t selected_ = -1;
  ChunkedArray<CountedPtr<SGNode>> children_;
};
