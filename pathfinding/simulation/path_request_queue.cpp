#include "pathfinding/simulation/path_request_queue.h"

#include <cstring>
#include <new>

PathRequestQueue::~PathRequestQueue() { FreeStorage(); }

void PathRequestQueue::FreeStorage() {
  delete[] m_entries;
  m_entries = nullptr;
  m_count = 0;
  m_capacity = 0;
}

void PathRequestQueue::Reserve(int32_t n) {
  if (n < 1 || (n <= m_capacity && m_entries)) return;
  // Twice the need plus eight; a size that cannot be counted in i32 fails like an
  // allocation.
  const int64_t capacity = 2 * (int64_t{n} + 4);
  PathRequest* entries = nullptr;
  if (capacity <= INT32_MAX) entries = new (std::nothrow) PathRequest[static_cast<size_t>(capacity)];
  if (!entries) {
    FreeStorage();
    return;
  }
  if (m_count > 0) std::memcpy(entries, m_entries, static_cast<size_t>(m_count) * sizeof(PathRequest));
  delete[] m_entries;
  m_entries = entries;
  m_capacity = static_cast<int32_t>(capacity);
}

void PathRequestQueue::Push(uint32_t objectId, uint32_t priority) {
  if (m_count == INT32_MAX) return;
  Reserve(m_count + 1);
  if (!m_entries) return;
  int32_t i = m_count++;
  const PathRequest entry = {objectId, priority, m_pushes++};
  while (i > 0) {
    const int32_t parent = (i - 1) / 2;
    if (!Before(entry, m_entries[parent])) break;
    m_entries[i] = m_entries[parent];
    i = parent;
  }
  m_entries[i] = entry;
}

bool PathRequestQueue::Pop(uint32_t& objectId, uint32_t& priority) {
  if (m_count <= 0) return false;
  objectId = m_entries[0].objectId;
  priority = m_entries[0].priority;
  --m_count;
  if (m_count == 0) return true;
  SiftDown(0, m_entries[m_count]);
  return true;
}

void PathRequestQueue::SiftDown(int32_t i, PathRequest entry) {
  // Down past every child served before it, the first served of the two first.
  for (;;) {
    int32_t child = 2 * i + 1;
    if (child >= m_count) break;
    if (child + 1 < m_count && Before(m_entries[child + 1], m_entries[child])) ++child;
    if (!Before(m_entries[child], entry)) break;
    m_entries[i] = m_entries[child];
    i = child;
  }
  m_entries[i] = entry;
}

int32_t PathRequestQueue::Remove(uint32_t objectId) {
  int32_t kept = 0;
  for (int32_t i = 0; i < m_count; ++i) {
    if (m_entries[i].objectId != objectId) m_entries[kept++] = m_entries[i];
  }
  const int32_t removed = m_count - kept;
  if (removed == 0) return 0;
  m_count = kept;
  // The kept entries stay in array order, which breaks the heap only where an entry moved
  // up past its old parent: build the heap again from the last parent down.
  for (int32_t start = m_count / 2 - 1; start >= 0; --start) SiftDown(start, m_entries[start]);
  return removed;
}
