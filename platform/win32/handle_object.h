#pragma once
// Internal: what a HANDLE of the file stand-ins points at.
#include <cstdint>

#include "platform/win32/windows_types.h"

namespace qv::win32 {

enum class HandleKind : uint32_t { kFile = 0x51564631u, kMapping = 0x5156464Du, kFind = 0x51564646u };

struct HandleObject {
  explicit HandleObject(HandleKind k) : kind(k) {}
  HandleKind kind;
  int fd = -1;
  uint64_t size = 0;     // mapping: bytes mapped by a view of the whole mapping
  uint32_t protect = 0;  // mapping: PAGE_READONLY or PAGE_READWRITE
};

// The object behind `handle` when it is one of kind `kind`, else null.
inline HandleObject* HandleAs(HANDLE handle, HandleKind kind) {
  if (handle == nullptr || handle == reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1))) return nullptr;
  HandleObject* object = static_cast<HandleObject*>(handle);
  return object->kind == kind ? object : nullptr;
}

}  // namespace qv::win32
