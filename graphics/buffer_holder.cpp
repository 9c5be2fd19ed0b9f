/*
 * Creates write-only, managed Direct3D vertex and index buffers (with 32-bit indices) of count
 * times element size bytes, and fills them through a scoped lock that counts itself in a counter
 * the holder supplies. Every failure is passed to CheckHResult. Fill clears the holder on failure,
 * so no half-made buffer stays behind. Both buffer types are explicitly instantiated at the end.
 */
#include "graphics/buffer_holder.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include "graphics/check_hresult.h"
#include "graphics/render_technique.h"

namespace qv {
namespace {

HRESULT CreateBuffer(IDirect3DDevice9* device, UINT bytes, IDirect3DVertexBuffer9** out) {
  return device->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, out, nullptr);
}

HRESULT CreateBuffer(IDirect3DDevice9* device, UINT bytes, IDirect3DIndexBuffer9** out) {
  return device->CreateIndexBuffer(bytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX32, D3DPOOL_MANAGED, out,
                                   nullptr);
}

}  // namespace
}  // namespace qv

template <typename Buffer>
BufferLock<Buffer>::BufferLock(Buffer* buffer, int& lockCount) : m_buffer(buffer), m_lockCount(lockCount) {
  if (!m_buffer) return;
  m_result = m_buffer->Lock(0, 0, &m_data, 0);
  if (m_result != D3D_OK) {
    m_data = nullptr;
    return;
  }
  m_locked = true;
  ++m_lockCount;
  // A lock that succeeds with null data still counts as locked, so Unlock undoes it; only the
  // result is turned into a failure.
  if (!m_data) m_result = E_FAIL;
}

template <typename Buffer>
void BufferLock<Buffer>::Unlock() {
  if (!m_locked) return;
  m_buffer->Unlock();
  m_locked = false;
  m_data = nullptr;
  --m_lockCount;
}

template <typename Buffer>
HRESULT BufferHolder<Buffer>::Create(IDirect3DDevice9* device, int count, UINT elementSize) {
  Clear();
  // A count of zero or less leaves the holder empty and succeeds without needing a device.
  if (count <= 0) return D3D_OK;
  if (!device) {
    CheckHResult(D3DERR_INVALIDCALL);
    return D3DERR_INVALIDCALL;
  }
  const uint64_t bytes = static_cast<uint64_t>(count) * elementSize;
  // The product is taken in 64 bits: count 2^30 with 8-byte elements is 8 GiB, beyond UINT's
  // range, and is refused as out of memory.
  if (bytes > std::numeric_limits<UINT>::max()) {
    CheckHResult(E_OUTOFMEMORY);
    return E_OUTOFMEMORY;
  }
  const HRESULT result = qv::CreateBuffer(device, static_cast<UINT>(bytes), &m_buffer);
  if (CheckHResult(result)) {
    // A true CheckHResult marks a failure; whatever the create call left in m_buffer is released.
    qv::ReleaseDeviceObject(m_buffer);
    return result;
  }
  m_count = count;
  return D3D_OK;
}

template <typename Buffer>
HRESULT BufferHolder<Buffer>::Fill(IDirect3DDevice9* device, const void* data, int count, UINT elementSize) {
  if (count > 0 && !data) {
    Clear();
    CheckHResult(D3DERR_INVALIDCALL);
    return D3DERR_INVALIDCALL;
  }
  HRESULT result = Create(device, count, elementSize);
  // A successful Create with a count of zero or less has no buffer to fill.
  if (result != D3D_OK || !m_buffer) return result;
  {
    BufferLock<Buffer> lock(m_buffer, m_lockCount);
    result = lock.Result();
    if (result == D3D_OK) std::memcpy(lock.Data(), data, static_cast<size_t>(count) * elementSize);
  }
  // A buffer that could not be filled would draw whatever it holds.
  if (CheckHResult(result)) Clear();
  return result;
}

template <typename Buffer>
void BufferHolder<Buffer>::Release() {
  qv::ReleaseDeviceObject(m_buffer);
}

template <typename Buffer>
void BufferHolder<Buffer>::Clear() {
  Release();
  // Unlike Release, Clear also resets the count, so the holder reads as empty.
  m_count = 0;
}

template class BufferLock<IDirect3DVertexBuffer9>;
template class BufferLock<IDirect3DIndexBuffer9>;
template class BufferHolder<IDirect3DVertexBuffer9>;
template class BufferHolder<IDirect3DIndexBuffer9>;
