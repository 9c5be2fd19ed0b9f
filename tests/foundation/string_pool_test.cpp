#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "foundation/shared_string.h"
#include "foundation/string_pool.h"

namespace {

void* FailingAlloc(size_t) { return nullptr; }

int g_successesLeft = 0;
void* CountdownAlloc(size_t bytes) { return g_successesLeft-- > 0 ? std::malloc(bytes) : nullptr; }

// Installs an allocator for one test and restores malloc (and a clear
// out-of-memory flag) afterwards.
struct AllocatorGuard {
  explicit AllocatorGuard(StringPool::AllocFn alloc) { StringPool::SetAllocatorForTesting(alloc); }
  ~AllocatorGuard() { StringPool::SetAllocatorForTesting(nullptr); }
};

// Takes every buffer off one free list so that the next request of that class
// must allocate; gives them back at the end.
struct EmptiedFreeList {
  explicit EmptiedFreeList(int sizeClass) {
    while (StringPool::FreeCountForTesting(sizeClass) > 0) {
      held.push_back(StringPool::Allocate(StringPool::kClassCapacity[sizeClass], 0));
    }
  }
  ~EmptiedFreeList() {
    for (StringBuffer* b : held) SharedString::ReleaseBuffer(b);
  }
  std::vector<StringBuffer*> held;
};

TEST(StringPool, RequestsRoundToClassesAndLargeSteps) {
  struct Case {
    uint64_t request;
    uint32_t capacity;
  } cases[] = {{0, 32},     {1, 32},      {32, 32},     {33, 128},    {128, 128},
               {129, 512},  {512, 512},   {513, 4096},  {4096, 4096}, {4097, 8192}};
  for (const Case& c : cases) {
    StringBuffer* b = StringPool::Allocate(c.request, SharedString::kEncoding8Bit);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->capacity, c.capacity) << c.request;
    EXPECT_EQ(b->refCount, 1u);
    EXPECT_EQ(b->length, 0u);
    EXPECT_EQ(b->Text8()[0], 0);
    SharedString::ReleaseBuffer(b);
  }
  EXPECT_EQ(StringPool::Allocate(StringPool::kMaxBytes + 1, 0), nullptr);
  EXPECT_FALSE(StringPool::IsOutOfMemory());  // too large is not out of memory
}

TEST(StringPool, ReleasedClassBufferIsReused) {
  ASSERT_TRUE(StringPool::IsPooling());
  StringBuffer* first = StringPool::Allocate(20, SharedString::kEncoding8Bit);
  ASSERT_NE(first, nullptr);
  int freeBefore = StringPool::FreeCountForTesting(0);
  SharedString::ReleaseBuffer(first);
  EXPECT_EQ(StringPool::FreeCountForTesting(0), freeBefore + 1);

  StringBuffer* again = StringPool::Allocate(32, SharedString::kEncodingUtf16);
  EXPECT_EQ(again, first);
  EXPECT_EQ(again->capacity, 32u);
  EXPECT_EQ(again->encoding, SharedString::kEncodingUtf16);
  EXPECT_EQ(again->refCount, 1u);
  EXPECT_EQ(again->Text16()[0], 0);
  SharedString::ReleaseBuffer(again);

  // Large buffers are not pooled.
  int largeFree[3] = {StringPool::FreeCountForTesting(0), StringPool::FreeCountForTesting(1),
                      StringPool::FreeCountForTesting(2)};
  SharedString::ReleaseBuffer(StringPool::Allocate(5000, 0));
  for (int c = 0; c < 3; ++c) EXPECT_EQ(StringPool::FreeCountForTesting(c), largeFree[c]);
}

TEST(StringPool, OutOfMemoryIsStickyForRequestsTheFreeListsCannotServe) {
  EmptiedFreeList empty(0);
  StringBuffer* pooled = StringPool::Allocate(8, 0);  // obtained before the failure
  ASSERT_NE(pooled, nullptr);
  AllocatorGuard guard(CountdownAlloc);
  g_successesLeft = 0;
  EXPECT_EQ(StringPool::Allocate(10000, 0), nullptr);
  EXPECT_TRUE(StringPool::IsOutOfMemory());

  g_successesLeft = 100;  // memory is back, but the flag stays
  EXPECT_EQ(StringPool::Allocate(8, 0), nullptr);
  EXPECT_EQ(g_successesLeft, 100);

  // A pooled buffer is still handed out.
  SharedString::ReleaseBuffer(pooled);
  EXPECT_EQ(StringPool::Allocate(8, 0), pooled);
  SharedString::ReleaseBuffer(pooled);
}

TEST(StringPool, StringsBecomeEmptyWhenNoBufferCanBeHad) {
  SharedString original("a text that is long enough for the 128-byte class");
  EmptiedFreeList empty0(0), empty1(1), empty2(2);
  AllocatorGuard guard(FailingAlloc);

  SharedString made("fresh");
  EXPECT_EQ(made.Buffer(), nullptr);
  EXPECT_STREQ(made.CStr(), "");

  // A change to a shared string needs a new buffer: the changing string
  // empties, its sharer keeps the text.
  SharedString copy(original);
  copy.Append('!');
  EXPECT_EQ(copy.Buffer(), nullptr);
  EXPECT_STREQ(original.CStr(), "a text that is long enough for the 128-byte class");

  {
    SharedString target(original);
    EXPECT_EQ(target.Format("%d", 5), -1);
    EXPECT_EQ(target.Buffer(), original.Buffer());  // left as it was
  }

  // An in-place change of an unshared buffer needs nothing new.
  original.ToUpper();
  EXPECT_STREQ(original.CStr(), "A TEXT THAT IS LONG ENOUGH FOR THE 128-BYTE CLASS");
  EXPECT_TRUE(StringPool::IsOutOfMemory());
}

TEST(StringPoolDeathTest, DrainEmptiesTheFreeListsAndStopsPooling) {
  EXPECT_EXIT(
      {
        SharedString::ReleaseBuffer(StringPool::Allocate(1, 0));
        SharedString::ReleaseBuffer(StringPool::Allocate(100, 0));
        bool hadFree = StringPool::FreeCountForTesting(0) > 0 && StringPool::FreeCountForTesting(1) > 0;
        StringPool::Drain();
        bool drained = !StringPool::IsPooling() && StringPool::FreeCountForTesting(0) == 0 &&
                       StringPool::FreeCountForTesting(1) == 0 && StringPool::FreeCountForTesting(2) == 0;
        SharedString::ReleaseBuffer(StringPool::Allocate(1, 0));  // freed directly now
        bool stillEmpty = StringPool::FreeCountForTesting(0) == 0;
        std::exit(hadFree && drained && stillEmpty ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
