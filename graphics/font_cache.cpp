#include "graphics/font_cache.h"

#include <new>

FontResource* FontCache::Acquire(qv::GraphicsHost* application, const FontDescriptor& descriptor) {
  for (int i = 0; i < members_.Count(); ++i) {
    FontResource* member = members_.At(i).Get();
    if (member && member->Matches(descriptor)) return member;
  }
  FontResource* font = new (std::nothrow) FontResource(descriptor);
  if (!font) return nullptr;
  const int index = members_.Count();
  members_.Grow(index + 1);
  if (!members_.IsOk() || members_.Capacity() <= index) {
    delete font;  // never referenced
    return nullptr;
  }
  members_.SetCount(index + 1);
  members_.At(index).Reset(font);
  font->RequestCreate(application);
  return font;
}

bool FontCache::Broadcast(Operation op, qv::GraphicsHost* application) {
  for (int i = 0; i < members_.Count(); ++i) {
    FontResource* member = members_.At(i).Get();
    if (member && !(member->*op)(application)) return false;
  }
  return true;
}

bool FontCache::OnCreateDevice(qv::GraphicsHost* application) {
  return Broadcast(&FontResource::OnCreateDevice, application);
}
bool FontCache::OnDestroyDevice(qv::GraphicsHost* application) {
  return Broadcast(&FontResource::OnDestroyDevice, application);
}
bool FontCache::OnResetDevice(qv::GraphicsHost* application) {
  return Broadcast(&FontResource::OnResetDevice, application);
}
bool FontCache::OnLostDevice(qv::GraphicsHost* application) {
  return Broadcast(&FontResource::OnLostDevice, application);
}
bool FontCache::OnExit(qv::GraphicsHost* application) {
  return Broadcast(&FontResource::OnExit, application);
}
