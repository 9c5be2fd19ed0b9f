#include "graphics/scene_graph.h"

#include "graphics/sg_basic_nodes.h"
#include "graphics/sg_switch_node.h"

SceneGraph* CurrentScene = nullptr;

int32_t SGNode::GetType() const { return kTypeDefault; }
int32_t SGNode::UpdateEnter(SceneGraph&) { return kUpdateVisible; }
bool SGNode::UpdateLeaf(SceneGraph&) { return true; }
void SGNode::UpdateLeave(SceneGraph&) {}
bool SGNode::RenderEnter(SceneGraph&) { return true; }
bool SGNode::RenderLeaf(SceneGraph&) { return true; }
void SGNode::RenderLeave(SceneGraph&) {}
bool SGNode::PickEnter(SceneGraph&) { return false; }
bool SGNode::PickLeaf(SceneGraph&) { return false; }
bool SGNode::PickLeave(SceneGraph&) { return false; }

void SGCursor::AppendChild() {
  if (!current) return;
  SGLink* link = new SGLink;
  if (SGLink* first = current->FirstChild()) {
    first->AppendSibling(link);
  } else {
    current->SetChildren(link);
  }
  current = link;
}

void SGCursor::PrependChild() {
  if (!current) return;
  SGLink* link = new SGLink;
  if (SGLink* first = current->FirstChild()) {
    first->InsertBefore(link);  // moves the parent's first-child link to the new one
  } else {
    current->SetChildren(link);
  }
  current = link;
}

void SGCursor::InsertSibling() {
  if (!current) return;
  SGLink* link = new SGLink;
  current->InsertAfter(link);
  current = link;
}

void SGCursor::SetNode(CountedPtr<SGNode> node) {
  if (current) current->SetNode(std::move(node));
}

bool SGCursor::MoveToParent() {
  if (!current || !current->Parent()) return false;
  current = current->Parent();
  return true;
}

SceneGraph::SceneGraph(SceneManager* owner) : owner_(owner) {
  root_ = new SGLink(CountedPtr<SGNode>(new SGRenderStateNode));
  BuildRoot();
  CurrentScene = this;
}

SceneGraph::~SceneGraph() {
  Clear();
  if (CurrentScene == this) CurrentScene = nullptr;
}

void SceneGraph::BuildRoot() {
  SGCursor cursor;
  GetRootCursor(cursor);
  cursor.InsertSibling();
  overlayToggle_ = new SGToggleNode;
  cursor.SetNode(CountedPtr<SGNode>(overlayToggle_));
  cursor.AppendChild();
  overlaySwitch_ = new SGSwitchNode;
  cursor.SetNode(CountedPtr<SGNode>(overlaySwitch_));
}

void SceneGraph::GetRootCursor(SGCursor& out) {
  out.root = root_;
  out.current = root_;
}

void SceneGraph::SetContext(qv::GraphicsHost* application, Camera* camera) {
  application_ = application;
  camera_ = camera;
}

void SceneGraph::Clear() {
  // The chain's owner keeps the first link; older top-level links after it go with it.
  SGLink* first = root_;
  root_ = nullptr;
  overlayToggle_ = nullptr;
  overlaySwitch_ = nullptr;
  DeleteTreeChain(first);
}
