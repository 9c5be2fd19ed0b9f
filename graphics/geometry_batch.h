#pragma once
// One dynamic vertex or index buffer with the batch state of a render technique: created in
// the default pool with dynamic write-only usage, locked with discard once per batch, filled by
// appends straight into the locked memory, unlocked and drawn by the technique's flush.
#include <cstdint>

#include "platform/d3d9/d3d9.h"

class DynamicBuffer {
 public:
  enum class Kind { Vertex, Index };
  static constexpr int kDefaultVertexCapacity = 18000;
  static constexpr int kDefaultIndexCapacity = 36000;

  // elementSize in bytes (index buffers hold 32-bit indices: 4).
  DynamicBuffer(Kind kind, int elementSize);
  ~DynamicBuffer() { Release(); }
  DynamicBuffer(const DynamicBuffer&) = delete;
  DynamicBuffer& operator=(const DynamicBuffer&) = delete;

  // Releases an old buffer and creates one of capacity elements (a capacity of 0 becomes the
  // default of the kind first). On failure the capacity becomes 0 and the result is false.
  // The creation result is not recorded anywhere.
  bool Create(IDirect3DDevice9* device);
  // Releases the device buffer. The batch counters stay; the data pointer is dropped, since
  // it pointed into the released buffer.
  void Release();

  // Locks the whole buffer with discard. lockCount + 1 and used = 0 whatever the outcome; data
  // is null when there is no buffer or the lock failed. Returns data.
  void* Lock();
  // Unlocks (when there is a buffer) and drops the data pointer; lockCount - 1.
  void Unlock();

  // Copies n elements behind the used ones. False (nothing copied) when not locked or when
  // fewer than n elements are free.
  bool Append(const void* elements, int n);
  // Index buffers: appends n indices, each increased by base, written straight into the
  // locked memory. False as Append.
  bool AppendRebased(const uint32_t* indices, int n, uint32_t base);
  // True when the buffer is locked and n more elements fit.
  bool HasRoom(int n) const { return data_ != nullptr && n >= 0 && capacity_ - used_ >= n; }

  Kind GetKind() const { return kind_; }
  int ElementSize() const { return elementSize_; }
  IDirect3DVertexBuffer9* VertexBuffer() const { return vertexBuffer_; }
  IDirect3DIndexBuffer9* IndexBuffer() const { return indexBuffer_; }
  bool Exists() const { return vertexBuffer_ != nullptr || indexBuffer_ != nullptr; }
  int LockCount() const { return lockCount_; }
  int Used() const { return used_; }
  int Free() const { return capacity_ - used_; }
  int Capacity() const { return capacity_; }
  // The locked contents, null when not locked.
  void* Data() const { return data_; }
  // For owners that size a buffer before its first creation.
  void SetCapacity(int capacity) { capacity_ = capacity; }

 private:
  Kind kind_;
  int elementSize_;
  IDirect3DVertexBuffer9* vertexBuffer_ = nullptr;
  IDirect3DIndexBuffer9* indexBuffer_ = nullptr;
  int lockCount_ = 0;
  int used_ = 0;
  int capacity_ = 0;
  uint8_t* data_ = nullptr;
};
