// Order of the update, render, pick and flag walks over the scene tree.
#include <gtest/gtest.h>

#include <functional>

#include "graphics/scene_graph.h"
#include "graphics/scene_traversal.h"
#include "graphics/sg_basic_nodes.h"
#include "graphics/sg_switch_node.h"
#include "tests/graphics/scene_test_support.h"

namespace qv::scene_test {
namespace {

// A scene whose root link has children built from recording nodes; the scene's own nodes
// (render-state root, overlay toggle and switch) do not write to the log.
class WalkTest : public ::testing::Test {
 protected:
  CountedPtr<RecordingNode> Make(const char* name) { return CountedPtr<RecordingNode>::Create(&log_, name); }

  // [A with children B, C] followed by D, all under the root link.
  void BuildABCD() {
    a_ = Make("A");
    b_ = Make("B");
    c_ = Make("C");
    d_ = Make("D");
    SGCursor cursor;
    scene_.GetRootCursor(cursor);
    cursor.AppendChild();
    cursor.SetNode(a_);
    cursor.AppendChild();
    cursor.SetNode(b_);
    cursor.InsertSibling();
    cursor.SetNode(c_);
    cursor.MoveToParent();
    cursor.InsertSibling();
    cursor.SetNode(d_);
  }

  Log log_;
  SceneGraph scene_{nullptr};
  CountedPtr<RecordingNode> a_, b_, c_, d_;
};

TEST_F(WalkTest, UpdateVisitsInPreOrderWithLeafAndLeave) {
  BuildABCD();
  EXPECT_TRUE(scene_.Update());
  EXPECT_EQ(log_, (Log{"A.enter", "B.enter", "B.leaf", "B.leave", "C.enter", "C.leaf", "C.leave",
                       "A.leave", "D.enter", "D.leaf", "D.leave"}));
  for (SGNode* node : {a_.Get(), b_.Get(), c_.Get(), d_.Get()}) {
    EXPECT_EQ(node->flags, SGNode::kFlagEnabled | SGNode::kFlagVisible);
  }
  // The root render-state node is visible, the overlay toggle starts hidden and its switch is
  // never reached.
  EXPECT_TRUE(scene_.Root()->Node()->flags & SGNode::kFlagVisible);
  EXPECT_FALSE(scene_.OverlayToggle()->flags & SGNode::kFlagVisible);
  EXPECT_FALSE(scene_.OverlaySwitch()->flags & SGNode::kFlagVisible);
  scene_.OverlayToggle()->SetVisible(true);
  scene_.Update();
  EXPECT_TRUE(scene_.OverlaySwitch()->flags & SGNode::kFlagVisible);
}

TEST_F(WalkTest, UpdateStopEndsTheWalkWithoutLeaveCalls) {
  BuildABCD();
  scene_.Update();
  log_.clear();
  a_->flags = SGNode::kFlagEnabled;  // visible bits cleared by hand: a stopped walk keeps them
  c_->flags = SGNode::kFlagEnabled;
  d_->flags = SGNode::kFlagEnabled;
  b_->updateResult = SGNode::kUpdateStop;
  EXPECT_TRUE(scene_.Update());
  EXPECT_EQ(log_, (Log{"A.enter", "B.enter"}));
  EXPECT_EQ(c_->flags, SGNode::kFlagEnabled);
  EXPECT_EQ(d_->flags, SGNode::kFlagEnabled);
  EXPECT_EQ(b_->flags, SGNode::kFlagEnabled | SGNode::kFlagVisible);  // left as it was
}

TEST_F(WalkTest, UpdateHiddenAndOtherResultsSkipChildren) {
  BuildABCD();
  scene_.Update();
  struct Case {
    int32_t result;
    bool visibleAfter;
  } cases[] = {{SGNode::kUpdateHidden, false}, {3, true}, {-1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    log_.clear();
    a_->updateResult = c.result;
    scene_.Update();
    EXPECT_EQ(log_, (Log{"A.enter", "A.leaf", "A.leave", "D.enter", "D.leaf", "D.leave"}));
    EXPECT_EQ((a_->flags & SGNode::kFlagVisible) != 0, c.visibleAfter);
    a_->updateResult = SGNode::kUpdateVisible;
    scene_.Update();  // visible again for the next case
  }
  // Children that were not visited keep the visible bits of their last visit.
  a_->updateResult = SGNode::kUpdateHidden;
  b_->flags = SGNode::kFlagEnabled;
  scene_.Update();
  EXPECT_EQ(b_->flags, SGNode::kFlagEnabled);
  EXPECT_EQ(c_->flags, SGNode::kFlagEnabled | SGNode::kFlagVisible);
}

TEST_F(WalkTest, RenderSkipsHiddenSubtreesAndDrawsTheGuiLast) {
  BuildABCD();
  scene_.Update();
  log_.clear();
  EXPECT_TRUE(scene_.Render());
  EXPECT_EQ(log_, (Log{"A.renter", "B.renter", "B.rleaf", "B.rleave", "C.renter", "C.rleaf",
                       "C.rleave", "A.rleave", "D.renter", "D.rleaf", "D.rleave"}));

  // A hidden node goes with its subtree; its next sibling is still drawn.
  static Log* guiLog = nullptr;
  guiLog = &log_;
  SetSceneGuiRender([](GraphicsHost*) {
    guiLog->push_back("gui");
    return true;
  });
  log_.clear();
  a_->flags &= ~SGNode::kFlagVisible;
  scene_.Render();
  EXPECT_EQ(log_, (Log{"D.renter", "D.rleaf", "D.rleave", "gui"}));

  // A hidden last child: its parent is still left, then the walk goes on.
  log_.clear();
  a_->flags |= SGNode::kFlagVisible;
  c_->flags &= ~SGNode::kFlagVisible;
  scene_.Render();
  EXPECT_EQ(log_, (Log{"A.renter", "B.renter", "B.rleaf", "B.rleave", "A.rleave", "D.renter",
                       "D.rleaf", "D.rleave", "gui"}));
  SetSceneGuiRender(nullptr);
}

TEST_F(WalkTest, PickLeavesTheParentOfASkippedLastChild) {
  BuildABCD();
  // Ray pick over object-like nodes: B hits, C is not entered (it is the last child of A).
  a_->pickEnter = true;
  b_->pickHit = true;
  c_->pickEnter = false;
  d_->pickHit = false;
  d_->flags |= 16;  // a miss clears the result bits
  EXPECT_TRUE(scene_.Pick(1, 16));
  EXPECT_EQ(log_, (Log{"A.penter", "B.penter", "B.pleaf", "B.pleave", "C.penter", "C.pleave",
                       "A.pleave", "D.penter", "D.pleaf", "D.pleave"}));
  EXPECT_EQ(b_->flags & 16, 16u);
  EXPECT_EQ(c_->flags & 16, 0u);
  EXPECT_EQ(d_->flags & 16, 0u);
  EXPECT_EQ(a_->flags & 16, 0u);  // an entered parent is no leaf: its bits stay

  // A node failing the mask test is not asked to enter, only left; its subtree is skipped.
  log_.clear();
  a_->flags &= ~1u;
  EXPECT_FALSE(scene_.Pick(1, 16));
  EXPECT_EQ(log_, (Log{"A.pleave", "D.penter", "D.pleaf", "D.pleave"}));
  EXPECT_EQ(b_->flags & 16, 16u);  // not visited: kept
}

TEST_F(WalkTest, PickSkipsGroupToggleAndCameraKindsButEntersTheRoot) {
  // The overlay toggle is never entered: a hitting node under it is not reached.
  auto inside = Make("inside");
  inside->pickHit = true;
  scene_.OverlaySwitch()->AddChild(inside);
  scene_.OverlaySwitch()->SelectNext();
  auto underRoot = Make("underRoot");
  underRoot->pickHit = true;
  SGCursor cursor;
  scene_.GetRootCursor(cursor);
  cursor.AppendChild();
  cursor.SetNode(underRoot);
  EXPECT_TRUE(scene_.Pick(1, 4));
  EXPECT_EQ(log_, (Log{"underRoot.penter", "underRoot.pleaf", "underRoot.pleave"}));
  EXPECT_EQ(underRoot->flags & 4, 4u);
  EXPECT_EQ(scene_.Root()->Node()->flags & 4, 0u);
}

TEST_F(WalkTest, ToggleFlagsClearsMatchBitsAndInvertsToggleBits) {
  BuildABCD();
  // Every node with bit 3 set ends with bit 3 clear and bit 2 inverted.
  b_->flags = 1 | 8;
  c_->flags = 1 | 8 | 4;
  d_->flags = 1 | 4;
  scene_.ToggleFlags(1, 4, 8);
  EXPECT_EQ(a_->flags, 1u);
  EXPECT_EQ(b_->flags, 1u | 4u);
  EXPECT_EQ(c_->flags, 1u);
  EXPECT_EQ(d_->flags, 1u | 4u);

  // A match mask of exactly 1 keeps the walk bit.
  scene_.ToggleFlags(1, 16, 1);
  EXPECT_EQ(a_->flags, 1u | 16u);
  EXPECT_EQ(d_->flags, 1u | 4u | 16u);
  EXPECT_EQ(scene_.Root()->Node()->flags & 16, 16u);

  // A node that is not descended: the walk goes on with the next sibling of the nearest
  // ancestor that has one.
  a_->flags = 0;
  b_->flags = 8;
  c_->flags = 8;
  d_->flags = 1 | 8;
  scene_.ToggleFlags(1, 4, 8);
  EXPECT_EQ(b_->flags, 8u);
  EXPECT_EQ(c_->flags, 8u);
  EXPECT_EQ(d_->flags, 1u | 4u);
}

TEST_F(WalkTest, ToggleFlagsMayDescendThroughBitsItJustSet) {
  BuildABCD();
  a_->flags = 8;  // not descendable until toggled
  b_->flags = 1 | 8;
  scene_.ToggleFlags(1, 1, 8);
  EXPECT_EQ(a_->flags, 1u);
  EXPECT_EQ(b_->flags, 0u);  // reached through A's new bit
}

TEST_F(WalkTest, CollectNodesAppendsMatchesInPreOrder) {
  BuildABCD();
  ChunkedArray<CountedPtr<SGNode>> out(32);
  CountedPtr<SGNode> earlier(new SGGroupNode);
  out.Append(earlier);
  b_->flags |= 16;
  c_->flags |= 16;
  d_->flags |= 16;
  a_->flags |= 16;
  scene_.CollectNodes(1, 16, out);
  ASSERT_EQ(out.Count(), 5);
  EXPECT_EQ(out.At(0).Get(), earlier.Get());
  EXPECT_EQ(out.At(1).Get(), a_.Get());
  EXPECT_EQ(out.At(2).Get(), b_.Get());
  EXPECT_EQ(out.At(3).Get(), c_.Get());
  EXPECT_EQ(out.At(4).Get(), d_.Get());
  EXPECT_EQ(b_->ReferenceCount(), 3u);  // link, test handle, list

  // Undescended A: its children are not collected, D still is.
  out.SetCount(0);
  a_->flags = 16;
  scene_.CollectNodes(1, 16, out);
  ASSERT_EQ(out.Count(), 2);
  EXPECT_EQ(out.At(0).Get(), a_.Get());
  EXPECT_EQ(out.At(1).Get(), d_.Get());
}

TEST_F(WalkTest, EmptyLinksAreSkippedWithTheirSubtree) {
  SGCursor cursor;
  scene_.GetRootCursor(cursor);
  cursor.AppendChild();  // left empty
  auto hidden = Make("underEmpty");
  cursor.AppendChild();
  cursor.SetNode(hidden);
  auto after = Make("after");
  scene_.GetRootCursor(cursor);
  cursor.AppendChild();
  cursor.SetNode(after);
  scene_.Update();
  scene_.Render();
  after->pickHit = true;
  hidden->flags |= 4;
  scene_.ToggleFlags(1, 4, 4);
  EXPECT_EQ(log_, (Log{"after.enter", "after.leaf", "after.leave", "after.renter", "after.rleaf",
                       "after.rleave"}));
  EXPECT_EQ(hidden->flags & 4, 4u);
}

TEST_F(WalkTest, EveryWalkMakesItsSceneCurrent) {
  SceneGraph other(nullptr);
  ChunkedArray<CountedPtr<SGNode>> out(32);
  const std::function<void()> walks[] = {
      [&] { scene_.Update(); },          [&] { scene_.Render(); },
      [&] { scene_.Pick(1, 4); },        [&] { scene_.ToggleFlags(1, 4, 8); },
      [&] { scene_.CollectNodes(1, 4, out); }};
  for (const auto& walk : walks) {
    CurrentScene = &other;
    walk();
    EXPECT_EQ(CurrentScene, &scene_);
  }
}

}  // namespace
}  // namespace qv::scene_test
