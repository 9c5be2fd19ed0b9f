#pragma once
// The application's fonts: find-or-create by descriptor, and one broadcast per device event
// that stops at the first font that fails.
#include "foundation/chunked_array.h"
#include "foundation/counted_object.h"
#include "graphics/device_object.h"
#include "graphics/font_resource.h"

class FontCache : public CountedObject {
 public:
  FontCache() : members_(ChunkedArray<CountedPtr<FontResource>>::kDefaultPageSize) {}

  // The first member that matches the descriptor; otherwise a new font, appended and flagged
  // for creation (RequestCreate). Null when memory for the member cannot be had. The pointer
  // carries no reference of its own: callers that keep it take one.
  FontResource* Acquire(qv::GraphicsHost* application, const FontDescriptor& descriptor);

  // Each calls the same operation of every font in order and stops at the first false,
  // returning false; true when all succeeded or there are none.
  bool OnCreateDevice(qv::GraphicsHost* application);
  bool OnDestroyDevice(qv::GraphicsHost* application);
  bool OnResetDevice(qv::GraphicsHost* application);
  bool OnLostDevice(qv::GraphicsHost* application);
  bool OnExit(qv::GraphicsHost* application);

  ChunkedArray<CountedPtr<FontResource>>& Members() { return members_; }
  int Count() const { return members_.Count(); }

 private:
  using Operation = bool (FontResource::*)(qv::GraphicsHost*);
  bool Broadcast(Operation op, qv::GraphicsHost* application);

  ChunkedArray<CountedPtr<FontResource>> members_;
};
