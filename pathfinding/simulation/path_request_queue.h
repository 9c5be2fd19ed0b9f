#pragma once
#include <cstdint>

// One pending path request.
struct PathRequest {
  uint32_t objectId;
  uint32_t priority;
  uint64_t order;  // when it was pushed: of equal priorities the one pushed first is served first
};

// Max-heap of pending path requests on an unsigned priority: the largest priority at
// index 0, the children of i at 2i + 1 and 2i + 2. Equal priorities are served in the order
// they were pushed, so that none is overtaken for good by requests pushed after it. The storage lives across frames and grows to twice the need plus eight, so
// pushes rarely allocate. Allocation failure empties the queue (no storage).
class PathRequestQueue {
 public:
  PathRequestQueue() = default;
  ~PathRequestQueue();
  PathRequestQueue(const PathRequestQueue&) = delete;
  PathRequestQueue& operator=(const PathRequestQueue&) = delete;

  // Adds a request; lost when the storage cannot grow.
  void Push(uint32_t objectId, uint32_t priority);
  // The request with the largest priority; false (outputs untouched) when empty.
  bool Pop(uint32_t& objectId, uint32_t& priority);
  // Room for n entries: nothing when n < 1, or when n fits and storage exists; otherwise
  // new storage of 2 x (n + 4) entries keeping the entries.
  void Reserve(int32_t n);

  // Takes out every request of the object, keeping the others in heap order; the number
  // taken out.
  int32_t Remove(uint32_t objectId);

  // Forgets every request; the storage stays.
  void Clear() { m_count = 0; }
  // Forgets every request and frees the storage.
  void FreeStorage();

  int32_t Count() const { return m_count; }
  int32_t Capacity() const { return m_capacity; }
  // Entry i in heap order (no range check).
  const PathRequest& At(int32_t i) const { return m_entries[i]; }

 private:
  // Puts entry at index i, or below it where the heap needs it.
  void SiftDown(int32_t i, PathRequest entry);

  // Entry a is served before entry b.
  static bool Before(const PathRequest& a, const PathRequest& b) {
    return a.priority != b.priority ? a.priority > b.priority : a.order < b.order;
  }

  PathRequest* m_entries = nullptr;
  uint64_t m_pushes = 0;
  int32_t m_count = 0;
  int32_t m_capacity = 0;
};
