#pragma once

// An intrusive link in a doubly linked chain. The chain has no head object:
// its owner keeps a pointer to the first node, and unlinking the first node
// does not move that pointer. A node lives in at most one chain; unlink it
// before inserting it elsewhere. Destruction unlinks the node.
class ListNode {
 public:
  ListNode() = default;
  ListNode(const ListNode&) = delete;
  ListNode& operator=(const ListNode&) = delete;
  virtual ~ListNode() { ListNode::Unlink(); }

  // Joins this node's neighbours to each other and clears both links.
  virtual void Unlink();

  // Links `node` (null: nothing) between this node's previous and this node.
  void InsertBefore(ListNode* node);

  // The first node of the chain: this node when it has no previous.
  ListNode* First();

  ListNode* Next() const { return next_; }
  ListNode* Previous() const { return previous_; }

 protected:
  ListNode* next_ = nullptr;
  ListNode* previous_ = nullptr;
};
