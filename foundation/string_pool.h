#pragma once
#include <cstddef>
#include <cstdint>

// A string's text lives in one pooled, reference-counted buffer: this header,
// then the text area (text followed by one NUL unit).
struct StringBuffer {
  uint32_t refCount;  // changed only atomically (see SharedString)
  uint32_t capacity;  // bytes in the text area, terminator included
  uint32_t length;    // code units, terminator not counted
  uint32_t encoding;  // 0 = 8-bit (UTF-8 when converted), 1 = UTF-16

  char* Text8() { return reinterpret_cast<char*>(this + 1); }
  const char* Text8() const { return reinterpret_cast<const char*>(this + 1); }
  char16_t* Text16() { return reinterpret_cast<char16_t*>(this + 1); }
  const char16_t* Text16() const { return reinterpret_cast<const char16_t*>(this + 1); }
};
static_assert(sizeof(StringBuffer) == 16, "the text area follows four 32-bit fields");

// Process-wide source of string buffers. Buffers of exactly 32, 128 or 512
// bytes are recycled through free lists; larger ones are sized in whole
// 4096-byte steps. Single-threaded: the lists and flags are not locked.
class StringPool {
 public:
  static constexpr int kClassCount = 3;
  static constexpr uint32_t kClassCapacity[kClassCount] = {32, 128, 512};
  static constexpr uint32_t kLargeStep = 4096;
  // Largest text area handed out; bigger requests fail (without the
  // out-of-memory flag, since nothing was tried).
  static constexpr uint64_t kMaxBytes = uint64_t{1} << 31;

  // A buffer with count 1, length 0, the given encoding and a NUL at the
  // start of the text, or null. Once an allocation has failed, only requests
  // a free list can serve succeed (the out-of-memory flag is sticky).
  static StringBuffer* Allocate(uint64_t bytes, uint32_t encoding);

  // Puts a buffer whose count reached zero back on its free list, or frees it
  // when pooling is off or its capacity is not a class capacity.
  static void Recycle(StringBuffer* buffer);

  // Switches pooling off and frees every buffer on the free lists; runs at exit.
  static void Drain();

  static bool IsOutOfMemory();
  static bool IsPooling();

  // Test hooks. The allocator must return memory that std::free accepts, or
  // null; null restores malloc. Installing one clears the out-of-memory flag
  // so that each test starts from a fresh pool state.
  using AllocFn = void* (*)(size_t bytes);
  static void SetAllocatorForTesting(AllocFn alloc);
  // Number of buffers waiting on the free list of class 0..2.
  static int FreeCountForTesting(int sizeClass);
};
