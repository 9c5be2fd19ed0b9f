/*
 * Keeps its children in its own chunked array and forwards each traversal call to the child at the
 * selected index. Fixed defaults answer when that index is -1 or out of range. SelectNext walks
 * the index through the list and back to none. Clear detaches object children's device objects
 * from a list before releasing the children.
 */
#include "graphics/sg_switch_node.h"

#include <utility>

#include "graphics/device_object.h"
#include "graphics/sg_object_node.h"

SGSwitchNode::SGSwitchNode(uint32_t parameter)
    : SGParamNode(parameter), children_(ChunkedArray<CountedPtr<SGNode>>::kDefaultPageSize) {}

int32_t SGSwitchNode::GetType() const { return kTypeSwitch; }

SGNode* SGSwitchNode::SelectedChild() const {
  // Checking both bounds makes any index outside 0..Count-1, including the -1 left after wrapping,
  // mean no selection.
  return selected_ >= 0 && selected_ < children_.Count() ? children_.At(selected_).Get() : nullptr;
}

int32_t SGSwitchNode::UpdateEnter(SceneGraph& scene) {
  SGNode* child = SelectedChild();
  return child ? child->UpdateEnter(scene) : kUpdateVisible;
}

bool SGSwitchNode::UpdateLeaf(SceneGraph& scene) {
  SGNode* child = SelectedChild();
  return child ? child->UpdateLeaf(scene) : true;
}

void SGSwitchNode::UpdateLeave(SceneGraph& scene) {
  if (SGNode* child = SelectedChild()) child->UpdateLeave(scene);
}

bool SGSwitchNode::RenderEnter(SceneGraph& scene) {
  SGNode* child = SelectedChild();
  return child ? child->RenderEnter(scene) : true;
}

bool SGSwitchNode::RenderLeaf(SceneGraph& scene) {
  SGNode* child = SelectedChild();
  return child ? child->RenderLeaf(scene) : true;
}

void SGSwitchNode::RenderLeave(SceneGraph& scene) {
  if (SGNode* child = SelectedChild()) child->RenderLeave(scene);
}

bool SGSwitchNode::PickEnter(SceneGraph& scene) {
  SGNode* child = SelectedChild();
  return child ? child->PickEnter(scene) : false;
}

bool SGSwitchNode::PickLeaf(SceneGraph& scene) {
  SGNode* child = SelectedChild();
  return child ? child->PickLeaf(scene) : false;
}

bool SGSwitchNode::PickLeave(SceneGraph& scene) {
  SGNode* child = SelectedChild();
  return child ? child->PickLeave(scene) : false;
}

void SGSwitchNode::AddChild(CountedPtr<SGNode> node) { children_.Append(node); }

int32_t SGSwitchNode::SelectNext() {
  const int32_t next = selected_ + 1;
  // Example: with 3 children and 2 selected, next is 3, which is past the end, so the selection
  // becomes -1 and 3 is returned. From -1, the next call selects 0.
  selected_ = next >= children_.Count() ? -1 : next;
  return next;
}

void SGSwitchNode::Clear(DeviceObjectList& list) {
  for (int i = 0; i < children_.Count(); ++i) {
    SGNode* child = children_.At(i).Get();
    if (!child || child->GetType() != kTypeObject) continue;
    const int index = list.IndexOf(static_cast<SGObjectNode*>(child)->Object());
    // A negative index means the object is not in the list, and nothing is removed.
    if (index >= 0) list.RemoveAt(index);
  }
  // Released from a detached copy: a child's destructor must not find a half-emptied list.
  ChunkedArray<CountedPtr<SGNode>> old(std::move(children_));
  // Re-initialised so the switch holds an empty, usable list. The old children are released when
  // `old` leaves scope, after the selection is reset.
  children_.Init(ChunkedArray<CountedPtr<SGNode>>::kDefaultPageSize);
  selected_ = -1;
}
