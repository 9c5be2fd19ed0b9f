#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/list_node.h"
#include "foundation/tree_node.h"

namespace {

// Nodes that write their name into a log when destroyed.
std::vector<std::string> g_deaths;

class NamedListNode : public ListNode {
 public:
  explicit NamedListNode(std::string name) : name(std::move(name)) {}
  ~NamedListNode() override { g_deaths.push_back(name); }
  std::string name;
};

class NamedTreeNode : public TreeNode {
 public:
  explicit NamedTreeNode(std::string name) : name(std::move(name)) {}
  ~NamedTreeNode() override { g_deaths.push_back(name); }
  std::string name;
};

std::string Name(const TreeNode* n) { return n ? static_cast<const NamedTreeNode*>(n)->name : "-"; }

// The names along a sibling chain, checking the back links on the way.
std::string Chain(const TreeNode* first) {
  std::string s;
  const TreeNode* prev = first ? first->Previous() : nullptr;
  for (const TreeNode* n = first; n; prev = n, n = n->Next()) {
    EXPECT_EQ(n->Previous(), prev) << Name(n);
    s += Name(n);
  }
  return s;
}

class ListNodeTest : public ::testing::Test {
 protected:
  void SetUp() override { g_deaths.clear(); }
};

TEST_F(ListNodeTest, InsertBeforeBuildsAChainAndUnlinkRepairsIt) {
  ListNode a, b, c;
  c.InsertBefore(&b);
  b.InsertBefore(&a);
  EXPECT_EQ(a.Next(), &b);
  EXPECT_EQ(b.Next(), &c);
  EXPECT_EQ(c.Previous(), &b);
  EXPECT_EQ(c.First(), &a);
  EXPECT_EQ(a.First(), &a);  // no previous: the node itself

  // Inserting into the middle links both ways.
  ListNode x;
  c.InsertBefore(&x);
  EXPECT_EQ(b.Next(), &x);
  EXPECT_EQ(x.Previous(), &b);
  EXPECT_EQ(x.Next(), &c);

  b.Unlink();
  EXPECT_EQ(a.Next(), &x);
  EXPECT_EQ(x.Previous(), &a);
  EXPECT_EQ(b.Next(), nullptr);
  EXPECT_EQ(b.Previous(), nullptr);

  a.InsertBefore(nullptr);  // nothing
  EXPECT_EQ(a.Previous(), nullptr);
}

TEST_F(ListNodeTest, DestructionUnlinks) {
  ListNode a, c;
  {
    ListNode b;
    c.InsertBefore(&b);
    b.InsertBefore(&a);
  }
  EXPECT_EQ(a.Next(), &c);
  EXPECT_EQ(c.Previous(), &a);
}

TEST_F(ListNodeTest, ParentNodeDeletesItsChainOfChildren) {
  ParentNode* parent = nullptr;
  ListNode before, after;
  {
    // A parent node with a list of plain children, set up through a subclass.
    struct Owner : ParentNode {
      void Adopt(ListNode* first) { firstChild_ = first; }
    };
    Owner* owner = new Owner;
    auto* k1 = new NamedListNode("k1");
    auto* k2 = new NamedListNode("k2");
    auto* k3 = new NamedListNode("k3");
    k3->InsertBefore(k2);
    k2->InsertBefore(k1);
    owner->Adopt(k1);
    after.InsertBefore(owner);
    owner->InsertBefore(&before);
    parent = owner;
  }
  delete parent;
  EXPECT_EQ(g_deaths, (std::vector<std::string>{"k1", "k2", "k3"}));
  EXPECT_EQ(before.Next(), &after);
  EXPECT_EQ(after.Previous(), &before);
}

class TreeNodeTest : public ListNodeTest {
 protected:
  // Parent P with children A, B, C.
  void SetUp() override {
    ListNodeTest::SetUp();
    p = new NamedTreeNode("P");
    a = new NamedTreeNode("A");
    b = new NamedTreeNode("B");
    c = new NamedTreeNode("C");
    a->InsertAfter(b);
    b->InsertAfter(c);
    p->SetChildren(a);
  }
  void TearDown() override { DeleteTreeChain(p); }

  NamedTreeNode *p, *a, *b, *c;
};

TEST_F(TreeNodeTest, SetChildrenGivesEveryNodeOfTheChainItsParent) {
  EXPECT_EQ(Chain(p->FirstChild()), "ABC");
  for (TreeNode* n : {a, b, c}) EXPECT_EQ(n->Parent(), p);
  EXPECT_EQ(p->Parent(), nullptr);
}

TEST_F(TreeNodeTest, UnlinkingTheFirstChildMovesTheParentsLinkOn) {
  a->Unlink();
  EXPECT_EQ(p->FirstChild(), b);
  EXPECT_EQ(Chain(p->FirstChild()), "BC");
  EXPECT_EQ(a->Parent(), nullptr);
  EXPECT_EQ(a->Next(), nullptr);
  EXPECT_EQ(a->Previous(), nullptr);

  auto* x = new NamedTreeNode("X");
  b->InsertBefore(x);  // B was the first child: X takes its place
  EXPECT_EQ(p->FirstChild(), x);
  EXPECT_EQ(x->Parent(), p);

  auto* y = new NamedTreeNode("Y");
  x->AppendSibling(y);  // after the last of the chain, C
  EXPECT_EQ(Chain(p->FirstChild()), "XBCY");
  EXPECT_EQ(y->Parent(), p);
  EXPECT_EQ(y->Previous(), c);

  delete a;
  EXPECT_EQ(g_deaths, (std::vector<std::string>{"A"}));
}

TEST_F(TreeNodeTest, InsertingInsideTheChainKeepsTheFirstChild) {
  auto* x = new NamedTreeNode("X");
  auto* y = new NamedTreeNode("Y");
  c->InsertBefore(x);
  c->InsertAfter(y);
  EXPECT_EQ(p->FirstChild(), a);
  EXPECT_EQ(Chain(p->FirstChild()), "ABXCY");
  EXPECT_EQ(x->Parent(), p);
  EXPECT_EQ(y->Parent(), p);

  b->Unlink();  // not the first child: the parent's link stays
  EXPECT_EQ(p->FirstChild(), a);
  EXPECT_EQ(Chain(p->FirstChild()), "AXCY");
  delete b;
}

TEST_F(TreeNodeTest, NullArgumentsDoNothing) {
  a->InsertBefore(nullptr);
  a->InsertAfter(nullptr);
  a->AppendSibling(nullptr);
  DeleteTreeChain(nullptr);
  EXPECT_EQ(Chain(p->FirstChild()), "ABC");
  EXPECT_EQ(p->FirstChild(), a);
}

TEST_F(TreeNodeTest, DeletingAChildHandsTheFirstChildLinkOn) {
  delete a;
  EXPECT_EQ(p->FirstChild(), b);
  delete c;
  EXPECT_EQ(Chain(p->FirstChild()), "B");
  EXPECT_EQ(g_deaths, (std::vector<std::string>{"A", "C"}));
}

TEST_F(TreeNodeTest, DeletingANodeDeletesItsSubtreeOnce) {
  auto* g = new NamedTreeNode("G");
  b->SetChildren(g);
  TreeNode sibling;  // P sits in a top-level chain beside another node
  p->InsertAfter(&sibling);
  delete p;
  p = nullptr;
  EXPECT_EQ(g_deaths, (std::vector<std::string>{"P", "A", "B", "G", "C"}));
  EXPECT_EQ(sibling.Previous(), nullptr);
}

TEST_F(TreeNodeTest, DeleteTreeChainDeletesChildrenBeforeTheirParents) {
  // P with children A, B, C; A has a grandchild G. A second top-level node Q.
  auto* g = new NamedTreeNode("G");
  a->SetChildren(g);
  auto* q = new NamedTreeNode("Q");
  p->AppendSibling(q);
  DeleteTreeChain(p);
  p = nullptr;
  EXPECT_EQ(g_deaths, (std::vector<std::string>{"G", "A", "B", "C", "P", "Q"}));
}

TEST_F(TreeNodeTest, DeleteTreeChainFromTheMiddleKeepsTheEarlierSiblings) {
  auto* g = new NamedTreeNode("G");
  b->SetChildren(g);
  DeleteTreeChain(b);
  EXPECT_EQ(g_deaths, (std::vector<std::string>{"G", "B", "C"}));
  EXPECT_EQ(Chain(p->FirstChild()), "A");
  EXPECT_EQ(a->Next(), nullptr);
}

}  // namespace
