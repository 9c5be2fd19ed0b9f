/*
 * Runs the scene graph's walks as loops over links, with Advance moving on once a subtree is
 * finished. Update decides and stores each node's visibility flag. Render visits only nodes with
 * that flag, between the technique cache's BeginAll and FlushAll. Pick marks leaves, while
 * ToggleFlags and CollectNodes edit or gather flags by mask. Each walk points CurrentScene at this
 * graph before any node callback runs.
 */
#include "graphics/scene_traversal.h"

#include "graphics/device_object.h"
#include "graphics/technique_cache.h"

namespace qv {
namespace {

SceneGuiRender g_guiRender = nullptr;

// The next link in pre-order after a link whose subtree is done: its next sibling, else the
// next sibling of the nearest ancestor that has one. Every ancestor climbed through gets
// `leave` (when it holds a node). Null when the walk is over.
template <class Leave>
SGLink* Advance(SGLink* link, Leave&& leave) {
  // Example: in root → A → (B, C), after C's subtree Advance climbs to A, calls leave on A's node
  // and returns A's next sibling, or climbs again if A has none. A link whose node is null gets no
  // leave.
  while (link) {
    if (SGLink* next = link->Next()) return next;
    link = link->Parent();
    if (link && link->Node()) leave(*link->Node());
  }
  return nullptr;
}

SGLink* AdvanceQuietly(SGLink* link) {
  return Advance(link, [](SGNode&) {});
}

}  // namespace

void SetSceneGuiRender(SceneGuiRender render) { g_guiRender = render; }

SceneGuiRender GetSceneGuiRender() { return g_guiRender; }

}  // namespace qv

// Only a node whose UpdateEnter returns visible descends into its children, and it is left through
// Advance after its last child. Every other node gets UpdateLeaf and then UpdateLeave. A code that
// is neither visible nor hidden leaves kFlagVisible as it was.
bool SceneGraph::Update() {
  CurrentScene = this;
  const auto leave = [this](SGNode& node) { node.UpdateLeave(*this); };
  SGLink* link = root_;
  while (link) {
    SGNode* node = link->Node();
    if (!node) {
      link = qv::Advance(link, leave);
      continue;
    }
    const int32_t r = node->UpdateEnter(*this);
    if (r == SGNode::kUpdateStop) return true;  // no leave calls for the ancestors either
    if (r == SGNode::kUpdateVisible) {
      node->flags |= SGNode::kFlagVisible;
      if (SGLink* child = link->FirstChild()) {
        link = child;
        continue;
      }
    } else if (r == SGNode::kUpdateHidden) {
      node->flags &= ~SGNode::kFlagVisible;
    }
    node->UpdateLeaf(*this);
    node->UpdateLeave(*this);
    link = qv::Advance(link, leave);
  }
  return true;
}

// Subtrees of nodes without kFlagVisible get no callbacks at all, so Update must run first for the
// flags to be current. Parents get RenderLeave from Advance after their last child.
bool SceneGraph::Render() {
  CurrentScene = this;
  TechniqueCache* techniques = application_ ? application_->GetTechniqueCache() : nullptr;
  if (techniques) techniques->BeginAll(application_);
  const auto leave = [this](SGNode& node) { node.RenderLeave(*this); };
  SGLink* link = root_;
  while (link) {
    SGNode* node = link->Node();
    if (!node || !(node->flags & SGNode::kFlagVisible)) {
      link = qv::Advance(link, leave);
      continue;
    }
    node->RenderEnter(*this);
    if (SGLink* child = link->FirstChild()) {
      link = child;
      continue;
    }
    node->RenderLeaf(*this);
    node->RenderLeave(*this);
    link = qv::Advance(link, leave);
  }
  if (techniques) techniques->FlushAll(application_);
  if (qv::SceneGuiRender gui = qv::GetSceneGuiRender()) gui(application_);
  return true;
}

void SceneGraph::SetPickRay(const D3DXVECTOR3& start, const D3DXVECTOR3& end) {
  rayStart = start;
  rayEnd = end;
  pickKind = kPickRay;
}

void SceneGraph::SetPickVolume(const Frustum& pickVolume) {
  volume = pickVolume;
  pickKind = kPickVolume;
}

// A node outside nodeMask, or whose PickEnter fails, is not descended but still gets PickLeave.
// Only childless entered nodes have resultBits set or cleared, so parents keep their bits. The
// result is true when any leaf's PickLeaf succeeded.
bool SceneGraph::Pick(uint32_t nodeMask, uint32_t resultBits) {
  CurrentScene = this;
  bool result = false;
  const auto leave = [this](SGNode& node) { node.PickLeave(*this); };
  SGLink* link = root_;
  while (link) {
    SGNode* node = link->Node();
    if (!node) {
      link = qv::Advance(link, leave);
      continue;
    }
    const bool entered = (node->flags & nodeMask) != 0 && node->PickEnter(*this);
    if (entered) {
      if (SGLink* child = link->FirstChild()) {
        link = child;
        continue;
      }
      if (node->PickLeaf(*this)) {
        node->flags |= resultBits;
        result = true;
      } else {
        node->flags &= ~resultBits;
      }
    }
    node->PickLeave(*this);
    link = qv::Advance(link, leave);
  }
  return result;
}

// Example with matchMask 2 and toggleBits 8: a node with flags 0x3 becomes 0x9. Descent is tested
// after the change, so toggled bits that overlap descendMask decide whether this node's children
// are visited.
void SceneGraph::ToggleFlags(uint32_t descendMask, uint32_t toggleBits, uint32_t matchMask) {
  CurrentScene = this;
  SGLink* link = root_;
  while (link) {
    SGNode* node = link->Node();
    if (!node) {
      link = qv::AdvanceQuietly(link);
      continue;
    }
    if (node->flags & matchMask) {
      // A match mask of 1 is the walk bit itself, which must survive.
      if (matchMask != 1) node->flags &= ~matchMask;
      node->flags ^= toggleBits;
    }
    SGLink* child = (node->flags & descendMask) ? link->FirstChild() : nullptr;
    link = child ? child : qv::AdvanceQuietly(link);
  }
}

// Nodes are collected in pre-order. A match only decides collection; descent depends on
// descendMask alone.
void SceneGraph::CollectNodes(uint32_t descendMask, uint32_t matchMask,
                              ChunkedArray<CountedPtr<SGNode>>& out) {
  CurrentScene = this;
  SGLink* link = root_;
  while (link) {
    SGNode* node = link->Node();
    if (!node) {
      link = qv::AdvanceQuietly(link);
      continue;
    }
    if (node->flags & matchMask) out.Append(CountedPtr<SGNode>(node));
    SGLink* child = (node->flags & descendMask) ? link->FirstChild() : nullptr;
    link = child ? child : qv::AdvanceQuietly(link);
  }
}
