#include "graphics/geometry_batch.h"

#include <cassert>
#include <cstring>

DynamicBuffer::DynamicBuffer(Kind kind, int elementSize) : kind_(kind), elementSize_(elementSize) {}

bool DynamicBuffer::Create(IDirect3DDevice9* device) {
  if (capacity_ == 0) {
    capacity_ = kind_ == Kind::Vertex ? kDefaultVertexCapacity : kDefaultIndexCapacity;
  }
  Release();
  const DWORD usage = D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY;
  const UINT bytes = static_cast<UINT>(capacity_) * static_cast<UINT>(elementSize_);
  HRESULT result = D3DERR_INVALIDCALL;
  if (device) {
    if (kind_ == Kind::Vertex) {
      result = device->CreateVertexBuffer(bytes, usage, 0, D3DPOOL_DEFAULT, &vertexBuffer_, nullptr);
    } else {
      result = device->CreateIndexBuffer(bytes, usage, D3DFMT_INDEX32, D3DPOOL_DEFAULT,
                                         &indexBuffer_, nullptr);
    }
  }
  if (result != D3D_OK || !Exists()) {
    if (vertexBuffer_) vertexBuffer_->Release();
    if (indexBuffer_) indexBuffer_->Release();
    vertexBuffer_ = nullptr;
    indexBuffer_ = nullptr;
    capacity_ = 0;
    return false;
  }
  return true;
}

void DynamicBuffer::Release() {
  if (vertexBuffer_) vertexBuffer_->Release();
  if (indexBuffer_) indexBuffer_->Release();
  vertexBuffer_ = nullptr;
  indexBuffer_ = nullptr;
  data_ = nullptr;
}

void* DynamicBuffer::Lock() {
  // A batch begun twice without a flush gives its buffer back first: a second lock of a
  // locked buffer is refused and would leave the technique unable to draw from then on.
  if (data_) {
    if (vertexBuffer_) vertexBuffer_->Unlock();
    if (indexBuffer_) indexBuffer_->Unlock();
    data_ = nullptr;
  }
  void* data = nullptr;
  HRESULT result = D3DERR_INVALIDCALL;
  if (vertexBuffer_) {
    result = vertexBuffer_->Lock(0, 0, &data, D3DLOCK_DISCARD);
  } else if (indexBuffer_) {
    result = indexBuffer_->Lock(0, 0, &data, D3DLOCK_DISCARD);
  }
  data_ = result == D3D_OK ? static_cast<uint8_t*>(data) : nullptr;
  ++lockCount_;
  used_ = 0;
  return data_;
}

void DynamicBuffer::Unlock() {
  --lockCount_;
  // A buffer whose lock failed is not locked; unlocking it would only be refused.
  if (data_) {
    if (vertexBuffer_) vertexBuffer_->Unlock();
    if (indexBuffer_) indexBuffer_->Unlock();
  }
  data_ = nullptr;
}

bool DynamicBuffer::Append(const void* elements, int n) {
  if (!HasRoom(n)) return false;
  if (n > 0) {
    std::memcpy(data_ + static_cast<size_t>(used_) * static_cast<size_t>(elementSize_), elements,
                static_cast<size_t>(n) * static_cast<size_t>(elementSize_));
  }
  used_ += n;
  return true;
}

bool DynamicBuffer::AppendRebased(const uint32_t* indices, int n, uint32_t base) {
  assert(elementSize_ == 4);
  if (!HasRoom(n)) return false;
  uint32_t* out = reinterpret_cast<uint32_t*>(data_) + used_;
  for (int i = 0; i < n; ++i) out[i] = indices[i] + base;
  used_ += n;
  return true;
}
