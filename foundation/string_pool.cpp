/*
 * Reuses string buffers by size class. Allocate picks the first listed class capacity large enough
 * and pops that class's free list if it has a buffer. Otherwise it allocates new memory sized to
 * the class or, above every class, rounded up to kLargeStep. Recycle pushes buffers of exactly a
 * class size back and frees the rest. The free lists, the pooling flag, the out-of-memory flag and
 * the test allocator are globals shared by all calls.
 */
#include "foundation/string_pool.h"

#include <cstdlib>

namespace {

// A free buffer stores the link to the next one in its text area.
struct FreeLink {
  StringBuffer* next;
};

StringBuffer* g_freeLists[StringPool::kClassCount] = {};
bool g_pooling = false;
bool g_outOfMemory = false;
StringPool::AllocFn g_alloc = nullptr;

StringBuffer* Initialise(StringBuffer* buffer, uint32_t encoding) {
  buffer->refCount = 1;
  buffer->length = 0;
  buffer->encoding = encoding;
  // 1 is SharedString::kEncodingUtf16; the empty text gets a terminator of the right width.
  if (encoding == 1) {
    buffer->Text16()[0] = 0;
  } else {
    buffer->Text8()[0] = 0;
  }
  return buffer;
}

int ClassOf(uint32_t capacity) {
  for (int i = 0; i < StringPool::kClassCount; ++i) {
    // Only an exact match counts, so rounded large buffers give -1 and are freed.
    if (StringPool::kClassCapacity[i] == capacity) return i;
  }
  return -1;
}

// Pooling runs from static initialisation to exit; the exit handler empties
// the free lists, and buffers released later are freed directly.
struct PoolLifetime {
  PoolLifetime() {
    g_pooling = true;
    // Registered during static initialisation, so Drain runs at exit.
    std::atexit(StringPool::Drain);
  }
};
PoolLifetime g_poolLifetime;

}  // namespace

StringBuffer* StringPool::Allocate(uint64_t bytes, uint32_t encoding) {
  // An oversized request returns null without setting the out-of-memory flag.
  if (bytes > kMaxBytes) return nullptr;
  int cls = -1;
  for (int i = 0; i < kClassCount; ++i) {
    if (kClassCapacity[i] >= bytes) {
      cls = i;
      break;
    }
  }
  if (cls >= 0) {
    if (StringBuffer* head = g_freeLists[cls]) {
      // The link to the next free buffer lives in the popped buffer's text area.
      g_freeLists[cls] = reinterpret_cast<FreeLink*>(head->Text8())->next;
      return Initialise(head, encoding);
    }
    bytes = kClassCapacity[cls];
  } else {
    // Rounds up to the next multiple of the step: with a step of S, S + 1 bytes becomes 2S.
    bytes = (bytes + kLargeStep - 1) / kLargeStep * kLargeStep;
  }
  // After one failed allocation, each request that needs new memory fails without trying;
  // free-list reuse above still works.
  if (g_outOfMemory) return nullptr;
  size_t total = sizeof(StringBuffer) + static_cast<size_t>(bytes);
  void* memory = g_alloc ? g_alloc(total) : std::malloc(total);
  if (!memory) {
    g_outOfMemory = true;
    return nullptr;
  }
  auto* buffer = static_cast<StringBuffer*>(memory);
  // Recording the class size, not the request, lets Recycle's ClassOf find the class again.
  buffer->capacity = static_cast<uint32_t>(bytes);
  return Initialise(buffer, encoding);
}

void StringPool::Recycle(StringBuffer* buffer) {
  // After Drain clears g_pooling, every released buffer is freed.
  int cls = g_pooling ? ClassOf(buffer->capacity) : -1;
  if (cls < 0) {
    std::free(buffer);
    return;
  }
  reinterpret_cast<FreeLink*>(buffer->Text8())->next = g_freeLists[cls];
  g_freeLists[cls] = buffer;
}

void StringPool::Drain() {
  // Cleared first, so buffers released after this point are freed and not put back on the emptied
  // lists.
  g_pooling = false;
  for (StringBuffer*& head : g_freeLists) {
    while (head) {
      StringBuffer* next = reinterpret_cast<FreeLink*>(head->Text8())->next;
      std::free(head);
      head = next;
    }
  }
}

bool StringPool::IsOutOfMemory() { return g_outOfMemory; }

bool StringPool::IsPooling() { return g_pooling; }

void StringPool::SetAllocatorForTesting(AllocFn alloc) {
  g_alloc = alloc;
  g_outOfMemory = false;
}

int StringPool::FreeCountForTesting(int sizeClass) {
  if (sizeClass < 0 || sizeClass >= kClassCount) return 0;
  int n = 0;
  for (StringBuffer* b = g_freeLists[sizeClass]; b; b = reinterpret_cast<FreeLink*>(b->Text8())->next) ++n;
  return n;
}
