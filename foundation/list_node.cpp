/*
 * Edits the links of neighbouring nodes so that each next_ and previous_ pair keeps pointing at
 * one another.
 */
#include "foundation/list_node.h"

void ListNode::Unlink() {
  if (next_) next_->previous_ = previous_;
  if (previous_) previous_->next_ = next_;
  next_ = nullptr;
  previous_ = nullptr;
}

void ListNode::InsertBefore(ListNode* node) {
  if (!node) return;
  node->next_ = this;
  // The new node takes previous_ before it is overwritten two lines below.
  node->previous_ = previous_;
  if (previous_) previous_->next_ = node;
  previous_ = node;
}

ListNode* ListNode::First() {
  ListNode* node = this;
  while (node->previous_) node = node->previous_;
  return node;
}
