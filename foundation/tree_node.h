#pragma once
#include "foundation/list_node.h"

// A list node that owns a chain of children: destroying it deletes them.
class ParentNode : public ListNode {
 public:
  ParentNode() = default;
  // Deletes every child of the chain, then leaves its own chain.
  ~ParentNode() override;

  ListNode* FirstChild() const { return firstChild_; }

 protected:
  ListNode* firstChild_ = nullptr;
};

// A node of an intrusive tree: siblings are chained by next and previous, and
// the parent points at its first child only. Every node of a sibling chain is
// a TreeNode. Destroying a node deletes its subtree and takes it out of its
// chain, handing the parent's first-child link to the next sibling.
class TreeNode : public ParentNode {
 public:
  TreeNode() = default;
  ~TreeNode() override;

  // Links `node` (null: nothing) before this node under the same parent; it
  // becomes the parent's first child when this node was.
  void InsertBefore(TreeNode* node);

  // Links `node` (null: nothing) after this node under the same parent.
  void InsertAfter(TreeNode* node);

  // Links `node` (null: nothing) after the last node of this node's chain.
  void AppendSibling(TreeNode* node);

  // Makes the chain starting at `first` this node's children. A chain already
  // held is not deleted: callers set the children of a node that has none.
  void SetChildren(TreeNode* first);

  // Leaves the sibling chain and the parent (the parent's first child moves on
  // to the next sibling when this node was it); the subtree stays attached.
  void Unlink() override;

  TreeNode* Parent() const { return parent_; }
  TreeNode* FirstChild() const { return static_cast<TreeNode*>(firstChild_); }
  TreeNode* Next() const { return static_cast<TreeNode*>(next_); }
  TreeNode* Previous() const { return static_cast<TreeNode*>(previous_); }

 private:
  TreeNode* parent_ = nullptr;
};

// Deletes the sibling chain starting at `first` (null: nothing) with all its
// descendants, children before their parents.
void DeleteTreeChain(TreeNode* first);
