// Scene-graph links, the cursor, the node kinds and the scene's own branch.
#include <gtest/gtest.h>

#include "foundation/profiler.h"
#include "graphics/camera.h"
#include "graphics/scene_graph.h"
#include "graphics/sg_basic_nodes.h"
#include "graphics/sg_camera_node.h"
#include "graphics/sg_object_node.h"
#include "graphics/sg_switch_node.h"
#include "tests/graphics/scene_test_support.h"

namespace qv::scene_test {
namespace {

// A fresh scene makes itself current and builds a fixed top level: a childless render-state root,
// then a hidden overlay toggle whose only child is the overlay switch with nothing selected.
TEST(SceneGraphBuild, NewSceneHasRenderStateRootThenHiddenOverlayToggleWithSwitch) {
  SceneGraph scene(nullptr);
  EXPECT_EQ(CurrentScene, &scene);
  SGLink* root = scene.Root();
  ASSERT_NE(root, nullptr);
  ASSERT_NE(dynamic_cast<SGRenderStateNode*>(root->Node()), nullptr);
  EXPECT_EQ(root->Node()->GetType(), 23);
  EXPECT_EQ(root->FirstChild(), nullptr);
  EXPECT_EQ(root->Parent(), nullptr);

  SGLink* toggleLink = root->Next();
  ASSERT_NE(toggleLink, nullptr);
  EXPECT_EQ(toggleLink->Next(), nullptr);
  EXPECT_EQ(toggleLink->Node(), scene.OverlayToggle());
  EXPECT_EQ(scene.OverlayToggle()->GetType(), 5);
  EXPECT_FALSE(scene.OverlayToggle()->IsVisible());

  SGLink* switchLink = toggleLink->FirstChild();
  ASSERT_NE(switchLink, nullptr);
  EXPECT_EQ(switchLink->Next(), nullptr);
  EXPECT_EQ(switchLink->Parent(), toggleLink);
  EXPECT_EQ(switchLink->Node(), scene.OverlaySwitch());
  EXPECT_EQ(scene.OverlaySwitch()->GetType(), 3);
  EXPECT_EQ(scene.OverlaySwitch()->Selected(), -1);

  // No pick request, mode 0, no hit, and no application or camera until the scene's context is
  // set.
  EXPECT_EQ(scene.pickKind, SceneGraph::kPickNone);
  EXPECT_EQ(scene.pickMode, 0);
  EXPECT_FALSE(scene.hit);
  EXPECT_EQ(scene.Application(), nullptr);
  EXPECT_EQ(scene.GetCamera(), nullptr);
}

TEST(SceneGraphBuild, NodeDefaultsAndTypeIds) {
  SGGroupNode group;
  EXPECT_EQ(group.id, -1);
  EXPECT_EQ(group.flags, 1u);
  // Type ids: 23 for group, parameter and render-state nodes, 5 for the toggle, 3 for switch and
  // camera nodes, 11 for the object node.
  EXPECT_EQ(group.GetType(), 23);
  EXPECT_EQ(SGParamNode(7).GetType(), 23);
  EXPECT_EQ(SGParamNode(7).Parameter(), 7u);
  EXPECT_EQ(SGRenderStateNode().GetType(), 23);
  EXPECT_EQ(SGToggleNode().GetType(), 5);
  EXPECT_EQ(SGSwitchNode().GetType(), 3);
  EXPECT_EQ(SGCameraNode().GetType(), 3);
  EXPECT_EQ(SGObjectNode(nullptr).GetType(), 11);

  SceneGraph scene(nullptr);
  // A group's default answers: update and render go on (0 and true), but it takes no part in
  // picking.
  EXPECT_EQ(group.UpdateEnter(scene), 0);
  EXPECT_TRUE(group.UpdateLeaf(scene));
  EXPECT_TRUE(group.RenderEnter(scene));
  EXPECT_TRUE(group.RenderLeaf(scene));
  EXPECT_FALSE(group.PickEnter(scene));
  EXPECT_FALSE(group.PickLeaf(scene));
  EXPECT_FALSE(group.PickLeave(scene));
  SGRenderStateNode state;
  // A render-state node is entered and left during a pick, so its children are reached, but it
  // answers false at the leaf.
  EXPECT_TRUE(state.PickEnter(scene));
  EXPECT_FALSE(state.PickLeaf(scene));
  EXPECT_TRUE(state.PickLeave(scene));
}

TEST(SceneGraphBuild, ToggleAnswersHiddenUntilShown) {
  SceneGraph scene(nullptr);
  SGToggleNode toggle;
  // The answer follows the visibility each time it is asked.
  EXPECT_EQ(toggle.UpdateEnter(scene), SGNode::kUpdateHidden);
  toggle.SetVisible(true);
  EXPECT_EQ(toggle.UpdateEnter(scene), SGNode::kUpdateVisible);
  toggle.SetVisible(false);
  EXPECT_EQ(toggle.UpdateEnter(scene), SGNode::kUpdateHidden);
}

TEST(SceneGraphCursor, InsertSiblingOnRootGoesDirectlyAfterRoot) {
  SceneGraph scene(nullptr);
  SGCursor cursor;
  scene.GetRootCursor(cursor);
  EXPECT_EQ(cursor.root, scene.Root());
  EXPECT_EQ(cursor.current, scene.Root());
  CountedPtr<SGNode> a(new SGGroupNode);
  // InsertSibling on the root puts the new link between the root and the overlay toggle, at top
  // level.
  cursor.InsertSibling();
  cursor.SetNode(a);
  const std::vector<std::pair<const SGNode*, std::string>> names = {
      {scene.Root()->Node(), "root"}, {scene.OverlayToggle(), "toggle"},
      {scene.OverlaySwitch(), "switch"}, {a.Get(), "a"}};
  // Shape lists top-level links in order with children in brackets, using the names given above.
  EXPECT_EQ(Shape(scene.Root(), names), "root a toggle[switch]");
  EXPECT_EQ(cursor.current->Parent(), nullptr);
}

TEST(SceneGraphCursor, AppendPrependAndMoveUp) {
  SceneGraph scene(nullptr);
  CountedPtr<SGNode> a(new SGGroupNode), b(new SGGroupNode), c(new SGGroupNode),
      d(new SGGroupNode), e(new SGGroupNode);
  // Trace: a is the root's first child, b goes after a, e is b's only child, c is prepended before
  // a and d inserted right after c, giving root[c d a b[e]].
  SGCursor cursor;
  scene.GetRootCursor(cursor);
  cursor.AppendChild();  // first child of a link without children
  cursor.SetNode(a);
  EXPECT_TRUE(cursor.MoveToParent());
  EXPECT_EQ(cursor.current, scene.Root());
  cursor.AppendChild();
  cursor.SetNode(b);
  cursor.AppendChild();  // under b
  cursor.SetNode(e);
  cursor.MoveToParent();
  // Two moves up go from e to b and from b to the root.
  cursor.MoveToParent();
  cursor.PrependChild();
  cursor.SetNode(c);
  cursor.InsertSibling();  // directly after c, under the root
  cursor.SetNode(d);
  EXPECT_EQ(cursor.current->Parent(), scene.Root());

  const std::vector<std::pair<const SGNode*, std::string>> names = {
      {scene.Root()->Node(), "root"}, {scene.OverlayToggle(), "toggle"},
      {scene.OverlaySwitch(), "switch"}, {a.Get(), "a"}, {b.Get(), "b"}, {c.Get(), "c"},
      {d.Get(), "d"}, {e.Get(), "e"}};
  EXPECT_EQ(Shape(scene.Root(), names), "root[c d a b[e]] toggle[switch]");

  // A top-level link has no parent to move to.
  scene.GetRootCursor(cursor);
  EXPECT_FALSE(cursor.MoveToParent());
  EXPECT_EQ(cursor.current, scene.Root());
  // A new link starts empty.
  cursor.AppendChild();
  EXPECT_EQ(cursor.current->Node(), nullptr);
}

TEST(SceneGraphLinks, LinksHoldAndReleaseTheirNodes) {
  CountedPtr<SGNode> first(new SGGroupNode);
  CountedPtr<SGNode> second(new SGGroupNode);
  {
    SGLink link(first);
    // The link holds its own reference: the local handle plus the link make 2.
    EXPECT_EQ(first->ReferenceCount(), 2u);
    {
      // GetNode hands out a new counted handle, raising the count to 3 until the copy leaves
      // scope.
      CountedPtr<SGNode> copy = link.GetNode();
      EXPECT_EQ(copy.Get(), first.Get());
      EXPECT_EQ(first->ReferenceCount(), 3u);
    }
    // SetNode drops the link's reference to the old node and takes one on the new.
    link.SetNode(second);
    EXPECT_EQ(first->ReferenceCount(), 1u);
    EXPECT_EQ(second->ReferenceCount(), 2u);
  }
  EXPECT_EQ(second->ReferenceCount(), 1u);
}

TEST(SceneGraphLinks, ClearAndDestructionReleaseEveryNode) {
  CountedPtr<SGNode> a(new SGGroupNode), b(new SGGroupNode);
  {
    SceneGraph scene(nullptr);
    SGCursor cursor;
    scene.GetRootCursor(cursor);
    // a becomes the root's child and b a's child, each held by its link and the test's handle.
    cursor.AppendChild();
    cursor.SetNode(a);
    cursor.AppendChild();
    cursor.SetNode(b);
    EXPECT_EQ(a->ReferenceCount(), 2u);
    EXPECT_EQ(b->ReferenceCount(), 2u);
    // Clear removes the whole forest, including the root, toggle and switch the constructor built,
    // releasing every node.
    scene.Clear();
    EXPECT_EQ(scene.Root(), nullptr);
    EXPECT_EQ(scene.OverlayToggle(), nullptr);
    EXPECT_EQ(scene.OverlaySwitch(), nullptr);
    EXPECT_EQ(a->ReferenceCount(), 1u);
    EXPECT_EQ(b->ReferenceCount(), 1u);
    // Walks over an emptied scene do nothing.
    EXPECT_TRUE(scene.Update());
    EXPECT_FALSE(scene.Pick(1, 4));
  }
  {
    SceneGraph scene(nullptr);
    SGCursor cursor;
    scene.GetRootCursor(cursor);
    // A node added at top level, next to the root, is still released when the scene is destroyed.
    cursor.InsertSibling();
    cursor.SetNode(a);
    EXPECT_EQ(a->ReferenceCount(), 2u);
  }
  EXPECT_EQ(a->ReferenceCount(), 1u);
}

TEST(SceneGraphLinks, DestroyedSceneIsNoLongerCurrent) {
  auto first = std::make_unique<SceneGraph>(nullptr);
  {
    SceneGraph second(nullptr);
    EXPECT_EQ(CurrentScene, &second);
    first->Update();  // every walk makes its scene current
    EXPECT_EQ(CurrentScene, first.get());
  }
  EXPECT_EQ(CurrentScene, first.get());  // another scene's end leaves it alone
  first.reset();
  // Destroying the current scene resets CurrentScene to null.
  EXPECT_EQ(CurrentScene, nullptr);
}

TEST(SceneGraphSwitch, SelectNextCyclesThroughChildrenAndNone) {
  SceneGraph scene(nullptr);
  Log log;
  SGSwitchNode sw;
  CountedPtr<RecordingNode> children[3] = {CountedPtr<RecordingNode>::Create(&log, "c0"),
                                           CountedPtr<RecordingNode>::Create(&log, "c1"),
                                           CountedPtr<RecordingNode>::Create(&log, "c2")};
  for (auto& child : children) sw.AddChild(child);
  EXPECT_EQ(sw.ChildCount(), 3);

  // SelectNext returns the new index: 0, 1, 2, then 3, one past the last child, which means
  // nothing is selected (Selected is -1); the next call wraps to 0.
  const int32_t expectedReturn[] = {0, 1, 2, 3, 0};
  const char* expectedLog[] = {"c0.enter", "c1.enter", "c2.enter", nullptr, "c0.enter"};
  for (int step = 0; step < 5; ++step) {
    SCOPED_TRACE(step);
    log.clear();
    EXPECT_EQ(sw.SelectNext(), expectedReturn[step]);
    EXPECT_EQ(sw.Selected(), expectedReturn[step] == 3 ? -1 : expectedReturn[step]);
    // UpdateEnter is passed only to the selected child, so each step logs just that child and the
    // none step logs nothing.
    EXPECT_EQ(sw.UpdateEnter(scene), 0);
    if (expectedLog[step]) {
      EXPECT_EQ(log, Log{expectedLog[step]});
    } else {
      EXPECT_TRUE(log.empty());
    }
  }
}

TEST(SceneGraphSwitch, EmptySelectionAnswersDefaultsAndSelectionForwardsEverything) {
  SceneGraph scene(nullptr);
  Log log;
  SGSwitchNode sw;
  auto child = CountedPtr<RecordingNode>::Create(&log, "c");
  child->updateResult = 7;
  child->pickEnter = true;
  child->pickHit = true;
  sw.AddChild(child);

  // With nothing selected the switch answers like a plain group and calls no child.
  EXPECT_EQ(sw.UpdateEnter(scene), 0);
  EXPECT_TRUE(sw.UpdateLeaf(scene));
  sw.UpdateLeave(scene);
  EXPECT_TRUE(sw.RenderEnter(scene));
  EXPECT_TRUE(sw.RenderLeaf(scene));
  sw.RenderLeave(scene);
  EXPECT_FALSE(sw.PickEnter(scene));
  EXPECT_FALSE(sw.PickLeaf(scene));
  EXPECT_FALSE(sw.PickLeave(scene));
  EXPECT_TRUE(log.empty());

  // Once child 0 is selected, every walk call is forwarded in turn and the child's answers come
  // back: its update result 7 and true for the picks.
  sw.SelectNext();
  EXPECT_EQ(sw.UpdateEnter(scene), 7);
  sw.UpdateLeaf(scene);
  sw.UpdateLeave(scene);
  sw.RenderEnter(scene);
  sw.RenderLeaf(scene);
  sw.RenderLeave(scene);
  EXPECT_TRUE(sw.PickEnter(scene));
  EXPECT_TRUE(sw.PickLeaf(scene));
  sw.PickLeave(scene);
  EXPECT_EQ(log, (Log{"c.enter", "c.leaf", "c.leave", "c.renter", "c.rleaf", "c.rleave",
                      "c.penter", "c.pleaf", "c.pleave"}));
}

TEST(SceneGraphSwitch, ClearRemovesExactlyItsObjectsFromTheList) {
  DeviceObjectList list;
  Log log;
  auto* before = new SphereObject(list, &log, "before");
  auto* first = new SphereObject(list, &log, "first");
  auto* between = new SphereObject(list, &log, "between");
  auto* second = new SphereObject(list, &log, "second");
  ASSERT_EQ(list.Count(), 4);

  SGSwitchNode sw;
  sw.AddChild(CountedPtr<SGNode>(new SGObjectNode(CountedPtr<DeviceObject>(first))));
  sw.AddChild(CountedPtr<SGNode>(new SGGroupNode));
  sw.AddChild(CountedPtr<SGNode>(new SGObjectNode(CountedPtr<DeviceObject>(second))));
  sw.SelectNext();
  CountedPtr<DeviceObject> keepFirst(first);  // to watch it being let go
  EXPECT_EQ(first->ReferenceCount(), 3u);     // list, node, watcher

  // Clear takes out of the list only the objects of the switch's object nodes, keeps the others in
  // order, drops every child and resets the selection.
  sw.Clear(list);
  EXPECT_EQ(sw.ChildCount(), 0);
  EXPECT_EQ(sw.Selected(), -1);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.At(0).Get(), before);
  EXPECT_EQ(list.At(1).Get(), between);
  EXPECT_EQ(first->ReferenceCount(), 1u);  // only the watcher is left

  // Cleared again, or with nothing in it: nothing happens.
  sw.Clear(list);
  EXPECT_EQ(list.Count(), 2);
  // Children can be added again.
  sw.AddChild(CountedPtr<SGNode>(new SGGroupNode));
  // A cleared switch selects from scratch: the first SelectNext gives 0 again.
  EXPECT_EQ(sw.SelectNext(), 0);
}

TEST(SceneGraphObjectNode, PickTakesPartByModeAndTestsByKind) {
  SceneGraph scene(nullptr);
  DeviceObjectList list;
  auto* sphere = new SphereObject(list, nullptr, "s", D3DXVECTOR3(0, 0, 10), 1.0f);
  SGObjectNode node{CountedPtr<DeviceObject>(sphere)};

  struct Case {
    int32_t mode;
    bool enters;
  } modes[] = {{0, false}, {1, false}, {2, true}, {3, true}};
  for (const Case& c : modes) {
    scene.pickMode = c.mode;
    EXPECT_EQ(node.PickEnter(scene), c.enters) << c.mode;
  }

  // No request yet.
  EXPECT_FALSE(node.PickLeaf(scene));
  // This ray runs down the z axis through the sphere at z 10 with radius 1.
  scene.SetPickRay(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 100));
  EXPECT_EQ(scene.pickKind, SceneGraph::kPickRay);
  EXPECT_TRUE(node.PickLeaf(scene));
  // At x 5 the ray passes 5 units from the centre, outside the radius of 1.
  scene.SetPickRay(D3DXVECTOR3(5, 0, 0), D3DXVECTOR3(5, 0, 100));
  EXPECT_FALSE(node.PickLeaf(scene));

  Camera camera;
  camera.UpdateFrustum();  // looks down +z from the origin
  scene.SetPickVolume(camera.GetFrustum());
  EXPECT_EQ(scene.pickKind, SceneGraph::kPickVolume);
  EXPECT_TRUE(node.PickLeaf(scene));
  // Used as the view, this shifts world z by -50, putting the centre at view z -40.
  D3DXMATRIX away;
  D3DXMatrixTranslation(&away, 0, 0, -50);  // the sphere is now behind the camera
  camera.SetView(away);
  camera.UpdateFrustum();
  scene.SetPickVolume(camera.GetFrustum());
  EXPECT_FALSE(node.PickLeaf(scene));
}

TEST(SceneGraphObjectNode, CullsByTheSceneCameraAndPassesFlagsBeforeDrawing) {
  SceneGraph scene(nullptr);
  DeviceObjectList list;
  auto* inView = new SphereObject(list, nullptr, "in", D3DXVECTOR3(0, 0, 10), 1.0f);
  auto* behind = new SphereObject(list, nullptr, "behind", D3DXVECTOR3(0, 0, -10), 1.0f);
  SGObjectNode inNode{CountedPtr<DeviceObject>(inView)};
  SGObjectNode behindNode{CountedPtr<DeviceObject>(behind)};

  // Without a camera nothing is culled.
  EXPECT_EQ(behindNode.UpdateEnter(scene), SGNode::kUpdateVisible);
  Camera camera;
  camera.UpdateFrustum();
  scene.SetContext(nullptr, &camera);
  EXPECT_EQ(inNode.UpdateEnter(scene), SGNode::kUpdateVisible);
  // With a camera set, a sphere at z -10 is outside the frustum and its node answers hidden.
  EXPECT_EQ(behindNode.UpdateEnter(scene), SGNode::kUpdateHidden);

  // RenderEnter hands the node's flags to its object unchanged.
  inNode.flags = 1 | 2 | 4 | 16;
  EXPECT_TRUE(inNode.RenderEnter(scene));
  EXPECT_EQ(inView->lastFlags, 1u | 2u | 4u | 16u);
}

// A drawable that notes which profiler section was current while it drew.
class SectionProbe : public SphereObject {
 public:
  using SphereObject::SphereObject;
  // Records the profiler section that is current at draw time.
  bool Render(GraphicsHost*) override {
    section = Profiler::Instance().CurrentSection();
    return false;  // a failing draw does not change the node's answer
  }
  int section = -1;
};

TEST(SceneGraphObjectNode, DrawingIsChargedToTheDrawingSection) {
  SceneGraph scene(nullptr);
  DeviceObjectList list;
  auto* probe = new SectionProbe(list, nullptr, "probe");
  SGObjectNode node{CountedPtr<DeviceObject>(probe)};
  Profiler& profiler = Profiler::Instance();
  profiler.PushSection(Profiler::k2DStuff);
  // True although the probe's Render returned false.
  EXPECT_TRUE(node.RenderLeaf(scene));
  // The node switches to kDrawing for the draw and restores the outer section afterwards.
  EXPECT_EQ(probe->section, Profiler::kDrawing);
  EXPECT_EQ(profiler.CurrentSection(), Profiler::k2DStuff);
  // Balances the push above so the profiler singleton is left as found.
  profiler.PopSection();
}

}  // namespace
}  // namespace qv::scene_test
