#pragma once
// The one holder of a static vertex or index buffer, shared by every device object that draws
// from buffers of its own (models, the terrain, the line renderer, the cursor marker): the
// buffer (managed pool, write-only), its lock count and its element count.
#include "platform/d3d9/d3d9.h"

// Locks a whole vertex or index buffer (offset 0, size 0, flags 0) for its lifetime and keeps
// the holder's lock count, raised only while the buffer is locked. Data() is null when the
// lock failed or yielded nothing (Result() is then not D3D_OK).
template <typename Buffer>
class BufferLock {
 public:
  BufferLock(Buffer* buffer, int& lockCount);
  ~BufferLock() { Unlock(); }
  BufferLock(const BufferLock&) = delete;
  BufferLock& operator=(const BufferLock&) = delete;

  HRESULT Result() const { return m_result; }
  void* Data() const { return m_data; }
  void Unlock();

 private:
  Buffer* m_buffer;
  int& m_lockCount;
  void* m_data = nullptr;
  HRESULT m_result = E_FAIL;
  bool m_locked = false;
};

// A managed, write-only vertex buffer (no FVF) or 32-bit index buffer and the number of
// elements it holds. Every failure goes through CheckHResult.
template <typename Buffer>
class BufferHolder {
 public:
  BufferHolder() = default;
  ~BufferHolder() { Release(); }
  BufferHolder(const BufferHolder&) = delete;
  BufferHolder& operator=(const BufferHolder&) = delete;

  // Releases the old buffer, then makes one for count elements of elementSize bytes; the count
  // is count on success, 0 otherwise. A count of 0 or less leaves no buffer and count 0, and
  // succeeds. Without a device, D3DERR_INVALIDCALL.
  HRESULT Create(IDirect3DDevice9* device, int count, UINT elementSize);
  // Create, then copies count elements from data in through a BufferLock; a lock that yields
  // no data is E_FAIL. A failed fill leaves no buffer and count 0, so nothing unwritten is
  // ever drawn. data may be null only when count <= 0 (else D3DERR_INVALIDCALL).
  HRESULT Fill(IDirect3DDevice9* device, const void* data, int count, UINT elementSize);
  // Releases the buffer; the count stays, so the holder still tells what its last fill held
  // while the device is gone.
  void Release();
  // Releases the buffer and sets the count to 0.
  void Clear();

  Buffer* GetBuffer() const { return m_buffer; }
  int GetLockCount() const { return m_lockCount; }
  int GetCount() const { return m_count; }

 private:
  Buffer* m_buffer = nullptr;
  int m_lockCount = 0;
  int m_count = 0;
};

using VertexBufferHolder = BufferHolder<IDirect3DVertexBuffer9>;
using IndexBufferHolder = BufferHolder<IDirect3DIndexBuffer9>;

// Defined for these two buffer kinds only (in buffer_holder.cpp).
extern template class BufferLock<IDirect3DVertexBuffer9>;
extern template class BufferLock<IDirect3DIndexBuffer9>;
extern template class BufferHolder<IDirect3DVertexBuffer9>;
extern template class BufferHolder<IDirect3DIndexBuffer9>;
