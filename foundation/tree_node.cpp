#include "foundation/tree_node.h"

ParentNode::~ParentNode() {
  // Read the next link before each deletion; a tree child moves our first-child
  // link along as it goes, a plain list child does not, so clear it at the end.
  ListNode* child = firstChild_;
  while (child) {
    ListNode* next = child->Next();
    delete child;
    child = next;
  }
  firstChild_ = nullptr;
  ListNode::Unlink();
}

TreeNode::~TreeNode() {
  if (parent_ && parent_->firstChild_ == this) parent_->firstChild_ = next_;
  parent_ = nullptr;
}

void TreeNode::InsertBefore(TreeNode* node) {
  if (!node) return;
  if (parent_ && parent_->firstChild_ == this) parent_->firstChild_ = node;
  ListNode::InsertBefore(node);
  node->parent_ = parent_;
}

void TreeNode::InsertAfter(TreeNode* node) {
  if (!node) return;
  node->previous_ = this;
  node->next_ = next_;
  if (TreeNode* after = Next()) after->previous_ = node;
  next_ = node;
  node->parent_ = parent_;
}

void TreeNode::AppendSibling(TreeNode* node) {
  if (!node) return;
  TreeNode* last = this;
  while (last->Next()) last = last->Next();
  last->InsertAfter(node);
}

void TreeNode::SetChildren(TreeNode* first) {
  firstChild_ = first;
  for (TreeNode* node = first; node; node = node->Next()) node->parent_ = this;
}

void TreeNode::Unlink() {
  if (parent_ && parent_->firstChild_ == this) parent_->firstChild_ = next_;
  ListNode::Unlink();
  parent_ = nullptr;
}

void DeleteTreeChain(TreeNode* first) {
  while (first) {
    TreeNode* next = first->Next();
    DeleteTreeChain(first->FirstChild());
    delete first;
    first = next;
  }
}
